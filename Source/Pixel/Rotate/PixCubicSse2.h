#pragma once
// SSE2 building blocks of the accelerated Lagrange cubic, shared by the warp row
// routines and the remap rows.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "PixLagrange.h"
#include "PixTypes.h"

// A table index held in 0..1536.
inline i32 PixLagrangeIndexClamp(i32 j) { return j < 0 ? 0 : (j > 3 * kPixLagrangeSteps ? 3 * kPixLagrangeSteps : j); }

// The Q14 weights of taps 0..3 at table index j (0..1536), twice: lanes 0..3 and
// 4..7, so one multiply-add serves two window rows.
inline __m128i PixLagrangeQ14Weights(i32 j) {
    const PixLagrangeQ14 e = g_pixLagrangeWeightsQ14[j];
    const PixLagrangeQ14 m = g_pixLagrangeWeightsQ14[3 * kPixLagrangeSteps - j];
    return _mm_setr_epi16(e.a, e.b, m.b, m.a, e.a, e.b, m.b, m.a);
}

// Both window positions (s measured from the first tap, 0..3) as table indices,
// rounded to nearest with ties to even, held in 0..1536.
inline void PixLagrangeIndices(float px, float py, i32* jx, i32* jy) {
    const __m128 scaled =
        _mm_mul_ps(_mm_setr_ps(px, py, 0.0f, 0.0f), _mm_load_ps(g_pixLagrangeScale));
    const __m128i j = _mm_cvtps_epi32(scaled);
    *jx = PixLagrangeIndexClamp(_mm_cvtsi128_si32(j));
    *jy = PixLagrangeIndexClamp(_mm_cvtsi128_si32(_mm_srli_si128(j, 4)));
}

// One 8-bit cubic: 4 x 4 taps, tap k of window row r at row(r) + k * stride bytes;
// S_r = (sum of taps times weights) >> 8, result (sum of S_r times wy + 2^19) >> 20,
// not yet clamped.
template <class RowFn>
inline i32 PixCubic8(RowFn row, std::ptrdiff_t stride, __m128i wx, __m128i wy) {
    auto twoRows = [&](int r) {
        const u8* a = row(r);
        const u8* b = row(r + 1);
        if (stride == 1) {
            // Adjacent taps: one 32-bit load per row.
            u32 ra, rb;
            std::memcpy(&ra, a, 4);
            std::memcpy(&rb, b, 4);
            const __m128i bytes = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(ra)),
                                                     _mm_cvtsi32_si128(static_cast<int>(rb)));
            return _mm_madd_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), wx);
        }
        return _mm_madd_epi16(_mm_setr_epi16(a[0], a[stride], a[2 * stride], a[3 * stride], b[0],
                                             b[stride], b[2 * stride], b[3 * stride]),
                              wx);
    };
    const __m128i r01 = _mm_shuffle_epi32(twoRows(0), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i r23 = _mm_shuffle_epi32(twoRows(2), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i s = _mm_srai_epi32(
        _mm_add_epi32(_mm_unpacklo_epi64(r01, r23), _mm_unpackhi_epi64(r01, r23)), 8);
    const __m128i v = _mm_madd_epi16(_mm_packs_epi32(s, s), wy);
    const i32 sum = _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 4));
    return (sum + (1 << 19)) >> 20;
}

// The weight pairs (w0, w1) and (w2, w3) at table index j in every 32-bit lane.
inline void PixLagrangeQ14Pairs(i32 j, __m128i* w01, __m128i* w23) {
    const PixLagrangeQ14 e = g_pixLagrangeWeightsQ14[j];
    const PixLagrangeQ14 m = g_pixLagrangeWeightsQ14[3 * kPixLagrangeSteps - j];
    *w01 = _mm_set1_epi32(static_cast<int>((u32(u16(e.b)) << 16) | u16(e.a)));
    *w23 = _mm_set1_epi32(static_cast<int>((u32(u16(m.a)) << 16) | u16(m.b)));
}

