/*
 * Samples source pixels at given positions and writes them to one destination row, by nearest
 * pixel, bilinear blend or fixed-position cubic, and computes the positions of a perspective row.
 * The map-driven rows run position by position: an optional bounds test, a choice of tap, then a
 * pixel copy or blend whose addresses come from RemapFormat. The templates stay internal, and a
 * macro gives them plain names for the formats in PIX_WARP_FORMATS. The cubic rows work out their
 * weights once, because their outputs share one fractional position.
 */
#include "PixRemapRows.h"

#include <cstring>

#include "PixCubicSse2.h"
#include "PixLinearSse2.h"

namespace {

using Byte = unsigned char;

// Turns element and pixel numbers into addresses, so that the routines below need no separate
// planar and packed versions. A planar element picks its plane and advances by one element per
// pixel; a packed one advances by the whole pixel. In a packed row of three 16-bit elements,
// element 2 of pixel 5 lies 5 * 6 + 2 * 2 = 34 bytes from the row start.
template <class T, int kLayout>
struct RemapFormat : PixFormatTraits<T, kLayout> {
    using Base = PixFormatTraits<T, kLayout>;
    using Base::planar, Base::size, Base::pixel;

    // Element e of source pixel (i, j) and of destination pixel k.
    static const Byte* In(PixRemapSrc<T, kLayout> src, i32 step, i32 e, i32 i, i32 j) {
        if constexpr (planar)
            return reinterpret_cast<const Byte*>(src[e]) + PixRowOffset(step, j) + i * size;
        else
            return reinterpret_cast<const Byte*>(src) + PixRowOffset(step, j) + i * pixel + e * size;
    }
    static Byte* Out(PixRemapDst<T, kLayout> dst, i32 e, i32 k) {
        if constexpr (planar) return reinterpret_cast<Byte*>(dst[e]) + k * size;
        else return reinterpret_cast<Byte*>(dst) + k * pixel + e * size;
    }
};

inline i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Holds the inclusive bounds as floats, so that a position is tested before it is rounded or
// truncated. A NaN coordinate fails the comparisons, so such a position counts as outside.
struct FloatBounds {
    float xMin, yMin, xMax, yMax;
    FloatBounds(i32 x0, i32 y0, i32 x1, i32 y1)
        : xMin(float(x0)), yMin(float(y0)), xMax(float(x1)), yMax(float(y1)) {}
    bool Inside(float x, float y) const { return x >= xMin && x <= xMax && y >= yMin && y <= yMax; }
};

// Column and row nearest to (x, y), ties to even, in one conversion.
inline void Nearest(float x, float y, i32* i, i32* j) {
    // The conversion follows the rounding mode set in MXCSR; under the default mode 2.5 gives 2
    // and 3.5 gives 4.
    const __m128i c = _mm_cvtps_epi32(_mm_setr_ps(x, y, 0.0f, 0.0f));
    *i = _mm_cvtsi128_si32(c);
    *j = _mm_cvtsi128_si32(_mm_srli_si128(c, 4));
}

template <class T, int kLayout>
void CopyPixel(PixRemapSrc<T, kLayout> src, i32 step, PixRemapDst<T, kLayout> dst, i32 k, i32 i,
               i32 j) {
    using F = RemapFormat<T, kLayout>;
    // The copy is bytewise, so float elements keep their exact bits and neither pointer needs the
    // alignment of T.
    for (int e = 0; e < F::count; ++e) std::memcpy(F::Out(dst, e, k), F::In(src, step, e, i, j), F::size);
}

template <class T, int kLayout>
void RemapNN(PixRemapSrc<T, kLayout> src, i32 step, PixRemapDst<T, kLayout> dst, const float* xs,
             const float* ys, i32 n) {
    // The rounded position goes straight into the address with no clamp, so the caller has to keep
    // it inside the image.
    for (i32 k = 0; k < n; ++k) {
        i32 i, j;
        Nearest(xs[k], ys[k], &i, &j);
        CopyPixel<T, kLayout>(src, step, dst, k, i, j);
    }
}

template <class T, int kLayout>
void RemapNNBounded(PixRemapSrc<T, kLayout> src, i32 step, PixRemapDst<T, kLayout> dst,
                    const float* xs, const float* ys, i32 n, i32 xMin, i32 yMin, i32 xMax,
                    i32 yMax) {
    const FloatBounds b(xMin, yMin, xMax, yMax);
    for (i32 k = 0; k < n; ++k) {
        if (!b.Inside(xs[k], ys[k])) continue;
        i32 i, j;
        Nearest(xs[k], ys[k], &i, &j);
        // A bound may be negative, so passing the test does not yet put the pixel in the image:
        // with xMin = -1, x = -0.8 passes and rounds to -1, and the clamp brings it to column 0.
        CopyPixel<T, kLayout>(src, step, dst, k, Clamp(i, xMin > 0 ? xMin : 0, xMax),
                              Clamp(j, yMin > 0 ? yMin : 0, yMax));
    }
}

// One bilinear pixel at (x, y) whose first tap (i, j) is already chosen.
template <class T, int kLayout, bool kCapWeights>
void LinearPixel(PixRemapSrc<T, kLayout> src, i32 step, PixRemapDst<T, kLayout> dst, i32 k,
                 float x, float y, i32 i, i32 j) {
    using F = RemapFormat<T, kLayout>;
    // The fractions are measured from the chosen tap, not from the truncated position. With last
    // column 9, x = 9.0 uses tap 8 and a fraction of 1, which yields column 9 itself without
    // reading column 10.
    const float fx = x - static_cast<float>(i), fy = y - static_cast<float>(j);
    // Each tap row has room for four elements and starts at zero, because the vector loads below
    // take four elements even when the format has only one or three.
    T p[4][4] = {};
    for (int e = 0; e < F::count; ++e) {
        const Byte* at = F::In(src, step, e, i, j);
        // The taps are gathered as top left, top right, bottom left, bottom right, the order both
        // blends expect. Column i + 1 and row j + 1 are read even when their weight is zero.
        std::memcpy(&p[0][e], at, F::size);
        std::memcpy(&p[1][e], at + F::pixel, F::size);
        std::memcpy(&p[2][e], at + step, F::size);
        std::memcpy(&p[3][e], at + step + F::pixel, F::size);
    }
    if constexpr (sizeof(T) == 1) {
        // Both fractions are scaled to Q14 in one product, lane 0 for x and lane 1 for y: 0.25
        // becomes 4096.
        __m128 w = _mm_mul_ps(_mm_setr_ps(fx, fy, 0.0f, 0.0f), _mm_set1_ps(16384.0f));
        // A position past the last column keeps the tap before it, so its fraction exceeds 1:
        // xLast + 0.5 gives 1.5, or 24576, and the cap makes it 16384, repeating the last column.
        // Bounded rows skip positions above the maximum and go without the cap.
        if constexpr (kCapWeights) w = _mm_min_ps(w, _mm_set1_ps(16384.0f));
        const __m128i q = _mm_cvtps_epi32(w);
        // The final term 33 is tiny against 2^20, so the result is practically cut, not rounded to
        // nearest. Taps 10 and 20 with wx = 4096 and wy = 0 give 204800 >> 8 = 800, then (800 *
        // 16384 + 33) >> 20 = 12, although the exact blend is 12.5.
        const __m128i v = PixBlend8(p[0], p[1], p[2], p[3], _mm_cvtsi128_si32(q),
                                    _mm_cvtsi128_si32(_mm_srli_si128(q, 4)), 33);
        // Only a packed four-element pixel may be stored as one word. For other layouts a
        // four-byte store would overwrite a neighbouring pixel or an element that has to stay
        // untouched, so they store element by element.
        if constexpr (kLayout == PixC4) {
            const u32 word = PixPackBytes(v);
            std::memcpy(F::Out(dst, 0, k), &word, 4);
        } else {
            alignas(16) i32 lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
            for (int e = 0; e < F::count; ++e) *F::Out(dst, e, k) = static_cast<u8>(lanes[e]);
        }
    } else {
        auto load = [](const T* q) {
            if constexpr (sizeof(T) == 4) {
                return _mm_loadu_ps(q);
            } else {
                const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
                // Interleaving with zero widens the 16-bit values as unsigned; a sign-extending
                // conversion would turn 32768 and above negative. Each such value is exact in
                // single precision.
                return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
            }
        };
        const __m128 v = PixBlendFloat(load(p[0]), load(p[1]), load(p[2]), load(p[3]),
                                       _mm_set1_ps(fx), _mm_set1_ps(fy));
        alignas(16) float f[4];
        alignas(16) i32 r[4];
        _mm_store_ps(f, v);
        // Both forms of the blend are kept: 32f elements take the float lanes unchanged, 16u
        // elements the lanes rounded to integers.
        _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_cvtps_epi32(v));
        for (int e = 0; e < F::count; ++e) {
            if constexpr (sizeof(T) == 4) {
                std::memcpy(F::Out(dst, e, k), &f[e], 4);
            } else {
                const u16 s = static_cast<u16>(r[e]);
                std::memcpy(F::Out(dst, e, k), &s, 2);
            }
        }
    }
}

