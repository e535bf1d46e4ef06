#pragma once
// Types of the rotation and warp primitives: image sizes and regions, the affine
// map, format codes, interpolation codes and the span list of a warp.
//
// Coordinates are pixel indices: pixel (x, y) is column x, row y, rows growing
// downwards, (0, 0) the first pixel of the whole image. A region {x, y, width,
// height} covers columns x to x + width - 1 and rows y to y + height - 1.
#include <cstddef>

#include "PixTypes.h"

struct PixSize {
    i32 width;
    i32 height;
};

struct PixRect {
    i32 x;
    i32 y;
    i32 width;
    i32 height;
};

// x' = c[0] * x + c[1] * y + c[2], y' = c[3] * x + c[4] * y + c[5].
struct PixAffineCoeffs {
    double c[6];
};

// One destination row of a warp: the first and last column written, both
// inclusive, in whole-image columns; xStart > xEnd covers nothing.
struct PixSpan {
    i32 xStart;
    i32 xEnd;
};

// Format code = layout + 8 * depth. Planar layouts (P3, P4) pass an array of plane
// pointers where packed ones pass the image pointer; all planes share one step.
enum PixLayout : i32 { PixC1 = 0, PixC3 = 1, PixAC4 = 2, PixP3 = 3, PixC4 = 4, PixP4 = 5 };
enum PixDepth : i32 { Pix8u = 0, Pix32f = 1, Pix16u = 2 };

constexpr i32 PixFormatCode(PixLayout layout, PixDepth depth) { return layout + 8 * depth; }
constexpr i32 PixFormatLayout(i32 format) { return format & 7; }
constexpr i32 PixFormatDepth(i32 format) { return format >> 3; }
// The eighteen codes the primitives know: layouts 0 to 5 of depths 0 to 2.
constexpr bool PixFormatKnown(i32 format) {
    return format >= 0 && PixFormatLayout(format) <= PixP4 && PixFormatDepth(format) <= Pix16u;
}
constexpr bool PixLayoutPlanar(i32 layout) { return layout == PixP3 || layout == PixP4; }
// Elements per pixel (planar: planes).
constexpr i32 PixLayoutChannels(i32 layout) {
    return layout == PixC1 ? 1 : (layout == PixC3 || layout == PixP3) ? 3 : 4;
}
constexpr i32 PixDepthBytes(i32 depth) { return depth == Pix8u ? 1 : depth == Pix32f ? 4 : 2; }

// Interpolation of the warp; SmoothEdges may be or-ed onto any of the three.
enum PixInterp : i32 { Nearest = 1, Linear = 2, Cubic = 4 };
constexpr i32 SmoothEdges = static_cast<i32>(0x80000000u);

// The region sizes the rotation and warp accept: image sizes of at least 1,
// region origins of at least 0 and region sizes of at least 1.
constexpr bool PixRegionSizesValid(PixSize srcSize, PixRect srcRoi, PixRect dstRoi) {
    return srcSize.width >= 1 && srcSize.height >= 1 && srcRoi.x >= 0 && srcRoi.y >= 0 &&
           srcRoi.width >= 1 && srcRoi.height >= 1 && dstRoi.x >= 0 && dstRoi.y >= 0 &&
           dstRoi.width >= 1 && dstRoi.height >= 1;
}

// The source region cut to the image on its right and bottom sides (the origin
// lies inside the image).
constexpr PixRect PixCutRegion(PixSize size, PixRect roi) {
    const i32 w = size.width - roi.x < roi.width ? size.width - roi.x : roi.width;
    const i32 h = size.height - roi.y < roi.height ? size.height - roi.y : roi.height;
    return PixRect{roi.x, roi.y, w, h};
}

// Byte offset of row r at the given step, formed in pointer width.
constexpr std::ptrdiff_t PixRowOffset(i32 step, i64 row) {
    return static_cast<std::ptrdiff_t>(step) * static_cast<std::ptrdiff_t>(row);
}
