// RGB to YUV: worked values, the fixed-point results over random pictures of many
// sizes (odd edges left untouched), a double-precision BT.601 reference, negative
// steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "PixConvertReference.h"
#include "Pixel/Convert/PixConvert.h"

namespace {

constexpr u8 kBefore = 0x5C;  // what destinations hold before a call

GuardedBuffer RandomPixels(int width, int height, unsigned seed) {
    return pixref::RandomPlane(4 * width, height, seed);
}
GuardedBuffer UniformPixels(int width, int height, std::array<u8, 3> bytes) {
    GuardedBuffer b(4 * width, height, 4 * width + 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) b.At(4 * x + k, y) = bytes[k];
    return b;
}
GuardedBuffer Plane(int rowBytes, int rows) { return pixref::FilledPlane(rowBytes, rows, kBefore); }

struct Picture420 {
    GuardedBuffer y, u, v;
    Picture420(int w, int h) : y(Plane(w, h)), u(Plane(w / 2, h / 2)), v(Plane(w / 2, h / 2)) {}
};

// Expected 4:2:0 planes of a BGRx picture: the even part converted, the rest as before.
struct Expected420 {
    std::vector<u8> y, u, v;
};
Expected420 Reference420(const GuardedBuffer& src, int w, int h) {
    Expected420 e{std::vector<u8>(w * h, kBefore), std::vector<u8>((w / 2) * (h / 2), kBefore),
                  std::vector<u8>((w / 2) * (h / 2), kBefore)};
    auto px = [&](int x, int y, int k) { return int(src.At(4 * x + k, y)); };
    for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < w / 2; ++i) {
            int s[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * i + dx, y = 2 * j + dy;
                    e.y[y * w + x] = u8(pixref::Y(px(x, y, 0), px(x, y, 1), px(x, y, 2)));
                    for (int k = 0; k < 3; ++k) s[k] += px(x, y, k);
                }
            e.u[j * (w / 2) + i] = u8(pixref::U4(s[0], s[1], s[2]));
            e.v[j * (w / 2) + i] = u8(pixref::V4(s[0], s[1], s[2]));
        }
    return e;
}

PixStatus ToI420(const GuardedBuffer& src, Picture420& p, int w, int h) {
    u8* d[3] = {p.y.Data(), p.u.Data(), p.v.Data()};
    const i32 s[3] = {p.y.Step(), p.u.Step(), p.v.Step()};
    return PixBgrxToI420(src.Data(), src.Step(), d, s, w, h);
}

TEST(PixRgbToYuv, WorkedValues) {
    struct Colour {
        std::array<u8, 3> bgr;
        int y, u, v;
    };
    for (const Colour& c : {Colour{{255, 255, 255}, 235, 128, 128}, Colour{{0, 0, 0}, 16, 128, 128},
                            Colour{{255, 0, 0}, 41, 240, 110}}) {
        SCOPED_TRACE(int(c.bgr[0]) * 65536 + c.bgr[1] * 256 + c.bgr[2]);
        GuardedBuffer src = UniformPixels(2, 2, c.bgr);
        Picture420 p(2, 2);
        EXPECT_EQ(ToI420(src, p, 2, 2), PixStatus::Ok);
        EXPECT_EQ(p.y.Pixels(), std::vector<u8>(4, u8(c.y)));
        EXPECT_EQ(p.u.At(0, 0), c.u);
        EXPECT_EQ(p.v.At(0, 0), c.v);

        // One pixel through 4:4:4, read as R, G, B.
        GuardedBuffer one = UniformPixels(1, 1, {c.bgr[2], c.bgr[1], c.bgr[0]});
        GuardedBuffer y = Plane(1, 1), u = Plane(1, 1), v = Plane(1, 1);
        u8* d[3] = {y.Data(), u.Data(), v.Data()};
        EXPECT_EQ(PixRgbxToYuv444(one.Data(), one.Step(), d, y.Step(), 1, 1), PixStatus::Ok);
        EXPECT_EQ(y.At(0, 0), c.y);
        EXPECT_EQ(u.At(0, 0), c.u);
        EXPECT_EQ(v.At(0, 0), c.v);
    }
}