// The first tap of a position: truncated, the last index taken as the one before
// it, held inside lo..last - 1.
inline i32 LinearTap(float s, i32 lo, i32 last) {
    // Truncation gives the lowest i32 for NaN or a value out of range, which the clamp below
    // raises to lo. With lo = 0 and last = 9, s = 4.7 gives 4, while 9.0 and 12.0 both give 8.
    // When last does not exceed lo, both limits become lo, so the clamp never gets an upper limit
    // below its lower one.
    i32 i = _mm_cvttss_si32(_mm_set_ss(s));
    if (i == last) i = last - 1;
    return Clamp(i, lo, last - 1 > lo ? last - 1 : lo);
}

template <class T, int kLayout>
void RemapLinear(PixRemapSrc<T, kLayout> src, i32 step, PixRemapDst<T, kLayout> dst,
                 const float* xs, const float* ys, i32 n, i32 xLast, i32 yLast) {
    // No position is skipped here: the tap is held in range and the pixel is written whatever the
    // position.
    for (i32 k = 0; k < n; ++k)
        LinearPixel<T, kLayout, true>(src, step, dst, k, xs[k], ys[k], LinearTap(xs[k], 0, xLast),
                                      LinearTap(ys[k], 0, yLast));
}

template <class T, int kLayout>
void RemapLinearBounded(PixRemapSrc<T, kLayout> src, i32 step, PixRemapDst<T, kLayout> dst,
                        const float* xs, const float* ys, i32 n, i32 xMin, i32 yMin, i32 xMax,
                        i32 yMax) {
    const FloatBounds b(xMin, yMin, xMax, yMax);
    for (i32 k = 0; k < n; ++k) {
        if (!b.Inside(xs[k], ys[k])) continue;
        // The bounds also limit the taps, so the right and lower taps do not go beyond xMax and
        // yMax as long as these exceed the lower limits.
        LinearPixel<T, kLayout, false>(src, step, dst, k, xs[k], ys[k],
                                       LinearTap(xs[k], xMin > 0 ? xMin : 0, xMax),
                                       LinearTap(ys[k], yMin > 0 ? yMin : 0, yMax));
    }
}

