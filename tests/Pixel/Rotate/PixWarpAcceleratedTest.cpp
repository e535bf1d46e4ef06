// The accelerated warp kernels of CPU levels 1 to 5 against the portable ones:
// the same random warps (guarded images, odd widths, negative steps) through the
// level-0 driver and through each level's driver, compared element by element,
// exactly where the results must be identical and within the stated difference
// elsewhere; and the sampling rules of the accelerated kernels at their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Pixel/Rotate/PixWarp.h"
#include "Pixel/Rotate/PixWarpKernels.h"
#include "PixWarpLevelFixture.h"
#include "RotateTestImage.h"

namespace {

const char* InterpName(i32 interp) {
    return interp == Nearest ? "nearest" : interp == Linear ? "linear" : "cubic";
}

// The image argument of a RotateTestImage seen bottom-up: row y of the view is
// the image's row height - 1 - y, reached with the negated step.
struct ImageView {
    void* planes[4] = {};
    void* arg = nullptr;
    i32 step = 0;
    ImageView(RotateTestImage& image, bool flipped) {
        step = flipped ? -image.Step() : image.Step();
        const i32 lastRow = image.Height() - 1;
        const i32 count = image.Planar() ? image.Channels() : 1;
        for (i32 k = 0; k < count; ++k) {
            unsigned char* first = image.Planar()
                                       ? static_cast<unsigned char*>(image.Pointers()[k])
                                       : static_cast<unsigned char*>(image.Pointers()[0]);
            planes[k] = flipped ? first + std::ptrdiff_t(lastRow) * image.Step() : first;
        }
        arg = image.Planar() ? static_cast<void*>(planes) : planes[0];
    }
};

// The largest difference the accelerated results may show against level 0, in
// units of the element (8u, 16u) or absolute (32f); for 16u linear the difference
// must also lie in 0..+1 (rounding to nearest against truncation).
double Tolerance(i32 depth, i32 interp) {
    if (interp == Nearest) return 0;
    // 8u cubic: one level, rarely two.
    if (depth == Pix8u) return interp == Linear ? 1 : 2;
    if (depth == Pix16u) return 1;
    // Floats of magnitude up to 1000, blended in single precision.
    return interp == Linear ? 5e-4 : 5e-3;
}

struct Difference {
    bool found = false;
    std::string where;
};

// Compares the destination of the candidate with the reference; returns the first
// element beyond the tolerance.
Difference Compare(RotateTestImage& ref, RotateTestImage& got, i32 interp, double* largest) {
    const i32 depth = PixFormatDepth(ref.Format());
    const double tol = Tolerance(depth, interp);
    for (i32 y = 0; y < ref.Height(); ++y)
        for (i32 x = 0; x < ref.Width(); ++x)
            for (i32 k = 0; k < ref.Channels(); ++k) {
                const double r = ref.Value(k, x, y), g = got.Value(k, x, y);
                const double d = g - r;
                if (std::fabs(d) > *largest) *largest = std::fabs(d);
                bool bad = !(std::fabs(d) <= tol);
                if (depth == Pix16u && interp == Linear && d < 0) bad = true;
                if (tol == 0 && std::memcmp(ref.Element(k, x, y), got.Element(k, x, y),
                                            ref.ElementBytes()) != 0)
                    bad = true;
                if (bad) {
                    std::ostringstream s;
                    s << "first difference at (" << x << ", " << y << ") element " << k
                      << ": level 0 " << r << ", candidate " << g;
                    return {true, s.str()};
                }
            }
    return {};
}

// One random warp: a turn, a scale and a shift of a random source region.
struct RandomWarp {
    i32 srcW, srcH;
    PixRect srcRoi, dstRoi;
    PixAffineCoeffs coeffs;
    bool flipSrc, flipDst;
};

RandomWarp MakeWarp(std::mt19937& gen, i32 n) {
    static const i32 kWidths[] = {5, 7, 13, 31, 4, 9};
    static const i32 kHeights[] = {4, 9, 6, 11};
    RandomWarp w;
    w.srcW = kWidths[n % 6];
    w.srcH = kHeights[(n / 6) % 4];
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    const i32 rx = static_cast<i32>(gen() % 2), ry = static_cast<i32>(gen() % 2);
    w.srcRoi = {rx, ry, w.srcW - rx + static_cast<i32>(gen() % 3), w.srcH - ry};
    const double t = uni(-3.2, 3.2), s = uni(0.5, 1.8);
    const double mirror = gen() % 4 == 0 ? -1 : 1;
    w.coeffs = {{s * std::cos(t) * mirror, s * std::sin(t), uni(4, 14), -s * std::sin(t) * mirror,
                 s * std::cos(t), uni(4, 14)}};
    w.dstRoi = {static_cast<i32>(gen() % 3), static_cast<i32>(gen() % 3), 17, 16};
    w.flipSrc = gen() % 2 == 1;
    w.flipDst = gen() % 2 == 1;
    return w;
}

class PixWarpAcceleratedTest : public ::testing::TestWithParam<std::tuple<i32, i32>> {};

TEST_P(PixWarpAcceleratedTest, EveryLevelAgreesWithThePortableKernels) {
    const auto [format, interp] = GetParam();
    std::mt19937 gen(static_cast<std::uint32_t>(format * 31 + interp));
    for (i32 n = 0; n < 48; ++n) {
        const RandomWarp w = MakeWarp(gen, n);
        RotateTestImage src(format, w.srcW, w.srcH, 3);
        src.FillRandom(gen());
        const std::uint32_t dstSeed = gen();
        RotateTestImage ref(format, 21, 19, 5);
        ref.FillRandom(dstSeed);
        ImageView s(src, w.flipSrc), r(ref, w.flipDst);
        const PixStatus expected =
            PixWarpAffine(s.arg, PixSize{w.srcW, w.srcH}, s.step, w.srcRoi, r.arg, r.step,
                          w.dstRoi, format, &w.coeffs, interp);
        for (i32 level = 1; level < kPixCpuLevels; ++level) {
            RotateTestImage got(format, 21, 19, 5);
            got.FillRandom(dstSeed);
            ImageView g(got, w.flipDst);
            ASSERT_EQ(g_pixWarpAffineLevels[level](s.arg, PixSize{w.srcW, w.srcH}, s.step,
                                                   w.srcRoi, g.arg, g.step, w.dstRoi, format,
                                                   &w.coeffs, interp),
                      expected);
            double largest = 0;
            const Difference d = Compare(ref, got, interp, &largest);
            ASSERT_FALSE(d.found) << "warp " << InterpName(interp) << " " << PixFormatName(format)
                                  << " level " << level << " source " << w.srcW << " x "
                                  << w.srcH << (w.flipSrc ? " bottom-up" : "")
                                  << (w.flipDst ? ", destination bottom-up" : "") << ", case "
                                  << n << ": " << d.where;
            ASSERT_TRUE(got.CanariesIntact()) << PixFormatName(format) << " level " << level;
            // Planar kernels leave the caller's plane-pointer arrays as they were.
            if (got.Planar()) {
                ImageView again(got, w.flipDst);
                EXPECT_EQ(std::memcmp(g.planes, again.planes, sizeof(g.planes)), 0);
            }
        }
        EXPECT_TRUE(src.CanariesIntact());
    }
}

std::string HarnessName(const ::testing::TestParamInfo<std::tuple<i32, i32>>& info) {
    return std::string(PixFormatName(std::get<0>(info.param))) + "_" +
           InterpName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllKernels, PixWarpAcceleratedTest,
                         ::testing::Combine(::testing::ValuesIn(AllPixFormats()),
                                            ::testing::Values(Nearest, Linear, Cubic)),
                         HarnessName);

// One destination pixel at (0, 0) sampling the source at (sx, sy) through the
// level's kernel of the format, called as the driver calls it.
template <class T>
void SampleAt(i32 level, i32 format, i32 interp, const T* src, i32 srcStep, i32 w, i32 h,
              double sx, double sy, T* out) {
    const PixSpan span{0, 0};
    const PixAffineCoeffs inverse = {{1, 0, sx, 0, 1, sy}};
    float work[2];
    g_pixWarpKernels[level][PixWarpKernelSlot(format, interp)](
        src, out, srcStep, 16, 0, 0, &span, &inverse, w - 1, h - 1, work);
}

struct SampleCase {
    const char* name;
    i32 interp;
    double sx, sy;
    double left, right;  // the two columns of a 2 x 2 source, both rows alike
    double expected;
};

// The accelerated sampling rules at the values that tell them apart.
const SampleCase k8uCases[] = {
    {"linear halfway between 0 and 255", Linear, 0.5, 0, 0, 255, 128},
    {"linear halfway between 0 and 1", Linear, 0.5, 0, 0, 1, 1},
    {"linear on the last column", Linear, 1, 0, 10, 200, 200},
    {"linear on the last row", Linear, 0, 1, 10, 200, 10},
    {"nearest at 0.5 takes column 1", Nearest, 0.5, 0, 10, 200, 200},
    {"nearest below 0.5 takes column 0", Nearest, 0.4999, 0, 10, 200, 10},
};
const SampleCase k16uCases[] = {
    {"linear 100.5 ties to even", Linear, 0.5, 0, 100, 101, 100},
    {"linear 101.5 ties to even", Linear, 0.5, 0, 101, 102, 102},
    {"linear three quarters from 100 to 101", Linear, 0.75, 0, 100, 101, 101},
    {"linear on the last column", Linear, 1, 0, 7, 60000, 60000},
    {"nearest at 0.5 takes column 1", Nearest, 0.5, 0, 7, 60000, 60000},
};

class PixWarpAcceleratedSampleTest : public PixCpuLevelTest {};

TEST_F(PixWarpAcceleratedSampleTest, EdgeCasesOfTheSamplingRules) {
    for (i32 level = 1; level < kPixCpuLevels; ++level) {
        for (const SampleCase& c : k8uCases) {
            const u8 src[2][2] = {{u8(c.left), u8(c.right)}, {u8(c.left), u8(c.right)}};
            u8 out[16] = {};
            SampleAt<u8>(level, PixFormatCode(PixC1, Pix8u), c.interp, &src[0][0], 2, 2, 2, c.sx,
                         c.sy, out);
            EXPECT_EQ(out[0], c.expected) << c.name << ", level " << level;
        }
        for (const SampleCase& c : k16uCases) {
            const u16 src[2][2] = {{u16(c.left), u16(c.right)}, {u16(c.left), u16(c.right)}};
            u16 out[8] = {};
            SampleAt<u16>(level, PixFormatCode(PixC1, Pix16u), c.interp, &src[0][0], 4, 2, 2,
                          c.sx, c.sy, out);
            EXPECT_EQ(out[0], c.expected) << c.name << ", level " << level;
        }
    }
    // The portable kernel truncates the 16-bit blend that the accelerated ones round.
    const u16 src[2][2] = {{100, 101}, {100, 101}};
    u16 out[8] = {};
    SampleAt<u16>(0, PixFormatCode(PixC1, Pix16u), Linear, &src[0][0], 4, 2, 2, 0.75, 0, out);
    EXPECT_EQ(out[0], 100);
}

// C4 blends and copies the fourth byte; AC4 leaves it as it was.
TEST_F(PixWarpAcceleratedSampleTest, FourthElementOfC4AndAC4) {
    const u8 src[2][8] = {{0, 10, 20, 30, 255, 110, 120, 130}, {0, 10, 20, 30, 255, 110, 120, 130}};
    for (i32 level = 1; level < kPixCpuLevels; ++level)
        for (i32 interp : {Nearest, Linear}) {
            u8 c4[16], ac4[16];
            std::memset(c4, 0xEE, sizeof(c4));
            std::memset(ac4, 0xEE, sizeof(ac4));
            SampleAt<u8>(level, PixFormatCode(PixC4, Pix8u), interp, &src[0][0], 8, 2, 2, 0.5, 0,
                         c4);
            SampleAt<u8>(level, PixFormatCode(PixAC4, Pix8u), interp, &src[0][0], 8, 2, 2, 0.5, 0,
                         ac4);
            const u8 linear[4] = {128, 60, 70, 80}, nearest[4] = {255, 110, 120, 130};
            const u8* expected = interp == Linear ? linear : nearest;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(c4[k], expected[k]) << "level " << level;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(ac4[k], expected[k]) << "level " << level;
            EXPECT_EQ(ac4[3], 0xEE) << "level " << level;
            EXPECT_EQ(c4[4], 0xEE);
        }
}

// Any linear warp of a uniform 8u image gives that value everywhere it writes;
// the identity map copies exactly; no rows or empty spans write nothing.
TEST_F(PixWarpAcceleratedSampleTest, UniformIdentityAndEmptyCalls) {
    const PixAffineCoeffs turn = {{0.6, 0.8, 2.3, -0.8, 0.6, 9.1}};
    const PixAffineCoeffs identity = {{1, 0, 0, 0, 1, 0}};
    for (i32 level = 1; level < kPixCpuLevels; ++level) {
        for (i32 format : AllPixFormats()) {
            RotateTestImage uniform(format, 9, 7), random(format, 9, 7);
            uniform.Fill(0x5A);
            random.FillRandom(level);
            for (i32 interp : {Nearest, Linear}) {
                RotateTestImage dst(format, 16, 16), copy(format, 9, 7);
                dst.Fill(0);
                ASSERT_EQ(g_pixWarpAffineLevels[level](uniform.Arg(), PixSize{9, 7},
                                                       uniform.Step(), PixRect{0, 0, 9, 7},
                                                       dst.Arg(), dst.Step(), PixRect{0, 0, 16, 16},
                                                       format, &turn, interp),
                          PixStatus::Ok);
                if (PixFormatDepth(format) == Pix8u)
                    for (i32 y = 0; y < 16; ++y)
                        for (i32 x = 0; x < 16; ++x)
                            for (i32 k = 0; k < dst.Channels(); ++k) {
                                const double v = dst.Value(k, x, y);
                                ASSERT_TRUE(v == 0 || v == 0x5A) << "level " << level;
                            }
                ASSERT_EQ(g_pixWarpAffineLevels[level](random.Arg(), PixSize{9, 7},
                                                       random.Step(), PixRect{0, 0, 9, 7},
                                                       copy.Arg(), copy.Step(), PixRect{0, 0, 9, 7},
                                                       format, &identity, interp),
                          PixStatus::Ok);
                for (i32 y = 0; y < 7; ++y)
                    for (i32 x = 0; x < 9; ++x)
                        for (i32 k = 0; k < copy.Channels(); ++k)
                            if (!(PixFormatLayout(format) == PixAC4 && k == 3)) {
                                ASSERT_TRUE(copy.SameElement(k, x, y, random, k, x, y))
                                    << PixFormatName(format) << " level " << level;
                            }
                // lastRow below firstRow, and rows whose spans are empty.
                const PixSpan empty[2] = {{5, 4}, {1, 0}};
                const auto before = copy.Snapshot();
                const PixWarpKernel kernel =
                    g_pixWarpKernels[level][PixWarpKernelSlot(format, interp)];
                kernel(random.Arg(), copy.Arg(), random.Step(), copy.Step(), 3, 2, empty, &turn, 8,
                       6, nullptr);
                kernel(random.Arg(), copy.Arg(), random.Step(), copy.Step(), 0, 1, empty, &turn, 8,
                       6, nullptr);
                EXPECT_TRUE(copy.Unchanged(before)) << PixFormatName(format);
            }
        }
    }
}

// A cubic kernel called without a work buffer fills a long span in pieces of its
// own and writes what it writes with the driver's buffer.
TEST_F(PixWarpAcceleratedSampleTest, CubicKernelWithoutWorkBuffer) {
    const i32 w = 700, h = 6;
    for (i32 format : {PixFormatCode(PixC1, Pix8u), PixFormatCode(PixP3, Pix16u),
                       PixFormatCode(PixAC4, Pix32f)}) {
        RotateTestImage src(format, w, h), a(format, w, 2), b(format, w, 2);
        src.FillRandom(8);
        a.Fill(0x33);
        b.Fill(0x33);
        const PixSpan spans[2] = {{1, 650}, {0, 699}};
        const PixAffineCoeffs inverse = {{0.93, 0.01, 0.7, 0.004, 0.5, 1.2}};
        std::vector<float> work(2 * w);
        const PixWarpKernel kernel = g_pixWarpKernels[3][PixWarpKernelSlot(format, Cubic)];
        kernel(src.Arg(), a.Arg(), src.Step(), a.Step(), 0, 1, spans, &inverse, w - 1, h - 1,
               work.data());
        kernel(src.Arg(), b.Arg(), src.Step(), b.Step(), 0, 1, spans, &inverse, w - 1, h - 1,
               nullptr);
        for (i32 y = 0; y < 2; ++y)
            for (i32 x = 0; x < w; ++x)
                for (i32 k = 0; k < a.Channels(); ++k)
                    ASSERT_TRUE(a.SameElement(k, x, y, b, k, x, y))
                        << PixFormatName(format) << " at (" << x << ", " << y << ")";
        // The spans were written (the fill is no cubic value of this source there).
        RotateTestImage fill(format, w, 2);
        fill.Fill(0x33);
        i32 written = 0;
        for (i32 x = 0; x < w; ++x) written += !a.SameElement(0, x, 1, fill, 0, x, 1);
        EXPECT_GT(written, w / 2) << PixFormatName(format);
        EXPECT_TRUE(b.CanariesIntact());
    }
}

// The system itself runs the portable level.
TEST(PixWarpLevelAtLoadTest, LevelIsZero) { EXPECT_EQ(g_pixCpuLevel, 0); }

}  // namespace
