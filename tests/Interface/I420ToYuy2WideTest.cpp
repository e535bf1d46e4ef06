// The I420-to-YUY2 entry on rows long enough for its many-pairs-at-once loop,
// with pair counts on and off its step, checked byte by byte against the
// layout: pair j of row r is Y(r, 2j), U(r / 2, j), Y(r, 2j + 1), V(r / 2, j),
// and the destination bytes past 2 * width stay as they were.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Interface/PictureEntries.h"
#include "Interface/VcTypes.h"

TEST(PictureEntries, I420ToYuy2WideRows) {
    struct Size {
        int w, h, srcPad, dstPad;
    };
    const Size sizes[] = {{16, 2, 0, 0}, {18, 4, 2, 4}, {30, 6, 3, 0}, {32, 2, 0, 8}, {34, 8, 6, 12}, {130, 10, 1, 4}};
    std::mt19937 rng(4242);
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " pads " << s.srcPad << "/" << s.dstPad);
        const int srcPitch = s.w + s.srcPad, dstPitch = 2 * s.w + s.dstPad;
        const std::ptrdiff_t luma = std::ptrdiff_t(srcPitch) * s.h;
        std::vector<u8> src(luma + 2 * (luma / 4));
        for (u8& b : src) b = u8(rng());
        std::vector<u8> dst(std::size_t(dstPitch) * s.h, 0x5A);
        ASSERT_EQ(VcI420ToYuy2(src.data(), srcPitch, dst.data(), dstPitch, s.w, s.h), 1);
        const u8* y = src.data();
        const u8* u = y + luma;
        const u8* v = u + luma / 4;
        const int cp = srcPitch / 2;
        for (int r = 0; r < s.h; ++r)
            for (int x = 0; x < dstPitch; ++x) {
                const int j = x / 4;
                const u8 want = x >= 2 * s.w   ? u8(0x5A)
                                : x % 4 == 0 ? y[r * srcPitch + 2 * j]
                                : x % 4 == 1 ? u[(r / 2) * cp + j]
                                : x % 4 == 2 ? y[r * srcPitch + 2 * j + 1]
                                             : v[(r / 2) * cp + j];
                ASSERT_EQ(dst[std::size_t(r) * dstPitch + x], want) << "row " << r << " byte " << x;
            }
    }
}
