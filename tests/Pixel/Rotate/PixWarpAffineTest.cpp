// The affine warp driver and its 54 kernels: the order of the checks, whole-pixel
// translations through every kernel, the sampling rules at their edge cases, and
// rotations against a brute-force inside test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "Pixel/Rotate/PixCubic.h"
#include "Pixel/Rotate/PixMemory.h"
#include "Pixel/Rotate/PixWarp.h"
#include "Pixel/Rotate/PixWarpKernels.h"
#include "RotateTestImage.h"

namespace {

// The coefficients are two rows of three: x' = c[0] * x + c[1] * y + c[2] and y' = c[3] * x + c[4]
// * y + c[5], mapping source positions to destination positions. The rotation tests further down
// invert exactly this form.
const PixAffineCoeffs kIdentity = {{1, 0, 0, 0, 1, 0}};
// The status table puts NaN into c[2], a translation term. The determinant c[0] * c[4] - c[1] *
// c[3] does not contain it and stays 1, so a determinant test alone would let this map through,
// yet DegenerateMap is expected.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One warp call: a valid 8u C1 identity warp that each case changes in one place.
struct WarpCall {
    i32 format = PixFormatCode(PixC1, Pix8u);
    PixSize srcSize{8, 8};
    PixRect srcRoi{0, 0, 8, 8};
    PixRect dstRoi{0, 0, 8, 8};
    PixAffineCoeffs coeffs = kIdentity;
    i32 interpolation = Nearest;
    // These flags replace whole arguments with null and work for every layout. The plane numbers
    // below act only on planar images, where -1 leaves all planes in place.
    bool nullSrc = false, nullDst = false, nullCoeffs = false;
    int nullSrcPlane = -1, nullDstPlane = -1;
};

// The format passed to the driver comes from the call, while the buffers come from the two images.
// A case can therefore claim an invalid format or size without changing the memory behind it.
PixStatus RunWarp(const WarpCall& call, RotateTestImage& src, RotateTestImage& dst) {
    void* srcPlanes[4];
    void* dstPlanes[4];
    const void* srcArg = src.Arg();
    void* dstArg = dst.Arg();
    // Planar images are passed as arrays of plane pointers. The arrays are copied here so that
    // clearing one entry leaves the test image's own pointers usable for later calls and for the
    // canary checks.
    if (src.Planar()) {
        // All four entries are copied even for a three-plane layout, so Pointers() has to provide
        // four.
        std::memcpy(srcPlanes, src.Pointers(), sizeof(srcPlanes));
        std::memcpy(dstPlanes, dst.Pointers(), sizeof(dstPlanes));
        if (call.nullSrcPlane >= 0) srcPlanes[call.nullSrcPlane] = nullptr;
        if (call.nullDstPlane >= 0) dstPlanes[call.nullDstPlane] = nullptr;
        srcArg = srcPlanes;
        dstArg = dstPlanes;
    }
    return PixWarpAffine(call.nullSrc ? nullptr : srcArg, call.srcSize, src.Step(), call.srcRoi,
                         call.nullDst ? nullptr : dstArg, dst.Step(), call.dstRoi, call.format,
                         call.nullCoeffs ? nullptr : &call.coeffs, call.interpolation);
}

struct StatusCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Each one
    // edits the call it is handed and nothing else.
    void (*change)(WarpCall&);
    PixStatus expected;
};

