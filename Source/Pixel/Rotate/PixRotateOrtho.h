#pragma once
// Right-angle copy kernels of the rotation: half turns and quarter turns of a
// region, for the eighteen formats, moving pixels without arithmetic on them.
//
// src points at the source pixel that lands on the first destination pixel, dst
// at that first destination pixel (planar layouts: arrays of plane pointers so
// placed). i counts destination rows (0 to rows - 1), j destination columns
// (0 to cols - 1), P is the bytes of a pixel (planar: of one plane's element).
//   half turn:    dst + i * dstStep + j * P  <-  src - i * srcStep - j * P
//   quarter turn: dst + i * dstStep + j * P  <-  src + j * srcStep + i * dir * P
// srcStep of a quarter turn is the signed distance between the source pixels that
// land on neighbouring pixels of one destination row, dir (+1 or -1) the step in
// source pixels along a source row from one destination row to the next. Quarter
// turns work in strips of 32 destination columns (one element a pixel) or 16 (three
// or four), the last strip taking the remainder. AC4 copies three elements and
// leaves the fourth destination element as it was; planar layouts run the C1
// kernel of their depth on each plane.
#include "PixGeometryTypes.h"

// One signature for both families; half turns ignore dir.
using PixRotateOrthoKernel = void (*)(const void* src, void* dst, i32 rows, i32 cols, i32 srcStep,
                                      i32 dstStep, i32 dir);

// Slot depth * 6 + layout: half turn; 18 + depth * 6 + layout: quarter turn.
extern const PixRotateOrthoKernel g_pixRotateOrthoKernels[36];

#define PIX_ORTHO_FORMATS(X)                                                                    \
    X(8u, C1) X(8u, C3) X(8u, AC4) X(8u, P3) X(8u, C4) X(8u, P4)                                \
    X(32f, C1) X(32f, C3) X(32f, AC4) X(32f, P3) X(32f, C4) X(32f, P4)                          \
    X(16u, C1) X(16u, C3) X(16u, AC4) X(16u, P3) X(16u, C4) X(16u, P4)
#define PIX_ORTHO_PACKED_FORMATS(X)                                                             \
    X(8u, C1) X(8u, C3) X(8u, AC4) X(8u, C4) X(32f, C1) X(32f, C3) X(32f, AC4) X(32f, C4)       \
    X(16u, C1) X(16u, C3) X(16u, AC4) X(16u, C4)

#define PIX_DECLARE_ORTHO(depth, layout)                                                        \
    void PixRotate180_##depth##_##layout(const void* src, void* dst, i32 rows, i32 cols,        \
                                         i32 srcStep, i32 dstStep, i32 dir);                    \
    void PixRotate90_##depth##_##layout(const void* src, void* dst, i32 rows, i32 cols,         \
                                        i32 srcStep, i32 dstStep, i32 dir);
PIX_ORTHO_FORMATS(PIX_DECLARE_ORTHO)
#undef PIX_DECLARE_ORTHO

// One strip of n destination columns of a quarter turn.
#define PIX_DECLARE_ORTHO_STRIP(depth, layout)                                                  \
    void PixRotate90Strip_##depth##_##layout(const void* src, void* dst, i32 rows, i32 n,       \
                                             i32 srcStep, i32 dstStep, i32 dir);
PIX_ORTHO_PACKED_FORMATS(PIX_DECLARE_ORTHO_STRIP)
#undef PIX_DECLARE_ORTHO_STRIP
