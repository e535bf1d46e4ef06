#pragma once
// Edge smoothing after an affine warp: every destination pixel just outside a
// slanted edge of the warped region is mixed with its neighbour just inside, in
// proportion to how close the edge passes to the outside pixel's centre.
#include "PixGeometryTypes.h"

// dst: packed layouts the first byte of the whole destination image, planar ones
// the array of plane pointers. corners: the warp's mapped corners (PixAffineCorners
// order); left..bottom: the destination region's inclusive bounds; orientation as
// PixQuadOrientation. Horizontal and vertical edges are left alone, and nothing
// outside the destination region is written.
void PixWarpSmoothEdges(void* dst, i32 dstStep, i32 format, const double corners[8], i32 left,
                        i32 top, i32 right, i32 bottom, i32 orientation);

// Pixel (xOut, yOut) becomes outside * wOut + inside * wIn per element, inside
// being pixel (xIn, yIn), which is only read. 8u and 16u store the sum + 0.5
// truncated, 32f the single-precision sum. AC4 blends all four elements.
void PixBlendEdgePixel(void* dst, i32 dstStep, i32 format, i32 xOut, i32 yOut, i32 xIn, i32 yIn,
                       double wOut, double wIn);