// Cases with one fault fix the status for that fault; cases with two faults fix the order of the
// checks. Together the pairs demand null images first, then sizes, then interpolation, then the
// coefficients, then the overlap of the source region with the image. Reordering checks in the
// driver shows up in the pairs, not in the single faults.
const StatusCase kStatusCases[] = {
    {"valid call", [](WarpCall&) {}, PixStatus::Ok},
    {"null source", [](WarpCall& c) { c.nullSrc = true; }, PixStatus::NullPointer},
    {"null destination", [](WarpCall& c) { c.nullDst = true; }, PixStatus::NullPointer},
    {"null source with bad size",
     [](WarpCall& c) {
         // Two faults at once: a driver that looked at the size first would return BadSize here.
         c.nullSrc = true;
         c.srcSize.width = 0;
     },
     PixStatus::NullPointer},
    {"source width 0", [](WarpCall& c) { c.srcSize.width = 0; }, PixStatus::BadSize},
    {"source height -1", [](WarpCall& c) { c.srcSize.height = -1; }, PixStatus::BadSize},
    {"source region x -1", [](WarpCall& c) { c.srcRoi.x = -1; }, PixStatus::BadSize},
    {"source region y -1", [](WarpCall& c) { c.srcRoi.y = -1; }, PixStatus::BadSize},
    {"source region width 0", [](WarpCall& c) { c.srcRoi.width = 0; }, PixStatus::BadSize},
    {"source region height 0", [](WarpCall& c) { c.srcRoi.height = 0; }, PixStatus::BadSize},
    {"destination region x -1", [](WarpCall& c) { c.dstRoi.x = -1; }, PixStatus::BadSize},
    {"destination region y -1", [](WarpCall& c) { c.dstRoi.y = -1; }, PixStatus::BadSize},
    {"destination region width 0", [](WarpCall& c) { c.dstRoi.width = 0; }, PixStatus::BadSize},
    {"destination region height 0", [](WarpCall& c) { c.dstRoi.height = 0; }, PixStatus::BadSize},
    {"bad size before bad interpolation",
     [](WarpCall& c) {
         c.dstRoi.width = 0;
         c.interpolation = 3;
     },
     PixStatus::BadSize},
    {"format layout 6", [](WarpCall& c) { c.format = 6; }, PixStatus::BadSize},
    {"format depth 3", [](WarpCall& c) { c.format = 24; }, PixStatus::BadSize},
    {"interpolation 0", [](WarpCall& c) { c.interpolation = 0; }, PixStatus::BadInterpolation},
    {"interpolation 3", [](WarpCall& c) { c.interpolation = 3; }, PixStatus::BadInterpolation},
    {"interpolation 8", [](WarpCall& c) { c.interpolation = 8; }, PixStatus::BadInterpolation},
    {"interpolation 3 with smoothing", [](WarpCall& c) { c.interpolation = 3 | SmoothEdges; },
     PixStatus::BadInterpolation},
    {"nearest with smoothing", [](WarpCall& c) { c.interpolation = Nearest | SmoothEdges; }, PixStatus::Ok},
    {"bad interpolation before singular map",
     [](WarpCall& c) {
         // Interpolation 3 and determinant 1 * 0 - 0 * 0 = 0 together; the mode has to be
         // reported.
         c.interpolation = 3;
         c.coeffs = {{1, 0, 0, 0, 0, 0}};
     },
     PixStatus::BadInterpolation},
    {"null coefficients", [](WarpCall& c) { c.nullCoeffs = true; }, PixStatus::NullPointer},
    {"bad interpolation before null coefficients",
     [](WarpCall& c) {
         c.nullCoeffs = true;
         c.interpolation = 3;
     },
     PixStatus::BadInterpolation},
    {"singular map",
     [](WarpCall& c) {
         // The second row is all zero, so every source point lands on the line y' = 0 and no
         // inverse exists.
         c.coeffs = {{1, 0, 0, 0, 0, 0}};
     },
     PixStatus::DegenerateMap},
    {"nearly singular map",
     [](WarpCall& c) {
         // The determinant is 1 * (1 + 1e-11) - 1 * 1, about 1e-11. The tiny far maps near the end
         // have determinants around 1e-26 and are accepted, so the size of the determinant alone
         // cannot decide; it has to be judged against the size of the coefficients.
         c.coeffs = {{1, 1, 0, 1, 1 + 1e-11, 0}};
     },
     PixStatus::DegenerateMap},
    {"mirror across the diagonal",
     [](WarpCall& c) {
         // Swapping x and y gives the determinant 0 * 0 - 1 * 1 = -1. Maps that reverse
         // orientation are valid, so a test for a positive determinant would be wrong.
         c.coeffs = {{0, 1, 0, 1, 0, 0}};
     },
     PixStatus::Ok},
    {"coefficient NaN", [](WarpCall& c) { c.coeffs.c[2] = kNaN; }, PixStatus::DegenerateMap},
    {"coefficient infinite", [](WarpCall& c) { c.coeffs.c[4] = kInf; }, PixStatus::DegenerateMap},
    {"singular map before no overlap",
     [](WarpCall& c) {
         // Column 8 is just past the last column of an 8 pixel wide image, which gives NoOverlap
         // when the map is invertible. With a singular map as well, the map is reported.
         c.coeffs = {{1, 0, 0, 0, 0, 0}};
         c.srcRoi.x = 8;
     },
     PixStatus::DegenerateMap},
    {"region origin right of the image", [](WarpCall& c) { c.srcRoi.x = 8; }, PixStatus::NoOverlap},
    {"region origin below the image", [](WarpCall& c) { c.srcRoi.y = 8; }, PixStatus::NoOverlap},
    {"region cut to one column", [](WarpCall& c) { c.srcRoi.x = 7; }, PixStatus::RoiTooSmall},
    {"region one row high", [](WarpCall& c) { c.srcRoi.height = 1; }, PixStatus::RoiTooSmall},
    {"image one pixel wide, cubic",
     [](WarpCall& c) {
         // Cubic falls back to linear on narrow images, but a single column leaves nothing to
         // interpolate between, so the size is refused before any fallback matters.
         c.srcSize.width = 1;
         c.srcRoi.width = 1;
         c.interpolation = Cubic;
     },
     PixStatus::RoiTooSmall},
    {"corners lost to rounding",
     [](WarpCall& c) {
         // Doubles near 1e17 are 16 apart. The region's corner positions 0 and 1 both become
         // exactly 1e17 in x, so the mapped quadrilateral has no width although the coefficients
         // themselves are well conditioned.
         c.coeffs.c[2] = 1e17;
         c.srcRoi = {0, 0, 2, 2};
     },
     PixStatus::DegenerateMap},
    {"destination region not reached", [](WarpCall& c) { c.coeffs.c[2] = 20; }, PixStatus::NothingCovered},
    {"touching along a line through no pixel centre",
     [](WarpCall& c) {
         // Source x from 0 to 5 maps to -5 to 0, so the region only touches destination column 0
         // along its right edge. Source y from 0 to 1 maps to 2.2 to 2.7, which contains no whole
         // row, so that edge passes through no pixel centre.
         c.coeffs = {{1, 0, -5, 0, 0.5, 2.2}};
         c.srcRoi = {0, 0, 6, 2};
     },
     PixStatus::NothingCovered},
};

TEST(PixWarpAffineStatusTest, ChecksInOrderAndNothingWrittenOnFailure) {
    for (const auto& sc : kStatusCases) {
        // Each case starts from a fresh valid call, so changes do not carry over from one case to
        // the next.
        WarpCall call;
        sc.change(call);
        // The buffers stay 8 x 8 whatever size the case claims.
        RotateTestImage src(PixFormatCode(PixC1, Pix8u), 8, 8),
            dst(PixFormatCode(PixC1, Pix8u), 8, 8);
        src.FillRandom(1);
        dst.Fill(0x5A);
        // The snapshot is taken after the fill and compared only for failing cases: a call that
        // returns an error must leave the destination exactly as it was.
        const auto before = dst.Snapshot();
        EXPECT_EQ(RunWarp(call, src, dst), sc.expected) << sc.name;
        if (sc.expected != PixStatus::Ok) {
            EXPECT_TRUE(dst.Unchanged(before)) << sc.name;
        }
        EXPECT_TRUE(dst.CanariesIntact()) << sc.name;
    }
}

TEST(PixWarpAffineStatusTest, PlanarPlanePointersAreCheckedInOrder) {
    // The first and the last plane of each layout are tested on both sides. Plane 3 exists only
    // for the four-plane layout, so a driver that checked just three pointers would miss those two
    // cases. A plane number of -1 means none is null.
    const struct {
        i32 layout;
        int srcPlane, dstPlane;
        PixStatus expected;
    } cases[] = {
        {PixP3, 0, -1, PixStatus::NullPointer}, {PixP3, 2, -1, PixStatus::NullPointer}, {PixP3, -1, 0, PixStatus::NullPointer},
        {PixP3, -1, 2, PixStatus::NullPointer}, {PixP4, 3, -1, PixStatus::NullPointer}, {PixP4, -1, 3, PixStatus::NullPointer},
        {PixP3, -1, -1, PixStatus::Ok},         {PixP4, -1, -1, PixStatus::Ok},
    };
    for (const auto& c : cases) {
        WarpCall call;
        call.format = PixFormatCode(PixLayout(c.layout), Pix8u);
        call.nullSrcPlane = c.srcPlane;
        call.nullDstPlane = c.dstPlane;
        RotateTestImage src(call.format, 8, 8), dst(call.format, 8, 8);
        EXPECT_EQ(RunWarp(call, src, dst), c.expected)
            << c.layout << " " << c.srcPlane << " " << c.dstPlane;
        // A null plane is reported before a singular map, after a bad interpolation.
        call.coeffs = {{1, 0, 0, 0, 0, 0}};
        // The call keeps its null plane here and gains a singular map, then a bad interpolation as
        // well. With all three faults present the interpolation wins, which puts the plane check
        // between the other two.
        if (c.expected != PixStatus::Ok) {
            EXPECT_EQ(RunWarp(call, src, dst), PixStatus::NullPointer);
            call.interpolation = 3;
            EXPECT_EQ(RunWarp(call, src, dst), PixStatus::BadInterpolation);
        }
    }
}