// Every 4:2:0 result equals the fixed-point definition; YV12 is I420 with the
// chroma planes exchanged; odd edges keep their bytes; nothing outside is touched.
TEST(PixRgbToYuv, Planar420MatchesDefinitionAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        if (w < 2 || h < 2) continue;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuardedBuffer src = RandomPixels(w, h, w * 131 + h);
        const Expected420 e = Reference420(src, w, h);
        const PixStatus want = ((w | h) & 1) ? PixStatus::OddSize : PixStatus::Ok;

        Picture420 i420(w, h);
        EXPECT_EQ(ToI420(src, i420, w, h), want);
        EXPECT_EQ(i420.y.Pixels(), e.y);
        EXPECT_EQ(i420.u.Pixels(), e.u);
        EXPECT_EQ(i420.v.Pixels(), e.v);

        Picture420 yv12(w, h);
        u8* d[3] = {yv12.y.Data(), yv12.v.Data(), yv12.u.Data()};
        const i32 s[3] = {yv12.y.Step(), yv12.v.Step(), yv12.u.Step()};
        EXPECT_EQ(PixBgrxToYv12(src.Data(), src.Step(), d, s, w, h), want);
        EXPECT_EQ(yv12.y.Pixels(), e.y);
        EXPECT_EQ(yv12.u.Pixels(), e.u);
        EXPECT_EQ(yv12.v.Pixels(), e.v);

        for (const GuardedBuffer* b : {&i420.y, &i420.u, &i420.v, &yv12.y, &yv12.u, &yv12.v})
            EXPECT_TRUE(b->CanariesIntact());
    }
}

TEST(PixRgbToYuv, Yuv444MatchesDefinitionAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuardedBuffer src = RandomPixels(w, h, w * 7 + h);
        // One step for all three planes.
        GuardedBuffer y = Plane(w, h), u = Plane(w, h), v = Plane(w, h);
        u8* d[3] = {y.Data(), u.Data(), v.Data()};
        ASSERT_EQ(PixRgbxToYuv444(src.Data(), src.Step(), d, y.Step(), w, h), PixStatus::Ok);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const int R = src.At(4 * x, r), G = src.At(4 * x + 1, r), B = src.At(4 * x + 2, r);
                ASSERT_EQ(y.At(x, r), pixref::Y(B, G, R)) << x << "," << r;
                ASSERT_EQ(u.At(x, r), pixref::U444(B, G, R)) << x << "," << r;
                ASSERT_EQ(v.At(x, r), pixref::V444(B, G, R)) << x << "," << r;
            }
        EXPECT_TRUE(y.CanariesIntact());
        EXPECT_TRUE(u.CanariesIntact());
        EXPECT_TRUE(v.CanariesIntact());
    }
}

TEST(PixRgbToYuv, Yuy2MatchesDefinitionAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        if (w < 2) continue;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuardedBuffer src = RandomPixels(w, h, w * 3 + h);
        const int groups = (w + 1) / 2;
        GuardedBuffer dst = Plane(4 * groups, h);
        ASSERT_EQ(PixBgrxToYuy2(src.Data(), src.Step(), dst.Data(), dst.Step(), w, h), PixStatus::Ok);
        for (int r = 0; r < h; ++r) {
            auto px = [&](int x, int k) { return int(src.At(4 * x + k, r)); };
            for (int i = 0; i < w / 2; ++i) {
                const int a = 2 * i, b = 2 * i + 1;
                const int sb = px(a, 0) + px(b, 0), sg = px(a, 1) + px(b, 1),
                          sr = px(a, 2) + px(b, 2);
                ASSERT_EQ(dst.At(4 * i, r), pixref::Y(px(a, 0), px(a, 1), px(a, 2)));
                ASSERT_EQ(dst.At(4 * i + 1, r), pixref::U2(sb, sg, sr));
                ASSERT_EQ(dst.At(4 * i + 2, r), pixref::Y(px(b, 0), px(b, 1), px(b, 2)));
                ASSERT_EQ(dst.At(4 * i + 3, r), pixref::V2(sb, sg, sr));
            }
            if (w & 1) {
                // The odd last pixel: its Y and its own U; the group's last two bytes stay.
                const int x = w - 1, g = w / 2;
                EXPECT_EQ(dst.At(4 * g, r), pixref::Y(px(x, 0), px(x, 1), px(x, 2)));
                EXPECT_EQ(dst.At(4 * g + 1, r), pixref::U1(px(x, 0), px(x, 1), px(x, 2)));
                EXPECT_EQ(dst.At(4 * g + 2, r), kBefore);
                EXPECT_EQ(dst.At(4 * g + 3, r), kBefore);
            }
        }
        EXPECT_TRUE(dst.CanariesIntact());
    }
}