// The 8-bit cubic of four interleaved channels side by side: row(r) points at the
// 16 bytes (four pixels of four bytes) of window row r. Same arithmetic as
// PixCubic8 per channel; the four results packed with saturation into one word.
template <class RowFn>
inline u32 PixCubic8x4(RowFn row, i32 jx, i32 jy) {
    __m128i wx01, wx23, wy01, wy23;
    PixLagrangeQ14Pairs(jx, &wx01, &wx23);
    PixLagrangeQ14Pairs(jy, &wy01, &wy23);
    const __m128i zero = _mm_setzero_si128();
    __m128i s[4];
    for (int r = 0; r < 4; ++r) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row(r)));
        const __m128i p01 = _mm_unpacklo_epi8(bytes, zero);  // taps 0, 1 of channels 0..3
        const __m128i p23 = _mm_unpackhi_epi8(bytes, zero);  // taps 2, 3
        const __m128i a = _mm_unpacklo_epi16(p01, _mm_srli_si128(p01, 8));
        const __m128i b = _mm_unpacklo_epi16(p23, _mm_srli_si128(p23, 8));
        s[r] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(a, wx01), _mm_madd_epi16(b, wx23)), 8);
    }
    const __m128i s01 = _mm_unpacklo_epi16(_mm_packs_epi32(s[0], s[0]), _mm_packs_epi32(s[1], s[1]));
    const __m128i s23 = _mm_unpacklo_epi16(_mm_packs_epi32(s[2], s[2]), _mm_packs_epi32(s[3], s[3]));
    __m128i v = _mm_add_epi32(_mm_madd_epi16(s01, wy01), _mm_madd_epi16(s23, wy23));
    v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << 19)), 20);
    return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v)));
}

inline u8 PixClampToByte(i32 v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The four weights at t past the window's second tap, lanes 3..0 for taps 0..3:
// (c3 t^3 + c2 t^2) + (c1 t + c0), in single precision.
inline __m128 PixLagrangeFloatWeights(float t) {
    const __m128 tv = _mm_set1_ps(t);
    const __m128 t2 = _mm_mul_ps(tv, tv);
    const __m128 t3 = _mm_mul_ps(tv, t2);
    const __m128 c0 = _mm_load_ps(g_pixLagrangeCoeffs[1]), c1 = _mm_load_ps(g_pixLagrangeCoeffs[2]);
    const __m128 c2 = _mm_load_ps(g_pixLagrangeCoeffs[3]), c3 = _mm_load_ps(g_pixLagrangeCoeffs[4]);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c3, t3), _mm_mul_ps(c2, t2)),
                      _mm_add_ps(_mm_mul_ps(c1, tv), c0));
}

// One single-precision cubic: tap(r, k) is the sample of window row r, column k.
// S_r = (P0 wx0 + P1 wx1) + (P2 wx2 + P3 wx3), l_r = S_r wy_r,
// v = (l1 + l3) + (l0 + l2).
template <class TapFn>
inline float PixCubicFloat(TapFn tap, __m128 wx, __m128 wy) {
    __m128 m[4];
    for (int r = 0; r < 4; ++r)
        m[r] = _mm_mul_ps(_mm_setr_ps(tap(r, 3), tap(r, 2), tap(r, 1), tap(r, 0)), wx);
    _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
    // Lane r of m[3 - k] now holds P_k wx_k of window row r.
    const __m128 s = _mm_add_ps(_mm_add_ps(m[3], m[2]), _mm_add_ps(m[1], m[0]));
    const __m128 l = _mm_mul_ps(s, _mm_shuffle_ps(wy, wy, _MM_SHUFFLE(0, 1, 2, 3)));
    const __m128 pairs = _mm_add_ps(l, _mm_movehl_ps(l, l));  // l0 + l2, l1 + l3
    return _mm_cvtss_f32(_mm_add_ss(_mm_shuffle_ps(pairs, pairs, 1), pairs));
}

// A float result as a 16-bit sample: nearest, ties to even, clamped to 0..65535.
inline u16 PixFloatToU16(float v) {
    const i32 r = _mm_cvtss_si32(_mm_set_ss(v));
    if (!(v > -1.0f)) return 0;  // below range, and not a number
    return static_cast<u16>(r < 0 ? 0 : (r > 65535 || v >= 65536.0f ? 65535 : r));
}

template <class T>
inline float PixLoadAsFloat(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return static_cast<float>(v);
}
