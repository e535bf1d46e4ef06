/*
 * Rotates an image region by an angle in degrees and then shifts it, choosing between a plain
 * pixel copy and an affine warp. The entry points all reach RotateWith, which checks the numbers
 * and reduces the angle. Quarter and half turns with whole shifts go to RightAngleCopy, which
 * clips the regions and calls an orthogonal kernel; the rest become six coefficients for the warp
 * driver passed in. The 8u entry points pick that driver by CPU level, while PixRotate passes
 * PixWarpAffine.
 */
#include "PixRotate.h"

#include <cmath>
#include <cstdint>

#include "Convert/PixCpuLevel.h"
#include "PixPlanes.h"
#include "PixRotateOrtho.h"
#include "PixWarp.h"

namespace {

// A whole shift as an integer. Beyond +-2^40 a shift moves every pixel far past
// any i32 coordinate, so holding it there keeps the outcome (no overlap).
i64 WholeShift(double shift) {
    // Converting a double outside the i64 range is undefined, so the limit is applied before the
    // cast. The value must not be NaN, which would pass both tests; RotateWith has already refused
    // it.
    constexpr double kFar = 1099511627776.0;  // 2^40
    if (shift > kFar) return static_cast<i64>(kFar);
    if (shift < -kFar) return -static_cast<i64>(kFar);
    return static_cast<i64>(shift);
}

const unsigned char* Offset(const void* p, std::ptrdiff_t bytes) {
    return static_cast<const unsigned char*>(p) + bytes;
}

// Copies without interpolation: it finds where the cut source region lands, clips that to the
// destination region, maps the first remaining pixel back to the source, and gives the kernel
// start addresses and a size.
PixStatus RightAngleCopy(const void* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, void* dst,
                         i32 dstStep, PixRect dstRoi, i32 format, i32 quarter, double xShift,
                         double yShift) {
    if (src == nullptr || dst == nullptr) return PixStatus::NullPointer;
    if (!PixRegionSizesValid(srcSize, srcRoi, dstRoi)) return PixStatus::BadSize;
    const i32 layout = PixFormatLayout(format), depth = PixFormatDepth(format);
    const bool planar = PixLayoutPlanar(layout);
    // The plane arrays are read here, so the null test on src and dst has to come first.
    if (PixCheckPlanes(src, dst, layout) != PixStatus::Ok) return PixStatus::NullPointer;
    if (srcRoi.x >= srcSize.width || srcRoi.y >= srcSize.height) return PixStatus::NoOverlap;

    // The source region cut to the image, the destination region, inclusive.
    const PixRect cut = PixCutRegion(srcSize, srcRoi);
    // Corners are kept in 64 bits because adding shifts and sizes to coordinates could overflow
    // i32.
    const i64 sx0 = cut.x, sy0 = cut.y, sx1 = sx0 + cut.width - 1, sy1 = sy0 + cut.height - 1;
    const i64 dx0 = dstRoi.x, dy0 = dstRoi.y;
    const i64 dx1 = dx0 + dstRoi.width - 1, dy1 = dy0 + dstRoi.height - 1;
    const i64 xs = WholeShift(xShift), ys = WholeShift(yShift);

    // Where the cut region lands.
    i64 x0, x1, y0, y1;
    // Source (x, y) lands on (y + xs, ys - x) for 90, (xs - x, ys - y) for 180 and (xs - y, ys +
    // x) for 270. A negated axis swaps the ends of its range, which keeps x0 <= x1 and y0 <= y1.
    // For 90, a region 4 wide and 3 high at the origin with shifts (0, 3) covers x 0..2 and y
    // 0..3.
    switch (quarter) {
    case 90: x0 = sy0 + xs; x1 = sy1 + xs; y0 = ys - sx1; y1 = ys - sx0; break;
    case 180: x0 = xs - sx1; x1 = xs - sx0; y0 = ys - sy1; y1 = ys - sy0; break;
    default: x0 = xs - sy1; x1 = xs - sy0; y0 = ys + sx0; y1 = ys + sx1; break;
    }
    if (x0 < dx0) x0 = dx0;
    if (x1 > dx1) x1 = dx1;
    if (y0 < dy0) y0 = dy0;
    if (y1 > dy1) y1 = dy1;
    if (x0 > x1 || y0 > y1) return PixStatus::NoOverlap;

    // The source pixel that lands on destination pixel (x0, y0).
    i64 column, row;
    // These are the landing formulas solved for the source. In the example above, destination (0,
    // 0) gives column 3 and row 0, the top right source pixel. Clipping came first, so the result
    // lies inside the cut region.
    switch (quarter) {
    case 90: column = ys - y0; row = x0 - xs; break;
    case 180: column = xs - x0; row = ys - y0; break;
    default: column = y0 - ys; row = xs - x0; break;
    }
    const std::ptrdiff_t element = PixDepthBytes(depth);
    const std::ptrdiff_t pixel = planar ? element : element * PixLayoutChannels(layout);
    const std::ptrdiff_t srcOffset = PixRowOffset(srcStep, row) + column * pixel;
    const std::ptrdiff_t dstOffset = PixRowOffset(dstStep, y0) + x0 * pixel;
    // These local arrays hold the plane pointers moved to the start pixel, and kernelSrc and
    // kernelDst may point at them, so they have to outlive the kernel call.
    const void* planesIn[4] = {};
    void* planesOut[4] = {};
    const void* kernelSrc;
    void* kernelDst;
    if (planar) {
        for (i32 k = 0; k < PixLayoutChannels(layout); ++k) {
            planesIn[k] = Offset(PixPlaneAt(src, k), srcOffset);
            planesOut[k] = static_cast<unsigned char*>(PixPlaneAt(dst, k)) + dstOffset;
        }
        kernelSrc = planesIn;
        kernelDst = planesOut;
    } else {
        kernelSrc = Offset(src, srcOffset);
        kernelDst = static_cast<unsigned char*>(dst) + dstOffset;
    }
    // A quarter turn by 270 walks the source rows in the opposite direction; the
    // most negative step has no opposite.
    if (quarter == 270 && srcStep == INT32_MIN) return PixStatus::BadStep;
    const i32 rows = static_cast<i32>(y1 - y0 + 1), cols = static_cast<i32>(x1 - x0 + 1);
    // The kernel table starts with 18 half-turn entries, six layouts for each depth, followed by
    // the quarter-turn entries in the same order. Depth 1 with layout 2 is slot 8 for 180 and 26
    // for 90 or 270.
    const i32 slot = depth * 6 + layout;
    // Going down the destination at 90, the source column falls, hence -1, and going right the
    // source row rises, hence srcStep. At 270 both directions reverse, hence +1 and the negated
    // step.
    if (quarter == 180)
        g_pixRotateOrthoKernels[slot](kernelSrc, kernelDst, rows, cols, srcStep, dstStep, 0);
    else if (quarter == 90)
        g_pixRotateOrthoKernels[18 + slot](kernelSrc, kernelDst, rows, cols, srcStep, dstStep, -1);
    else
        g_pixRotateOrthoKernels[18 + slot](kernelSrc, kernelDst, rows, cols, -srcStep, dstStep, +1);
    return PixStatus::Ok;
}

// The front end of one CPU level: the levels differ only in the warp driver.
PixStatus RotateWith(PixWarpAffineFunc warp, const void* src, PixSize srcSize, i32 srcStep,
                     PixRect srcRoi, void* dst, i32 dstStep, PixRect dstRoi, i32 format,
                     double angle, double xShift, double yShift, i32 interpolation);

// One instance exists per level and layout, so the tables below can hold plain function pointers.
template <int kLevel, PixLayout kLayout>
PixStatus Rotate8uAtLevel(const u8* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, u8* dst,
                          i32 dstStep, PixRect dstRoi, double angle, double xShift, double yShift,
                          i32 interpolation) {
    return RotateWith(g_pixWarpAffineLevels[kLevel], src, srcSize, srcStep, srcRoi, dst, dstStep,
                      dstRoi, PixFormatCode(kLayout, Pix8u), angle, xShift, yShift, interpolation);
}

i32 Level() {
    // The level is read once, so the value tested is the value used as index; anything outside the
    // table falls back to level 0.
    const i32 level = g_pixCpuLevel;
    return level >= 0 && level < kPixCpuLevels ? level : 0;
}

}  // namespace

