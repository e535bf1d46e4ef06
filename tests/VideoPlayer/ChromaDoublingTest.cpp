// Chroma doubling of 4:2:0 pictures into three full planes, checked sample by
// sample against a plain reading of the rule: Y copied, each chroma sample on
// the four positions of its 2 x 2 luma block, an odd last row or column taking
// the block before it, and neutral chroma for a picture without a whole block.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "GuardedBuffer.h"
#include "VideoPlayer/ChromaDoubling.h"

namespace {

struct Case {
    u32 width, height, yPad, uvPad;
};

// Widths and heights around the 16- and 8-sample steps of the row loops, odd
// and even, with and without row padding.
const Case kCases[] = {{1, 1, 0, 0},  {1, 6, 3, 0},   {6, 1, 0, 2},   {2, 2, 0, 0},   {3, 3, 1, 1},
                       {4, 5, 0, 0},  {5, 4, 7, 3},   {15, 7, 0, 0},  {16, 2, 0, 0},  {17, 9, 5, 1},
                       {31, 3, 2, 0}, {32, 4, 0, 0},  {33, 5, 0, 3},  {34, 34, 14, 9}, {47, 11, 0, 0},
                       {64, 6, 1, 0}, {67, 35, 13, 5}, {100, 3, 0, 0}, {129, 8, 7, 2}};

std::vector<u8> Random(u64 n, std::mt19937& rng) {
    std::vector<u8> out(n);
    for (u8& b : out) b = u8(rng());
    return out;
}

// The source planes end right after their last used sample, so a read beyond
// a row's samples in the last row shows under the address sanitizer.
struct Source {
    u32 yPitch, uvPitch;
    std::vector<u8> y, u, v, uv;
    Source(const Case& c, std::mt19937& rng) {
        const u32 cw = c.width / 2, ch = c.height / 2;
        yPitch = c.width + c.yPad;
        y = Random(u64{yPitch} * (c.height - 1) + c.width, rng);
        uvPitch = 2 * cw + c.uvPad;  // wide enough for NV12 pairs and I420 rows alike
        const u64 planar = ch == 0 || cw == 0 ? 1 : u64{uvPitch} * (ch - 1) + cw;
        const u64 pairs = ch == 0 || cw == 0 ? 2 : u64{uvPitch} * (ch - 1) + 2 * cw;
        u = Random(planar, rng);
        v = Random(planar, rng);
        uv = Random(pairs, rng);
    }
};

// What one output plane must hold; plane 0 Y, 1 U, 2 V. pairStep 2 reads the
// chroma from interleaved pairs (the V sample one after its U).
std::vector<u8> Expected(const Case& c, const Source& s, bool pairs) {
    const u32 w = c.width, h = c.height, cw = w / 2, ch = h / 2;
    std::vector<u8> out;
    for (u32 r = 0; r < h; ++r)
        for (u32 x = 0; x < w; ++x) out.push_back(s.y[u64{r} * s.yPitch + x]);
    for (int plane = 1; plane <= 2; ++plane)
        for (u32 r = 0; r < h; ++r)
            for (u32 x = 0; x < w; ++x) {
                if (cw == 0 || ch == 0) {
                    out.push_back(128);
                    continue;
                }
                const u32 cr = r / 2 < ch ? r / 2 : ch - 1;
                const u32 cx = x / 2 < cw ? x / 2 : cw - 1;
                if (pairs)
                    out.push_back(s.uv[u64{cr} * s.uvPitch + 2 * cx + (plane - 1)]);
                else
                    out.push_back((plane == 1 ? s.u : s.v)[u64{cr} * s.uvPitch + cx]);
            }
    return out;
}

TEST(ChromaDoubling, MatchesPlainRuleAtOddAndEvenSizes) {
    std::mt19937 rng(20261227);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pads " << c.yPad << "/" << c.uvPad);
        const Source s(c, rng);
        const u64 bytes = 3 * u64{c.width} * c.height;
        for (bool pairs : {false, true}) {
            SCOPED_TRACE(pairs ? "NV12" : "I420");
            GuardedBuffer dst(bytes, 1);
            if (pairs)
                DoubleChromaNv12(s.y.data(), s.yPitch, s.uv.data(), s.uvPitch, dst.Data(), c.width, c.height);
            else
                DoubleChromaI420(s.y.data(), s.yPitch, s.u.data(), s.v.data(), s.uvPitch, dst.Data(), c.width,
                                 c.height);
            EXPECT_EQ(dst.Pixels(), Expected(c, s, pairs));
            EXPECT_TRUE(dst.CanariesIntact()) << dst.DamagedCanary();
        }
    }
}

}  // namespace