// Every one of the 2^24 colours, with a varying fourth byte, gives exactly the
// fixed-point Y, U and V through 4:4:4 and the fixed-point Y through 4:2:0.
TEST(PixRgbToYuv, EveryColourMatchesDefinition) {
    constexpr int kW = 4096, kH = 16;  // one chunk of 2^16 colours
    GuardedBuffer rgbx(4 * kW, kH), bgrx(4 * kW, kH);
    GuardedBuffer y(kW, kH), u(kW, kH), v(kW, kH), y420(kW, kH), u420(kW / 2, kH / 2),
        v420(kW / 2, kH / 2);
    u8* d444[3] = {y.Data(), u.Data(), v.Data()};
    u8* d420[3] = {y420.Data(), u420.Data(), v420.Data()};
    const i32 s420[3] = {y420.Step(), u420.Step(), v420.Step()};
    for (int chunk = 0; chunk < 256; ++chunk) {
        for (int k = 0; k < kW * kH; ++k) {
            const int c = chunk << 16 | k;
            u8* p = rgbx.Row(k / kW) + 4 * (k % kW);
            p[0] = u8(c), p[1] = u8(c >> 8), p[2] = u8(c >> 16), p[3] = u8(k * 37);
            u8* q = bgrx.Row(k / kW) + 4 * (k % kW);
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        }
        ASSERT_EQ(PixRgbxToYuv444(rgbx.Data(), rgbx.Step(), d444, y.Step(), kW, kH), PixStatus::Ok);
        ASSERT_EQ(PixBgrxToI420(bgrx.Data(), bgrx.Step(), d420, s420, kW, kH), PixStatus::Ok);
        for (int k = 0; k < kW * kH; ++k) {
            const int x = k % kW, r = k / kW, c = chunk << 16 | k;
            const int R = c & 255, G = (c >> 8) & 255, B = c >> 16;
            if (y.At(x, r) != pixref::Y(B, G, R) || u.At(x, r) != pixref::U444(B, G, R) ||
                v.At(x, r) != pixref::V444(B, G, R) || y420.At(x, r) != pixref::Y(B, G, R))
                FAIL() << "R, G, B = " << R << ", " << G << ", " << B;
        }
    }
}

// Against BT.601 in double precision: every result within one level of the exact
// value, over extreme and random colours (each a uniform block, so that block
// averages are the colour itself).
TEST(PixRgbToYuv, WithinOneLevelOfBt601) {
    const auto colours = pixref::ExtremeAndRandomTriples(20000, 5);
    const int n = int(colours.size());
    // One colour per 2x2 block: a picture 2n wide and 2 high.
    GuardedBuffer bgrx(8 * n, 2), rgbx(4 * n, 1);
    for (int i = 0; i < n; ++i) {
        const auto [b, g, r] = colours[i];
        for (int k = 0; k < 4; ++k) {
            u8* p = bgrx.Row(k / 2) + 8 * i + 4 * (k % 2);
            p[0] = u8(b), p[1] = u8(g), p[2] = u8(r);
        }
        u8* q = rgbx.Row(0) + 4 * i;
        q[0] = u8(r), q[1] = u8(g), q[2] = u8(b);
    }
    Picture420 p(2 * n, 2);
    ASSERT_EQ(ToI420(bgrx, p, 2 * n, 2), PixStatus::Ok);
    GuardedBuffer y = Plane(n, 1), u = Plane(n, 1), v = Plane(n, 1);
    u8* d[3] = {y.Data(), u.Data(), v.Data()};
    ASSERT_EQ(PixRgbxToYuv444(rgbx.Data(), rgbx.Step(), d, y.Step(), n, 1), PixStatus::Ok);
    GuardedBuffer yuy2 = Plane(4 * n, 1);
    ASSERT_EQ(PixBgrxToYuy2(bgrx.Data(), bgrx.Step(), yuy2.Data(), yuy2.Step(), 2 * n, 1), PixStatus::Ok);

    for (int i = 0; i < n; ++i) {
        const auto [b, g, r] = colours[i];
        const auto want = pixref::YuvOf(r, g, b);
        SCOPED_TRACE("B, G, R = " + std::to_string(b) + ", " + std::to_string(g) + ", " +
                     std::to_string(r));
        const int got[][3] = {{p.y.At(2 * i, 0), p.u.At(i, 0), p.v.At(i, 0)},
                              {y.At(i, 0), u.At(i, 0), v.At(i, 0)},
                              {yuy2.At(4 * i, 0), yuy2.At(4 * i + 1, 0), yuy2.At(4 * i + 3, 0)}};
        for (const auto& yuv : got)
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(yuv[k], want[k], 1.0) << "channel " << k;
    }
}

