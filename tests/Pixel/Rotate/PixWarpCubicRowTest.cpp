// The row routines of the accelerated cubic: the Q14 arithmetic at the positions
// its weights are known by, clamping, the accepted window, and positions at and
// beyond the image's edges, which never read outside the source.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "Pixel/Rotate/PixWarpCubicRow.h"

namespace {

// A W x H 8-bit image in a buffer of exactly its size, so that the sanitizers see
// any read outside it.
struct Image8 {
    i32 w, h;
    std::vector<u8> bytes;
    Image8(i32 width, i32 height, u8 fill = 0) : w(width), h(height), bytes(size_t(width) * height, fill) {}
    u8& At(i32 x, i32 y) { return bytes[size_t(y) * w + x]; }
};

u8 Sample8(const Image8& img, float x, float y, u8 before = 0xEE) {
    u8 out = before;
    PixWarpCubicRow_8u_C1(img.bytes.data(), img.w, &out, &x, &y, 1, -1, -1, img.w, img.h,
                          img.w - 1, img.h - 1);
    return out;
}

TEST(PixWarpCubicRowTest, WholePositionsReproduceTheSample) {
    Image8 img(7, 6);
    for (i32 y = 0; y < 6; ++y)
        for (i32 x = 0; x < 7; ++x) img.At(x, y) = u8(x * 37 + y * 11 + 3);
    // Interior (window position 1), column and row 0 (position 0), the last
    // column and row (position 3).
    for (i32 y = 0; y < 6; ++y)
        for (i32 x = 0; x < 7; ++x)
            EXPECT_EQ(Sample8(img, float(x), float(y)), img.At(x, y)) << x << ", " << y;
}

TEST(PixWarpCubicRowTest, UniformAreaStaysUniformAtEveryPosition) {
    for (u8 value : {u8(0), u8(1), u8(128), u8(254), u8(255)}) {
        Image8 img(9, 8, value);
        for (float x = 0; x <= 8; x += 0.37f)
            for (float y = 0; y <= 7; y += 0.41f) ASSERT_EQ(Sample8(img, x, y), value) << x << ", " << y;
    }
}

TEST(PixWarpCubicRowTest, KnownWeights) {
    // Every window row reads 0, 0, 255, 255: at window position 1.25 (entry 640)
    // the exact value is 59.77, the fixed point gives 60.
    Image8 img(6, 6);
    for (i32 y = 0; y < 6; ++y)
        for (i32 x = 0; x < 6; ++x) img.At(x, y) = x >= 3 ? 255 : 0;
    EXPECT_EQ(Sample8(img, 2.25f, 2.0f), 60);
    // Halfway between interior columns the weights are -1024, 9216, 9216, -1024:
    // rows 0, 255, 255, 255 overshoot to 270.9 and are clamped to 255; 255, 0, 0, 0
    // undershoot and are clamped to 0.
    Image8 over(6, 6), under(6, 6);
    for (i32 y = 0; y < 6; ++y)
        for (i32 x = 0; x < 6; ++x) {
            over.At(x, y) = x >= 2 ? 255 : 0;
            under.At(x, y) = x >= 2 ? 0 : 255;
        }
    EXPECT_EQ(Sample8(over, 2.5f, 2.0f), 255);
    EXPECT_EQ(Sample8(under, 2.5f, 2.0f), 0);

    // The same windows in 16u and 32f: 32f keeps the overshoot.
    std::vector<u16> over16(36), under16(36);
    std::vector<float> overF(36);
    for (i32 y = 0; y < 6; ++y)
        for (i32 x = 0; x < 6; ++x) {
            over16[y * 6 + x] = x >= 2 ? 65535 : 0;
            under16[y * 6 + x] = x >= 2 ? 0 : 65535;
            overF[y * 6 + x] = x >= 2 ? 255.0f : 0.0f;
        }
    const float x = 2.5f, y = 2.0f;
    u16 o16 = 1, u16v = 1;
    float oF = 0;
    PixWarpCubicRow_16u_Cn(over16.data(), 12, &o16, &x, &y, 1, -1, -1, 6, 6, 5, 5, 1, 1);
    PixWarpCubicRow_16u_Cn(under16.data(), 12, &u16v, &x, &y, 1, -1, -1, 6, 6, 5, 5, 1, 1);
    PixWarpCubicRow_32f_Cn(overF.data(), 24, &oF, &x, &y, 1, -1, -1, 6, 6, 5, 5, 1, 1);
    EXPECT_EQ(o16, 65535);
    EXPECT_EQ(u16v, 0);
    EXPECT_NEAR(oF, 270.9375f, 1e-3f);
}

// Positions outside the accepted window leave their pixel; the others of the row
// are written. Positions inside the window but beyond the image are held at its
// edge and read nothing outside the image.
TEST(PixWarpCubicRowTest, AcceptedWindowAndPositionsBeyondTheImage) {
    Image8 img(5, 4);
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 5; ++x) img.At(x, y) = u8(40 * x + 7 * y);
    const float xs[] = {-1.01f, 2.0f, 5.01f, 1.0f, -1.0f, -0.6f, 4.0f, 4.7f, 5.0f, 3.0f};
    const float ys[] = {1.0f, -1.5f, 1.0f, 4.2f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, -1.0f};
    u8 out[10];
    std::memset(out, 0xEE, sizeof(out));
    PixWarpCubicRow_8u_C1(img.bytes.data(), 5, out, xs, ys, 10, -1, -1, 5, 4, 4, 3);
    EXPECT_EQ(out[0], 0xEE);  // x below -1
    EXPECT_EQ(out[1], 0xEE);  // y below -1
    EXPECT_EQ(out[2], 0xEE);  // x above the last column + 1
    EXPECT_EQ(out[3], 0xEE);  // y above the last row + 1
    EXPECT_EQ(out[4], img.At(0, 1));  // held at column 0
    EXPECT_EQ(out[5], img.At(0, 1));
    EXPECT_EQ(out[6], img.At(4, 2));
    EXPECT_EQ(out[7], img.At(4, 2));  // held at the last column
    EXPECT_EQ(out[8], img.At(4, 2));
    EXPECT_EQ(out[9], img.At(3, 0));  // held at row 0
    // Not a number is outside every window; n of 0 writes nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    u8 one = 0xEE;
    PixWarpCubicRow_8u_C1(img.bytes.data(), 5, &one, &nan, &ys[4], 1, -1, -1, 5, 4, 4, 3);
    PixWarpCubicRow_8u_C1(img.bytes.data(), 5, &one, &xs[4], &ys[4], 0, -1, -1, 5, 4, 4, 3);
    EXPECT_EQ(one, 0xEE);
    // Wider accepted windows than the image still read only the image.
    const float far[] = {-100.0f, 1e9f};
    u8 two[2] = {};
    PixWarpCubicRow_8u_C1(img.bytes.data(), 5, two, far, far, 2, -1000000, -1000000, 2000000000,
                          2000000000, 4, 3);
    EXPECT_EQ(two[0], img.At(0, 0));
    EXPECT_EQ(two[1], img.At(4, 3));
    // 16u and float rows likewise.
    std::vector<u16> img16(20);
    std::vector<float> imgF(20);
    for (i32 k = 0; k < 20; ++k) img16[k] = u16(1000 * k), imgF[k] = float(k);
    u16 o16[2] = {};
    float oF[2] = {};
    PixWarpCubicRow_16u_Cn(img16.data(), 10, o16, far, far, 2, -1000000, -1000000, 2000000000,
                           2000000000, 4, 3, 1, 1);
    PixWarpCubicRow_32f_Cn(imgF.data(), 20, oF, far, far, 2, -1000000, -1000000, 2000000000,
                           2000000000, 4, 3, 1, 1);
    EXPECT_EQ(o16[0], 0);
    EXPECT_EQ(o16[1], 19000);
    EXPECT_FLOAT_EQ(oF[0], 0.0f);
    EXPECT_FLOAT_EQ(oF[1], 19.0f);
}

