#pragma once
// Two-dimensional four-point Lagrange interpolation of one destination pixel from
// a 4 x 4 window of source samples (nodes -1, 0, 1, 2 of the fractions).
//
// The window's top-left tap is given; tx and ty are the position relative to the
// window's second column and second row (0 reproduces that tap, 1 the next one;
// at the image borders the window is shifted inward and the fractions reach
// [-1, 0) or [1, 2]). Rows are weighted horizontally first, then the four row
// sums vertically, in double precision. 8u and 16u results are clamped to their
// range and rounded half up; 32f results are stored as computed.
#include <cstddef>

#include "PixTypes.h"

// Interleaved images: taps of one channel are pixelStride elements apart; the
// first `channels` channels are computed into dst[0 .. channels - 1].
void PixCubicPixel_8u_Cn(const u8* window, i32 srcStep, i32 pixelStride, u8* dst, i32 channels,
                         float tx, float ty);
void PixCubicPixel_16u_Cn(const u16* window, i32 srcStep, i32 pixelStride, u16* dst,
                          i32 channels, float tx, float ty);
void PixCubicPixel_32f_Cn(const float* window, i32 srcStep, i32 pixelStride, float* dst,
                          i32 channels, float tx, float ty);

// Planar images: the window's top-left tap lies `offset` bytes from the start of
// each plane; the result of plane k goes to element dstIndex of dstRows[k].
void PixCubicPixel_8u_Pn(const u8* const planes[], i32 srcStep, std::ptrdiff_t offset,
                         u8* const dstRows[], i32 dstIndex, i32 planeCount, float tx, float ty);
void PixCubicPixel_16u_Pn(const u16* const planes[], i32 srcStep, std::ptrdiff_t offset,
                          u16* const dstRows[], i32 dstIndex, i32 planeCount, float tx, float ty);
void PixCubicPixel_32f_Pn(const float* const planes[], i32 srcStep, std::ptrdiff_t offset,
                          float* const dstRows[], i32 dstIndex, i32 planeCount, float tx,
                          float ty);
