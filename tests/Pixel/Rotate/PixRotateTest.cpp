// The rotation front end: the right-angle copy against a per-pixel reference for
// all eighteen formats, its strips and partial coverage, the road to the warp, and
// the statuses of both roads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Pixel/Rotate/PixRotate.h"
#include "Pixel/Rotate/PixWarp.h"
#include "Pixel/PixCpu.h"
#include "RotateTestImage.h"

namespace {

constexpr i32 k8uC1 = PixFormatCode(PixC1, Pix8u);
constexpr i32 k8uC4 = PixFormatCode(PixC4, Pix8u);

// Where source pixel (x, y) lands at a right angle with whole shifts.
void Land(i32 quarter, i64 x, i64 y, i64 xs, i64 ys, i64* lx, i64* ly) {
    // With y growing downwards, a positive angle turns counter-clockwise. For 90 with shifts (0,
    // 5), pixel (0, 0) lands at (0, 5) and (5, 0) at (0, 0). The default branch serves 270, the
    // one other value the callers pass.
    switch (quarter) {
        case 90:
            *lx = y + xs;
            *ly = ys - x;
            break;
        case 180:
            *lx = xs - x;
            *ly = ys - y;
            break;
        default:
            *lx = xs - y;
            *ly = x + ys;
            break;
    }
}

// Runs one right-angle rotation and compares every destination element with the
// reference: each pixel of the cut source region that lands in the destination
// region, nothing else written.
void CheckRightAngle(i32 format, double angle, i32 quarter, PixSize srcSize, PixRect srcRoi,
                     PixSize dstSize, PixRect dstRoi, i64 xs, i64 ys, std::uint32_t seed) {
    RotateTestImage src(format, srcSize.width, srcSize.height),
        dst(format, dstSize.width, dstSize.height);
    RotateTestImage expected(format, dstSize.width, dstSize.height);
    // The destination and the expected image start from the same seed, so a pixel that should stay
    // untouched compares equal, and a stray write shows up as a difference from the random fill.
    src.FillRandom(seed);
    dst.FillRandom(seed + 1);
    expected.FillRandom(seed + 1);
    const bool ac4 = PixFormatLayout(format) == PixAC4;
    // Records whether a single pixel landed in the destination region, which decides between Ok
    // and NoOverlap below.
    bool any = false;
    // The region is cut at the right and bottom edges only, so callers must give an origin inside
    // the image. For a width of 6 and a region at x = 4 that is 5 wide, min(2, 5) leaves 2
    // columns.
    const i32 cutW = std::min(srcSize.width - srcRoi.x, srcRoi.width);
    const i32 cutH = std::min(srcSize.height - srcRoi.y, srcRoi.height);
    for (i32 y = srcRoi.y; y < srcRoi.y + cutH; ++y)
        for (i32 x = srcRoi.x; x < srcRoi.x + cutW; ++x) {
            // Landing positions are kept in i64 because they may be negative or lie far outside
            // the destination before the range test below drops them.
            i64 lx, ly;
            Land(quarter, x, y, xs, ys, &lx, &ly);
            if (lx < dstRoi.x || lx >= dstRoi.x + dstRoi.width || ly < dstRoi.y ||
                ly >= dstRoi.y + dstRoi.height)
                continue;
            any = true;
            // For AC4 the fourth element is left out, so the expected image keeps its fill there
            // and the comparison demands that the rotation leave it alone as well.
            for (i32 k = 0; k < src.Channels() - (ac4 ? 1 : 0); ++k)
                std::memcpy(expected.Element(k, i32(lx), i32(ly)), src.Element(k, x, y),
                            src.ElementBytes());
        }
    const PixStatus status =
        PixRotate(src.Arg(), srcSize, src.Step(), srcRoi, dst.Arg(), dst.Step(), dstRoi, format,
                  angle, double(xs), double(ys), Nearest);
    // The pixel comparison below runs for NoOverlap too, where the expected image is still the
    // plain fill. A refused call must therefore leave the destination as it was.
    ASSERT_EQ(status, any ? PixStatus::Ok : PixStatus::NoOverlap) << PixFormatName(format) << " angle " << angle;
    for (i32 y = 0; y < dstSize.height; ++y)
        for (i32 x = 0; x < dstSize.width; ++x)
            for (i32 k = 0; k < dst.Channels(); ++k)
                ASSERT_TRUE(dst.SameElement(k, x, y, expected, k, x, y))
                    << PixFormatName(format) << " angle " << angle << " src " << srcSize.width
                    << "x" << srcSize.height << " roi " << srcRoi.x << "," << srcRoi.y << ","
                    << srcRoi.width << "," << srcRoi.height << " dst roi " << dstRoi.x << ","
                    << dstRoi.y << "," << dstRoi.width << "," << dstRoi.height << " shifts " << xs
                    << "," << ys << " at (" << x << ", " << y << ") element " << k;
    ASSERT_TRUE(dst.CanariesIntact()) << PixFormatName(format);
}

TEST(PixRotateRightAngleTest, MatchesThePerPixelReferenceForEveryFormat) {
    // The generator's sequence is fixed by the standard, and braced initialisers evaluate from
    // left to right, so the seed gives the same geometry on each run. Moving the draws into
    // ordinary function arguments would lose that order.
    std::mt19937 gen(4242);
    // Each angle is paired with the quarter turn it equals modulo 360: 450 - 360 = 90, -90 + 360 =
    // 270, -630 + 720 = 90. The library gets the angle, the reference gets the quarter.
    const struct {
        double angle;
        i32 quarter;
    } angles[] = {{90, 90},  {180, 180},  {270, 270}, {-90, 270},
                  {450, 90}, {-180, 180}, {630, 270}, {-630, 90}};
    for (i32 format : AllPixFormats()) {
        for (int iteration = 0; iteration < 24; ++iteration) {
            // 24 iterations over 8 angles give each angle three random geometries per format.
            const auto& a = angles[iteration % 8];
            const PixSize srcSize{1 + i32(gen() % 13), 1 + i32(gen() % 11)};
            // Regions that may reach past the image's right and bottom edges.
            const PixRect srcRoi{i32(gen() % srcSize.width), i32(gen() % srcSize.height),
                                 1 + i32(gen() % 14), 1 + i32(gen() % 12)};
            const PixSize dstSize{3 + i32(gen() % 14), 3 + i32(gen() % 14)};
            // The origin is drawn first and the extent is limited to what remains, so the
            // destination region stays inside its image: width 10 and rx = 7 allow widths 1 to 3.
            // Unlike the source region, it is not meant to be cut.
            const i32 rx = gen() % dstSize.width, ry = gen() % dstSize.height;
            const PixRect dstRoi{rx, ry, 1 + i32(gen() % (dstSize.width - rx)),
                                 1 + i32(gen() % (dstSize.height - ry))};
            // The shifts run from -8 to 21 while destination sides run from 3 to 16, so the draws
            // can give full, partial and empty overlap.
            const i64 xs = i64(gen() % 30) - 8, ys = i64(gen() % 30) - 8;
            CheckRightAngle(format, a.angle, a.quarter, srcSize, srcRoi, dstSize, dstRoi, xs, ys,
                            gen());
            // An ASSERT inside CheckRightAngle returns from that helper alone. Without this test
            // the loops would go on and report the same fault for many more geometries.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(PixRotateRightAngleTest, StripRemaindersOfQuarterTurns) {
    // Destination widths around the strip sizes: 32 columns for one element a
    // pixel (planar layouts included), 16 for three or four.
    for (i32 format : AllPixFormats()) {
        const i32 layout = PixFormatLayout(format);
        const bool oneElement = layout == PixC1 || PixLayoutPlanar(layout);
        // Each strip size is tried one below, exact and one above, then doubled and doubled plus
        // one, so that a missing or repeated remainder column shows up.
        const std::vector<i32> widths = oneElement ? std::vector<i32>{1, 31, 32, 33, 64, 65}
                                                   : std::vector<i32>{1, 15, 16, 17, 32, 33};
        for (i32 cols : widths) {
            for (i32 quarter : {90, 270}) {
                // A turned W x H image is H wide: H = cols. W = 19 destination rows
                // make two blocks of 8 rows and a remainder of 3.
                const i32 w = 19, h = cols;
                // These shifts bring the turned image exactly onto a destination of h x w. For 90,
                // x' = y runs 0..h-1 and y' = w-1-x runs w-1..0; for 270, x' = h-1-y and y' = x.
                // No pixel is clipped, so the widths alone choose the strips.
                const i64 xs = quarter == 90 ? 0 : h - 1, ys = quarter == 90 ? w - 1 : 0;
                CheckRightAngle(format, quarter, quarter, {w, h}, {0, 0, w, h}, {h, w},
                                {0, 0, h, w}, xs, ys, cols);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(PixRotateRightAngleTest, EveryKernelFamilyMatchesThePerPixelReference) {
    // The block kernels of one- and two-byte elements and the portable loops they
    // stand in for: whole blocks, partial bands and partial strips, both turning
    // directions, whole images and regions that start inside them.
    for (u32 allowed : {0u, u32(kPixCpuSse2), u32(kPixCpuAllFeatures)}) {
        pixtest::PixCpuScope scope(0, allowed);
        for (i32 format : AllPixFormats()) {
            // 16 x 16 divides evenly into blocks of 8. 19 x 33 leaves 3 and 1 over, 33 x 47 leaves
            // 1 and 15, and 8 x 9 is a single block with one row or column to spare.
            for (auto [w, cols] : {std::pair{16, 16}, std::pair{19, 33}, std::pair{40, 64},
                                   std::pair{33, 47}, std::pair{8, 9}}) {
                for (i32 quarter : {90, 270}) {
                    const i32 h = cols;
                    // The first check places the whole turned image exactly. The second starts at
                    // source (3, 2) and adds 1 and 3 to the shifts: at 90 degrees the result
                    // covers rows 0..w-1, but the destination region starts at row 2, so two rows
                    // are clipped and the copy begins inside the region.
                    const i64 xs = quarter == 90 ? 0 : h - 1, ys = quarter == 90 ? w - 1 : 0;
                    CheckRightAngle(format, quarter, quarter, {w, h}, {0, 0, w, h}, {h, w},
                                    {0, 0, h, w}, xs, ys, u32(w * 7 + cols));
                    if (HasFatalFailure()) return;
                    // A region inside the image, landing inside a larger destination.
                    CheckRightAngle(format, quarter, quarter, {w + 5, h + 3}, {3, 2, w, h},
                                    {h + 6, w + 4}, {1, 2, h + 4, w + 1}, xs + 1, ys + 3,
                                    u32(w + cols));
                    if (HasFatalFailure()) return;
                }
                // A half turn keeps width and height, so it needs one call per size and stands
                // outside the quarter loop; shifts of w - 1 and cols - 1 fill the destination
                // exactly.
                CheckRightAngle(format, 180, 180, {w, cols}, {0, 0, w, cols}, {w, cols},
                                {0, 0, w, cols}, w - 1, cols - 1, u32(w * cols));
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(PixRotateRightAngleTest, EveryLevelOfTheEntryPointsGivesThePortableBytes) {
    // Both entry points at each CPU level against level 0's portable loops, on
    // pictures large enough for whole blocks and with odd remainders.
    for (i32 format : {k8uC1, k8uC4}) {
        for (double angle : {90.0, 180.0, 270.0}) {
            // Neither 37 nor 21 is a multiple of 8, so whole blocks and remainders occur in both
            // directions.
            const i32 w = 37, h = 21;
            const bool quarter = angle != 180.0;
            const i32 tw = quarter ? h : w, th = quarter ? w : h;
            // Written in turned sizes, one formula serves all three angles: 90 gives (0, 36), 180
            // gives (36, 20) and 270 gives (20, 0). Each picture then covers its destination
            // completely.
            const double xs = angle == 90.0 ? 0 : tw - 1, ys = angle == 270.0 ? 0 : th - 1;
            RotateTestImage src(format, w, h);
            src.FillRandom(u32(angle) + u32(format));
            // Gets a single entry, pushed by level -1. That level has to run first, since the
            // later ones compare with want[0].
            std::vector<std::vector<u8>> want;
            for (i32 level = -1; level < kPixCpuLevels; ++level) {
                // level -1: level 0 with the portable loops only.
                pixtest::PixCpuScope scope(level < 0 ? 0 : level, level < 0 ? 0u : kPixCpuAllFeatures);
                RotateTestImage dst(format, tw, th);
                // Each level starts from the same fill, so a pixel that a kernel skips keeps 0x5C
                // and differs from the portable result unless the picture happens to hold that
                // value there.
                dst.Fill(0x5C);
                const auto call = format == k8uC1 ? PixRotate_8u_C1 : PixRotate_8u_C4;
                ASSERT_EQ(call(static_cast<const u8*>(src.Arg()), {w, h}, src.Step(), {0, 0, w, h},
                               static_cast<u8*>(dst.Arg()), dst.Step(), {0, 0, tw, th}, angle, xs, ys,
                               Nearest),
                          PixStatus::Ok);
                ASSERT_TRUE(dst.CanariesIntact());
                // Elements are gathered one by one so that bytes between the rows stay out of the
                // comparison. One byte per element is enough because both formats are 8-bit.
                std::vector<u8> bytes;
                for (i32 y = 0; y < th; ++y)
                    for (i32 x = 0; x < tw; ++x)
                        for (i32 k = 0; k < dst.Channels(); ++k) bytes.push_back(*dst.Element(k, x, y));
                if (level < 0) {
                    want.push_back(bytes);
                } else {
                    EXPECT_EQ(bytes, want[0]) << PixFormatName(format) << " angle " << angle
                                              << " level " << level;
                }
            }
        }
    }
}

TEST(PixRotateRightAngleTest, WholeImagesFillTheirTurnedDestinationExactly) {
    const i32 w = 7, h = 4;
    RotateTestImage src(k8uC1, w, h);
    src.FillRandom(8);
    // Each case has the shifts that fill the destination exactly and the destination's size. For
    // 90 the 7 x 4 source becomes 4 x 7 with shifts (0, 6).
    const struct {
        double angle;
        double xs, ys;
        i32 dw, dh;
    } cases[] = {{90, 0, w - 1, h, w}, {180, w - 1, h - 1, w, h}, {270, h - 1, 0, h, w}};
    for (const auto& c : cases) {
        RotateTestImage dst(k8uC1, c.dw, c.dh);
        dst.Fill(0);
        ASSERT_EQ(PixRotate_8u_C1(static_cast<u8*>(src.Arg()), {w, h}, src.Step(), {0, 0, w, h},
                                  static_cast<u8*>(dst.Arg()), dst.Step(), {0, 0, c.dw, c.dh},
                                  c.angle, c.xs, c.ys, Nearest),
                  PixStatus::Ok);
        for (i32 y = 0; y < c.dh; ++y)
            for (i32 x = 0; x < c.dw; ++x) {
                // 90: (x', y') <- (W - 1 - y', x'); 180: (W - 1 - x', H - 1 - y'); 270: (y', H - 1
                // - x').
                const i32 sx = c.angle == 90 ? w - 1 - y : c.angle == 180 ? w - 1 - x : y;
                // This reference works backwards from the destination, independently of Land. At
                // 90 degrees, destination (0, 0) reads source (6, 0), so the top right corner
                // moves to the top left.
                const i32 sy = c.angle == 90 ? x : c.angle == 180 ? h - 1 - y : h - 1 - x;
                EXPECT_EQ(dst.Value(0, x, y), src.Value(0, sx, sy))
                    << c.angle << " (" << x << ", " << y << ")";
            }
    }
    // 90 degrees with yShift W: row 0 is not written, source column 0 is dropped.
    RotateTestImage dst(k8uC1, h, w);
    // With yShift 7, y' = 7 - x: column 6 lands in row 1 and column 0 in row 7, outside the 7
    // rows. Nothing maps to row 0, so it must keep this fill, and the call is still Ok.
    dst.Fill(0xCC);
    ASSERT_EQ(
        PixRotate_8u_C1(static_cast<u8*>(src.Arg()), {w, h}, src.Step(), {0, 0, w, h},
                        static_cast<u8*>(dst.Arg()), dst.Step(), {0, 0, h, w}, 90, 0, w, Nearest),
        PixStatus::Ok);
    for (i32 x = 0; x < h; ++x) EXPECT_EQ(dst.Value(0, x, 0), 0xCC);
    for (i32 x = 0; x < h; ++x) EXPECT_EQ(dst.Value(0, x, 1), src.Value(0, w - 1, x));
}

TEST(PixRotateRightAngleTest, FourByteTurnsMoveAllFourBytesAndAc4KeepsTheFourth) {
    // The 3 x 2 source turns into two 2 x 3 images. The same four-byte source feeds both calls, so
    // any difference between the results comes from the format code.
    RotateTestImage src(k8uC4, 3, 2), c4(k8uC4, 2, 3), ac4(PixFormatCode(PixAC4, Pix8u), 2, 3);
    src.FillRandom(2);
    c4.Fill(0x11);
    ac4.Fill(0x11);
    ASSERT_EQ(
        PixRotate_8u_C4(static_cast<u8*>(src.Arg()), {3, 2}, src.Step(), {0, 0, 3, 2},
                        static_cast<u8*>(c4.Arg()), c4.Step(), {0, 0, 2, 3}, 90, 0, 2, Nearest),
        PixStatus::Ok);
    ASSERT_EQ(PixRotate(src.Arg(), {3, 2}, src.Step(), {0, 0, 3, 2}, ac4.Arg(), ac4.Step(),
                        {0, 0, 2, 3}, PixFormatCode(PixAC4, Pix8u), 90, 0, 2, Nearest),
              PixStatus::Ok);
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 2; ++x) {
            // Pixel (x, y) of the source goes to (y + xShift, yShift - x).
            for (i32 k = 0; k < 4; ++k) EXPECT_EQ(c4.Value(k, x, y), src.Value(k, 2 - y, x));
            // Inverting x' = y, y' = 2 - x gives source (2 - y, x): destination (1, 0) reads
            // source (2, 1).
            for (i32 k = 0; k < 3; ++k) EXPECT_EQ(ac4.Value(k, x, y), src.Value(k, 2 - y, x));
            // Three elements were copied above; the fourth still has to hold the fill value.
            EXPECT_EQ(ac4.Value(3, x, y), 0x11);
        }
}

TEST(PixRotateTest, RightAnglesWithFractionalShiftsGoToTheWarpWithExactCoefficients) {
    RotateTestImage src(k8uC1, 6, 5), viaRotate(k8uC1, 8, 8), viaWarp(k8uC1, 8, 8);
    src.FillRandom(3);
    viaRotate.Fill(0);
    viaWarp.Fill(0);
    // The coefficients read x' = c0*x + c1*y + c2 and y' = c3*x + c4*y + c5, so the 90 degree row
    // means x' = y + 0.5, y' = 5 - x. One fractional shift is enough to leave the copying road.
    const struct {
        double angle;
        PixAffineCoeffs c;
    } cases[] = {{90, {{0, 1, 0.5, -1, 0, 5}}},
                 {180, {{-1, 0, 5, 0, -1, 4.5}}},
                 {270, {{0, -1, 4.25, 1, 0, 0}}}};
    for (const auto& c : cases) {
        // The shifts come from the same coefficients that the warp call gets, so both calls
        // describe one map. A cosine computed at 90 degrees in double is about 6e-17 and not 0,
        // and with shifts of one half the nearest sample sits on a tie, where such a residue could
        // pick the other neighbour.
        const PixStatus a =
            PixRotate(src.Arg(), {6, 5}, src.Step(), {0, 0, 6, 5}, viaRotate.Arg(),
                      viaRotate.Step(), {0, 0, 8, 8}, k8uC1, c.angle, c.c.c[2], c.c.c[5], Nearest);
        const PixStatus b =
            PixWarpAffine(src.Arg(), {6, 5}, src.Step(), {0, 0, 6, 5}, viaWarp.Arg(),
                          viaWarp.Step(), {0, 0, 8, 8}, k8uC1, &c.c, Nearest);
        ASSERT_EQ(a, PixStatus::Ok);
        ASSERT_EQ(b, PixStatus::Ok);
        for (i32 y = 0; y < 8; ++y)
            for (i32 x = 0; x < 8; ++x)
                ASSERT_EQ(viaRotate.Value(0, x, y), viaWarp.Value(0, x, y)) << c.angle;
    }
    // The warp's checks apply there: interpolation 3 and a one-column region.
    EXPECT_EQ(PixRotate(src.Arg(), {6, 5}, src.Step(), {0, 0, 6, 5}, viaRotate.Arg(),
                        viaRotate.Step(), {0, 0, 8, 8}, k8uC1, 90, 0.5, 5, 3),
              PixStatus::BadInterpolation);
    // The same one-column region is copied without complaint when the shifts are whole, as the
    // status table below shows; here the fractional 0.5 brings in the warp's minimum size.
    EXPECT_EQ(PixRotate(src.Arg(), {6, 5}, src.Step(), {0, 0, 1, 5}, viaRotate.Arg(),
                        viaRotate.Step(), {0, 0, 8, 8}, k8uC1, 90, 0.5, 5, Nearest),
              PixStatus::RoiTooSmall);
}

TEST(PixRotateTest, StatusesOfBothRoads) {
    RotateTestImage src(k8uC1, 6, 5), dst(k8uC1, 8, 8);
    u8* s = static_cast<u8*>(src.Arg());
    u8* d = static_cast<u8*>(dst.Arg());
    const i32 ss = src.Step(), ds = dst.Step();
    // A non-finite angle is expected to give DegenerateMap, a non-finite shift BadSize, so the
    // table tells the two apart.
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // Some rows break two rules at once to pin the order of the checks. A null source with width 0
    // must report NullPointer, and an origin outside the image with a destination width of 0 must
    // report BadSize, not NoOverlap.
    const struct {
        const char* name;
        const u8* src;
        PixSize size;
        PixRect roi;
        u8* dst;
        PixRect dstRoi;
        // The angle picks the road: 90, 180 and 270 with whole shifts copy, while 0, 360 and -360
        // go to the warp and refuse a one-column region. Doubles as large as 1e15 and -1e300 are
        // whole numbers, so those shifts stay on the copying road and simply miss the destination.
        double angle, xs, ys;
        // The value 3 is refused by the warp but accepted by the copy, which does no
        // interpolation; the table holds a row for each.
        i32 interp;
        PixStatus expected;
    } cases[] = {
        {"copy", s, {6, 5}, {0, 0, 6, 5}, d, {0, 0, 8, 8}, 90, 0, 5, Nearest, PixStatus::Ok},
        {"copy ignores the interpolation",
         s,
         {6, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         180,
         5,
         4,
         3,
         PixStatus::Ok},
        {"warp refuses interpolation 3",
         s,
         {6, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         45,
         0,
         5,
         3,
         PixStatus::BadInterpolation},
        {"copy: null source",
         nullptr,
         {6, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         90,
         0,
         5,
         Nearest,
         PixStatus::NullPointer},
        {"copy: null destination",
         s,
         {6, 5},
         {0, 0, 6, 5},
         nullptr,
         {0, 0, 8, 8},
         90,
         0,
         5,
         Nearest,
         PixStatus::NullPointer},
        {"copy: null before bad size",
         nullptr,
         {0, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         90,
         0,
         5,
         Nearest,
         PixStatus::NullPointer},
        {"copy: source width 0",
         s,
         {0, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         90,
         0,
         5,
         Nearest,
         PixStatus::BadSize},
        {"copy: region x -1",
         s,
         {6, 5},
         {-1, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         270,
         0,
         5,
         Nearest,
         PixStatus::BadSize},
        {"copy: destination height 0",
         s,
         {6, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 0},
         180,
         0,
         5,
         Nearest,
         PixStatus::BadSize},
        {"copy: bad size before no overlap",
         s,
         {6, 5},
         {6, 0, 6, 5},
         d,
         {0, 0, 0, 8},
         90,
         0,
         5,
         Nearest,
         PixStatus::BadSize},
        {"copy: origin right of the image",
         s,
         {6, 5},
         {6, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         90,
         0,
         5,
         Nearest,
         PixStatus::NoOverlap},
        {"copy: origin below the image",
         s,
         {6, 5},
         {0, 5, 6, 5},
         d,
         {0, 0, 8, 8},
         90,
         0,
         5,
         Nearest,
         PixStatus::NoOverlap},
        {"copy: misses the destination",
         s,
         {6, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         90,
         20,
         5,
         Nearest,
         PixStatus::NoOverlap},
        {"copy: one pixel", s, {6, 5}, {2, 2, 1, 1}, d, {0, 0, 8, 8}, 270, 3, 1, Nearest, PixStatus::Ok},
        {"0 degrees: one column is too small",
         s,
         {6, 5},
         {0, 0, 1, 5},
         d,
         {0, 0, 8, 8},
         0,
         0,
         0,
         Nearest,
         PixStatus::RoiTooSmall},
        {"360 degrees: one column is too small",
         s,
         {6, 5},
         {0, 0, 1, 5},
         d,
         {0, 0, 8, 8},
         360,
         0,
         0,
         Nearest,
         PixStatus::RoiTooSmall},
        {"-360 degrees: one column is too small",
         s,
         {6, 5},
         {0, 0, 1, 5},
         d,
         {0, 0, 8, 8},
         -360,
         0,
         0,
         Nearest,
         PixStatus::RoiTooSmall},
        {"90 degrees: one column is copied",
         s,
         {6, 5},
         {0, 0, 1, 5},
         d,
         {0, 0, 8, 8},
         90,
         0,
         5,
         Nearest,
         PixStatus::Ok},
        {"angle NaN", s, {6, 5}, {0, 0, 6, 5}, d, {0, 0, 8, 8}, nan, 0, 5, Nearest, PixStatus::DegenerateMap},
        {"angle infinite",
         s,
         {6, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         -inf,
         0,
         5,
         Nearest,
         PixStatus::DegenerateMap},
        {"shift NaN", s, {6, 5}, {0, 0, 6, 5}, d, {0, 0, 8, 8}, 90, nan, 5, Nearest, PixStatus::BadSize},
        {"shift infinite", s, {6, 5}, {0, 0, 6, 5}, d, {0, 0, 8, 8}, 90, 0, inf, Nearest, PixStatus::BadSize},
        {"whole shift beyond the i32 range",
         s,
         {6, 5},
         {0, 0, 6, 5},
         d,
         {0, 0, 8, 8},
         90,
         1e15,
         -1e300,
         Nearest,
         PixStatus::NoOverlap},
        {"huge angle", s, {6, 5}, {0, 0, 6, 5}, d, {0, 0, 8, 8}, 1e300, 0, 5, Nearest, PixStatus::Ok},
    };
    for (const auto& c : cases) {
        // Refilled for each case because the Ok rows write into the image. The snapshot must
        // follow the fill, or an earlier case's pixels would count as a change.
        dst.Fill(0x33);
        const auto before = dst.Snapshot();
        const PixStatus status = PixRotate_8u_C1(c.src, c.size, ss, c.roi, c.dst, ds, c.dstRoi,
                                                 c.angle, c.xs, c.ys, c.interp);
        EXPECT_EQ(status, c.expected) << c.name;
        // A status other than Ok promises an untouched destination, so callers may keep using its
        // old contents.
        if (status != PixStatus::Ok) {
            EXPECT_TRUE(dst.Unchanged(before)) << c.name;
        }
        EXPECT_TRUE(dst.CanariesIntact()) << c.name;
    }
    // The geometry is that of the table's first Ok row, so format code 6 is the one thing that can
    // cause BadSize. It needs the general entry point, since PixRotate_8u_C1 takes no format.
    EXPECT_EQ(PixRotate(src.Arg(), {6, 5}, ss, {0, 0, 6, 5}, dst.Arg(), ds, {0, 0, 8, 8}, 6, 90, 0,
                        5, Nearest),
              PixStatus::BadSize);
}

TEST(PixRotateTest, ThreeQuarterTurnsRefuseTheStepWithoutAReverse) {
    // One source row: the step is never used to move between rows, so 90 and 180
    // copy; 270 has to reverse it, and -2^31 has no reverse.
    RotateTestImage src(k8uC1, 4, 1), dst(k8uC1, 4, 4);
    src.FillRandom(6);
    dst.Fill(0x44);
    const auto before = dst.Snapshot();
    // Negating -2^31 would need 2^31, which an i32 cannot hold. With the single row at y = 0, the
    // step is multiplied by zero on the other turns, so this value does no harm there.
    const i32 step = std::numeric_limits<i32>::min();
    u8* s = static_cast<u8*>(src.Arg());
    u8* d = static_cast<u8*>(dst.Arg());
    EXPECT_EQ(PixRotate_8u_C1(s, {4, 1}, step, {0, 0, 4, 1}, d, dst.Step(), {0, 0, 4, 4}, 270, 0,
                              0, Nearest),
              PixStatus::BadStep);
    // Has to come before the two successful calls below, which write to the same image.
    EXPECT_TRUE(dst.Unchanged(before));
    EXPECT_EQ(PixRotate_8u_C1(s, {4, 1}, step, {0, 0, 4, 1}, d, dst.Step(), {0, 0, 4, 4}, 90, 0, 3,
                              Nearest),
              PixStatus::Ok);
    // For 90 with shifts (0, 3), pixel (x, 0) lands at (0, 3 - x), so the last source pixel
    // arrives at the origin. The half turn below, with shifts (3, 0), sends it there as well.
    EXPECT_EQ(dst.Value(0, 0, 0), src.Value(0, 3, 0));
    EXPECT_EQ(PixRotate_8u_C1(s, {4, 1}, step, {0, 0, 4, 1}, d, dst.Step(), {0, 0, 4, 4}, 180, 3,
                              0, Nearest),
              PixStatus::Ok);
    EXPECT_EQ(dst.Value(0, 0, 0), src.Value(0, 3, 0));
}

// Whole images in heap buffers of exactly their size, rows without padding: every
// format and right angle, sizes that run the 8 x 8 blocks, the strips and their
// remainders. A byte read or written past any plane is a sanitizer error.
TEST(PixRotateRightAngleTest, ExactSizeImagesOfEveryFormat) {
    std::mt19937 gen(12);
    for (i32 format : AllPixFormats()) {
        const i32 layout = PixFormatLayout(format);
        // A planar format gets one buffer per channel; an interleaved one gets a single buffer
        // that holds all the channels.
        const i32 planes = PixLayoutPlanar(layout) ? PixLayoutChannels(layout) : 1;
        const i32 element = PixDepthBytes(PixFormatDepth(format));
        // Bytes from one pixel to the next within a buffer: one element for planar formats, all
        // channels for interleaved ones. For 8-bit AC4 this is 4 while the copied part is 3.
        const i32 pixel = element * (planes > 1 ? 1 : PixLayoutChannels(layout));
        const i32 copied = layout == PixAC4 ? 3 * element : pixel;
        // The sizes leave remainders on both axes, and 1 x 9 adds a single column, which the
        // copying road must accept.
        for (auto [w, h] : {std::pair{19, 33}, std::pair{33, 17}, std::pair{1, 9}}) {
            for (i32 quarter : {90, 180, 270}) {
                const i32 dw = quarter == 180 ? w : h, dh = quarter == 180 ? h : w;
                // Here the quarter counts clockwise, so the shifts for 90 are those of a 270
                // degree turn in Land: x' = h - 1 - y, y' = x.
                const double xs = quarter == 90 ? h - 1 : quarter == 180 ? w - 1 : 0;
                const double ys = quarter == 90 ? 0 : quarter == 180 ? h - 1 : w - 1;
                std::vector<std::vector<u8>> src, dst;
                void* srcPlanes[4] = {};
                void* dstPlanes[4] = {};
                for (i32 k = 0; k < planes; ++k) {
                    src.emplace_back(std::size_t(w) * h * pixel);
                    dst.emplace_back(std::size_t(dw) * dh * pixel, 0x3C);
                    for (auto& b : src.back()) b = u8(gen());
                    // These pointers stay valid while the outer vectors grow, because moving an
                    // inner vector keeps its heap buffer.
                    srcPlanes[k] = src.back().data();
                    dstPlanes[k] = dst.back().data();
                }
                // Planar calls take the address of the array of plane pointers, interleaved calls
                // the address of the pixels themselves.
                const void* srcArg = planes > 1 ? static_cast<void*>(srcPlanes) : srcPlanes[0];
                void* dstArg = planes > 1 ? static_cast<void*>(dstPlanes) : dstPlanes[0];
                // The angle passed is counter-clockwise: 90 degrees clockwise is 270.
                ASSERT_EQ(PixRotate(srcArg, {w, h}, w * pixel, {0, 0, w, h}, dstArg, dw * pixel,
                                    {0, 0, dw, dh}, format, 360 - quarter, xs, ys, Nearest),
                          PixStatus::Ok);
                for (i32 k = 0; k < planes; ++k)
                    for (i32 y = 0; y < dh; ++y)
                        for (i32 x = 0; x < dw; ++x) {
                            // Clockwise: 90 takes (y, H - 1 - x), 270 (W - 1 - y, x).
                            const i32 sx = quarter == 90 ? y : quarter == 180 ? w - 1 - x : w - 1 - y;
                            // Clockwise by 90, destination (0, 0) reads source (0, h - 1): the
                            // bottom left corner moves to the top left.
                            const i32 sy = quarter == 90 ? h - 1 - x : quarter == 180 ? h - 1 - y : x;
                            const u8* got = &dst[k][(std::size_t(y) * dw + x) * pixel];
                            const u8* want = &src[k][(std::size_t(sy) * w + sx) * pixel];
                            ASSERT_EQ(std::memcmp(got, want, copied), 0)
                                << PixFormatName(format) << " " << w << "x" << h << " by "
                                << quarter << " at (" << x << ", " << y << ")";
                            // Runs for AC4 alone, where copied is smaller than pixel; the bytes of
                            // the fourth element must still hold the initial fill.
                            for (i32 b = copied; b < pixel; ++b) ASSERT_EQ(got[b], 0x3C);
                        }
            }
        }
    }
}

TEST(PixRotateTest, PlanarCopiesCheckEveryPlaneAndLeaveTheArrays) {
    const i32 format = PixFormatCode(PixP4, Pix8u);
    RotateTestImage src(format, 4, 3), dst(format, 3, 4);
    src.FillRandom(4);
    // The call gets copies of the plane pointer arrays. If the rotation advanced the pointers in
    // place, the copies would no longer match the images' own arrays in the check below.
    void* sp[4];
    void* dp[4];
    std::memcpy(sp, src.Pointers(), sizeof(sp));
    std::memcpy(dp, dst.Pointers(), sizeof(dp));
    ASSERT_EQ(PixRotate(sp, {4, 3}, src.Step(), {0, 0, 4, 3}, dp, dst.Step(), {0, 0, 3, 4}, format,
                        270, 2, 0, Nearest),
              PixStatus::Ok);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(sp[k], src.Pointers()[k]);
        EXPECT_EQ(dp[k], dst.Pointers()[k]);
        // At 270 with shifts (2, 0), x' = 2 - y and y' = x, so source (0, 2) lands at the origin
        // in each of the four planes.
        EXPECT_EQ(dst.Value(k, 0, 0), src.Value(k, 0, 2));
    }
    // Every plane is removed in turn, the last one included, so a check that stops at three planes
    // would fail. A null plane ranks below a bad size, whereas the status table above expects a
    // null image pointer to rank above it.
    for (int plane = 0; plane < 4; ++plane) {
        void* missing[4];
        // Copied afresh on each pass, so that exactly one plane is null at a time.
        std::memcpy(missing, dp, sizeof(missing));
        missing[plane] = nullptr;
        EXPECT_EQ(PixRotate(sp, {4, 3}, src.Step(), {0, 0, 4, 3}, missing, dst.Step(), {0, 0, 3, 4},
                            format, 270, 2, 0, Nearest),
                  PixStatus::NullPointer);
        // The plane check comes after the size check on this road.
        EXPECT_EQ(PixRotate(sp, {0, 3}, src.Step(), {0, 0, 4, 3}, missing, dst.Step(), {0, 0, 3, 4},
                            format, 270, 2, 0, Nearest),
                  PixStatus::BadSize);
    }
}

}  // namespace