// C4 interpolates and writes all four bytes; AC4 leaves the fourth; planar rows
// compute every plane with one window.
TEST(PixWarpCubicRowTest, LayoutsAndPlanes) {
    const i32 w = 6, h = 5;
    std::vector<u8> packed(size_t(w) * h * 4);
    std::vector<std::vector<u8>> planes(4, std::vector<u8>(size_t(w) * h));
    for (i32 k = 0; k < w * h * 4; ++k) packed[k] = u8(k * 29 + 5);
    for (i32 p = 0; p < 4; ++p)
        for (i32 k = 0; k < w * h; ++k) planes[p][k] = packed[size_t(k) * 4 + p];
    const float xs[] = {2.0f, 3.3f}, ys[] = {1.0f, 2.6f};
    u8 c4[8], ac4[8], c1[2];
    std::memset(ac4, 0xEE, sizeof(ac4));
    PixWarpCubicRow_8u_C4(packed.data(), w * 4, c4, xs, ys, 2, -1, -1, w, h, w - 1, h - 1);
    PixWarpCubicRow_8u_AC4(packed.data(), w * 4, ac4, xs, ys, 2, -1, -1, w, h, w - 1, h - 1);
    const u8* in[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    u8 outPlanes[4][2];
    u8* out[4] = {outPlanes[0], outPlanes[1], outPlanes[2], outPlanes[3]};
    PixWarpCubicRow_8u_P4(in, w, out, xs, ys, 2, -1, -1, w, h, w - 1, h - 1);
    for (i32 p = 0; p < 4; ++p) {
        PixWarpCubicRow_8u_C1(planes[p].data(), w, c1, xs, ys, 2, -1, -1, w, h, w - 1, h - 1);
        for (i32 i = 0; i < 2; ++i) {
            EXPECT_EQ(c4[i * 4 + p], c1[i]) << "channel " << p;
            EXPECT_EQ(outPlanes[p][i], c1[i]) << "plane " << p;
            EXPECT_EQ(ac4[i * 4 + p], p == 3 ? 0xEE : c1[i]) << "channel " << p;
        }
    }
    EXPECT_EQ(c4[0], packed[(1 * w + 2) * 4]);
}

}  // namespace