TEST(PixWarpKernelsTest, TableLayout) {
    // Slots come in groups of three for one format, in the order nearest, linear, cubic. Slot 12
    // is 4 * 3 + 0, slot 29 below is 9 * 3 + 2, and slot 53 is 17 * 3 + 2, the last of 18 formats.
    EXPECT_EQ(PixWarpKernelSlot(PixFormatCode(PixC4, Pix8u), Nearest), 12);
    EXPECT_EQ(PixWarpKernelSlot(PixFormatCode(PixP4, Pix16u), Cubic), 53);
    // Comparing function addresses ties a slot to one specific kernel. A table whose entries were
    // swapped would still pass the null checks below.
    EXPECT_EQ(g_pixWarpKernels[0][12], &PixWarpAffineNN_8u_C4);
    EXPECT_EQ(g_pixWarpKernels[0][1], &PixWarpAffineLinear_8u_C1);
    EXPECT_EQ(g_pixWarpKernels[0][29], &PixWarpAffineCubic_32f_P3);
    EXPECT_EQ(g_pixWarpKernels[0][53], &PixWarpAffineCubic_16u_P4);
    // Each CPU level needs a full row of 54 kernels, because a gap would turn into a call through
    // a null pointer. The two entries after them stay null.
    for (i32 level = 0; level < kPixCpuLevels; ++level) {
        for (i32 slot = 0; slot < 54; ++slot) EXPECT_NE(g_pixWarpKernels[level][slot], nullptr);
        EXPECT_EQ(g_pixWarpKernels[level][54], nullptr);
        EXPECT_EQ(g_pixWarpKernels[level][55], nullptr);
    }
}

// A translation by whole pixels through every kernel reproduces the source
// region exactly, at the image edges too, and writes nothing else.
class PixWarpTranslationTest : public ::testing::TestWithParam<std::tuple<i32, i32>> {};

TEST_P(PixWarpTranslationTest, WholePixelShiftReproducesTheSource) {
    const auto [format, interpolation] = GetParam();
    // 8 x 8 puts 7 * 7 = 49 into the inverse, whose reciprocal times 49 is not 1.
    const i32 w = 8, h = 8, dx = 3, dy = 2;
    RotateTestImage src(format, w, h);
    // The seed depends on both parameters, so each combination gets its own repeatable image.
    src.FillRandom(format * 7 + interpolation);
    // The whole image, and a region away from the left and top edges.
    for (PixRect roi : {PixRect{0, 0, w, h}, PixRect{2, 1, 5, 6}, PixRect{1, 0, 7, 8}}) {
        // The destination is 14 x 13. The full 8 x 8 image shifted by (3, 2) fills columns 3 to 10
        // and rows 2 to 9, which leaves a margin on all four sides where stray writes can be seen.
        RotateTestImage dst(format, w + 6, h + 5), before(format, w + 6, h + 5);
        dst.FillRandom(99);
        // The same seed as for dst, so this image holds what dst contained before the warp and
        // serves as the expected value wherever nothing may be written.
        before.FillRandom(99);
        const PixAffineCoeffs shift = {{1, 0, double(dx), 0, 1, double(dy)}};
        ASSERT_EQ(PixWarpAffine(src.Arg(), PixSize{w, h}, src.Step(), roi, dst.Arg(), dst.Step(),
                                PixRect{0, 0, w + 6, h + 5}, format, &shift, interpolation),
                  PixStatus::Ok);
        const bool ac4 = PixFormatLayout(format) == PixAC4;
        for (i32 y = 0; y < h + 5; ++y)
            for (i32 x = 0; x < w + 6; ++x) {
                // Undoes the shift: destination (5, 3) comes from source (2, 1), the first pixel
                // of the second region. That region of 5 x 6 pixels must fill columns 5 to 9 and
                // rows 3 to 8.
                const i32 sx = x - dx, sy = y - dy;
                const bool covered =
                    sx >= roi.x && sx < roi.x + roi.width && sy >= roi.y && sy < roi.y + roi.height;
                for (i32 k = 0; k < dst.Channels(); ++k) {
                    // For the AC4 layout the fourth element counts as untouched even inside the
                    // region, so it is compared with the earlier contents instead of the source.
                    if (covered && !(ac4 && k == 3)) {
                        ASSERT_TRUE(dst.SameElement(k, x, y, src, k, sx, sy))
                            << PixFormatName(format) << " interpolation " << interpolation
                            << " at (" << x << ", " << y << ") element " << k;
                    } else {
                        ASSERT_TRUE(dst.SameElement(k, x, y, before, k, x, y))
                            << PixFormatName(format) << " wrote outside the region at (" << x
                            << ", " << y << ")";
                    }
                }
            }
        EXPECT_TRUE(dst.CanariesIntact());
    }
}

// Parameterized test names must be unique within the suite, so the format name and the mode are
// joined.
std::string TranslationName(const ::testing::TestParamInfo<std::tuple<i32, i32>>& info) {
    const i32 interp = std::get<1>(info.param);
    return std::string(PixFormatName(std::get<0>(info.param))) + (interp == Nearest  ? "_Nearest"
                                                                  : interp == Linear ? "_Linear"
                                                                                     : "_Cubic");
}

INSTANTIATE_TEST_SUITE_P(AllKernels, PixWarpTranslationTest,
                         ::testing::Combine(::testing::ValuesIn(AllPixFormats()),
                                            ::testing::Values(Nearest, Linear, Cubic)),
                         TranslationName);

