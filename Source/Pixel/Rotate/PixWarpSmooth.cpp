#include "PixWarpSmooth.h"

#include <cmath>

#include "PixPlanes.h"
#include "PixSampleAccess.h"
#include "PixWarpGeometry.h"

namespace {

using Byte = unsigned char;

template <class T>
void Blend(void* dst, i32 step, i32 layout, i32 xOut, i32 yOut, i32 xIn, i32 yIn, double wOut,
           double wIn) {
    const i32 channels = PixLayoutChannels(layout);
    constexpr std::ptrdiff_t size = sizeof(T);
    auto blendAt = [&](Byte* out, const Byte* in) {
        const double v = double(PixLoad<T>(out)) * wOut + double(PixLoad<T>(in)) * wIn;
        if constexpr (sizeof(T) == 4) PixStore<T>(out, PixToFloat(v));
        else PixStore<T>(out, static_cast<T>(PixTruncToInt(v + 0.5)));
    };
    if (PixLayoutPlanar(layout)) {
        for (i32 k = 0; k < channels; ++k) {
            Byte* plane = static_cast<Byte*>(PixPlaneAt(dst, k));
            blendAt(plane + PixRowOffset(step, yOut) + xOut * size,
                    plane + PixRowOffset(step, yIn) + xIn * size);
        }
    } else {
        Byte* image = static_cast<Byte*>(dst);
        for (i32 k = 0; k < channels; ++k)
            blendAt(image + PixRowOffset(step, yOut) + (std::ptrdiff_t(xOut) * channels + k) * size,
                    image + PixRowOffset(step, yIn) + (std::ptrdiff_t(xIn) * channels + k) * size);
    }
}

bool Within(i64 v, i32 lo, i32 hi) { return v >= lo && v <= hi; }

// Walks an edge from a to b along its major axis (0: by columns, 1: by rows). At
// each whole major coordinate the edge crosses at t on the minor axis; the pixel
// on the region's side of t (the higher one when regionHigh) is the inside one,
// the other the outside one, which takes the inside colour by its distance from
// t. Whole crossings, negative pixels and pixels outside the rectangle are skipped.
template <int major, class BlendFn>
void SmoothAlong(const double* a, const double* b, bool regionHigh, const i32 lo[2],
                 const i32 hi[2], BlendFn&& blend) {
    constexpr int minor = 1 - major;
    const double slope = (b[minor] - a[minor]) / (b[major] - a[major]);
    const i64 first = PixTruncToInt(std::ceil(std::fmin(a[major], b[major])));
    const i64 last = PixTruncToInt(std::floor(std::fmax(a[major], b[major])));
    for (i64 m = first; m <= last; ++m) {
        const double t = (double(m) - a[major]) * slope + a[minor];
        const double down = std::floor(t), up = std::ceil(t);
        if (down == t || down < 0 || up < 0) continue;
        const double inside = regionHigh ? up : down, outside = regionHigh ? down : up;
        const i64 in = PixTruncToInt(inside), out = PixTruncToInt(outside);
        if (!Within(m, lo[major], hi[major]) || !Within(in, lo[minor], hi[minor]) ||
            !Within(out, lo[minor], hi[minor]))
            continue;
        i32 outPixel[2], inPixel[2];
        outPixel[major] = inPixel[major] = i32(m);
        outPixel[minor] = i32(out);
        inPixel[minor] = i32(in);
        blend(outPixel, inPixel, std::fabs(t - outside), std::fabs(t - inside));
    }
}

}  // namespace

void PixBlendEdgePixel(void* dst, i32 dstStep, i32 format, i32 xOut, i32 yOut, i32 xIn, i32 yIn,
                       double wOut, double wIn) {
    if (!PixFormatKnown(format)) return;
    const i32 layout = PixFormatLayout(format);
    switch (PixFormatDepth(format)) {
    case Pix8u: Blend<u8>(dst, dstStep, layout, xOut, yOut, xIn, yIn, wOut, wIn); break;
    case Pix32f: Blend<float>(dst, dstStep, layout, xOut, yOut, xIn, yIn, wOut, wIn); break;
    default: Blend<u16>(dst, dstStep, layout, xOut, yOut, xIn, yIn, wOut, wIn); break;
    }
}

void PixWarpSmoothEdges(void* dst, i32 dstStep, i32 format, const double corners[8], i32 left,
                        i32 top, i32 right, i32 bottom, i32 orientation) {
    PixPolygon poly;
    const i32 n = PixClipCorners(corners, poly, left, top, right, bottom);
    if (n < 3) return;
    const i32 lo[2] = {left, top}, hi[2] = {right, bottom};
    auto blend = [&](const i32 out[2], const i32 in[2], double wOut, double wIn) {
        PixBlendEdgePixel(dst, dstStep, format, out[0], out[1], in[0], in[1], wOut, wIn);
    };
    for (i32 i = 0; i < n; ++i) {
        const double* a = poly[i];
        const double* b = poly[(i + 1) % n];
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        if (dx == 0.0 || dy == 0.0) continue;
        // Clockwise (orientation 1), the region lies right of the direction of
        // travel: below an edge running rightwards, left of one running downwards.
        if (std::fabs(dy) <= std::fabs(dx)) {
            const bool regionBelow = (orientation == 1 && dx > 0) || (orientation == 0 && dx < 0);
            SmoothAlong<0>(a, b, regionBelow, lo, hi, blend);
        } else {
            const bool regionLeft = (orientation == 1 && dy > 0) || (orientation == 0 && dy < 0);
            SmoothAlong<1>(a, b, !regionLeft, lo, hi, blend);
        }
    }
}
