#pragma once
// Row primitives of map-driven resampling: n destination pixels from source
// positions given as two float arrays (element k of each holds the position of
// destination pixel k, whole-image coordinates, pixel centres on integers), for
// every depth and layout; the fixed-position Lagrange cubic; the positions of a
// perspective map along one row.
//
// Packed members take the source image (its first byte) and the destination row
// (pixel k at element k * elements per pixel); planar members take arrays of
// source plane pointers and of destination plane pointers (pixel k is element k
// of each plane). One source step, in bytes, serves every plane. AC4 members
// write the first three elements of each pixel and leave the fourth. n <= 0 does
// nothing.
//
//   PixRemapNN             column, row = x[k], y[k] rounded to nearest (ties to
//                          even); the pixel is copied. Every position must lie
//                          inside the image.
//   PixRemapNNBounded      the same where xMin <= x[k] <= xMax and yMin <= y[k] <=
//                          yMax (bounds as floats, inclusive); other pixels are
//                          left as they were.
//   PixRemapLinear         bilinear with xLast, yLast the last usable column and
//                          row: i = trunc(x), j = trunc(y), the last column (row)
//                          taken as the one before it; 8u in Q14 (weights capped at
//                          16384, final rounding term 33), 16u rounded to nearest,
//                          32f in single precision. Taps are held inside
//                          0..xLast, 0..yLast.
//   PixRemapLinearBounded  the same inside the bounds, with xMax, yMax as the last
//                          column and row; taps held inside max(0, min)..max.
#include <type_traits>

#include "PixWarpKernels.h"

template <class T, int kLayout>
using PixRemapSrc = std::conditional_t<PixLayoutPlanar(kLayout), const T* const*, const T*>;
template <class T, int kLayout>
using PixRemapDst = std::conditional_t<PixLayoutPlanar(kLayout), T* const*, T*>;

#define PIX_DECLARE_REMAP_ROWS(depth, layout)                                                    \
    void PixRemapNN_##depth##_##layout(PixRemapSrc<PixElement_##depth, Pix##layout> src,         \
                                       i32 srcStep,                                              \
                                       PixRemapDst<PixElement_##depth, Pix##layout> dst,         \
                                       const float* xs, const float* ys, i32 n);                 \
    void PixRemapNNBounded_##depth##_##layout(                                                   \
        PixRemapSrc<PixElement_##depth, Pix##layout> src, i32 srcStep,                           \
        PixRemapDst<PixElement_##depth, Pix##layout> dst, const float* xs, const float* ys,      \
        i32 n, i32 xMin, i32 yMin, i32 xMax, i32 yMax);                                          \
    void PixRemapLinear_##depth##_##layout(PixRemapSrc<PixElement_##depth, Pix##layout> src,     \
                                           i32 srcStep,                                          \
                                           PixRemapDst<PixElement_##depth, Pix##layout> dst,     \
                                           const float* xs, const float* ys, i32 n, i32 xLast,   \
                                           i32 yLast);                                           \
    void PixRemapLinearBounded_##depth##_##layout(                                               \
        PixRemapSrc<PixElement_##depth, Pix##layout> src, i32 srcStep,                           \
        PixRemapDst<PixElement_##depth, Pix##layout> dst, const float* xs, const float* ys,      \
        i32 n, i32 xMin, i32 yMin, i32 xMax, i32 yMax);
PIX_WARP_FORMATS(PIX_DECLARE_REMAP_ROWS)
#undef PIX_DECLARE_REMAP_ROWS

// Fixed-position cubic, 8u: fx, fy are the position from the window's first tap
// (0..3; held there). Output k interpolates the window whose top-left tap is
// src + k, taps tapStride bytes apart, rows srcStep apart, into dst[k].
void PixRemapCubicFixed_8u_Cn(const u8* src, i32 srcStep, i32 tapStride, u8* dst, i32 n,
                              double fx, double fy);
// Output k (from n - 1 down to 0): the window at base + offsets[k], taps one byte
// apart, into dstRows[k][dstColumn].
void PixRemapCubicFixed_8u_Pn(const i32* offsets, i32 srcStep, const u8* base,
                              u8* const* dstRows, i32 dstColumn, i32 n, double fx, double fy);
// Fixed-position cubic, 32f: tx, ty are the position past the window's second tap.
// Output k: the window whose top-left tap is element k of src, taps tapStride
// elements apart, into dst[k].
void PixRemapCubicFixed_32f_Cn(const float* src, i32 srcStep, i32 tapStride, float* dst, i32 n,
                               float tx, float ty);
// As the 8u planar routine with adjacent float taps; results to element dstIndex
// of dstRows[k].
void PixRemapCubicFixed_32f_Pn(const i32* offsets, i32 srcStep, const float* base,
                               float* const* dstRows, i32 dstIndex, i32 n, float tx, float ty);

// out[k] = (x0 + k dx) / (w0 + k dw) and out[n + k] = (y0 + k dy) / (w0 + k dw),
// k = 0 .. n - 1, as floats; one division serves each pair of pixels.
void PixRemapPerspectiveCoords(float* out, i32 n, double w0, double dw, double x0, double dx,
                               double y0, double dy);