// A single source position through one kernel: a destination of one pixel at
// (0, 0) sampling the source at (sx, sy), called the way the driver calls it.
template <class T>
T SampleAt(PixWarpKernel kernel, const T* src, i32 srcStep, i32 w, i32 h, double sx, double sy,
           i32 channels = 1, i32 element = 0) {
    // Room for four elements, so a kernel that writes a whole four-channel pixel stays inside the
    // array.
    T out[4] = {};
    // Both ends of a span are inclusive: {0, 0} is one column, and a span whose last column lies
    // before its first is empty.
    const PixSpan span{0, 0};
    // Kernels take the inverse map, from destination to source. With unit scale, destination (0,
    // 0) gives exactly (sx, sy), so the position under test reaches the kernel without rounding
    // from an inversion.
    const PixAffineCoeffs inverse = {{1, 0, sx, 0, 1, sy}};
    // Steps are in bytes. The rows 0 to 0 are inclusive like the span, and w - 1 and h - 1 are the
    // last valid source indices, not sizes.
    kernel(src, out, srcStep, 4 * sizeof(T), 0, 0, &span, &inverse, w - 1, h - 1, nullptr);
    (void)channels;
    return out[element];
}

TEST(PixWarpKernelsTest, NoRowsOrEmptySpansWriteNothing) {
    const PixAffineCoeffs inverse = {{1, 0, 0.5, 0, 1, 0.5}};
    // Both spans end one column before they begin. A loop that tests its condition only after the
    // first pixel would write at column 5 or column 1.
    const PixSpan empty[2] = {{5, 4}, {1, 0}};
    for (i32 format : AllPixFormats()) {
        RotateTestImage src(format, 6, 6), dst(format, 6, 6);
        src.FillRandom(1);
        dst.Fill(0x6B);
        const auto before = dst.Snapshot();
        for (i32 interp : {Nearest, Linear, Cubic}) {
            const PixWarpKernel kernel = g_pixWarpKernels[0][PixWarpKernelSlot(format, interp)];
            // The first row 3 lies after the last row 2, so there is no row to process. The next
            // call has two real rows, 0 and 1, whose spans are both empty.
            kernel(src.Arg(), dst.Arg(), src.Step(), dst.Step(), 3, 2, empty, &inverse, 5, 5,
                   nullptr);
            kernel(src.Arg(), dst.Arg(), src.Step(), dst.Step(), 0, 1, empty, &inverse, 5, 5,
                   nullptr);
            EXPECT_TRUE(dst.Unchanged(before)) << PixFormatName(format) << " " << interp;
        }
    }
}

TEST(PixWarpKernelsTest, NearestTakesTheLargerIndexAtHalfWay) {
    const u8 src[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    // The index is floor(position + 0.5): 1.5 gives floor(2.0) = 2 and the value 30, while 1.4999
    // gives floor(1.9999) = 1 and the value 20. The last line checks the same rule for rows, where
    // 0.5 selects row 1. Rounding halves to even would also give 2 for 1.5 but row 0 for 0.5.
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineNN_8u_C1, &src[0][0], 4, 4, 2, 1.5, 0), 30);
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineNN_8u_C1, &src[0][0], 4, 4, 2, 1.4999, 0), 20);
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineNN_8u_C1, &src[0][0], 4, 4, 2, 0, 0.5), 50);
}

TEST(PixWarpKernelsTest, LinearAtAndBeyondTheLastColumnAndRowGivesTheirValue) {
    const u8 src[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineLinear_8u_C1, &src[0][0], 3, 3, 3, 2.0, 0), 30);
    // Position 2.3 is past the last column, 2. The kernel must hold the value 30 rather than
    // extrapolate to 33 or blend in a column 3 that does not exist.
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineLinear_8u_C1, &src[0][0], 3, 3, 3, 2.3, 0), 30);
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineLinear_8u_C1, &src[0][0], 3, 3, 3, 0, 2.0), 70);
    // Both directions are at their limit here, so neither a right nor a lower neighbour may be
    // used.
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineLinear_8u_C1, &src[0][0], 3, 3, 3, 2.0, 2.0), 90);
    // Just below a whole number: the fraction is a tiny negative one.
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineLinear_8u_C1, &src[0][0], 3, 3, 3, 1 - 1e-9, 0), 20);
}

TEST(PixWarpKernelsTest, LinearRoundsEightBitResultsAndTruncatesSixteenBitOnes) {
    // Three quarters of the way from 100 to 101, and halfway.
    const u16 wide[2][2] = {{100, 101}, {100, 101}};
    // The two rows are equal, so only the horizontal fraction matters. 100.75 and 100.9 both store
    // 100 in 16 bits, where rounding would give 101.
    EXPECT_EQ(SampleAt<u16>(PixWarpAffineLinear_16u_C1, &wide[0][0], 4, 2, 2, 0.75, 0), 100);
    EXPECT_EQ(SampleAt<u16>(PixWarpAffineLinear_16u_C1, &wide[0][0], 4, 2, 2, 0.9, 0), 100);
    const u8 narrow[2][2] = {{100, 101}, {100, 101}};
    // The 8-bit kernel adds a half before it drops the fraction: 100.5 becomes 101 and 100.49
    // becomes 100. The two depths differ on purpose in these expectations, so sharing one
    // conversion between them breaks this test.
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineLinear_8u_C1, &narrow[0][0], 2, 2, 2, 0.5, 0), 101);
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineLinear_8u_C1, &narrow[0][0], 2, 2, 2, 0.49, 0), 100);
    const float real[2][2] = {{100, 101}, {100, 101}};
    EXPECT_FLOAT_EQ(SampleAt<float>(PixWarpAffineLinear_32f_C1, &real[0][0], 8, 2, 2, 0.75, 0),
                    100.75f);
}