// Walking both pictures upwards with negative steps gives the same bytes.
TEST(PixRgbToYuv, NegativeStepsWalkUpwards) {
    const int w = 37, h = 6;
    GuardedBuffer src = RandomPixels(w, h, 99);
    Picture420 down(w, h), up(w, h);
    ASSERT_EQ(ToI420(src, down, w, h), PixStatus::OddSize);
    u8* d[3] = {up.y.LastRow(), up.u.LastRow(), up.v.LastRow()};
    const i32 s[3] = {-up.y.Step(), -up.u.Step(), -up.v.Step()};
    ASSERT_EQ(PixBgrxToI420(src.LastRow(), -src.Step(), d, s, w, h), PixStatus::OddSize);
    EXPECT_EQ(up.y.Pixels(), down.y.Pixels());
    EXPECT_EQ(up.u.Pixels(), down.u.Pixels());
    EXPECT_EQ(up.v.Pixels(), down.v.Pixels());

    GuardedBuffer y1 = Plane(w, h), u1 = Plane(w, h), v1 = Plane(w, h);
    GuardedBuffer y2 = Plane(w, h), u2 = Plane(w, h), v2 = Plane(w, h);
    u8* a[3] = {y1.Data(), u1.Data(), v1.Data()};
    u8* b[3] = {y2.LastRow(), u2.LastRow(), v2.LastRow()};
    ASSERT_EQ(PixRgbxToYuv444(src.Data(), src.Step(), a, y1.Step(), w, h), PixStatus::Ok);
    ASSERT_EQ(PixRgbxToYuv444(src.LastRow(), -src.Step(), b, -y2.Step(), w, h), PixStatus::Ok);
    EXPECT_EQ(y2.Pixels(), y1.Pixels());
    EXPECT_EQ(v2.Pixels(), v1.Pixels());

    GuardedBuffer p1 = Plane(2 * w + 2, h), p2 = Plane(2 * w + 2, h);
    ASSERT_EQ(PixBgrxToYuy2(src.Data(), src.Step(), p1.Data(), p1.Step(), w, h), PixStatus::Ok);
    ASSERT_EQ(PixBgrxToYuy2(src.LastRow(), -src.Step(), p2.LastRow(), -p2.Step(), w, h), PixStatus::Ok);
    EXPECT_EQ(p2.Pixels(), p1.Pixels());
    for (const GuardedBuffer* g : {&up.y, &up.u, &up.v, &y2, &u2, &v2, &p2})
        EXPECT_TRUE(g->CanariesIntact());
}

}  // namespace

namespace {
// Block i of a two-row BGRx picture gets the channel sums sums (0 .. 1020 each):
// each pixel takes as much as a byte holds in turn, so the four differ, and a
// different pixel fills first per channel (from pixel first for B).
void SpreadBlockSums(GuardedBuffer& bgrx, int i, const std::array<int, 3>& sums, int first) {
    for (int k = 0; k < 3; ++k) {
        int rest = sums[k];
        for (int q = 0; q < 4; ++q) {
            const int share = rest < 255 ? rest : 255;
            const int px = (q + k + first) % 4;
            bgrx.At(8 * i + 4 * (px % 2) + k, px / 2) = u8(share);
            rest -= share;
        }
    }
}
}  // namespace

