#pragma once
// SSE2 bilinear blends shared by the accelerated warp kernels and the remap rows.
#include <emmintrin.h>

#include <cstring>

#include "PixTypes.h"

// Q14 blend of interleaved 16-bit taps: top holds (P00, P01) of element k in
// 16-bit lanes 2k and 2k + 1, bottom (P10, P11) likewise. T = (P00 (16384 - wx) +
// P01 wx) >> 8, B likewise, result (T (16384 - wy) + B wy + round) >> 20 in 32-bit
// lane k.
inline __m128i PixBlend8Lanes(__m128i top, __m128i bottom, i32 wx, i32 wy, i32 round) {
    // The weight pair (16384 - w, w) in every 32-bit lane.
    auto pair = [](i32 w) {
        return _mm_set1_epi32(static_cast<int>((u32(w) << 16) | (u32(16384 - w) & 0xFFFF)));
    };
    const __m128i wxPair = pair(wx);
    const __m128i t = _mm_srai_epi32(_mm_madd_epi16(top, wxPair), 8);
    const __m128i b = _mm_srai_epi32(_mm_madd_epi16(bottom, wxPair), 8);
    const __m128i tb = _mm_unpacklo_epi16(_mm_packs_epi32(t, t), _mm_packs_epi32(b, b));
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(tb, pair(wy)), _mm_set1_epi32(round)), 20);
}

// The same blend of the four bytes at each tap pointer (four elements side by side).
inline __m128i PixBlend8(const u8* p00, const u8* p01, const u8* p10, const u8* p11, i32 wx,
                         i32 wy, i32 round) {
    auto load = [](const u8* p) {
        u32 v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    };
    const __m128i zero = _mm_setzero_si128();
    return PixBlend8Lanes(_mm_unpacklo_epi8(_mm_unpacklo_epi8(load(p00), load(p01)), zero),
                          _mm_unpacklo_epi8(_mm_unpacklo_epi8(load(p10), load(p11)), zero), wx,
                          wy, round);
}

// Interleaved 16-bit taps of up to four elements for PixBlend8Lanes: tap(k, d)
// is the sample of element k at the first (d = 0) or second (d = 1) tap of a row.
template <int kCount, class TapFn>
inline __m128i PixGatherPairs(TapFn tap) {
    auto at = [&](int k, int d) -> short { return k < kCount ? short(tap(k, d)) : short(0); };
    return _mm_setr_epi16(at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(2, 0), at(2, 1), at(3, 0),
                          at(3, 1));
}

// The four lanes of a Q14 blend as bytes, packed with saturation, in one word.
inline u32 PixPackBytes(__m128i v) {
    return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v)));
}

// Single-precision blend with the weights (1 - f, f), so that a fraction of 0 or
// 1 gives a tap exactly.
inline __m128 PixBlendFloat(__m128 a, __m128 b, __m128 c, __m128 d, __m128 fx, __m128 fy) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
    const __m128 top = _mm_add_ps(_mm_mul_ps(a, gx), _mm_mul_ps(b, fx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(c, gx), _mm_mul_ps(d, fx));
    return _mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy));
}