// Each table needs kPixCpuLevels initialisers: a missing one would leave a null entry that Level()
// can still select.
const PixRotate8uFunc g_pixRotate8uC1Levels[kPixCpuLevels] = {
    Rotate8uAtLevel<0, PixC1>, Rotate8uAtLevel<1, PixC1>, Rotate8uAtLevel<2, PixC1>,
    Rotate8uAtLevel<3, PixC1>, Rotate8uAtLevel<4, PixC1>, Rotate8uAtLevel<5, PixC1>};
const PixRotate8uFunc g_pixRotate8uC4Levels[kPixCpuLevels] = {
    Rotate8uAtLevel<0, PixC4>, Rotate8uAtLevel<1, PixC4>, Rotate8uAtLevel<2, PixC4>,
    Rotate8uAtLevel<3, PixC4>, Rotate8uAtLevel<4, PixC4>, Rotate8uAtLevel<5, PixC4>};

PixStatus PixRotate_8u_C1(const u8* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, u8* dst,
                          i32 dstStep, PixRect dstRoi, double angle, double xShift, double yShift,
                          i32 interpolation) {
    return g_pixRotate8uC1Levels[Level()](src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi,
                                          angle, xShift, yShift, interpolation);
}

PixStatus PixRotate_8u_C4(const u8* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, u8* dst,
                          i32 dstStep, PixRect dstRoi, double angle, double xShift, double yShift,
                          i32 interpolation) {
    return g_pixRotate8uC4Levels[Level()](src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi,
                                          angle, xShift, yShift, interpolation);
}