TEST(PixCubicPixelTest, OvershootIsClampedForIntegersButNotForFloats) {
    // Each window row 0, 255, 255, 255 at tx = 0.5 evaluates to 270.9375.
    const u8 bytes[4][4] = {
        {0, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 255, 255}};
    u8 b = 0;
    // At 0.5 the four weights are -1/16, 9/16, 9/16 and -1/16. The row gives 255 * 17/16 =
    // 270.9375, which a plain conversion to a byte could not hold, so the result must stop at 255.
    PixCubicPixel_8u_Cn(&bytes[0][0], 4, 1, &b, 1, 0.5f, 0.0f);
    EXPECT_EQ(b, 255);
    const float floats[4][4] = {
        {0, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 255, 255}};
    float f = 0;
    PixCubicPixel_32f_Cn(&floats[0][0], 16, 1, &f, 1, 0.5f, 0.0f);
    // An exact comparison is possible because 270.9375 is a multiple of 1/16 and fits a float
    // without rounding.
    EXPECT_EQ(f, 270.9375f);
    const u16 words[4][4] = {{0, 65535, 65535, 65535},
                             {0, 65535, 65535, 65535},
                             {0, 65535, 65535, 65535},
                             {0, 65535, 65535, 65535}};
    u16 s = 0;
    // The same weights give 65535 * 17/16, about 69631, which is above the 16-bit maximum.
    PixCubicPixel_16u_Cn(&words[0][0], 8, 1, &s, 1, 0.5f, 0.0f);
    EXPECT_EQ(s, 65535);
    // 255, 0, 0, 0 undershoots: 8u and 16u store 0.
    const u8 under[4][4] = {{255, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}};
    // The first tap has weight -1/16, so the sum is -15.9375. Starting from 99 shows that the 0
    // was really stored.
    b = 99;
    PixCubicPixel_8u_Cn(&under[0][0], 4, 1, &b, 1, 0.5f, 0.0f);
    EXPECT_EQ(b, 0);
}

TEST(PixCubicPixelTest, NodesReproduceTapsAndConstantsStayConstant) {
    u8 win[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) win[r][c] = u8(10 * r + c + 1);
    const struct {
        float tx, ty;
        u8 expected;
    } nodes[] = {{0, 0, 12}, {-1, 0, 11}, {1, 0, 13}, {2, 0, 14}, {0, -1, 2}, {2, 2, 34}};
    for (const auto& n : nodes) {
        u8 out = 0;
        PixCubicPixel_8u_Cn(&win[0][0], 4, 1, &out, 1, n.tx, n.ty);
        EXPECT_EQ(out, n.expected) << n.tx << " " << n.ty;
    }
    u8 flat[4][4];
    // A constant window comes back unchanged only if the weights add up to 1. The offsets include
    // values outside 0 to 1, such as -0.7 with 1.7, because windows held at an image border are
    // evaluated there.
    std::memset(flat, 77, sizeof(flat));
    for (float t : {-0.7f, 0.3f, 0.5f, 1.6f}) {
        u8 out = 0;
        PixCubicPixel_8u_Cn(&flat[0][0], 4, 1, &out, 1, t, 1 - t);
        EXPECT_EQ(out, 77);
    }
    // Planar: each plane's window at the same offset, the result at the given element.
    u8 ramp[5][5], level[5][5];
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) ramp[r][c] = u8(10 * r + c);
    std::memset(level, 77, sizeof(level));
    const u8* planes[2] = {&ramp[0][0], &level[0][0]};
    u8 row0[3] = {}, row1[3] = {};
    u8* rows[2] = {row0, row1};
    // The offset 5 + 1 moves one row down and one column right in both planes. The result goes to
    // element 2, the last one of each output row.
    PixCubicPixel_8u_Pn(planes, 5, 5 + 1, rows, 2, 2, 0.0f, 0.0f);
    EXPECT_EQ(row0[2], 22);  // window at (1, 1): its second tap is (2, 2)
    EXPECT_EQ(row1[2], 77);
}

TEST(PixWarpKernelsTest, CubicWindowsStayInsideTheImage) {
    // Positions at the borders use the first or last four taps; the result there
    // is the border sample.
    u8 src[4][6];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) src[r][c] = u8(40 * r + 7 * c);
    // At (0, 0) the window cannot start at column -1, so it covers columns 0 to 3 and the position
    // is its first tap. At (5, 3) the window covers columns 2 to 5 and the position is its last
    // tap.
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineCubic_8u_C1, &src[0][0], 6, 6, 4, 0, 0), src[0][0]);
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineCubic_8u_C1, &src[0][0], 6, 6, 4, 5, 3), src[3][5]);
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineCubic_8u_C1, &src[0][0], 6, 6, 4, 4, 2), src[2][4]);
    // Linear source data: cubic interpolation is exact for it.
    EXPECT_EQ(SampleAt<u8>(PixWarpAffineCubic_8u_C1, &src[0][0], 6, 6, 4, 4.5, 2.5),
              40 * 2.5 + 7 * 4.5 + 0.5);
}

TEST(PixWarpAffineTest, CubicTapsReachPastARegionThatStopsShortOfTheImageEdges) {
    // Positions are whole-image positions, and only the image's edges change the
    // tap rules: a region's pixels come out as they do in a warp of the whole image.
    const i32 format = PixFormatCode(PixC1, Pix8u);
    RotateTestImage src(format, 10, 10), part(format, 12, 12), whole(format, 12, 12);
    src.FillRandom(17);
    part.Fill(0);
    whole.Fill(0);
    // Fractional shifts in both directions make the kernel blend several taps. A whole-pixel shift
    // would return single samples and hide which neighbours were read.
    const PixAffineCoeffs shift = {{1, 0, 1.4, 0, 1, 0.7}};
    // The region covers columns 3 to 6. Destination x = 7 samples source x = 5.6, whose four taps
    // are columns 4 to 7, so column 7 is read although it lies outside the region.
    ASSERT_EQ(PixWarpAffine(src.Arg(), {10, 10}, src.Step(), {3, 2, 4, 5}, part.Arg(), part.Step(),
                            {0, 0, 12, 12}, format, &shift, Cubic),
              PixStatus::Ok);
    ASSERT_EQ(PixWarpAffine(src.Arg(), {10, 10}, src.Step(), {0, 0, 10, 10}, whole.Arg(),
                            whole.Step(), {0, 0, 12, 12}, format, &shift, Cubic),
              PixStatus::Ok);
    int written = 0;
    for (i32 y = 0; y < 12; ++y)
        for (i32 x = 0; x < 12; ++x) {
            // Source positions x - 1.4, y - 0.7 inside the region [3, 6] x [2, 6].
            const bool inRegion = x - 1.4 >= 3 && x - 1.4 <= 6 && y - 0.7 >= 2 && y - 0.7 <= 6;
            // Pixels outside the region are skipped because only the warp of the whole image
            // writes there.
            if (!inRegion) continue;
            ++written;
            EXPECT_EQ(part.Value(0, x, y), whole.Value(0, x, y)) << x << " " << y;
        }
    // Columns 5, 6 and 7 map to 3.6, 4.6 and 5.6, and rows 3 to 6 map to 2.3 to 5.3. The count
    // makes sure the comparison above did not pass by comparing nothing.
    EXPECT_EQ(written, 3 * 4);
}