// The table index of a fixed window position (0..3), held in 0..1536.
inline i32 FixedIndex(double s) {
    // The position is held before scaling, so the integer conversion cannot overflow. The first
    // comparison is false for NaN, which therefore ends at 0. A position of 1.25 gives index 640.
    const double held = s >= 0.0 ? (s <= 3.0 ? s : 3.0) : 0.0;
    return PixLagrangeIndexClamp(_mm_cvtsd_si32(_mm_set_sd(512.0 * held)));
}

}  // namespace

// Wraps the four row templates in functions with external linkage, one set per depth and layout.
// The signatures have to match those of the declaring macro in the header.
#define PIX_DEFINE_REMAP_ROWS(depth, layout)                                                     \
    void PixRemapNN_##depth##_##layout(PixRemapSrc<PixElement_##depth, Pix##layout> src,         \
                                       i32 srcStep,                                              \
                                       PixRemapDst<PixElement_##depth, Pix##layout> dst,         \
                                       const float* xs, const float* ys, i32 n) {                \
        RemapNN<PixElement_##depth, Pix##layout>(src, srcStep, dst, xs, ys, n);                  \
    }                                                                                            \
    void PixRemapNNBounded_##depth##_##layout(                                                   \
        PixRemapSrc<PixElement_##depth, Pix##layout> src, i32 srcStep,                           \
        PixRemapDst<PixElement_##depth, Pix##layout> dst, const float* xs, const float* ys,      \
        i32 n, i32 xMin, i32 yMin, i32 xMax, i32 yMax) {                                         \
        RemapNNBounded<PixElement_##depth, Pix##layout>(src, srcStep, dst, xs, ys, n, xMin,      \
                                                        yMin, xMax, yMax);                       \
    }                                                                                            \
    void PixRemapLinear_##depth##_##layout(PixRemapSrc<PixElement_##depth, Pix##layout> src,     \
                                           i32 srcStep,                                          \
                                           PixRemapDst<PixElement_##depth, Pix##layout> dst,     \
                                           const float* xs, const float* ys, i32 n, i32 xLast,   \
                                           i32 yLast) {                                          \
        RemapLinear<PixElement_##depth, Pix##layout>(src, srcStep, dst, xs, ys, n, xLast,        \
                                                     yLast);                                     \
    }                                                                                            \
    void PixRemapLinearBounded_##depth##_##layout(                                               \
        PixRemapSrc<PixElement_##depth, Pix##layout> src, i32 srcStep,                           \
        PixRemapDst<PixElement_##depth, Pix##layout> dst, const float* xs, const float* ys,      \
        i32 n, i32 xMin, i32 yMin, i32 xMax, i32 yMax) {                                         \
        RemapLinearBounded<PixElement_##depth, Pix##layout>(src, srcStep, dst, xs, ys, n, xMin,  \
                                                            yMin, xMax, yMax);                   \
    }
