// The per-level warp drivers and rotation front ends, and the weight tables of the
// accelerated cubic code.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Pixel/Rotate/PixLagrange.h"
#include "Pixel/Rotate/PixRotate.h"
#include "Pixel/Rotate/PixWarp.h"
#include "Pixel/Rotate/PixWarpKernels.h"
#include "PixWarpLevelFixture.h"
#include "RotateTestImage.h"

namespace {

// An entry j stands for window position s = j / 512, from 0 at the first tap to 3 at the last.
// Weights are Q14, where 16384 is 1. The table stores only a and b, the weights of taps 0 and 1.
struct Q14Entry {
    i32 j;
    i32 a, b;
    i32 w[4];  // weights of taps 0..3
};

// The entries the table is known by.
const Q14Entry kTellingEntries[] = {
    {0, 16384, 0, {16384, 0, 0, 0}},
    {1, 16325, 96, {16325, 96, -48, 11}},
    {128, 9856, 9856, {9856, 9856, -4224, 896}},
    {256, 5120, 15360, {5120, 15360, -5120, 1024}},
    {384, 1920, 17280, {1920, 17280, -3456, 640}},
    {511, 11, 16400, {11, 16400, -32, 5}},
    {512, 0, 16384, {0, 16384, 0, 0}},
    {640, -896, 13440, {-896, 13440, 4480, -640}},
    {768, -1024, 9216, {-1024, 9216, 9216, -1024}},
    {1024, 0, 0, {0, 0, 16384, 0}},
    {1280, 1024, -5120, {1024, -5120, 15360, 5120}},
    {1535, 11, -48, {11, -48, 96, 16325}},
    {1536, 0, 0, {0, 0, 0, 16384}},
};

TEST(PixLagrangeWeightsQ14Test, TellingEntries) {
    for (const Q14Entry& e : kTellingEntries) {
        const PixLagrangeQ14 at = g_pixLagrangeWeightsQ14[e.j];
        // The basis is symmetric about the middle of the window, so taps 3 and 2 at s weigh what
        // taps 0 and 1 weigh at 3 - s. For entry 640 the mirror is 896, whose a of -640 and b of
        // 4480 are the weights of taps 3 and 2.
        const PixLagrangeQ14 mirror = g_pixLagrangeWeightsQ14[1536 - e.j];
        EXPECT_EQ(at.a, e.a) << "entry " << e.j;
        EXPECT_EQ(at.b, e.b) << "entry " << e.j;
        const i32 w[4] = {at.a, at.b, mirror.b, mirror.a};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(w[k], e.w[k]) << "entry " << e.j << " tap " << k;
    }
}

TEST(PixLagrangeWeightsQ14Test, EveryEntryIsTheRoundedBasisAndSumsToOne) {
    // The starting values lie outside the range of the weights, so the first entry replaces them.
    i32 minA = 1 << 20, maxA = -(1 << 20), minB = 1 << 20, maxB = -(1 << 20), peakJ = -1;
    for (i32 j = 0; j < kPixLagrangeEntries; ++j) {
        const double s = j / 512.0;
        // The cubic Lagrange basis for nodes 0, 1, 2 and 3. At entry 256, s is 0.5, l0 is 0.3125
        // and l1 is 0.9375, which give 5120 and 15360.
        const double l0 = -(s - 1) * (s - 2) * (s - 3) / 6, l1 = s * (s - 2) * (s - 3) / 2;
        const PixLagrangeQ14 e = g_pixLagrangeWeightsQ14[j];
        ASSERT_EQ(e.a, std::lround(16384 * l0)) << "entry " << j;
        ASSERT_EQ(e.b, std::lround(16384 * l1)) << "entry " << j;
        const PixLagrangeQ14 m = g_pixLagrangeWeightsQ14[1536 - j];
        // The four weights are rounded one by one, so their sum may miss 16384; one unit either
        // way is accepted.
        const i32 sum = e.a + e.b + m.b + m.a;
        ASSERT_GE(sum, 16383) << "entry " << j;
        ASSERT_LE(sum, 16385) << "entry " << j;
        minA = std::min<i32>(minA, e.a);
        maxA = std::max<i32>(maxA, e.a);
        minB = std::min<i32>(minB, e.b);
        // Strictly greater, so peakJ stays at the first entry that reaches the maximum.
        if (e.b > maxB) maxB = e.b, peakJ = j;
    }
    // The extremes show that weights go below 0 and above 1, which is why a result can overshoot
    // its samples. They still fit a signed 16-bit number.
    EXPECT_EQ(minA, -1051);
    EXPECT_EQ(maxA, 16384);
    EXPECT_EQ(minB, -5170);
    EXPECT_EQ(maxB, 17307);
    // L1 peaks near s = 0.785.
    EXPECT_NEAR(peakJ / 512.0, 0.785, 0.01);
    EXPECT_EQ(g_pixLagrangeScale[0], 512.0f);
    EXPECT_EQ(g_pixLagrangeScale[3], 512.0f);
    // Aligned SSE loads fault on an address that is not a multiple of 16, and element alignment
    // alone would promise only 4.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_pixLagrangeScale) % 16, 0u);
}

// Weight of tap `tap` (0..3) at t past the window's second tap from the
// coefficient vectors (lane 3 - tap).
double CoeffWeight(i32 tap, double t) {
    // The lanes run against the taps: tap 0 is in lane 3 and tap 3 in lane 0.
    const i32 lane = 3 - tap;
    // Rows 1 to 4 hold the constant, linear, quadratic and cubic coefficients. Row 0 takes no part
    // in the sum, as it holds only ones.
    return g_pixLagrangeCoeffs[1][lane] + g_pixLagrangeCoeffs[2][lane] * t +
           g_pixLagrangeCoeffs[3][lane] * t * t + g_pixLagrangeCoeffs[4][lane] * t * t * t;
}

TEST(PixLagrangeCoeffsTest, PolynomialsAreTheBasisOnMinusOneToTwo) {
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(g_pixLagrangeCoeffs[0][lane], 1.0f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_pixLagrangeCoeffs) % 16, 0u);
    // At the nodes each weight selects its own tap.
    for (i32 node = 0; node < 4; ++node)
        for (i32 tap = 0; tap < 4; ++tap)
            EXPECT_NEAR(CoeffWeight(tap, node - 1), node == tap ? 1.0 : 0.0, 1e-6)
                << "node " << node - 1 << " tap " << tap;
    // Between them they are the Lagrange basis, the Q14 table's weights unquantised.
    std::mt19937 gen(5);
    // Random positions catch coefficients that are right at the nodes and wrong between them.
    for (int n = 0; n < 200; ++n) {
        const double t = std::uniform_real_distribution<double>(-1, 2)(gen);
        // The same basis as the table's, with s = t + 1. At t = 0.5 it gives -0.0625, 0.5625,
        // 0.5625 and -0.0625, in Q14 the weights -1024, 9216, 9216, -1024 of entry 768.
        const double expected[4] = {-t * (t - 1) * (t - 2) / 6, (t + 1) * (t - 1) * (t - 2) / 2,
                                    -(t + 1) * t * (t - 2) / 2, (t + 1) * t * (t - 1) / 6};
        double sum = 0;
        for (i32 tap = 0; tap < 4; ++tap) {
            EXPECT_NEAR(CoeffWeight(tap, t), expected[tap], 1e-6) << "t " << t;
            sum += CoeffWeight(tap, t);
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
        // With t from -1 to 2 the index stays within 0 to 1536, and so does its mirror.
        const i32 j = static_cast<i32>(std::lround((t + 1) * 512));
        const PixLagrangeQ14 e = g_pixLagrangeWeightsQ14[j], m = g_pixLagrangeWeightsQ14[1536 - j];
        // The polynomials are evaluated at the entry's own position, not at t, so the comparison
        // holds no error from rounding the position. What remains is the rounding of the weight,
        // at most half of 1/16384 or about 3e-5, well below the tolerance.
        const double ts = j / 512.0 - 1;
        EXPECT_NEAR(e.a / 16384.0, CoeffWeight(0, ts), 1e-4);
        EXPECT_NEAR(e.b / 16384.0, CoeffWeight(1, ts), 1e-4);
        EXPECT_NEAR(m.b / 16384.0, CoeffWeight(2, ts), 1e-4);
        EXPECT_NEAR(m.a / 16384.0, CoeffWeight(3, ts), 1e-4);
    }
}

TEST(PixWarpLevelsTest, EveryLevelHasItsOwnDriver) {
    EXPECT_EQ(g_pixWarpAffineLevels[0], &PixWarpAffine);
    for (i32 a = 0; a < kPixCpuLevels; ++a) {
        ASSERT_NE(g_pixWarpAffineLevels[a], nullptr);
        ASSERT_NE(g_pixRotate8uC1Levels[a], nullptr);
        ASSERT_NE(g_pixRotate8uC4Levels[a], nullptr);
        // Comparing each level with the lower ones covers every pair, so two levels cannot share a
        // driver unnoticed.
        for (i32 b = 0; b < a; ++b) EXPECT_NE(g_pixWarpAffineLevels[a], g_pixWarpAffineLevels[b]);
    }
}

// A driver call that differs from a valid one in one place.
struct DriverCase {
    // Printed on failure, since the rows of the table have no other label.
    const char* name;
    PixSize srcSize;
    PixRect srcRoi, dstRoi;
    PixAffineCoeffs coeffs;
    i32 interpolation;
    PixStatus expected;
};

// Rectangles are x, y, width, height. A shift of 40 moves the region to columns 40 to 47, past a
// destination that ends at 7. The cubic needs four taps, but an image three columns wide is still
// accepted. The rotation uses 0.8 and 0.6 because their squares add up to 1.
const DriverCase kDriverCases[] = {
    {"valid", {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, {{1, 0, 0, 0, 1, 0}}, Cubic, PixStatus::Ok},
    {"bad size", {0, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, {{1, 0, 0, 0, 1, 0}}, Cubic,
     PixStatus::BadSize},
    {"bad interpolation", {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, {{1, 0, 0, 0, 1, 0}}, 3,
     PixStatus::BadInterpolation},
    {"singular", {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, {{1, 0, 0, 0, 0, 0}}, Linear,
     PixStatus::DegenerateMap},
    {"origin outside", {8, 8}, {8, 0, 2, 2}, {0, 0, 8, 8}, {{1, 0, 0, 0, 1, 0}}, Nearest,
     PixStatus::NoOverlap},
    {"region one wide", {8, 8}, {0, 0, 1, 8}, {0, 0, 8, 8}, {{1, 0, 0, 0, 1, 0}}, Cubic,
     PixStatus::RoiTooSmall},
    {"nothing covered", {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, {{1, 0, 40, 0, 1, 0}}, Cubic,
     PixStatus::NothingCovered},
    {"cubic on a 3 wide image", {3, 8}, {0, 0, 3, 8}, {0, 0, 8, 8}, {{1, 0, 0.5, 0, 1, 0}}, Cubic,
     PixStatus::Ok},
    {"smoothed rotation", {8, 8}, {0, 0, 8, 8}, {2, 2, 12, 12}, {{0.8, 0.6, 3, -0.6, 0.8, 6}},
     Cubic | SmoothEdges, PixStatus::Ok},
};

// Every level's driver answers as level 0's does, and a whole-pixel translation
// comes out the same at every level, with nothing written on failure.
TEST(PixWarpLevelsTest, DriversAnswerAsLevelZero) {
    for (const DriverCase& c : kDriverCases) {
        // One interleaved and one planar format, with different sample sizes, so both ways of
        // passing image pointers are used.
        for (i32 format : {PixFormatCode(PixC1, Pix8u), PixFormatCode(PixP4, Pix16u)}) {
            // The buffers have a fixed size whatever the case says: 14 x 14 holds the largest
            // destination region, 12 x 12 at (2, 2), and the wrong source size exists only in the
            // arguments.
            RotateTestImage src(format, 8, 8), ref(format, 14, 14);
            src.FillRandom(3);
            ref.FillRandom(4);
            const PixStatus expected =
                PixWarpAffine(src.Arg(), c.srcSize, src.Step(), c.srcRoi, ref.Arg(), ref.Step(),
                              c.dstRoi, format, &c.coeffs, c.interpolation);
            // Level 0 is checked against the table first, so the other levels are not compared
            // with a wrong answer.
            ASSERT_EQ(expected, c.expected) << c.name;
            for (i32 level = 1; level < kPixCpuLevels; ++level) {
                RotateTestImage dst(format, 14, 14);
                dst.FillRandom(4);
                // Taken after the random fill, so that a write on a failing call shows up against
                // known contents.
                const auto before = dst.Snapshot();
                EXPECT_EQ(g_pixWarpAffineLevels[level](src.Arg(), c.srcSize, src.Step(), c.srcRoi,
                                                       dst.Arg(), dst.Step(), c.dstRoi, format,
                                                       &c.coeffs, c.interpolation),
                          expected)
                    << c.name << " level " << level;
                // NothingCovered counts here too: any answer but Ok must leave the destination as
                // it was.
                if (expected != PixStatus::Ok) {
                    EXPECT_TRUE(dst.Unchanged(before)) << c.name;
                }
                // Checked for successful calls as well, where pixels are written but none may land
                // outside the buffer.
                EXPECT_TRUE(dst.CanariesIntact()) << c.name << " level " << level;
            }
        }
    }
}

// Gives the tests below their own suite name; the base class resets the level after each of them.
class PixRotateLevelsTest : public PixCpuLevelTest {};

// The entry points follow the level: a right-angle copy is the same at every
// level; a warp through a level's front end answers as that level's driver.
TEST_F(PixRotateLevelsTest, EntryPointsUseTheTablesOfTheLevel) {
    const i32 w = 9, h = 7;
    RotateTestImage src(PixFormatCode(PixC4, Pix8u), w, h);
    src.FillRandom(11);
    // A quarter turn swaps the sides: the 9 x 7 source fills a destination 7 wide and 9 high.
    RotateTestImage ref(PixFormatCode(PixC4, Pix8u), h, w);
    ref.Fill(0);
    const u8* s = static_cast<const u8*>(src.Arg());
    // Made before the first SetLevel call, as the reference for the loop. The turn gives y' = -x
    // plus the shift, so a shift of w - 1 brings rows -8 to 0 back to 0 to 8.
    ASSERT_EQ(PixRotate_8u_C4(s, PixSize{w, h}, src.Step(), PixRect{0, 0, w, h},
                              static_cast<u8*>(ref.Arg()), ref.Step(), PixRect{0, 0, h, w}, 90, 0,
                              w - 1, Nearest),
              PixStatus::Ok);
    for (i32 level = 1; level < kPixCpuLevels; ++level) {
        SetLevel(level);
        RotateTestImage dst(PixFormatCode(PixC4, Pix8u), h, w);
        dst.Fill(0);
        ASSERT_EQ(PixRotate_8u_C4(s, PixSize{w, h}, src.Step(), PixRect{0, 0, w, h},
                                  static_cast<u8*>(dst.Arg()), dst.Step(), PixRect{0, 0, h, w}, 90,
                                  0, w - 1, Nearest),
                  PixStatus::Ok);
        // The destination has w rows and h columns, so the bounds are exchanged here as well.
        for (i32 y = 0; y < w; ++y)
            for (i32 x = 0; x < h; ++x)
                for (i32 k = 0; k < 4; ++k)
                    ASSERT_TRUE(dst.SameElement(k, x, y, ref, k, x, y)) << "level " << level;
        // A fractional shift reaches the warp; the 1-pixel-wide source region fails
        // there as at level 0.
        EXPECT_EQ(PixRotate_8u_C1(s, PixSize{w, h}, src.Step(), PixRect{0, 0, 1, h},
                                  static_cast<u8*>(dst.Arg()), dst.Step(), PixRect{0, 0, h, w}, 90,
                                  0.5, w - 1, Nearest),
                  PixStatus::RoiTooSmall);
        // 45 degrees is no right angle, so the call cannot be answered by a plain copy, and the
        // interpolation value 3 has to be refused at every level.
        EXPECT_EQ(PixRotate_8u_C1(s, PixSize{w, h}, src.Step(), PixRect{0, 0, w, h},
                                  static_cast<u8*>(dst.Arg()), dst.Step(), PixRect{0, 0, h, w}, 45,
                                  0, 0, 3),
                  PixStatus::BadInterpolation);
    }
}

// A 45-degree cubic turn through the entry point gives, at each level, exactly
// what that level's driver gives; the portable and the accelerated results differ
// in some pixels, so the level decides which code ran.
TEST_F(PixRotateLevelsTest, WarpThroughTheEntryPointRunsTheLevelsDriver) {
    const i32 w = 23, h = 19, d = 30;
    RotateTestImage src(PixFormatCode(PixC1, Pix8u), w, h);
    src.FillRandom(21);
    const double t = 45.0 / 180 * 3.141592653589793;
    // Pixels are compared for equality, so this has to be the map that the entry point builds from
    // 45, 3 and 20. It takes the region to columns 3 to about 31.3 and rows 4.4 to 32.7, so the 30
    // x 30 destination also clips it.
    const PixAffineCoeffs c = {{std::cos(t), std::sin(t), 3, -std::sin(t), std::cos(t), 20}};
    const u8* s = static_cast<const u8*>(src.Arg());
    // Picks the driver by index and leaves the current level alone.
    auto viaDriver = [&](i32 level) {
        RotateTestImage out(PixFormatCode(PixC1, Pix8u), d, d);
        // Pixels that the turned region does not cover keep this value, which makes whole images
        // comparable.
        out.Fill(0);
        EXPECT_EQ(g_pixWarpAffineLevels[level](s, PixSize{w, h}, src.Step(), PixRect{0, 0, w, h},
                                               out.Arg(), out.Step(), PixRect{0, 0, d, d},
                                               PixFormatCode(PixC1, Pix8u), &c, Cubic),
                  PixStatus::Ok);
        std::vector<double> v;
        for (i32 y = 0; y < d; ++y)
            for (i32 x = 0; x < d; ++x) v.push_back(out.Value(0, x, y));
        return v;
    };
    // Reaches the same code by way of the global level, which stays set after the call until the
    // next SetLevel or the end of the test.
    auto viaEntry = [&](i32 level) {
        SetLevel(level);
        RotateTestImage out(PixFormatCode(PixC1, Pix8u), d, d);
        out.Fill(0);
        EXPECT_EQ(PixRotate_8u_C1(s, PixSize{w, h}, src.Step(), PixRect{0, 0, w, h},
                                  static_cast<u8*>(out.Arg()), out.Step(), PixRect{0, 0, d, d}, 45,
                                  3, 20, Cubic),
                  PixStatus::Ok);
        std::vector<double> v;
        for (i32 y = 0; y < d; ++y)
            for (i32 x = 0; x < d; ++x) v.push_back(out.Value(0, x, y));
        return v;
    };
    const std::vector<double> portable = viaDriver(0);
    // If both gave the same image, the comparisons below could not tell which of the two had run.
    ASSERT_NE(portable, viaDriver(1));
    for (i32 level = 0; level < kPixCpuLevels; ++level)
        EXPECT_EQ(viaEntry(level), viaDriver(level)) << "level " << level;
}

TEST(PixWarpLevelsTest, AcceleratedTablesHoldOneSetOfKernels) {
    // The named slots fit three interpolations in a row for each format, nearest, linear, cubic:
    // 12 is 4 * 3 + 0, a nearest kernel, and 53 is 17 * 3 + 2, a cubic one and the last slot.
    EXPECT_EQ(g_pixWarpKernels[1][12], &PixWarpAffineNNSse2_8u_C4);
    EXPECT_EQ(g_pixWarpKernels[1][1], &PixWarpAffineLinearSse2_8u_C1);
    EXPECT_EQ(g_pixWarpKernels[1][2], &PixWarpAffineCubicSse2_8u_C1);
    EXPECT_EQ(g_pixWarpKernels[1][53], &PixWarpAffineCubicSse2_16u_P4);
    for (i32 slot = 0; slot < 54; ++slot) {
        // No accelerated slot may fall back on the portable kernel, while the levels above 1 have
        // to repeat level 1 slot by slot.
        EXPECT_NE(g_pixWarpKernels[1][slot], g_pixWarpKernels[0][slot]) << "slot " << slot;
        for (i32 level = 2; level < kPixCpuLevels; ++level)
            EXPECT_EQ(g_pixWarpKernels[level][slot], g_pixWarpKernels[1][slot]) << "slot " << slot;
    }
    for (i32 a = 1; a < kPixCpuLevels; ++a)
        for (i32 b = 0; b < a; ++b) {
            // The rotation front ends differ from level to level even where the kernels are
            // shared, so a new level needs its own pair.
            EXPECT_NE(g_pixRotate8uC1Levels[a], g_pixRotate8uC1Levels[b]);
            EXPECT_NE(g_pixRotate8uC4Levels[a], g_pixRotate8uC4Levels[b]);
        }
}

}  // namespace