TEST(PixWarpAffineTest, CubicOnAnImageNarrowerThanFourRunsLinear) {
    const i32 format = PixFormatCode(PixC1, Pix8u);
    RotateTestImage src(format, 3, 6), cubic(format, 8, 8), linear(format, 8, 8);
    src.FillRandom(5);
    // The source is three columns wide, too few for four taps. The fractional shift keeps the
    // sampled positions between pixels, where linear and cubic weights differ.
    const PixAffineCoeffs shift = {{1, 0, 0.4, 0, 1, 0.3}};
    ASSERT_EQ(PixWarpAffine(src.Arg(), {3, 6}, src.Step(), {0, 0, 3, 6}, cubic.Arg(), cubic.Step(),
                            {0, 0, 8, 8}, format, &shift, Cubic),
              PixStatus::Ok);
    ASSERT_EQ(PixWarpAffine(src.Arg(), {3, 6}, src.Step(), {0, 0, 3, 6}, linear.Arg(),
                            linear.Step(), {0, 0, 8, 8}, format, &shift, Linear),
              PixStatus::Ok);
    EXPECT_EQ(cubic.Snapshot()[0].size(), linear.Snapshot()[0].size());
    for (i32 y = 0; y < 8; ++y)
        for (i32 x = 0; x < 8; ++x)
            EXPECT_EQ(cubic.Value(0, x, y), linear.Value(0, x, y)) << x << " " << y;
}

TEST(PixWarpAffineTest, Ac4KeepsTheFourthElementAndC4OverwritesIt) {
    for (i32 layout : {PixAC4, PixC4}) {
        for (i32 interp : {Nearest, Linear, Cubic}) {
            const i32 format = PixFormatCode(PixLayout(layout), Pix8u);
            RotateTestImage src(format, 6, 6), dst(format, 6, 6);
            src.FillRandom(3);
            dst.Fill(0xEE);
            // A rotation, as 0.8 * 0.8 + 0.6 * 0.6 = 1. It moves the source centre (2.5, 2.5) to
            // (4, 4), so a good part of the image stays inside the 6 x 6 destination.
            const PixAffineCoeffs rot = {{0.8, 0.6, 0.5, -0.6, 0.8, 3.5}};
            ASSERT_EQ(PixWarpAffine(src.Arg(), {6, 6}, src.Step(), {0, 0, 6, 6}, dst.Arg(),
                                    dst.Step(), {0, 0, 6, 6}, format, &rot, interp),
                      PixStatus::Ok);
            int fourthChanged = 0, written = 0;
            for (i32 y = 0; y < 6; ++y)
                for (i32 x = 0; x < 6; ++x) {
                    // A random source byte may itself be 0xEE and look unwritten. The limits below
                    // are therefore lower bounds instead of exact counts, except that AC4 must
                    // give 0.
                    fourthChanged += dst.Value(3, x, y) != 0xEE;
                    written += dst.Value(0, x, y) != 0xEE || dst.Value(1, x, y) != 0xEE;
                }
            EXPECT_GT(written, 10);
            if (layout == PixAC4) {
                EXPECT_EQ(fourthChanged, 0) << interp;
            } else {
                EXPECT_GT(fourthChanged, 10) << interp;
            }
        }
    }
}

TEST(PixWarpAffineTest, PlanarArraysAreLeftAsTheCallerPassedThem) {
    for (i32 interp : {Nearest, Linear, Cubic}) {
        const i32 format = PixFormatCode(PixP4, Pix16u);
        RotateTestImage src(format, 8, 8), dst(format, 10, 10);
        src.FillRandom(9);
        void* srcPlanes[4];
        void* dstPlanes[4];
        std::memcpy(srcPlanes, src.Pointers(), sizeof(srcPlanes));
        std::memcpy(dstPlanes, dst.Pointers(), sizeof(dstPlanes));
        const PixAffineCoeffs rot = {{0.8, -0.6, 4, 0.6, 0.8, 1}};
        // The destination region starts at row 2, so the driver has to address rows away from the
        // plane starts. It must do this without changing the pointers in the caller's arrays,
        // which the caller may use again.
        ASSERT_EQ(PixWarpAffine(srcPlanes, {8, 8}, src.Step(), {0, 0, 8, 8}, dstPlanes, dst.Step(),
                                {0, 2, 10, 8}, format, &rot, interp | SmoothEdges),
                  PixStatus::Ok);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(srcPlanes[k], src.Pointers()[k]);
            EXPECT_EQ(dstPlanes[k], dst.Pointers()[k]);
        }
        EXPECT_TRUE(dst.CanariesIntact());
    }
}

