#pragma once
// The span kernels of the affine warp and their per-level tables.
//
// A kernel walks the span list of a warp: for every pixel of every span it maps
// the destination pixel centre back into the source through the inverse map and
// samples the source there (nearest, linear or four-point cubic), for one of the
// eighteen formats. Source positions are carried from pixel to pixel and from row
// to row by additions.
//
// Arguments, in order:
//   src       packed: first byte of the whole source image; planar: the array of
//             source plane pointers, each at the first byte of its plane
//   dst       packed: column 0 of destination row firstRow; planar: an array of
//             destination plane pointers, each at row firstRow (left unchanged)
//   srcStep, dstStep   bytes between rows, one step for every plane
//   firstRow, lastRow  destination rows written, inclusive (none when last < first)
//   spans     one entry per row from firstRow on
//   coeffs    the inverse map: destination (x, y) samples the source at
//             (c0 x + c1 y + c2, c3 x + c4 y + c5), whole-image coordinates
//   srcMaxX, srcMaxY   width - 1 and height - 1 of the whole source image
//   work      the cubic work buffer of the accelerated levels; null at level 0
//
// AC4 kernels leave the fourth element of each destination pixel as it was.
#include "PixGeometryTypes.h"

using PixWarpKernel = void (*)(const void* src, void* dst, i32 srcStep, i32 dstStep, i32 firstRow,
                               i32 lastRow, const PixSpan* spans, const PixAffineCoeffs* coeffs,
                               i32 srcMaxX, i32 srcMaxY, float* work);

// Slot of a kernel in a table: (layout + 6 * depth) * 3 + interpolation / 2, with
// interpolation 1, 2 or 4; the last two of the 56 slots are empty.
constexpr i32 kPixWarpKernelSlots = 56;
constexpr i32 PixWarpKernelSlot(i32 format, i32 interpolation) {
    return (PixFormatLayout(format) + 6 * PixFormatDepth(format)) * 3 + interpolation / 2;
}

// One table per CPU level: level 0 holds the portable kernels, levels 1 to 5 the
// accelerated ones (one set for all five).
extern const PixWarpKernel g_pixWarpKernels[kPixCpuLevels][kPixWarpKernelSlots];

#define PIX_WARP_KERNEL_PARAMS                                                                  \
    const void *src, void *dst, i32 srcStep, i32 dstStep, i32 firstRow, i32 lastRow,            \
        const PixSpan *spans, const PixAffineCoeffs *coeffs, i32 srcMaxX, i32 srcMaxY,          \
        float *work

// Element types by depth name, for the macros that define kernels per format.
using PixElement_8u = u8;
using PixElement_16u = u16;
using PixElement_32f = float;

// What the accelerated code needs to know of a format: planar or packed, elements
// per pixel (planar: planes), elements computed (AC4 leaves its fourth alone),
// bytes per element and bytes between neighbouring pixels of a row.
template <class T, int kLayout>
struct PixFormatTraits {
    static constexpr bool planar = PixLayoutPlanar(kLayout);
    static constexpr int channels = PixLayoutChannels(kLayout);
    static constexpr int count = kLayout == PixAC4 ? 3 : channels;
    static constexpr int planes = planar ? channels : 1;
    static constexpr std::ptrdiff_t size = sizeof(T);
    static constexpr std::ptrdiff_t pixel = planar ? size : size * channels;
};

// The eighteen formats in table order.
#define PIX_WARP_FORMATS(X)                                                                     \
    X(8u, C1) X(8u, C3) X(8u, AC4) X(8u, P3) X(8u, C4) X(8u, P4)                                \
    X(32f, C1) X(32f, C3) X(32f, AC4) X(32f, P3) X(32f, C4) X(32f, P4)                          \
    X(16u, C1) X(16u, C3) X(16u, AC4) X(16u, P3) X(16u, C4) X(16u, P4)

#define PIX_DECLARE_WARP_KERNELS(depth, layout)                                                 \
    void PixWarpAffineNN_##depth##_##layout(PIX_WARP_KERNEL_PARAMS);                            \
    void PixWarpAffineLinear_##depth##_##layout(PIX_WARP_KERNEL_PARAMS);                        \
    void PixWarpAffineCubic_##depth##_##layout(PIX_WARP_KERNEL_PARAMS);
PIX_WARP_FORMATS(PIX_DECLARE_WARP_KERNELS)
#undef PIX_DECLARE_WARP_KERNELS

// The accelerated nearest and linear kernels of levels 1 to 5. Nearest picks the
// portable kernels' pixel except within rounding of a half-way position; linear
// 8u results are within 1 of the portable ones, 16u results are rounded to
// nearest (ties to even) where the portable kernels truncate, 32f results are
// blended in single precision.
#define PIX_DECLARE_SSE2_WARP_KERNELS(depth, layout)                                            \
    void PixWarpAffineNNSse2_##depth##_##layout(PIX_WARP_KERNEL_PARAMS);                        \
    void PixWarpAffineLinearSse2_##depth##_##layout(PIX_WARP_KERNEL_PARAMS);
PIX_WARP_FORMATS(PIX_DECLARE_SSE2_WARP_KERNELS)
#undef PIX_DECLARE_SSE2_WARP_KERNELS

// The accelerated cubic kernels of levels 1 to 5: each span row becomes two
// arrays of float source positions in `work` (two floats per destination-region
// column; a kernel given none uses a buffer of its own) and one call of the
// format's row routine (PixWarpCubicRow.h). 8u results are within 2 of the
// portable ones, 16u within 1 (single precision and ties to even), 32f differ in
// the low bits.
#define PIX_DECLARE_CUBIC_SSE2_KERNEL(depth, layout)                                           \
    void PixWarpAffineCubicSse2_##depth##_##layout(PIX_WARP_KERNEL_PARAMS);
PIX_WARP_FORMATS(PIX_DECLARE_CUBIC_SSE2_KERNEL)
#undef PIX_DECLARE_CUBIC_SSE2_KERNEL
