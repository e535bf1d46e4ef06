// The cubic span kernels of CPU levels 1 to 5 and the row routines they call. A
// kernel turns each span row into single-precision source positions in the work
// buffer and hands the whole row to its format's row routine.
#include <cstring>

#include "PixCubicSse2.h"
#include "PixPlanes.h"
#include "PixSampleAccess.h"
#include "PixWarpCubicRow.h"
#include "PixWarpKernels.h"

namespace {

using Byte = unsigned char;

// The accepted window of a row call, in single precision.
struct Bounds {
    // Both ends are inclusive. WindowAt compares against these floats, while limitX and limitY
    // stay integers because FirstTap does index arithmetic with them.
    float lowX, lowY, highX, highY;
    i32 limitX, limitY;
};

// The 4 x 4 window of a position: first column and row, and the position within
// it measured from the first tap (0..3).
struct Window {
    // Away from the edges px and py lie between 1 and 2, that is between the second and third
    // taps. They fall below 1 or reach 2 and above only where the window had to be shifted to stay
    // inside the image.
    i32 x0, y0;
    float px, py;
};

// Picks the tap before t, shifted so that all four taps stay within 0..limit; this needs limit >=
// 3, which WalkRow checks first. With limit 9, t = 5 gives 4 (taps 4..7), t = 9 gives 6 (taps
// 6..9) and t = 0 gives 0 (taps 0..3).
inline i32 FirstTap(i32 t, i32 limit) {
    const i32 i = t < limit - 2 ? t : limit - 2;
    return i > 0 ? i - 1 : 0;
}

// Holds a window position at the outer taps, which is what pins positions beyond the image to its
// edge. With a last column of 9, x = 9.7 has its window at 6, so 3.7 becomes 3 and column 9 is
// sampled.
inline float Held(float s) { return s >= 0.0f ? (s <= 3.0f ? s : 3.0f) : 0.0f; }

// False when the position lies outside the accepted window (or is not a number).
inline bool WindowAt(float x, float y, const Bounds& b, Window* w) {
    // The test is a negated conjunction because every comparison with a NaN is false; rewriting it
    // as "x < lowX || ..." would let NaN through to the integer conversion.
    if (!(x >= b.lowX && x <= b.highX && y >= b.lowY && y <= b.highY)) return false;
    // Truncation differs from floor only for negative positions, and there FirstTap returns 0
    // either way.
    const __m128i t = _mm_cvttps_epi32(_mm_setr_ps(x, y, 0.0f, 0.0f));
    w->x0 = FirstTap(_mm_cvtsi128_si32(t), b.limitX);
    w->y0 = FirstTap(_mm_cvtsi128_si32(_mm_srli_si128(t, 4)), b.limitY);
    // Measured from the window's final place, not from the truncated position, so a shifted window
    // still samples the right spot: with a last column of 9, x = 8.25 gives x0 = 6 and px = 2.25.
    w->px = Held(x - static_cast<float>(w->x0));
    w->py = Held(y - static_cast<float>(w->y0));
    return true;
}

// Walks the n positions of a row; pixel(i, window) handles destination pixel i.
template <class PixelFn>
void WalkRow(PIX_CUBIC_ROW_BOUNDS, PixelFn&& pixel) {
    // The window needs four columns and four rows.
    if (limitX < 3 || limitY < 3) return;
    const Bounds b{static_cast<float>(lowX), static_cast<float>(lowY), static_cast<float>(highX),
                   static_cast<float>(highY), limitX, limitY};
    for (i32 i = 0; i < n; ++i) {
        Window w;
        if (WindowAt(xs[i], ys[i], b, &w)) pixel(i, w);
    }
}

// 8-bit rows. Packed images: `channels` interleaved bytes, the first `count`
// computed; planar images: one byte in each of `count` planes.
template <int kChannels, int kCount, bool kPlanar>
void CubicRow8(const void* src, i32 srcStep, const void* dst, PIX_CUBIC_ROW_BOUNDS) {
    WalkRow(xs, ys, n, lowX, lowY, highX, highY, limitX, limitY, [&](i32 i, const Window& w) {
        i32 jx, jy;
        // The indices depend on the position alone, so one lookup per pixel serves all its
        // channels.
        PixLagrangeIndices(w.px, w.py, &jx, &jy);
        if constexpr (kChannels == 4 && !kPlanar) {
            // All four channels at once; AC4 keeps its fourth byte.
            const Byte* base = static_cast<const Byte*>(src) + PixRowOffset(srcStep, w.y0) +
                               std::ptrdiff_t(w.x0) * 4;
            const u32 word = PixCubic8x4(
                [&](int r) { return base + PixRowOffset(srcStep, r); }, jx, jy);
            // kCount is 3 for AC4 and 4 for C4. The first channel sits in the low byte of the
            // word, so copying three bytes drops the computed fourth and leaves the destination's
            // own in place.
            std::memcpy(static_cast<Byte*>(const_cast<void*>(dst)) + std::ptrdiff_t(i) * 4, &word,
                        kCount);
            return;
        }
        const __m128i wx = PixLagrangeQ14Weights(jx), wy = PixLagrangeQ14Weights(jy);
        // The results are gathered here first, so that the packed case can store the pixel with
        // one copy and the planar case can spread it over its planes.
        u8 v[4];
        for (int k = 0; k < kCount; ++k) {
            const Byte* base;
            if constexpr (kPlanar)
                base = static_cast<const Byte*>(PixPlaneAt(src, k)) + w.x0;
            else
                base = static_cast<const Byte*>(src) + std::ptrdiff_t(w.x0) * kChannels + k;
            base += PixRowOffset(srcStep, w.y0);
            // Horizontal taps are one byte apart in a plane but kChannels bytes apart in a packed
            // image; base already points at channel k of the window's first tap.
            v[k] = PixClampToByte(PixCubic8(
                [&](int r) { return base + PixRowOffset(srcStep, r); }, kPlanar ? 1 : kChannels,
                wx, wy));
        }
        if constexpr (kPlanar) {
            for (int k = 0; k < kCount; ++k) static_cast<Byte*>(PixPlaneAt(dst, k))[i] = v[k];
        } else {
            std::memcpy(static_cast<Byte*>(const_cast<void*>(dst)) + std::ptrdiff_t(i) * kChannels, v,
                        kCount);
        }
    });
}

// 16-bit and float rows: element k of pixel i at element(k, i).
template <class T, class SrcFn, class DstFn>
void CubicRowFloat(SrcFn source, i32 srcStep, DstFn element, i32 count, PIX_CUBIC_ROW_BOUNDS,
                   std::ptrdiff_t tapBytes) {
    WalkRow(xs, ys, n, lowX, lowY, highX, highY, limitX, limitY, [&](i32 i, const Window& w) {
        // The weight polynomials take the offset from the second tap, hence the minus 1. Inside
        // the image the argument lies between 0 and 1; at a held edge it can go down to -1 or up
        // to 2.
        const __m128 wx = PixLagrangeFloatWeights(w.px - 1.0f);
        const __m128 wy = PixLagrangeFloatWeights(w.py - 1.0f);
        for (i32 k = 0; k < count; ++k) {
            const Byte* base = source(k, w.x0) + PixRowOffset(srcStep, w.y0);
            const float v = PixCubicFloat(
                [&](int r, int c) {
                    // tapBytes is the distance between neighbouring pixels of the same channel:
                    // the whole pixel size for packed images, one element for planar ones.
                    return PixLoadAsFloat<T>(base + PixRowOffset(srcStep, r) + c * tapBytes);
                },
                wx, wy);
            Byte* out = element(k, i);
            if constexpr (sizeof(T) == 2) {
                const u16 s = PixFloatToU16(v);
                std::memcpy(out, &s, 2);
            } else {
                std::memcpy(out, &v, 4);
            }
        }
    });
}

// Adapts packed pixels to CubicRowFloat. With u16, a stride of 4 and 3 channels, a pixel takes 8
// bytes: channel 2 of pixel 5 is at byte 44, and bytes 46 and 47 are not written.
template <class T>
void CubicRowPacked(const T* src, i32 srcStep, T* dst, PIX_CUBIC_ROW_BOUNDS, i32 pixelStride,
                    i32 channels) {
    const std::ptrdiff_t pixel = std::ptrdiff_t(pixelStride) * sizeof(T);
    CubicRowFloat<T>(
        [&](i32 k, i32 x0) {
            return reinterpret_cast<const Byte*>(src) + x0 * pixel + k * std::ptrdiff_t(sizeof(T));
        },
        srcStep,
        [&](i32 k, i32 i) {
            return reinterpret_cast<Byte*>(dst) + i * pixel + k * std::ptrdiff_t(sizeof(T));
        },
        channels, xs, ys, n, lowX, lowY, highX, highY, limitX, limitY, pixel);
}

// Adapts separate planes to CubicRowFloat. Only the first planeCount pointers of src and dst are
// read, so later entries may be null.
template <class T>
void CubicRowPlanar(const T* const* src, i32 srcStep, T* const* dst, PIX_CUBIC_ROW_BOUNDS,
                    i32 planeCount) {
    constexpr std::ptrdiff_t kSize = sizeof(T);
    CubicRowFloat<T>(
        [&](i32 k, i32 x0) { return reinterpret_cast<const Byte*>(src[k]) + x0 * kSize; }, srcStep,
        [&](i32 k, i32 i) { return reinterpret_cast<Byte*>(dst[k]) + i * kSize; }, planeCount, xs,
        ys, n, lowX, lowY, highX, highY, limitX, limitY, kSize);
}

}  // namespace

