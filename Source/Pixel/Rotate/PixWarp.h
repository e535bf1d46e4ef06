#pragma once
// The affine warp: maps the source region into the destination region through an
// affine map, writing exactly the destination pixels whose centres lie inside
// the mapped region and inside the destination region, each sampled from the
// source through the inverse map.
#include "PixGeometryTypes.h"

// src, dst: packed layouts the first byte of pixel (0, 0) of the whole image;
// planar layouts (P3, P4) an array of 3 or 4 plane pointers (left unchanged).
// format: layout + 8 * depth. coeffs: the forward map from source to destination
// pixel coordinates. interpolation: Nearest, Linear or Cubic, optionally with
// SmoothEdges.
//
// Checks, in order; the first failing one decides and nothing is written:
//   NullPointer       src or dst null
//   BadSize           a source size below 1, a region origin below 0 or a region
//                     size below 1; also a format code outside the eighteen
//   BadInterpolation  interpolation without SmoothEdges not 1, 2 or 4
//   NullPointer       a null plane pointer (planar layouts)
//   DegenerateMap     the map is singular or a coefficient is not finite
//   NoOverlap         the source region's origin lies outside the source image
//   RoiTooSmall       the source region cut to the image is narrower or lower than 2
//   DegenerateMap     the mapped corners are degenerate, not convex or not finite
//   NothingCovered    no destination pixel is covered (or no memory for the spans)
// Cubic on a source image smaller than 4 x 4 runs the linear kernel.
PixStatus PixWarpAffine(const void* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, void* dst,
                        i32 dstStep, PixRect dstRoi, i32 format, const PixAffineCoeffs* coeffs,
                        i32 interpolation);

// The drivers of CPU levels 1 to 5: the same checks, steps and results as
// PixWarpAffine, through their level's kernel table. A cubic warp also takes a
// work buffer of two floats per destination-region column; when it cannot be
// had the call answers NothingCovered with nothing written.
#define PIX_DECLARE_WARP_DRIVER(level)                                                      \
    PixStatus PixWarpAffineLevel##level(const void* src, PixSize srcSize, i32 srcStep,      \
                                        PixRect srcRoi, void* dst, i32 dstStep,             \
                                        PixRect dstRoi, i32 format,                         \
                                        const PixAffineCoeffs* coeffs, i32 interpolation);
PIX_DECLARE_WARP_DRIVER(1)
PIX_DECLARE_WARP_DRIVER(2)
PIX_DECLARE_WARP_DRIVER(3)
PIX_DECLARE_WARP_DRIVER(4)
PIX_DECLARE_WARP_DRIVER(5)
#undef PIX_DECLARE_WARP_DRIVER

// The six drivers by CPU level (entry 0 is PixWarpAffine).
using PixWarpAffineFunc = PixStatus (*)(const void* src, PixSize srcSize, i32 srcStep,
                                        PixRect srcRoi, void* dst, i32 dstStep, PixRect dstRoi,
                                        i32 format, const PixAffineCoeffs* coeffs,
                                        i32 interpolation);
extern const PixWarpAffineFunc g_pixWarpAffineLevels[kPixCpuLevels];
