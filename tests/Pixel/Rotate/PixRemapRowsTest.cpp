// The remap-row routines: every depth and layout against the rules for nearest
// and bilinear sampling from position arrays, with and without bounds; the
// fixed-position cubic; the perspective positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Pixel/Rotate/PixRemapRows.h"
#include "RotateTestImage.h"

namespace {

template <class T, int kLayout>
struct Args {
    RotateTestImage& image;
    PixRemapSrc<T, kLayout> src() const {
        return reinterpret_cast<PixRemapSrc<T, kLayout>>(const_cast<RotateTestImage&>(image).Arg());
    }
    PixRemapDst<T, kLayout> dst() const {
        return reinterpret_cast<PixRemapDst<T, kLayout>>(const_cast<RotateTestImage&>(image).Arg());
    }
};

// The value a bilinear remap gives for element e at (x, y), with last the last
// usable column and row, from the rules: first taps trunc(x), trunc(y), the last
// column (row) moved one back; 8u in Q14 with the rounding term 33, capped
// weights when `cap`; 16u and 32f in double (compared with a tolerance).
double LinearExpected(RotateTestImage& src, i32 e, float x, float y, i32 xLast, i32 yLast,
                      bool cap) {
    i32 i = static_cast<i32>(x), j = static_cast<i32>(y);
    if (i == xLast) i = xLast - 1;
    if (j == yLast) j = yLast - 1;
    const float fx = x - float(i), fy = y - float(j);
    const double p00 = src.Value(e, i, j), p01 = src.Value(e, i + 1, j);
    const double p10 = src.Value(e, i, j + 1), p11 = src.Value(e, i + 1, j + 1);
    if (src.ElementBytes() == 1) {
        float sx = 16384.0f * fx, sy = 16384.0f * fy;
        if (cap) sx = std::min(sx, 16384.0f), sy = std::min(sy, 16384.0f);
        const i64 wx = std::lrint(sx), wy = std::lrint(sy);
        const i64 t = (i64(p00) * (16384 - wx) + i64(p01) * wx) >> 8;
        const i64 b = (i64(p10) * (16384 - wx) + i64(p11) * wx) >> 8;
        return double(((t * (16384 - wy) + b * wy + 33) >> 20) & 0xFF);
    }
    const double top = p00 * (1 - fx) + p01 * fx, bottom = p10 * (1 - fx) + p11 * fx;
    const double v = top * (1 - fy) + bottom * fy;
    return src.ElementBytes() == 2 ? std::nearbyint(v) : v;
}

template <class T, int kLayout, class NN, class NNB, class Lin, class LinB>
void CheckFormat(NN nn, NNB nnBounded, Lin linear, LinB linearBounded) {
    const i32 format = kLayout + 8 * (sizeof(T) == 1 ? Pix8u : sizeof(T) == 2 ? Pix16u : Pix32f);
    const i32 w = 11, h = 7, n = 301;
    RotateTestImage src(format, w, h, 3);
    src.FillRandom(static_cast<std::uint32_t>(format));
    std::mt19937 gen(static_cast<std::uint32_t>(format + 100));
    std::vector<float> xs(n), ys(n);
    for (i32 k = 0; k < n; ++k) {
        // Inside the image, with whole and half-way positions among them.
        const i32 kind = k % 5;
        xs[k] = kind == 0 ? float(k % w) : kind == 1 ? float(k % (w - 1)) + 0.5f
                                          : std::uniform_real_distribution<float>(0, w - 1)(gen);
        ys[k] = kind == 0 ? float(k % h) : std::uniform_real_distribution<float>(0, h - 1)(gen);
    }
    xs[7] = float(w - 1);
    ys[8] = float(h - 1);
    const double tol = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 1e-3;
    const bool ac4 = kLayout == PixAC4;
    for (int family = 0; family < 4; ++family) {
        RotateTestImage dst(format, n, 1, 3);
        dst.FillRandom(7);
        RotateTestImage before(format, n, 1, 3);
        before.FillRandom(7);
        const Args<T, kLayout> s{src}, d{dst};
        // The bounded families accept only columns 2..8 and rows 1..5.
        const i32 x0 = 2, y0 = 1, x1 = 8, y1 = 5;
        if (family == 0) nn(s.src(), src.Step(), d.dst(), xs.data(), ys.data(), n);
        if (family == 1) nnBounded(s.src(), src.Step(), d.dst(), xs.data(), ys.data(), n, x0, y0, x1, y1);
        if (family == 2) linear(s.src(), src.Step(), d.dst(), xs.data(), ys.data(), n, w - 1, h - 1);
        if (family == 3)
            linearBounded(s.src(), src.Step(), d.dst(), xs.data(), ys.data(), n, x0, y0, x1, y1);
        for (i32 k = 0; k < n; ++k) {
            const bool bounded = family == 1 || family == 3;
            const bool inside = xs[k] >= x0 && xs[k] <= x1 && ys[k] >= y0 && ys[k] <= y1;
            for (i32 e = 0; e < src.Channels(); ++e) {
                const char* names[4] = {"nearest", "nearest bounded", "linear", "linear bounded"};
                if ((bounded && !inside) || (ac4 && e == 3)) {
                    ASSERT_TRUE(dst.SameElement(e, k, 0, before, e, k, 0))
                        << names[family] << " " << PixFormatName(format) << " pixel " << k;
                    continue;
                }
                double expected;
                if (family < 2) {
                    expected = src.Value(e, i32(std::nearbyint(xs[k])), i32(std::nearbyint(ys[k])));
                } else {
                    expected = family == 2 ? LinearExpected(src, e, xs[k], ys[k], w - 1, h - 1, true)
                                           : LinearExpected(src, e, xs[k], ys[k], x1, y1, false);
                }
                const double got = dst.Value(e, k, 0);
                ASSERT_LE(std::fabs(got - expected), family < 2 ? 0 : tol)
                    << names[family] << " " << PixFormatName(format) << " pixel " << k
                    << " element " << e << " at (" << xs[k] << ", " << ys[k] << ")";
            }
        }
        ASSERT_TRUE(dst.CanariesIntact());
    }
}

TEST(PixRemapRowsTest, EveryFormatFollowsTheSamplingRules) {
#define PIX_CHECK_REMAP(depth, layout)                                                  \
    CheckFormat<PixElement_##depth, Pix##layout>(                                       \
        PixRemapNN_##depth##_##layout, PixRemapNNBounded_##depth##_##layout,            \
        PixRemapLinear_##depth##_##layout, PixRemapLinearBounded_##depth##_##layout);
    PIX_WARP_FORMATS(PIX_CHECK_REMAP)
#undef PIX_CHECK_REMAP
}

TEST(PixRemapRowsTest, EdgeCases) {
    const u8 src[2][6] = {{10, 20, 30, 40, 50, 60}, {10, 20, 30, 40, 50, 60}};
    // Nearest ties to even: 2.5 takes column 2, 3.5 column 4.
    const float xs[] = {2.5f, 3.5f}, ys[] = {0.0f, 0.0f};
    u8 out[2] = {};
    PixRemapNN_8u_C1(&src[0][0], 6, out, xs, ys, 2);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 50);
    // A position on a bound is inside; beyond it the pixel stays.
    const float bx[] = {1.0f, 4.0f, 0.99f, 4.01f}, by[] = {0.0f, 1.0f, 0.0f, 0.0f};
    u8 b[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    PixRemapNNBounded_8u_C1(&src[0][0], 6, b, bx, by, 4, 1, 0, 4, 1);
    EXPECT_EQ(b[0], 20);
    EXPECT_EQ(b[1], 50);
    EXPECT_EQ(b[2], 0xEE);
    EXPECT_EQ(b[3], 0xEE);
    // An 8u blend exactly halfway between 0 and 255 stores 127.
    const u8 edge[2][2] = {{0, 255}, {0, 255}};
    const float hx = 0.5f, hy = 0.0f;
    u8 half = 0;
    PixRemapLinear_8u_C1(&edge[0][0], 2, &half, &hx, &hy, 1, 1, 1);
    EXPECT_EQ(half, 127);
    // Between the last column and one beyond it the 8u blend takes the last column.
    const u8 ramp[2][3] = {{0, 100, 200}, {0, 100, 200}};
    const float beyondX = 2.5f, rowY = 0.0f;
    u8 last = 0;
    PixRemapLinear_8u_C1(&ramp[0][0], 3, &last, &beyondX, &rowY, 1, 2, 1);
    EXPECT_EQ(last, 200);
    // n of 0 writes nothing.
    u8 none = 0xEE;
    PixRemapLinear_8u_C1(&edge[0][0], 2, &none, &hx, &hy, 0, 1, 1);
    PixRemapNN_8u_C1(&edge[0][0], 2, &none, &hx, &hy, -1);
    EXPECT_EQ(none, 0xEE);
}

TEST(PixRemapRowsTest, FixedCubicReproducesTapsAtWholePositions) {
    // 3-channel interleaved rows: window k starts k bytes in.
    std::vector<u8> img(5 * 24);
    for (size_t k = 0; k < img.size(); ++k) img[k] = u8(k * 13 + 1);
    u8 out[6];
    PixRemapCubicFixed_8u_Cn(img.data(), 24, 3, out, 6, 1.0, 1.0);
    for (i32 k = 0; k < 6; ++k) EXPECT_EQ(out[k], img[24 + 3 + k]) << k;
    PixRemapCubicFixed_8u_Cn(img.data(), 24, 3, out, 6, 2.0, 2.0);
    for (i32 k = 0; k < 6; ++k) EXPECT_EQ(out[k], img[48 + 6 + k]) << k;
    // Planar: offsets per output, results to their own rows.
    const i32 offsets[3] = {0, 5, 26};
    u8 rows[3][4] = {};
    u8* dstRows[3] = {rows[0], rows[1], rows[2]};
    PixRemapCubicFixed_8u_Pn(offsets, 24, img.data(), dstRows, 2, 3, 1.0, 2.0);
    for (i32 k = 0; k < 3; ++k) EXPECT_EQ(rows[k][2], img[offsets[k] + 48 + 1]) << k;
    // Float: t = 0 is the second tap of the second row; a constant window stays.
    std::vector<float> f(5 * 8);
    for (size_t k = 0; k < f.size(); ++k) f[k] = float(k) * 0.5f - 3.0f;
    float fo[3];
    PixRemapCubicFixed_32f_Cn(f.data(), 32, 1, fo, 3, 0.0f, 0.0f);
    for (i32 k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(fo[k], f[8 + 1 + k]);
    std::vector<float> c(4 * 4, 7.25f);
    const i32 zero[1] = {0};
    float cv = 0;
    float* cRows[1] = {&cv};
    PixRemapCubicFixed_32f_Pn(zero, 16, c.data(), cRows, 0, 1, 0.3f, -0.6f);
    EXPECT_NEAR(cv, 7.25f, 1e-5f);
    // A linear ramp is reproduced at any position of the window (cubic is exact
    // on it): 8u columns 0, 40, 80, 120 at position 1.25 give 50.
    std::vector<u8> ramp(4 * 4);
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 4; ++x) ramp[y * 4 + x] = u8(40 * x);
    u8 r = 0;
    PixRemapCubicFixed_8u_Cn(ramp.data(), 4, 1, &r, 1, 1.25, 0.7);
    EXPECT_EQ(r, 50);
}

TEST(PixRemapRowsTest, PerspectivePositions) {
    // w0 = 1, dw = 0: the affine row.
    for (i32 n : {1, 4, 7}) {
        std::vector<float> out(2 * n);
        PixRemapPerspectiveCoords(out.data(), n, 1.0, 0.0, 2.5, 0.25, -1.0, 0.5);
        for (i32 k = 0; k < n; ++k) {
            EXPECT_FLOAT_EQ(out[k], 2.5f + 0.25f * k) << n;
            EXPECT_FLOAT_EQ(out[n + k], -1.0f + 0.5f * k) << n;
        }
    }
    // A real perspective row, odd length.
    const i32 n = 9;
    std::vector<float> out(2 * n);
    PixRemapPerspectiveCoords(out.data(), n, 2.0, 0.125, 10.0, 1.5, 3.0, -0.75);
    for (i32 k = 0; k < n; ++k) {
        EXPECT_FLOAT_EQ(out[k], float((10.0 + 1.5 * k) / (2.0 + 0.125 * k))) << k;
        EXPECT_FLOAT_EQ(out[n + k], float((3.0 - 0.75 * k) / (2.0 + 0.125 * k))) << k;
    }
    float untouched = 5.0f;
    PixRemapPerspectiveCoords(&untouched, 0, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(untouched, 5.0f);
}

}  // namespace
