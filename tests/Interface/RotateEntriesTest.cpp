// Slots 45 and 46: the quarter turns of whole NV12 and I420 pictures, answered as
// 1 or 0, called as the function table calls them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Interface/PictureEntries.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sequence(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

TEST(RotateEntriesTest, I420TurnAnswersOneWithTheTurnedPicture) {
    // 4 x 2, luma rows a b c d / e f g h, by 90: e a / f b / g c / h d.
    Bytes src = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'U', 'u', 'V', 'v'};
    Bytes dst(12, 0);
    ASSERT_EQ(VcRotateI420(src.data(), 4, 4, 2, dst.data(), 2, 90), 1);
    EXPECT_EQ(dst, (Bytes{'e', 'a', 'f', 'b', 'g', 'c', 'h', 'd', 'U', 'u', 'V', 'v'}));
    ASSERT_EQ(VcRotateI420(src.data(), 4, 4, 2, dst.data(), 4, 180), 1);
    EXPECT_EQ(dst, (Bytes{'h', 'g', 'f', 'e', 'd', 'c', 'b', 'a', 'u', 'U', 'v', 'V'}));
}

TEST(RotateEntriesTest, Nv12TurnOfAnOddPictureCoversEveryLumaSample) {
    // 3 x 2 NV12 of pitch 3 (one UV pair) by 270: the turned picture is 2 x 3.
    const Bytes src = {1, 2, 3, 4, 5, 6, 'U', 'V', 0};
    // The larger of the scratch copy (3 * 2 * 3 / 2) and the turned NV12 (2 * (3 + 1)).
    Bytes dst(9, 0xEE);
    ASSERT_EQ(VcRotateNv12(src.data(), 3, 3, 2, dst.data(), 2, 270), 1);
    // (x', y') takes (W - 1 - y', x'): rows 3 6 / 2 5 / 1 4, then U V.
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 8), (Bytes{3, 6, 2, 5, 1, 4, 'U', 'V'}));
}

TEST(RotateEntriesTest, RefusalsAnswerZeroAndWriteNothing) {
    const Bytes src = Sequence(96);
    Bytes dst(96, 0x5A);
    const Bytes untouched = dst;
    struct Call {
        const char* name;
        const std::uint8_t* src;
        std::int32_t srcPitch, width, height;
        std::uint8_t* dst;
        std::int32_t dstPitch, rotation;
    };
    const Call calls[] = {
        {"rotation 45", src.data(), 8, 8, 8, dst.data(), 8, 45},
        {"rotation 360", src.data(), 8, 8, 8, dst.data(), 8, 360},
        {"negative height", src.data(), 8, 8, -8, dst.data(), 8, 90},
        {"height 0", src.data(), 8, 8, 0, dst.data(), 8, 90},
        {"width 0", src.data(), 8, 0, 8, dst.data(), 8, 90},
        {"null source", nullptr, 8, 8, 8, dst.data(), 8, 90},
        {"null destination", src.data(), 8, 8, 8, nullptr, 8, 90},
        {"source pitch 0", src.data(), 0, 8, 8, dst.data(), 8, 90},
        {"destination pitch -8", src.data(), 8, 8, 8, dst.data(), -8, 180},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(VcRotateNv12(c.src, c.srcPitch, c.width, c.height, c.dst, c.dstPitch, c.rotation),
                  0)
            << c.name;
        EXPECT_EQ(VcRotateI420(c.src, c.srcPitch, c.width, c.height, c.dst, c.dstPitch, c.rotation),
                  0)
            << c.name;
        EXPECT_EQ(dst, untouched) << c.name;
    }
    // Sizes whose NV12 temporary is beyond what the pixel allocator takes: refused
    // before any access, the buffer sizes formed without overflow.
    EXPECT_EQ(VcRotateNv12(src.data(), 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, dst.data(), 0x7FFFFFFF,
                           90),
              0);
    EXPECT_EQ(dst, untouched);
}

TEST(RotateEntriesTest, FourQuarterTurnsGiveBackTheOriginal) {
    const std::int32_t w = 6, h = 4;
    const Bytes original = Sequence(w * h * 3 / 2);
    for (bool nv12 : {false, true}) {
        Bytes a = original, b(original.size(), 0);
        std::int32_t cw = w, ch = h;
        for (int turn = 0; turn < 4; ++turn) {
            const std::int32_t r = nv12 ? VcRotateNv12(a.data(), cw, cw, ch, b.data(), ch, 90)
                                        : VcRotateI420(a.data(), cw, cw, ch, b.data(), ch, 90);
            ASSERT_EQ(r, 1);
            std::swap(cw, ch);
            std::swap(a, b);
        }
        EXPECT_EQ(a, original) << (nv12 ? "NV12" : "I420");
    }
}

}  // namespace