// The chroma of a 2x2 block depends only on its channel sums (0 .. 1020 each): the
// sums at and next to the ends of that range and around the byte boundaries, each
// split unevenly over the block's four pixels, give exactly the fixed-point U and V
// (and every pixel its Y), in a picture wide enough for the vector rows.
TEST(PixRgbToYuv, BlockSumExtremesMatchDefinition) {
    const int sums[] = {0, 1, 2, 3, 254, 255, 256, 509, 510, 511, 765, 766, 1017, 1018, 1019, 1020};
    std::vector<std::array<int, 3>> blocks;
    for (int b : sums)
        for (int g : sums)
            for (int r : sums) blocks.push_back({b, g, r});
    const int n = int(blocks.size());
    GuardedBuffer bgrx(8 * n, 2);
    for (int i = 0; i < n; ++i) SpreadBlockSums(bgrx, i, blocks[i], 0);
    Picture420 p(2 * n, 2);
    ASSERT_EQ(ToI420(bgrx, p, 2 * n, 2), PixStatus::Ok);
    const Expected420 e = Reference420(bgrx, 2 * n, 2);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("sums B, G, R = " + std::to_string(blocks[i][0]) + ", " +
                     std::to_string(blocks[i][1]) + ", " + std::to_string(blocks[i][2]));
        ASSERT_EQ(p.u.At(i, 0), e.u[i]);
        ASSERT_EQ(p.v.At(i, 0), e.v[i]);
        ASSERT_EQ(p.u.At(i, 0), pixref::U4(blocks[i][0], blocks[i][1], blocks[i][2]));
        ASSERT_EQ(p.v.At(i, 0), pixref::V4(blocks[i][0], blocks[i][1], blocks[i][2]));
        for (int x = 2 * i; x < 2 * i + 2; ++x)
            for (int y = 0; y < 2; ++y) ASSERT_EQ(p.y.At(x, y), e.y[y * 2 * n + x]);
    }
}

// U and V weigh B, G and R by weights that sum to zero, so a block's chroma is set
// by its sum differences sB - sG and sR - sG. Every pair of differences a block can
// have (each in -1020 .. 1020, at most 1020 apart counting 0), with sG at the lowest
// and the highest value that allows them in turn, gives exactly the fixed-point U
// and V, and every pixel its Y.
TEST(PixRgbToYuv, EveryBlockSumDifferenceMatchesDefinition) {
    constexpr int kBlocks = 8192;  // blocks per picture
    GuardedBuffer bgrx(8 * kBlocks, 2);
    Picture420 p(2 * kBlocks, 2);
    std::vector<std::array<int, 3>> sums;
    auto check = [&]() {
        const int n = int(sums.size());
        for (int i = 0; i < n; ++i) SpreadBlockSums(bgrx, i, sums[i], i);
        ASSERT_EQ(ToI420(bgrx, p, 2 * n, 2), PixStatus::Ok);
        for (int i = 0; i < n; ++i) {
            const auto [sb, sg, sr] = sums[i];
            if (p.u.At(i, 0) != pixref::U4(sb, sg, sr) || p.v.At(i, 0) != pixref::V4(sb, sg, sr))
                FAIL() << "sums B, G, R = " << sb << ", " << sg << ", " << sr;
            for (int x = 2 * i; x < 2 * i + 2; ++x)
                for (int y = 0; y < 2; ++y) {
                    const u8* q = &bgrx.At(4 * x, y);
                    if (p.y.At(x, y) != pixref::Y(q[0], q[1], q[2]))
                        FAIL() << "Y at " << x << ", " << y << " of sums " << sb << ", " << sg << ", " << sr;
                }
        }
        sums.clear();
    };
    long pairs = 0;
    for (int db = -1020; db <= 1020; ++db)
        for (int dr = -1020; dr <= 1020; ++dr) {
            const int lo = std::min({0, db, dr}), hi = std::max({0, db, dr});
            if (hi - lo > 1020) continue;
            const int sg = (pairs++ & 1) ? 1020 - hi : -lo;
            sums.push_back({db + sg, sg, dr + sg});
            if (int(sums.size()) == kBlocks) {
                check();
                if (HasFailure()) return;
            }
        }
    if (!sums.empty()) check();
    // All 2041 * 2041 pairs but those of opposite signs more than 1020 apart.
    EXPECT_EQ(pairs, 2041L * 2041 - 1020L * 1021);
}
