// The range check of the players: bounds compared as signed values, even
// coordinates for 4:2:0.
#include <gtest/gtest.h>

#include <climits>

#include "VideoPlayer/CVideoPlayer.h"

namespace {

TEST(RangeCheck, Table) {
    const struct {
        RenderRange r;
        u32 chroma;
        bool valid;
    } cases[] = {
        {{0, 0, 1920, 1080}, VideoChroma::Yuv420, true},
        {{2, 4, 6, 8}, VideoChroma::Yuv420, true},
        {{1, 0, 10, 10}, VideoChroma::Yuv420, false},  // odd x0
        {{1, 0, 10, 10}, VideoChroma::Yuv444, true},
        {{0, 3, 10, 10}, VideoChroma::Yuv420, false},   // odd y0
        {{0, 0, 11, 10}, VideoChroma::Yuv420, false},   // odd x1
        {{0, 0, 10, 11}, VideoChroma::Yuv420, false},   // odd y1
        {{-2, 0, 10, 10}, VideoChroma::Yuv420, false},  // negative, even
        {{-1, 0, 10, 10}, VideoChroma::Yuv444, false},  // negative, odd
        {{0, -1, 10, 10}, VideoChroma::Yuv444, false},
        {{1920, 0, 1920, 10}, VideoChroma::Yuv444, false},  // x0 = width
        {{0, 1080, 10, 1080}, VideoChroma::Yuv444, false},  // y0 = height
        {{0, 0, 1921, 10}, VideoChroma::Yuv444, false},     // x1 beyond
        {{0, 0, 10, 1081}, VideoChroma::Yuv444, false},     // y1 beyond
        {{10, 0, 10, 10}, VideoChroma::Yuv444, false},      // empty
        {{10, 0, 4, 10}, VideoChroma::Yuv444, false},       // inverted
        {{0, 10, 10, 10}, VideoChroma::Yuv444, false},
        {{1919, 1079, 1920, 1080}, VideoChroma::Yuv444, true},  // one pixel
        {{0, 0, INT_MIN, 10}, VideoChroma::Yuv444, false},
        {{INT_MIN, 0, 10, 10}, VideoChroma::Yuv420, false},
        {{0, 0, INT_MAX, 10}, VideoChroma::Yuv444, false},
        {{-1, -1, -1, -1}, VideoChroma::Yuv444, false},  // the standard settings
        {{0, 0, 0, 0}, VideoChroma::Yuv420, false},      // cleared by a size change
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRenderRangeValid(c.r, 1920, 1080, c.chroma), c.valid)
            << c.r.x0 << "," << c.r.y0 << " to " << c.r.x1 << "," << c.r.y1 << " chroma " << c.chroma;
    }
    // Sizes beyond the signed range do not wrap.
    EXPECT_TRUE(IsRenderRangeValid(RenderRange{0, 0, INT_MAX, 2}, 0x80000000u, 2, VideoChroma::Yuv444));
    EXPECT_FALSE(IsRenderRangeValid(RenderRange{0, 0, 2, 2}, 0, 0, VideoChroma::Yuv444));
}

}  // namespace
