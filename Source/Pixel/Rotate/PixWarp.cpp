#include "PixWarp.h"

#include <cmath>
#include <cstdint>

#include "PixMemory.h"
#include "PixPlanes.h"
#include "PixWarpGeometry.h"
#include "PixWarpKernels.h"
#include "PixWarpSmooth.h"

namespace {

bool SingularMap(const double* c) {
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(c[k])) return true;
    const double p = c[0] * c[4];
    if (std::fabs(p) > 1e-200) return std::fabs((p - c[1] * c[3]) / p) <= 1e-10;
    return std::fabs(c[1] * c[3]) <= 1e-10;
}

// The last index of a run of `length` indices from `first`, held at the i32 limit.
i32 LastIndex(i32 first, i32 length) {
    const i64 last = static_cast<i64>(first) + length - 1;
    return last > INT32_MAX ? INT32_MAX : static_cast<i32>(last);
}

// The driver of one CPU level: every level runs the same steps and differs only
// in the kernel table it indexes and, above level 0, in the work buffer that its
// cubic kernels fill with the source positions of a span.
template <int kLevel>
PixStatus WarpAffineAtLevel(const void* src, PixSize srcSize, i32 srcStep, PixRect srcRoi,
                            void* dst, i32 dstStep, PixRect dstRoi, i32 format,
                            const PixAffineCoeffs* coeffs, i32 interpolation) {
    if (src == nullptr || dst == nullptr) return PixStatus::NullPointer;
    if (!PixRegionSizesValid(srcSize, srcRoi, dstRoi)) return PixStatus::BadSize;
    if (!PixFormatKnown(format)) return PixStatus::BadSize;
    const bool smooth = (interpolation & SmoothEdges) != 0;
    i32 interp = interpolation & 0x7FFFFFFF;
    if (interp != Nearest && interp != Linear && interp != Cubic) return PixStatus::BadInterpolation;
    const i32 layout = PixFormatLayout(format);
    if (PixCheckPlanes(src, dst, layout) != PixStatus::Ok) return PixStatus::NullPointer;
    if (coeffs == nullptr) return PixStatus::NullPointer;
    if (SingularMap(coeffs->c)) return PixStatus::DegenerateMap;

    if (interp == Cubic && (srcSize.width < 4 || srcSize.height < 4)) interp = Linear;
    if (srcRoi.x >= srcSize.width || srcRoi.y >= srcSize.height) return PixStatus::NoOverlap;
    const PixRect cut = PixCutRegion(srcSize, srcRoi);
    const i32 cutW = cut.width, cutH = cut.height;
    if (cutW < 2 || cutH < 2) return PixStatus::RoiTooSmall;

    double corners[8];
    if (PixWarpAffineQuad(cut, corners, coeffs) != PixStatus::Ok)
        return PixStatus::DegenerateMap;

    // The inverse map, from the corners: (x0, y0), (x1, y1) and (x2, y2) go back
    // to the source region's top-left, top-right and bottom-right pixels.
    const double a = corners[2] - corners[0], b = corners[4] - corners[2];
    const double c = corners[3] - corners[1], d = corners[5] - corners[3];
    // Each entry is one quotient by the determinant rather than a product with its
    // reciprocal: a map that moves pixels by whole steps then inverts exactly, so
    // every kernel sees whole positions there.
    const double det = a * d - b * c;
    if (!std::isfinite(det) || det == 0.0) return PixStatus::DegenerateMap;
    PixAffineCoeffs inverse;
    double* inv = inverse.c;
    inv[0] = d * (cutW - 1) / det;
    inv[1] = -b * (cutW - 1) / det;
    inv[2] = srcRoi.x - inv[0] * corners[0] - inv[1] * corners[1];
    inv[3] = -c * (cutH - 1) / det;
    inv[4] = a * (cutH - 1) / det;
    inv[5] = srcRoi.y - inv[3] * corners[0] - inv[4] * corners[1];
    for (double v : inverse.c)
        if (!std::isfinite(v)) return PixStatus::DegenerateMap;
    const i32 orientation = det > 0 ? 1 : 0;

    // A region reaching past the last i32 column or row ends there.
    const i32 left = dstRoi.x, top = dstRoi.y;
    const i32 right = LastIndex(dstRoi.x, dstRoi.width);
    const i32 bottom = LastIndex(dstRoi.y, dstRoi.height);
    PixSpan* spans = nullptr;
    i32 firstRow = 0, lastRow = -1;
    if (!PixWarpBuildSpans(corners, left, top, right, bottom, orientation, &spans, &firstRow,
                           &lastRow))
        return PixStatus::NothingCovered;

    // The kernel gets the destination at row firstRow; planar layouts get their
    // own copy of the plane pointers so the caller's array stays as it was.
    void* planes[4] = {};
    void* dstRow;
    if (PixLayoutPlanar(layout)) {
        for (i32 p = 0; p < PixLayoutChannels(layout); ++p)
            planes[p] =
                static_cast<unsigned char*>(PixPlaneAt(dst, p)) + PixRowOffset(dstStep, firstRow);
        dstRow = planes;
    } else {
        dstRow = static_cast<unsigned char*>(dst) + PixRowOffset(dstStep, firstRow);
    }
    // Two floats per destination column; a span never leaves the region's columns.
    float* work = nullptr;
    if (kLevel > 0 && interp == Cubic) {
        const i64 bytes = (static_cast<i64>(right) - left + 1) * 2 * sizeof(float);
        if (bytes <= INT32_MAX) work = reinterpret_cast<float*>(PixAllocBytes(static_cast<i32>(bytes)));
        if (work == nullptr) {
            PixFree(spans);
            return PixStatus::NothingCovered;
        }
    }
    const PixWarpKernel kernel = g_pixWarpKernels[kLevel][PixWarpKernelSlot(format, interp)];
    kernel(src, dstRow, srcStep, dstStep, firstRow, lastRow, spans, &inverse, srcSize.width - 1,
           srcSize.height - 1, work);
    PixFree(work);
    PixFree(spans);

    if (smooth)
        PixWarpSmoothEdges(dst, dstStep, format, corners, left, top, right, bottom, orientation);
    return PixStatus::Ok;
}

}  // namespace

PixStatus PixWarpAffine(const void* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, void* dst,
                        i32 dstStep, PixRect dstRoi, i32 format, const PixAffineCoeffs* coeffs,
                        i32 interpolation) {
    return WarpAffineAtLevel<0>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, format, coeffs,
                                interpolation);
}

#define PIX_DEFINE_WARP_DRIVER(level)                                                             \
    PixStatus PixWarpAffineLevel##level(const void* src, PixSize srcSize, i32 srcStep,            \
                                        PixRect srcRoi, void* dst, i32 dstStep, PixRect dstRoi,   \
                                        i32 format, const PixAffineCoeffs* coeffs,                \
                                        i32 interpolation) {                                      \
        return WarpAffineAtLevel<level>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi,      \
                                        format, coeffs, interpolation);                           \
    }
PIX_DEFINE_WARP_DRIVER(1)
PIX_DEFINE_WARP_DRIVER(2)
PIX_DEFINE_WARP_DRIVER(3)
PIX_DEFINE_WARP_DRIVER(4)
PIX_DEFINE_WARP_DRIVER(5)
#undef PIX_DEFINE_WARP_DRIVER

const PixWarpAffineFunc g_pixWarpAffineLevels[kPixCpuLevels] = {
    PixWarpAffine,       PixWarpAffineLevel1, PixWarpAffineLevel2,
    PixWarpAffineLevel3, PixWarpAffineLevel4, PixWarpAffineLevel5,
};