// Must list the names in the same order as PIX_CUBIC_ROW_BOUNDS declares them; most are of the
// same type, so a swap would still compile.
#define PIX_CUBIC_ROW_ARGS xs, ys, n, lowX, lowY, highX, highY, limitX, limitY

void PixWarpCubicRow_8u_C1(const u8* src, i32 srcStep, u8* dst, PIX_CUBIC_ROW_BOUNDS) {
    CubicRow8<1, 1, false>(src, srcStep, dst, PIX_CUBIC_ROW_ARGS);
}
void PixWarpCubicRow_8u_C3(const u8* src, i32 srcStep, u8* dst, PIX_CUBIC_ROW_BOUNDS) {
    CubicRow8<3, 3, false>(src, srcStep, dst, PIX_CUBIC_ROW_ARGS);
}
void PixWarpCubicRow_8u_AC4(const u8* src, i32 srcStep, u8* dst, PIX_CUBIC_ROW_BOUNDS) {
    CubicRow8<4, 3, false>(src, srcStep, dst, PIX_CUBIC_ROW_ARGS);
}
void PixWarpCubicRow_8u_C4(const u8* src, i32 srcStep, u8* dst, PIX_CUBIC_ROW_BOUNDS) {
    CubicRow8<4, 4, false>(src, srcStep, dst, PIX_CUBIC_ROW_ARGS);
}
void PixWarpCubicRow_8u_P3(const u8* const* src, i32 srcStep, u8* const* dst,
                           PIX_CUBIC_ROW_BOUNDS) {
    CubicRow8<1, 3, true>(src, srcStep, dst, PIX_CUBIC_ROW_ARGS);
}
void PixWarpCubicRow_8u_P4(const u8* const* src, i32 srcStep, u8* const* dst,
                           PIX_CUBIC_ROW_BOUNDS) {
    CubicRow8<1, 4, true>(src, srcStep, dst, PIX_CUBIC_ROW_ARGS);
}
void PixWarpCubicRow_16u_Cn(const u16* src, i32 srcStep, u16* dst, PIX_CUBIC_ROW_BOUNDS,
                            i32 pixelStride, i32 channels) {
    CubicRowPacked(src, srcStep, dst, PIX_CUBIC_ROW_ARGS, pixelStride, channels);
}
void PixWarpCubicRow_32f_Cn(const float* src, i32 srcStep, float* dst, PIX_CUBIC_ROW_BOUNDS,
                            i32 pixelStride, i32 channels) {
    CubicRowPacked(src, srcStep, dst, PIX_CUBIC_ROW_ARGS, pixelStride, channels);
}
void PixWarpCubicRow_16u_Pn(const u16* const* src, i32 srcStep, u16* const* dst,
                            PIX_CUBIC_ROW_BOUNDS, i32 planeCount) {
    CubicRowPlanar(src, srcStep, dst, PIX_CUBIC_ROW_ARGS, planeCount);
}
void PixWarpCubicRow_32f_Pn(const float* const* src, i32 srcStep, float* const* dst,
                            PIX_CUBIC_ROW_BOUNDS, i32 planeCount) {
    CubicRowPlanar(src, srcStep, dst, PIX_CUBIC_ROW_ARGS, planeCount);
}

