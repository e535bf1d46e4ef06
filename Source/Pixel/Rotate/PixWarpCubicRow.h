#pragma once
// Row routines of the accelerated four-point Lagrange cubic: n destination pixels
// of one row from the source positions in two float arrays (xs[i], ys[i]).
//
// Common arguments: the whole source image (planar: the array of plane pointers),
// its row step in bytes (one for all planes), the row's first destination pixel
// (planar: an array of per-plane pointers to it; pixel i is element i of each
// plane), the two position arrays, n (nothing is done for n <= 0), the smallest
// accepted x and y, the largest accepted x and y, and the last source column and
// row. A position outside the accepted window (or not a number) leaves its pixel
// as it was. The 4 x 4 window is kept inside the image (which must be at least
// 4 x 4; a smaller one writes nothing) and a position inside the accepted window
// but outside the image is held at the image's edge, so no call reads outside
// the source or the weight tables.
//
// 8u: Q14 table weights from the window position quantised to 1/512, row sums
// shifted right by 8, result (v + 2^19) >> 20 clamped to 0..255. 16u and 32f:
// single-precision weight polynomials; 16u rounded to nearest (ties to even) and
// clamped to 0..65535, 32f stored unclamped.
#include "PixTypes.h"

#define PIX_CUBIC_ROW_BOUNDS                                                                 \
    const float *xs, const float *ys, i32 n, i32 lowX, i32 lowY, i32 highX, i32 highY,       \
        i32 limitX, i32 limitY

void PixWarpCubicRow_8u_C1(const u8* src, i32 srcStep, u8* dst, PIX_CUBIC_ROW_BOUNDS);
void PixWarpCubicRow_8u_C3(const u8* src, i32 srcStep, u8* dst, PIX_CUBIC_ROW_BOUNDS);
// The fourth byte of each destination pixel is left as it was.
void PixWarpCubicRow_8u_AC4(const u8* src, i32 srcStep, u8* dst, PIX_CUBIC_ROW_BOUNDS);
// All four bytes interpolated and written.
void PixWarpCubicRow_8u_C4(const u8* src, i32 srcStep, u8* dst, PIX_CUBIC_ROW_BOUNDS);
void PixWarpCubicRow_8u_P3(const u8* const* src, i32 srcStep, u8* const* dst,
                           PIX_CUBIC_ROW_BOUNDS);
void PixWarpCubicRow_8u_P4(const u8* const* src, i32 srcStep, u8* const* dst,
                           PIX_CUBIC_ROW_BOUNDS);

// Packed: pixels pixelStride elements apart, the first `channels` computed.
void PixWarpCubicRow_16u_Cn(const u16* src, i32 srcStep, u16* dst, PIX_CUBIC_ROW_BOUNDS,
                            i32 pixelStride, i32 channels);
void PixWarpCubicRow_32f_Cn(const float* src, i32 srcStep, float* dst, PIX_CUBIC_ROW_BOUNDS,
                            i32 pixelStride, i32 channels);
// Planar: one element in each of planeCount planes.
void PixWarpCubicRow_16u_Pn(const u16* const* src, i32 srcStep, u16* const* dst,
                            PIX_CUBIC_ROW_BOUNDS, i32 planeCount);
void PixWarpCubicRow_32f_Pn(const float* const* src, i32 srcStep, float* const* dst,
                            PIX_CUBIC_ROW_BOUNDS, i32 planeCount);
