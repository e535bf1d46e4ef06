// Edge smoothing after a warp: which pixels are blended, with which weights.
#include <gtest/gtest.h>

#include <cmath>

#include "Pixel/Rotate/PixWarp.h"
#include "Pixel/Rotate/PixWarpSmooth.h"
#include "RotateTestImage.h"

namespace {

constexpr i32 k8uC1 = PixFormatCode(PixC1, Pix8u);

// An image whose pixels hold `inside` where `isInside` says so and 0 elsewhere.
template <class Pred>
void Paint(RotateTestImage& img, double inside, Pred isInside) {
    for (i32 y = 0; y < img.Height(); ++y)
        for (i32 x = 0; x < img.Width(); ++x)
            for (i32 k = 0; k < img.Channels(); ++k)
                img.SetValue(k, x, y, isInside(x, y) ? inside : 0);
}

TEST(PixWarpSmoothEdgesTest, ShallowEdgeBlendsThePixelAboveTheRegion) {
    // Top edge from (0, 10) to (20, 15): it crosses column 1 at y = 10.25 and
    // column 4 at y = 11 exactly.
    const double corners[8] = {0, 10, 20, 15, 20, 30, 0, 30};
    RotateTestImage img(k8uC1, 32, 40);
    Paint(img, 200, [](i32 x, i32 y) { return y >= 10 + 0.25 * x; });
    PixWarpSmoothEdges(img.Arg(), img.Step(), k8uC1, corners, 0, 0, 31, 39, 1);
    EXPECT_EQ(img.Value(0, 1, 10), 150);  // 0 * 0.25 + 200 * 0.75 + 0.5, truncated
    EXPECT_EQ(img.Value(0, 1, 11), 200);  // the inside pixel is only read
    EXPECT_EQ(img.Value(0, 4, 10), 0);    // a whole-number crossing is skipped
    EXPECT_EQ(img.Value(0, 4, 11), 200);
    EXPECT_EQ(img.Value(0, 1, 9), 0);
    EXPECT_TRUE(img.CanariesIntact());
}

TEST(PixWarpSmoothEdgesTest, SteepEdgeBlendsThePixelRightOfTheRegionInEitherOrientation) {
    // Right edge from (10, 0) to (12, 8): row 1 at x = 10.25, row 3 at x = 10.75.
    const double clockwise[8] = {0, 0, 10, 0, 12, 8, 0, 8};
    const double mirrored[8] = {10, 0, 0, 0, 0, 8, 12, 8};
    for (int orientation : {1, 0}) {
        RotateTestImage img(k8uC1, 16, 10);
        Paint(img, 200, [](i32 x, i32 y) { return x <= 10 + 0.25 * y; });
        PixWarpSmoothEdges(img.Arg(), img.Step(), k8uC1, orientation ? clockwise : mirrored, 0, 0,
                           15, 9, orientation);
        EXPECT_EQ(img.Value(0, 11, 1), 50) << orientation;   // 0 * 0.75 + 200 * 0.25 + 0.5
        EXPECT_EQ(img.Value(0, 11, 3), 150) << orientation;  // 0 * 0.25 + 200 * 0.75 + 0.5
        EXPECT_EQ(img.Value(0, 10, 1), 200) << orientation;
        EXPECT_EQ(img.Value(0, 12, 4), 0) << orientation;  // x = 11 exactly at row 4
        EXPECT_EQ(img.Value(0, 11, 4), 200) << orientation;
    }
}

TEST(PixWarpSmoothEdgesTest, FortyFiveDegreeEdgesAreWalkedByColumns) {
    // Top edge from (0, 10.25) to (10, 20.25): each column x crosses it at
    // y = 10.25 + x, so pixel (x, 10 + x) is blended with the one below it. Walked
    // by rows, the same pixel would take its left neighbour instead; the inside
    // values grow downwards, so the two differ.
    const double corners[8] = {0, 10.25, 10, 20.25, 10, 30, 0, 30};
    RotateTestImage img(k8uC1, 16, 32);
    for (i32 y = 0; y < 32; ++y)
        for (i32 x = 0; x < 16; ++x)
            img.SetValue(0, x, y, x <= 10 && y >= 10.25 + x ? 100 + 5 * y : 0);
    PixWarpSmoothEdges(img.Arg(), img.Step(), k8uC1, corners, 0, 0, 15, 31, 1);
    for (i32 x = 0; x <= 10; ++x) {
        const double below = 100 + 5 * (11 + x);
        EXPECT_EQ(img.Value(0, x, 10 + x), std::trunc(below * 0.75 + 0.5)) << x;
        EXPECT_EQ(img.Value(0, x, 11 + x), below) << x;
    }
}

TEST(PixWarpSmoothEdgesTest, FloatsKeepTheWeightedSumAndAc4BlendsAllFourElements) {
    const double corners[8] = {0, 0, 10, 0, 12, 8, 0, 8};
    RotateTestImage f(PixFormatCode(PixC1, Pix32f), 16, 10);
    Paint(f, 201, [](i32 x, i32 y) { return x <= 10 + 0.25 * y; });
    PixWarpSmoothEdges(f.Arg(), f.Step(), f.Format(), corners, 0, 0, 15, 9, 1);
    EXPECT_EQ(f.Value(0, 11, 1), 50.25);

    RotateTestImage ac4(PixFormatCode(PixAC4, Pix8u), 16, 10);
    Paint(ac4, 200, [](i32 x, i32 y) { return x <= 10 + 0.25 * y; });
    PixWarpSmoothEdges(ac4.Arg(), ac4.Step(), ac4.Format(), corners, 0, 0, 15, 9, 1);
    for (i32 k = 0; k < 4; ++k) EXPECT_EQ(ac4.Value(k, 11, 1), 50) << k;

    RotateTestImage p3(PixFormatCode(PixP3, Pix16u), 16, 10);
    Paint(p3, 40000, [](i32 x, i32 y) { return x <= 10 + 0.25 * y; });
    PixWarpSmoothEdges(p3.Arg(), p3.Step(), p3.Format(), corners, 0, 0, 15, 9, 1);
    for (i32 k = 0; k < 3; ++k) EXPECT_EQ(p3.Value(k, 11, 3), 30000) << k;
}

TEST(PixWarpSmoothEdgesTest, SteepEdgeRowsRunFromCeilToFloorOfItsEnds) {
    // Edges from y = 2.0 and from y = 2.7 down to y = 6.5; row 2 is walked by the
    // first only.
    for (double yTop : {2.0, 2.7}) {
        const double corners[8] = {0, yTop, 5.1, yTop, 5.1 + 0.9 * (6.5 - yTop) / 4.5, 6.5, 0, 6.5};
        RotateTestImage img(k8uC1, 10, 10);
        Paint(img, 100, [](i32 x, i32) { return x <= 5; });
        PixWarpSmoothEdges(img.Arg(), img.Step(), k8uC1, corners, 0, 0, 9, 9, 1);
        EXPECT_EQ(img.Value(0, 6, 2) != 0, yTop == 2.0) << yTop;
        EXPECT_NE(img.Value(0, 6, 6), 0) << yTop;
        EXPECT_EQ(img.Value(0, 6, 7), 0) << yTop;
    }
}

TEST(PixBlendEdgePixelTest, WeightsApplyPerElement) {
    RotateTestImage img(PixFormatCode(PixC3, Pix8u), 4, 4);
    img.Fill(0);
    for (i32 k = 0; k < 3; ++k) img.SetValue(k, 2, 2, 100 * k + 1);
    PixBlendEdgePixel(img.Arg(), img.Step(), img.Format(), 2, 1, 2, 2, 0.5, 0.5);
    EXPECT_EQ(img.Value(0, 2, 1), 1);    // 0.5 + 0.5 rounds up
    EXPECT_EQ(img.Value(1, 2, 1), 51);   // 50.5 + 0.5
    EXPECT_EQ(img.Value(2, 2, 1), 101);  // 100.5 + 0.5
    EXPECT_EQ(img.Value(0, 2, 2), 1);
}

TEST(PixWarpSmoothEdgesTest, WarpWithTheSmoothingBitBlendsOnlyOutsideTheCoveredPixels) {
    RotateTestImage src(k8uC1, 10, 10), plain(k8uC1, 24, 24), smooth(k8uC1, 24, 24);
    src.Fill(250);
    plain.Fill(10);
    smooth.Fill(10);
    const double t = 30.0 / 180 * 3.141592653589793;
    const PixAffineCoeffs map = {{std::cos(t), std::sin(t), 4.3, -std::sin(t), std::cos(t), 12.6}};
    // The destination region stops short of the image on every side.
    const PixRect dstRoi{2, 3, 17, 16};
    ASSERT_EQ(PixWarpAffine(src.Arg(), {10, 10}, src.Step(), {0, 0, 10, 10}, plain.Arg(),
                            plain.Step(), dstRoi, k8uC1, &map, Nearest),
              PixStatus::Ok);
    ASSERT_EQ(PixWarpAffine(src.Arg(), {10, 10}, src.Step(), {0, 0, 10, 10}, smooth.Arg(),
                            smooth.Step(), dstRoi, k8uC1, &map, Nearest | SmoothEdges),
              PixStatus::Ok);
    int blended = 0;
    for (i32 y = 0; y < 24; ++y)
        for (i32 x = 0; x < 24; ++x) {
            const bool inRoi = x >= 2 && x <= 18 && y >= 3 && y <= 18;
            if (plain.Value(0, x, y) == 250 || !inRoi) {
                EXPECT_EQ(smooth.Value(0, x, y), plain.Value(0, x, y)) << x << " " << y;
            } else if (smooth.Value(0, x, y) != 10) {
                ++blended;
                EXPECT_GT(smooth.Value(0, x, y), 10);
                EXPECT_LT(smooth.Value(0, x, y), 250);
            }
        }
    EXPECT_GT(blended, 10);
    EXPECT_TRUE(smooth.CanariesIntact());

    // An axis-aligned warp has no slanted edge: smoothing changes nothing.
    RotateTestImage a(k8uC1, 24, 24), b(k8uC1, 24, 24);
    a.Fill(10);
    b.Fill(10);
    const PixAffineCoeffs quarter = {{0, 1, 3.5, -1, 0, 14}};
    ASSERT_EQ(PixWarpAffine(src.Arg(), {10, 10}, src.Step(), {0, 0, 10, 10}, a.Arg(), a.Step(),
                            {0, 0, 24, 24}, k8uC1, &quarter, Nearest),
              PixStatus::Ok);
    ASSERT_EQ(PixWarpAffine(src.Arg(), {10, 10}, src.Step(), {0, 0, 10, 10}, b.Arg(), b.Step(),
                            {0, 0, 24, 24}, k8uC1, &quarter, Nearest | SmoothEdges),
              PixStatus::Ok);
    for (i32 y = 0; y < 24; ++y)
        for (i32 x = 0; x < 24; ++x) EXPECT_EQ(a.Value(0, x, y), b.Value(0, x, y)) << x << " " << y;
}

}  // namespace