// Rotations of a source region, every format, against a brute-force inside test:
// written pixels are those whose centres map into the region, each the nearest
// source pixel of its centre's position, and nothing outside the destination
// region changes.
TEST(PixWarpAffineTest, NearestRotationsWriteExactlyTheCoveredPixels) {
    // A fixed seed makes every angle and image repeatable, so a failure can be reproduced.
    std::mt19937 gen(77);
    for (i32 format : AllPixFormats()) {
        for (int iteration = 0; iteration < 12; ++iteration) {
            const i32 w = 12, h = 9, dw = 20, dh = 18;
            RotateTestImage src(format, w, h), dst(format, dw, dh);
            src.FillRandom(gen());
            dst.FillRandom(gen());
            const auto before = dst.Snapshot();
            // An element by element copy of the destination before the warp, so that a pixel which
            // must not change can be compared at its own position.
            RotateTestImage copy(format, dw, dh);
            for (i32 y = 0; y < dh; ++y)
                for (i32 x = 0; x < dw; ++x)
                    for (i32 k = 0; k < dst.Channels(); ++k)
                        std::memcpy(copy.Element(k, x, y), dst.Element(k, x, y),
                                    dst.ElementBytes());
            const double t = std::uniform_real_distribution<double>(0, 6.283)(gen);
            const PixAffineCoeffs map = {
                {std::cos(t), std::sin(t), 9.5, -std::sin(t), std::cos(t), 8.25}};
            // The source region spans columns 1 to 9 and rows 2 to 7, all short of the image edges
            // except on the right and below by at least one pixel. The destination region leaves a
            // border on every side where writes would be errors.
            const PixRect roi{1, 2, 9, 6}, dstRoi{2, 1, 16, 15};
            const PixStatus status = PixWarpAffine(src.Arg(), {w, h}, src.Step(), roi, dst.Arg(),
                                                   dst.Step(), dstRoi, format, &map, Nearest);
            // A random angle may leave no pixel centre covered. That status is accepted, and the
            // loop below still checks every pixel.
            ASSERT_TRUE(status == PixStatus::Ok || status == PixStatus::NothingCovered) << static_cast<int>(status);
            const double d = map.c[0] * map.c[4] - map.c[1] * map.c[3];
            for (i32 y = 0; y < dh; ++y)
                for (i32 x = 0; x < dw; ++x) {
                    // The inverse of the map by Cramer's rule, worked out here independently of
                    // the driver's own inverse.
                    const double u = (map.c[4] * (x - map.c[2]) - map.c[1] * (y - map.c[5])) / d;
                    const double v = (-map.c[3] * (x - map.c[2]) + map.c[0] * (y - map.c[5])) / d;
                    const double e = 1e-9;
                    const bool inDst = x >= dstRoi.x && x < dstRoi.x + dstRoi.width &&
                                       y >= dstRoi.y && y < dstRoi.y + dstRoi.height;
                    // The region reaches from the first to the last pixel centre, not to the outer
                    // pixel edges: width 9 from column 1 means u from 1 to 9. Pixels within 1e-9
                    // of the boundary are neither in nor out, because rounding may decide them
                    // either way.
                    const bool in = inDst && u > roi.x + e && u < roi.x + roi.width - 1 - e &&
                                    v > roi.y + e && v < roi.y + roi.height - 1 - e;
                    const bool out = !inDst || u < roi.x - e || u > roi.x + roi.width - 1 + e ||
                                     v < roi.y - e || v > roi.y + roi.height - 1 + e;
                    const i32 su = i32(std::floor(u + 0.5)), sv = i32(std::floor(v + 0.5));
                    const bool ac4 = PixFormatLayout(format) == PixAC4;
                    for (i32 k = 0; k < dst.Channels(); ++k) {
                        if (out || (ac4 && k == 3)) {
                            ASSERT_TRUE(dst.SameElement(k, x, y, copy, k, x, y))
                                << PixFormatName(format) << " (" << x << ", " << y << ")";
                        } else if (in && std::fabs(u - std::floor(u) - 0.5) > 1e-6 &&
                                   std::fabs(v - std::floor(v) - 0.5) > 1e-6) {
                            ASSERT_TRUE(dst.SameElement(k, x, y, src, k, su, sv))
                                << PixFormatName(format) << " (" << x << ", " << y << ")";
                        }
                    }
                }
            EXPECT_TRUE(dst.CanariesIntact());
        }
    }
}

TEST(PixWarpAffineTest, DestinationRegionsPastTheLastColumnEndThere) {
    // Right bound 5 + 2^31 - 2 lies beyond the i32 range; the region still covers
    // columns 5 to 7 of the identity map.
    const i32 format = PixFormatCode(PixC1, Pix8u);
    RotateTestImage src(format, 8, 8), dst(format, 8, 8);
    src.FillRandom(11);
    dst.Fill(0);
    const i32 huge = std::numeric_limits<i32>::max();
    // The region starts at (5, 6) and claims 2^31 - 1 columns and rows. Computing its right or
    // lower bound in 32 bits would overflow, so the bounds need a wider type or clipping first.
    ASSERT_EQ(PixWarpAffine(src.Arg(), {8, 8}, src.Step(), {0, 0, 8, 8}, dst.Arg(), dst.Step(),
                            {5, 6, huge, huge}, format, &kIdentity, Nearest),
              PixStatus::Ok);
    for (i32 y = 0; y < 8; ++y)
        for (i32 x = 0; x < 8; ++x)
            EXPECT_EQ(dst.Value(0, x, y), x >= 5 && y >= 6 ? src.Value(0, x, y) : 0)
                << x << " " << y;
    EXPECT_TRUE(dst.CanariesIntact());
}

// Maps that pass the coefficient test but shrink the region to a fraction of a
// pixel far from the origin: the rounding of the corners and of the inverse puts
// the positions of the covered pixels up to a few pixels outside the source. The
// kernels still sample inside it: with a constant source every written pixel
// takes that constant, where a sample of the canaries around the image would not.
TEST(PixWarpAffineTest, TinyFarMapsStillSampleInsideTheSource) {
    // The coefficients are around 1e-13 in size, and doubles between 512 and 1024 are about
    // 1.1e-13 apart. A step of one source pixel is then no larger than the rounding of the
    // translation, so mapped corners can shift by whole source pixels.
    const struct {
        i32 w, h;
        PixAffineCoeffs map;
    } cases[] = {
        {4, 2, {{-5.9064838544268021e-14, 8.0692904568738574e-14, 511.99999999999994,
                 -8.0692904568738574e-14, -5.9064838544268021e-14, 877.00000000000011}}},
        {3, 4, {{7.6465210013573613e-14, 6.4444329910241769e-14, 831.99999999999966,
                 -6.4444329910241769e-14, 7.6465210013573613e-14, 732.99999999999989}}},
        {4, 2, {{9.4775528524510421e-14, -3.1899830609263594e-14, 373, 3.1899830609263594e-14,
                 9.4775528524510421e-14, 393.99999999999989}}},
        {4, 3, {{-4.5569789143211767e-14, 8.9013450205253922e-14, 622.00000000000011,
                 -8.9013450205253922e-14, -4.5569789143211767e-14, 703.00000000000023}}},
        {3, 3, {{9.3370639384451036e-14, -3.5803962084367149e-14, 226.00000000000006,
                 3.5803962084367149e-14, 9.3370639384451036e-14, 624.99999999999977}}},
    };
    const i32 format = PixFormatCode(PixC1, Pix8u);
    for (const auto& c : cases) {
        // The whole pixel nearest to the translation, for example (512, 877) in the first case.
        // The whole source shrinks onto this point, so it is the centre that can be covered.
        const i32 cx = PixTruncToInt(c.map.c[2] + 0.5), cy = PixTruncToInt(c.map.c[5] + 0.5);
        for (i32 interp : {Nearest, Linear}) {
            RotateTestImage src(format, c.w, c.h), dst(format, cx + 4, cy + 4);
            src.Fill(77);
            // An 8 x 8 region around that point, which ends exactly at the destination's last
            // column and row because the image is cx + 4 by cy + 4 pixels.
            ASSERT_EQ(PixWarpAffine(src.Arg(), {c.w, c.h}, src.Step(), {0, 0, c.w, c.h},
                                    dst.Arg(), dst.Step(), {cx - 4, cy - 4, 8, 8}, format, &c.map,
                                    interp),
                      PixStatus::Ok)
                << cx << " " << cy;
            int written = 0;
            for (i32 y = cy - 4; y < cy + 4; ++y)
                for (i32 x = cx - 4; x < cx + 4; ++x)
                    if (dst.Value(0, x, y) != 0) {
                        ++written;
                        EXPECT_EQ(dst.Value(0, x, y), 77) << cx << " " << cy << " " << interp;
                    }
            // At least one pixel must be written, or the check on the values would pass without
            // testing a sample.
            EXPECT_GE(written, 1);
            EXPECT_TRUE(dst.CanariesIntact());
        }
    }
}