namespace {

// Positions of a span: n at a time into the work buffer (or, when a caller gives
// none, a buffer of the kernel's own, a piece of the span at a time).
constexpr i32 kOwnBufferPixels = 256;

template <class T, int kLayout>
using CubicFormat = PixFormatTraits<T, kLayout>;

// Calls the row routine of the format for n pixels from destination column x of
// the row whose plane pointers (or packed pointer) are in rows.
template <class T, int kLayout>
void CallRow(const void* src, i32 srcStep, void* const* rows, i64 x, const float* xs,
             const float* ys, i32 n, i32 srcMaxX, i32 srcMaxY) {
    using F = CubicFormat<T, kLayout>;
    // The accepted window reaches one pixel beyond the image on each side: for a last column of 9,
    // x from -1 to 10 is taken. Positions in that margin get the edge value instead of leaving the
    // pixel unwritten.
    const i32 hx = srcMaxX + 1, hy = srcMaxY + 1;
    if constexpr (F::planar) {
        T* planes[4] = {};
        // The row routines number their pixels from 0, so each plane pointer is moved to column x
        // first. For three planes the fourth entry stays null and is not used.
        for (int k = 0; k < F::channels; ++k)
            planes[k] = reinterpret_cast<T*>(static_cast<Byte*>(rows[k]) + x * F::pixel);
        const T* const* in = static_cast<const T* const*>(src);
        if constexpr (sizeof(T) == 1) {
            if constexpr (F::channels == 3)
                PixWarpCubicRow_8u_P3(in, srcStep, planes, xs, ys, n, -1, -1, hx, hy, srcMaxX, srcMaxY);
            else
                PixWarpCubicRow_8u_P4(in, srcStep, planes, xs, ys, n, -1, -1, hx, hy, srcMaxX, srcMaxY);
        } else if constexpr (sizeof(T) == 2) {
            PixWarpCubicRow_16u_Pn(in, srcStep, planes, xs, ys, n, -1, -1, hx, hy, srcMaxX, srcMaxY,
                                   F::channels);
        } else {
            PixWarpCubicRow_32f_Pn(in, srcStep, planes, xs, ys, n, -1, -1, hx, hy, srcMaxX, srcMaxY,
                                   F::channels);
        }
    } else {
        const T* in = static_cast<const T*>(src);
        T* out = reinterpret_cast<T*>(static_cast<Byte*>(rows[0]) + x * F::pixel);
        if constexpr (sizeof(T) == 1) {
            constexpr auto row = kLayout == PixC1    ? PixWarpCubicRow_8u_C1
                                 : kLayout == PixC3  ? PixWarpCubicRow_8u_C3
                                 : kLayout == PixAC4 ? PixWarpCubicRow_8u_AC4
                                                     : PixWarpCubicRow_8u_C4;
            row(in, srcStep, out, xs, ys, n, -1, -1, hx, hy, srcMaxX, srcMaxY);
        } else if constexpr (sizeof(T) == 2) {
            // F::channels is the distance between pixels in elements and F::count the number
            // computed; they differ where a pixel carries an element that must be left alone.
            PixWarpCubicRow_16u_Cn(in, srcStep, out, xs, ys, n, -1, -1, hx, hy, srcMaxX, srcMaxY,
                                   F::channels, F::count);
        } else {
            PixWarpCubicRow_32f_Cn(in, srcStep, out, xs, ys, n, -1, -1, hx, hy, srcMaxX, srcMaxY,
                                   F::channels, F::count);
        }
    }
}

// Here coeffs maps destination to source. dst must already point at column 0 of row firstRow,
// since no row offset is added, and spans[0] belongs to that same row; span columns count from
// dst.
template <class T, int kLayout>
void CubicSse2(PIX_WARP_KERNEL_PARAMS) {
    using F = CubicFormat<T, kLayout>;
    if (lastRow < firstRow) return;
    // Holds the x positions of a piece followed by its y positions, hence twice the pixel count.
    float own[2 * kOwnBufferPixels];
    void* rows[4] = {};
    if constexpr (F::planar) {
        for (int k = 0; k < F::channels; ++k) rows[k] = PixPlaneAt(dst, k);
    } else {
        rows[0] = dst;
    }
    const double* a = coeffs->c;
    // Source position of column 0 in the first row. Rows and pixels then advance by repeated
    // addition in double, and only the stored copies are narrowed to float, so single-precision
    // error does not build up along a span.
    double rowX = a[1] * firstRow + a[2];
    double rowY = a[4] * firstRow + a[5];
    const i64 count = static_cast<i64>(lastRow) - firstRow + 1;
    for (i64 r = 0; r < count; ++r) {
        const PixSpan s = spans[r];
        double sx = a[0] * s.xStart + rowX;
        double sy = a[3] * s.xStart + rowY;
        // xEnd is inclusive, so an empty span such as {0, -1} skips the loop while the row still
        // advances below. The 64-bit x keeps the final step past xEnd from overflowing.
        for (i64 x = s.xStart; x <= s.xEnd;) {
            const i64 left = static_cast<i64>(s.xEnd) - x + 1;
            // A caller's buffer takes the whole span at once and so must hold two floats per span
            // pixel. Without one, a span of 600 pixels goes in pieces of 256, 256 and 88.
            const i32 n = work != nullptr ? static_cast<i32>(left)
                                          : static_cast<i32>(left < kOwnBufferPixels ? left : kOwnBufferPixels);
            float* xs = work != nullptr ? work : own;
            // The y positions start right behind the n x positions, so their place moves with the
            // length of the piece.
            float* ys = xs + n;
            for (i32 i = 0; i < n; ++i) {
                xs[i] = PixToFloat(sx);
                ys[i] = PixToFloat(sy);
                // sx and sy carry on from one piece to the next, so splitting a span does not
                // change its positions.
                sx += a[0];
                sy += a[3];
            }
            CallRow<T, kLayout>(src, srcStep, rows, x, xs, ys, n, srcMaxX, srcMaxY);
            x += n;
        }
        // These steps must run for empty rows too, or later rows would sample from and write to
        // the wrong place.
        rowX += a[1];
        rowY += a[4];
        for (int k = 0; k < (F::planar ? F::channels : 1); ++k)
            rows[k] = static_cast<Byte*>(rows[k]) + dstStep;
    }
}

}  // namespace

// Defines one exported kernel per depth and layout in PIX_WARP_FORMATS, each forwarding to its own
// CubicSse2 instance. The argument names come from PIX_WARP_KERNEL_PARAMS, so a change there has
// to be repeated in this call.
#define PIX_DEFINE_CUBIC_SSE2_KERNEL(depth, layout)                                          \
    void PixWarpAffineCubicSse2_##depth##_##layout(PIX_WARP_KERNEL_PARAMS) {                 \
        CubicSse2<PixElement_##depth, Pix##layout>(src, dst, srcStep, dstStep, firstRow, lastRow,  \
                                             spans, coeffs, srcMaxX, srcMaxY, work);         \
    }
PIX_WARP_FORMATS(PIX_DEFINE_CUBIC_SSE2_KERNEL)
#undef PIX_DEFINE_CUBIC_SSE2_KERNEL