// The header expands the same format list, which keeps declarations and definitions in step.
PIX_WARP_FORMATS(PIX_DEFINE_REMAP_ROWS)
#undef PIX_DEFINE_REMAP_ROWS

void PixRemapCubicFixed_8u_Cn(const u8* src, i32 srcStep, i32 tapStride, u8* dst, i32 n,
                              double fx, double fy) {
    const __m128i wx = PixLagrangeQ14Weights(FixedIndex(fx));
    const __m128i wy = PixLagrangeQ14Weights(FixedIndex(fy));
    // The window moves by one byte per output, not by one pixel, so n counts elements. For packed
    // four-channel data with tapStride 4, output 1 reads bytes 1, 5, 9 and 13 of each window row,
    // and n = 4 yields one whole pixel.
    for (i32 k = 0; k < n; ++k) {
        const u8* window = src + k;
        dst[k] = PixClampToByte(
            PixCubic8([&](int r) { return window + PixRowOffset(srcStep, r); }, tapStride, wx, wy));
    }
}

void PixRemapCubicFixed_8u_Pn(const i32* offsets, i32 srcStep, const u8* base,
                              u8* const* dstRows, i32 dstColumn, i32 n, double fx, double fy) {
    const __m128i wx = PixLagrangeQ14Weights(FixedIndex(fx));
    const __m128i wy = PixLagrangeQ14Weights(FixedIndex(fy));
    // Running downward matters when two entries of dstRows name the same row: the lower k is
    // written last and its value stays.
    for (i32 k = n - 1; k >= 0; --k) {
        const u8* window = base + offsets[k];
        dstRows[k][dstColumn] = PixClampToByte(
            PixCubic8([&](int r) { return window + PixRowOffset(srcStep, r); }, 1, wx, wy));
    }
}

