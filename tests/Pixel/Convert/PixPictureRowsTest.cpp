// The YUY2 row-pair kernel of the I420-to-YUY2 picture entry: on every kernel
// family the processor offers, each output pair is Y(2j), U(j), Y(2j + 1), V(j)
// of its row, exactly the requested pairs are written (the rows' guard bytes
// stay), and widths around the vector steps (8 and 32 pairs) are covered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "PixConvertReference.h"
#include "Pixel/Convert/PixPictureRows.h"
#include "Pixel/PixCpu.h"

namespace {

struct Family {
    const char* name;
    u32 allowed;
};

TEST(PixPictureRows, I420ToYuy2RowPairWritesEachPairOnEveryFamily) {
    const std::vector<Family> families = {
        {"avx2", kPixCpuAllFeatures}, {"sse2", kPixCpuSse2}, {"portable", 0}};
    for (const Family& f : families)
        for (int pairs : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 97, 960}) {
            pixtest::PixCpuScope scope(0, f.allowed);
            const unsigned seed = unsigned(pairs * 17);
            const GuardedBuffer y = pixref::RandomPlane(2 * pairs, 2, seed);
            const GuardedBuffer u = pixref::RandomPlane(pairs, 1, seed + 1);
            const GuardedBuffer v = pixref::RandomPlane(pairs, 1, seed + 2);
            GuardedBuffer out = pixref::FilledPlane(4 * pairs, 2, 0x5C);
            PixI420ToYuy2RowPairKernel()(y.Row(0), y.Row(1), u.Data(), v.Data(), out.Row(0),
                                         out.Row(1), pairs);
            std::string diff;
            for (int r = 0; r < 2 && diff.empty(); ++r)
                for (int j = 0; j < pairs && diff.empty(); ++j) {
                    const u8 want[4] = {y.At(2 * j, r), u.At(j, 0), y.At(2 * j + 1, r), v.At(j, 0)};
                    for (int k = 0; k < 4; ++k)
                        if (out.At(4 * j + k, r) != want[k])
                            diff = "row " + std::to_string(r) + " byte " + std::to_string(4 * j + k);
                }
            EXPECT_TRUE(diff.empty()) << f.name << " with " << pairs << " pairs: " << diff;
            EXPECT_TRUE(out.CanariesIntact()) << f.name << " with " << pairs << " pairs";
        }
}

}  // namespace
