#pragma once
// Geometry of the affine warp: the mapped corners of the source region, their
// orientation, the clip of a convex polygon to the destination rectangle and its
// scan conversion into one column span per destination row.
//
// Polygons are arrays of (x, y) pairs in buffers of kPixPolyCapacity vertices: a
// quadrilateral clipped by four half-planes keeps at most eight vertices, and each
// clipping pass writes a closing copy of the first vertex behind the last one.
#include "PixGeometryTypes.h"

constexpr i32 kPixPolyCapacity = 9;
using PixPolygon = double[kPixPolyCapacity][2];

// Forward images of (xLeft, yTop), (xRight, yTop), (xRight, yBottom), (xLeft,
// yBottom), in that order, as x0, y0, ..., x3, y3.
void PixAffineCorners(const PixAffineCoeffs* coeffs, i32 xLeft, i32 yTop, i32 xRight, i32 yBottom,
                      double corners[8]);

// Maps the corners of the region: BadSize for a negative origin or a size below
// 1, DegenerateMap when the corners are not finite, degenerate or not convex.
PixStatus PixWarpAffineQuad(PixRect roi, double corners[8], const PixAffineCoeffs* coeffs);

// 1 when the corners run clockwise as displayed (rows growing downwards), 0 when
// counter-clockwise, -4 when not convex, -5 when a corner turn is exactly 0.
i32 PixQuadOrientation(const double corners[8]);

// One clipping pass of a convex polygon: keeps y >= top, y <= bottom, x >= left
// or x <= right (the line included). The extreme is the polygon's smallest y,
// largest y, smallest x or largest x: when it already lies on the kept side the
// polygon is copied unchanged. Otherwise the pass writes a closing copy of vertex
// 0 behind the last vertex of `in`, so `in` must hold *count + 1 vertices.
void PixClipPolygonTop(double in[][2], double out[][2], i32* count, double minY, i32 top);
void PixClipPolygonBottom(double in[][2], double out[][2], i32* count, double maxY, i32 bottom);
void PixClipPolygonLeft(double in[][2], double out[][2], i32* count, double minX, i32 left);
void PixClipPolygonRight(double in[][2], double out[][2], i32* count, double maxX, i32 right);

// Clips the convex polygon in `poly`, in place, to the inclusive rectangle; the
// count becomes 0 when nothing remains. A polygon lying inside is left exactly as
// it is.
void PixClipPolygonToRect(PixPolygon poly, PixPolygon scratch, i32* count, i32 left, i32 top,
                          i32 right, i32 bottom);

// The four corners as a polygon in poly, clipped to the rectangle; returns the
// vertex count (0 when nothing remains).
i32 PixClipCorners(const double corners[8], PixPolygon poly, i32 left, i32 top, i32 right,
                   i32 bottom);

// Fills the span list of a clipped convex polygon (count >= 1) with one entry per
// row from ceil(smallest y) to floor(largest y). Orientation as PixQuadOrientation.
void PixPolygonSpans(const double poly[][2], i32 count, i32 orientation, PixSpan* spans);

// Clips the mapped corners to the rectangle and builds the span list: 1 with a new
// list (free it with PixFree) and its rows, 0 with nothing allocated when no
// destination pixel is covered or the list cannot be allocated.
i32 PixWarpBuildSpans(const double corners[8], i32 left, i32 top, i32 right, i32 bottom,
                      i32 orientation, PixSpan** spans, i32* firstRow, i32* lastRow);