void PixRemapCubicFixed_32f_Cn(const float* src, i32 srcStep, i32 tapStride, float* dst, i32 n,
                               float tx, float ty) {
    // Positions here count from the second tap, while the 8u routines count from the first: tx =
    // 0.25 is the place that fx = 1.25 names there. Nothing holds tx and ty in a range.
    const __m128 wx = PixLagrangeFloatWeights(tx), wy = PixLagrangeFloatWeights(ty);
    // The stride is given in elements and needed in bytes; widening it first keeps the product out
    // of i32 arithmetic.
    const std::ptrdiff_t tap = std::ptrdiff_t(tapStride) * sizeof(float);
    for (i32 k = 0; k < n; ++k) {
        const Byte* window = reinterpret_cast<const Byte*>(src + k);
        dst[k] = PixCubicFloat(
            [&](int r, int c) {
                return PixLoadAsFloat<float>(window + PixRowOffset(srcStep, r) + c * tap);
            },
            wx, wy);
    }
}

void PixRemapCubicFixed_32f_Pn(const i32* offsets, i32 srcStep, const float* base,
                               float* const* dstRows, i32 dstIndex, i32 n, float tx, float ty) {
    const __m128 wx = PixLagrangeFloatWeights(tx), wy = PixLagrangeFloatWeights(ty);
    for (i32 k = n - 1; k >= 0; --k) {
        // The cast comes before the addition because offsets are in bytes, unlike dstIndex, which
        // counts floats: an offset of 8 starts the window at the third float.
        const Byte* window = reinterpret_cast<const Byte*>(base) + offsets[k];
        dstRows[k][dstIndex] = PixCubicFloat(
            [&](int r, int c) {
                return PixLoadAsFloat<float>(window + PixRowOffset(srcStep, r) + c * 4);
            },
            wx, wy);
    }
}

void PixRemapPerspectiveCoords(float* out, i32 n, double w0, double dw, double x0, double dx,
                               double y0, double dy) {
    // Lanes hold pixels k and k + 1.
    __m128d w = _mm_setr_pd(w0, w0 + dw), x = _mm_setr_pd(x0, x0 + dx), y = _mm_setr_pd(y0, y0 + dy);
    // Numerators and denominator advance by repeated addition of a double step, so a rounding
    // error carries on into later pixels of the row.
    const __m128d w2 = _mm_set1_pd(2 * dw), x2 = _mm_set1_pd(2 * dx), y2 = _mm_set1_pd(2 * dy);
    i32 k = 0;
    for (; k + 1 < n; k += 2) {
        // 1 / (w_k w_k+1) gives both reciprocals: w_k+1 r and w_k r.
        const __m128d r = _mm_div_pd(_mm_set1_pd(1.0), _mm_mul_pd(w, _mm_shuffle_pd(w, w, 1)));
        // With w = (2, 4), r is 1/8 and the swapped lanes (4, 2) times r give (0.5, 0.25), the two
        // reciprocals in order.
        const __m128d inv = _mm_mul_pd(_mm_shuffle_pd(w, w, 1), r);
        const __m128 px = _mm_cvtpd_ps(_mm_mul_pd(x, inv)), py = _mm_cvtpd_ps(_mm_mul_pd(y, inv));
        // Each store writes two floats; the x positions fill the first n elements of out and the y
        // positions the next n, so out must hold 2n floats.
        _mm_storel_pi(reinterpret_cast<__m64*>(out + k), px);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + n + k), py);
        w = _mm_add_pd(w, w2);
        x = _mm_add_pd(x, x2);
        y = _mm_add_pd(y, y2);
    }
    // An odd n leaves one pixel. Lane 0 already stands at pixel k after the last advance, so one
    // scalar division per coordinate finishes it: n = 5 does pairs at 0 and 2, then pixel 4.
    if (k < n) {
        out[k] = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_div_sd(x, w)));
        out[n + k] = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_div_sd(y, w)));
    }
}