PixStatus PixRotate(const void* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, void* dst,
                    i32 dstStep, PixRect dstRoi, i32 format, double angle, double xShift,
                    double yShift, i32 interpolation) {
    return RotateWith(PixWarpAffine, src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, format,
                      angle, xShift, yShift, interpolation);
}

namespace {

PixStatus RotateWith(PixWarpAffineFunc warp, const void* src, PixSize srcSize, i32 srcStep,
                     PixRect srcRoi, void* dst, i32 dstStep, PixRect dstRoi, i32 format,
                     double angle, double xShift, double yShift, i32 interpolation) {
    // These tests precede any look at the pointers, so an infinite angle gives DegenerateMap even
    // when src is null.
    if (!std::isfinite(angle)) return PixStatus::DegenerateMap;
    if (!std::isfinite(xShift) || !std::isfinite(yShift)) return PixStatus::BadSize;
    if (!PixFormatKnown(format)) return PixStatus::BadSize;
    // The remainder of the angle by 360, as angle - trunc(angle / 360) * 360 gives
    // it, moved into [0, 360).
    double r = std::fmod(angle, 360.0);
    // fmod keeps the sign of the angle: -90 stays -90 and becomes 270 here, while 450 gives 90
    // directly.
    if (r < 0) r += 360.0;
    // Exact comparison works because fmod introduces no rounding error; an angle of 89.999 takes
    // the general path.
    if (r == 90.0 || r == 180.0 || r == 270.0) {
        const i32 quarter = static_cast<i32>(r + 0.1);
        // Only whole shifts put pixels onto pixels. The copy receives no interpolation argument,
        // so that value is neither used nor checked on this path.
        if (xShift == std::floor(xShift) && yShift == std::floor(yShift))
            return RightAngleCopy(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, format,
                                  quarter, xShift, yShift);
        PixAffineCoeffs c;
        // A fractional shift needs the warp, but the matrix is written with exact 0 and 1, since
        // the cosine of a rounded pi / 2 is not exactly zero.
        if (quarter == 90) c = {{0, 1, xShift, -1, 0, yShift}};
        else if (quarter == 180) c = {{-1, 0, xShift, 0, -1, yShift}};
        else c = {{0, -1, xShift, 1, 0, yShift}};
        return warp(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, format, &c,
                    interpolation);
    }
    const double t = r / 180 * 3.141592653589793;
    const double cosT = std::cos(t), sinT = std::sin(t);
    // The rows give x' = cosT x + sinT y + xShift and y' = -sinT x + cosT y + yShift. At 30
    // degrees without shifts, (10, 0) goes to about (8.66, -5): with y pointing down, a positive
    // angle turns counterclockwise.
    const PixAffineCoeffs c = {{cosT, sinT, xShift, -sinT, cosT, yShift}};
    return warp(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, format, &c, interpolation);
}

}  // namespace