TEST(PixWarpAffineTest, FortyFiveDegreesOfAFourByFourRegionWritesExactlyTheCoveredCentres) {
    // Shifts (10, 10): each row between ceil of the smallest and floor of the largest
    // corner y gets exactly the centres between the square's two edges there.
    const i32 format = PixFormatCode(PixC1, Pix8u);
    RotateTestImage src(format, 4, 4), dst(format, 24, 24);
    src.Fill(200);
    dst.Fill(0);
    const double t = 45.0 / 180 * 3.141592653589793;
    const PixAffineCoeffs map = {{std::cos(t), std::sin(t), 10, -std::sin(t), std::cos(t), 10}};
    ASSERT_EQ(PixWarpAffine(src.Arg(), {4, 4}, src.Step(), {0, 0, 4, 4}, dst.Arg(), dst.Step(),
                            {0, 0, 24, 24}, format, &map, Nearest),
              PixStatus::Ok);
    int written = 0;
    for (i32 y = 0; y < 24; ++y)
        for (i32 x = 0; x < 24; ++x) {
            // Back into the source: inside [0, 3] x [0, 3], up to rounding.
            const double u = std::cos(t) * (x - 10) - std::sin(t) * (y - 10);
            const double v = std::sin(t) * (x - 10) + std::cos(t) * (y - 10);
            // Some centres lie exactly on an edge: (11, 11) gives u = 0 and v = 1.41. Edges belong
            // to the region, and the tolerance keeps rounding in the sine and cosine from
            // excluding such centres.
            const double e = 1e-9;
            const bool inside = u >= -e && u <= 3 + e && v >= -e && v <= 3 + e;
            // The comparison works both ways: a missing pixel fails as well as an extra one.
            EXPECT_EQ(dst.Value(0, x, y) == 200, inside) << x << " " << y;
            written += inside;
        }
    EXPECT_EQ(written, 13);  // the centres of a diamond of side 3: 1 + 3 + 5 + 3 + 1
    EXPECT_TRUE(dst.CanariesIntact());
}

}  // namespace

namespace {

// Every kernel on images held in heap buffers of exactly their size, rows without
// padding: a read or write one byte past any plane is a sanitizer error.
TEST(PixWarpAffineTest, EveryKernelStaysInsideExactSizeImages) {
    std::mt19937 gen(31);
    for (i32 format : AllPixFormats()) {
        const i32 layout = PixFormatLayout(format);
        const i32 planes = PixLayoutPlanar(layout) ? PixLayoutChannels(layout) : 1;
        // Bytes from one pixel to the next within one buffer. A 16-bit interleaved C4 pixel takes
        // 2 * 4 = 8 bytes, while a P4 plane holds a single 2-byte element per pixel.
        const i32 pixel =
            PixDepthBytes(PixFormatDepth(format)) * (planes > 1 ? 1 : PixLayoutChannels(layout));
        const i32 w = 7, h = 6, dw = 13, dh = 12;
        std::vector<std::vector<u8>> src, dst;
        void* srcPlanes[4] = {};
        void* dstPlanes[4] = {};
        for (i32 k = 0; k < planes; ++k) {
            src.emplace_back(std::size_t(w) * h * pixel);
            dst.emplace_back(std::size_t(dw) * dh * pixel);
            // A float is infinite or NaN only if its top byte is 0x7F or 0xFF, and these bytes
            // stay below 50.
            for (auto& b : src.back()) b = u8(gen() % 50);  // finite floats, whatever the depth
            // Adding later planes may move the inner vectors, but moving a vector keeps its heap
            // buffer, so the pointers stored here stay valid.
            srcPlanes[k] = src.back().data();
            dstPlanes[k] = dst.back().data();
        }
        // Planar formats take the address of the pointer array, the others the pixel buffer
        // itself.
        const void* srcArg = planes > 1 ? static_cast<void*>(srcPlanes) : srcPlanes[0];
        void* dstArg = planes > 1 ? static_cast<void*>(dstPlanes) : dstPlanes[0];
        for (i32 interp : {Nearest, Linear, Cubic}) {
            for (int iteration = 0; iteration < 6; ++iteration) {
                const double t = std::uniform_real_distribution<double>(0, 6.283)(gen);
                // At a scale of 1.6 the source's half diagonal of about 3.9 pixels grows to 6.2,
                // more than the 5.5 from the destination centre to its first or last row. Some
                // maps therefore reach past the destination and must be clipped.
                const double s = std::uniform_real_distribution<double>(0.7, 1.6)(gen);
                // Centre of the source onto the centre of the destination.
                const double c0 = s * std::cos(t), c1 = s * std::sin(t);
                // The translation sends (3, 2.5), the middle of the 7 x 6 source, to (6, 5.5), the
                // middle of the 13 x 12 destination. For x, c0 * 3 + c1 * 2.5 cancels and leaves
                // 6.
                const PixAffineCoeffs map = {
                    {c0, c1, 6 - (c0 * 3 + c1 * 2.5), -c1, c0, 5.5 - (-c1 * 3 + c0 * 2.5)}};
                const PixStatus status =
                    PixWarpAffine(srcArg, {w, h}, w * pixel, {0, 0, w, h}, dstArg, dw * pixel,
                                  {0, 0, dw, dh}, format, &map, interp | SmoothEdges);
                // Ok is required for each map, not just accepted: even at scale 0.7 the region
                // reaches 1.75 pixels from its centre in every direction, and the nearest pixel
                // centre is only 0.5 away.
                ASSERT_EQ(status, PixStatus::Ok) << PixFormatName(format) << " " << interp;
            }
        }
    }
}

}  // namespace
