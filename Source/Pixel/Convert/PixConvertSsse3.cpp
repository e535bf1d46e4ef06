// 128-bit row kernels (SSSE3, some SSE4.1): the same bit operations and the same
// exact 32-bit fixed-point values as the portable code.
#include "PixConvertX86.h"

#if PIX_X86_KERNELS

#include <smmintrin.h>
#include <tmmintrin.h>

__attribute__((target("ssse3"))) void PixRgb565ToBgr24RowSsse3(const u16* src, u8* dst, i32 width,
                                                               PixRgb565ToBgr24RowFn* tail) {
    const __m128i mB = _mm_set1_epi16(0x00F8), mG = _mm_set1_epi16(static_cast<i16>(0xFC00));
    const __m128i mR = _mm_set1_epi16(0x00F8);
    // Four (B, G, R, 0) groups to twelve bytes; the last four lanes are left over.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    i32 x = 0;
    // Each 16-byte store writes 4 bytes beyond its 12; the next store covers them,
    // and the loop stops while those 4 bytes still lie inside the row.
    for (; x + 10 <= width; x += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        // B = (p & 0x1F) << 3 in the low byte, G = ((p >> 5) & 0x3F) << 2 in the high one.
        const __m128i bg = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(p, 3), mB),
                                        _mm_and_si128(_mm_slli_epi16(p, 5), mG));
        const __m128i r = _mm_and_si128(_mm_srli_epi16(p, 8), mR);  // (p >> 11) << 3
        u8* d = dst + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_shuffle_epi8(_mm_unpacklo_epi16(bg, r), pack));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12),
                         _mm_shuffle_epi8(_mm_unpackhi_epi16(bg, r), pack));
    }
    if (x < width) tail(src + x, dst + 3 * x, width - x);
}

// BGR24 to RGB565: eight pixels (24 bytes, read as two overlapping 16-byte loads
// that end at the eighth pixel) gathered into words B | G << 8 and R, then packed
// with the portable shifts.
__attribute__((target("ssse3"))) void PixBgr24ToRgb565RowSsse3(const u8* src, u16* dst, i32 width,
                                                               PixBgr24ToRgb565RowFn* tail) {
    constexpr i8 Z = -1;
    // Pixels 0-4 from the first load (bytes 0-14), 5-7 from the second (bytes 8-23).
    const __m128i bgFirst = _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, Z, Z, Z, Z, Z, Z);
    const __m128i bgSecond = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 7, 8, 10, 11, 13, 14);
    const __m128i rFirst = _mm_setr_epi8(2, Z, 5, Z, 8, Z, 11, Z, 14, Z, Z, Z, Z, Z, Z, Z);
    const __m128i rSecond = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 9, Z, 12, Z, 15, Z);
    const __m128i mB = _mm_set1_epi16(0x00F8), mG = _mm_set1_epi16(static_cast<i16>(0xFC00));
    i32 x = 0;
    for (; x + 8 <= width; x += 8) {
        const u8* p = src + 3 * x;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        const __m128i bg = _mm_or_si128(_mm_shuffle_epi8(a, bgFirst), _mm_shuffle_epi8(b, bgSecond));
        const __m128i r = _mm_or_si128(_mm_shuffle_epi8(a, rFirst), _mm_shuffle_epi8(b, rSecond));
        // (B >> 3) | ((G >> 2) << 5) | ((R >> 3) << 11)
        const __m128i word = _mm_or_si128(
            _mm_or_si128(_mm_srli_epi16(_mm_and_si128(bg, mB), 3), _mm_srli_epi16(_mm_and_si128(bg, mG), 5)),
            _mm_slli_epi16(_mm_and_si128(r, mB), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), word);
    }
    if (x < width) tail(src + 3 * x, dst + x, width - x);
}

// BGRx to 4:2:0 as the AVX2 kernel does it, four pixels a vector: words (B, R) by
// a mask and (G, G) by a byte shuffle; Y = (B 6423 + R 16843 + G 16515 + G 16515 +
// 0x108000) >> 16; the chroma from each block's channel sums (B, R, G, G) by one
// multiply-add per sample and a pair sum, plus the bias, >> 18.
namespace {

#define PIX_SSE41_INLINE __attribute__((target("ssse3,sse4.1"), always_inline)) inline

PIX_SSE41_INLINE __m128i Load16(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
PIX_SSE41_INLINE __m128i Words(i16 low, i16 high) {
    return _mm_set1_epi32(static_cast<i32>(static_cast<u16>(low) |
                                           (static_cast<u32>(static_cast<u16>(high)) << 16)));
}
PIX_SSE41_INLINE __m128i Weights4(i16 b, i16 r, i16 g) {
    return _mm_setr_epi16(b, r, g, 0, b, r, g, 0);
}

}  // namespace

__attribute__((target("ssse3,sse4.1"))) void PixBgrxTo420RowPairSse41(
    const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u, u8* v, i32 pairs,
    PixBgrxTo420RowPairFn* tail) {
    const __m128i greens = _mm_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1);
    const __m128i brMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i wY = Words(6423, 16843), wYg = Words(16515, 16515);
    const __m128i wU = Weights4(28770, -9699, -19071), wV = Weights4(-4653, 28770, -24117);
    const __m128i yBias = _mm_set1_epi32(0x108000), cBias = _mm_set1_epi32(0x2008000);
    i32 i = 0;
    for (; i + 8 <= pairs; i += 8) {
        __m128i ya[4], yb[4], cu[4], cv[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i p = Load16(s0 + 8 * i + 16 * k), q = Load16(s1 + 8 * i + 16 * k);
            const __m128i pbr = _mm_and_si128(p, brMask), pgg = _mm_shuffle_epi8(p, greens);
            const __m128i qbr = _mm_and_si128(q, brMask), qgg = _mm_shuffle_epi8(q, greens);
            ya[k] = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pbr, wY),
                                                               _mm_madd_epi16(pgg, wYg)),
                                                 yBias),
                                   16);
            yb[k] = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(qbr, wY),
                                                               _mm_madd_epi16(qgg, wYg)),
                                                 yBias),
                                   16);
            const __m128i br = _mm_add_epi16(pbr, qbr), gg = _mm_add_epi16(pgg, qgg);
            const __m128i sums = _mm_blend_epi16(_mm_add_epi16(br, _mm_srli_epi64(br, 32)),
                                                 _mm_add_epi16(gg, _mm_slli_epi64(gg, 32)), 0xCC);
            cu[k] = _mm_madd_epi16(sums, wU);
            cv[k] = _mm_madd_epi16(sums, wV);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + 2 * i),
                         _mm_packus_epi16(_mm_packs_epi32(ya[0], ya[1]), _mm_packs_epi32(ya[2], ya[3])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + 2 * i),
                         _mm_packus_epi16(_mm_packs_epi32(yb[0], yb[1]), _mm_packs_epi32(yb[2], yb[3])));
        const __m128i u03 = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(cu[0], cu[1]), cBias), 18);
        const __m128i u47 = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(cu[2], cu[3]), cBias), 18);
        const __m128i v03 = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(cv[0], cv[1]), cBias), 18);
        const __m128i v47 = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(cv[2], cv[3]), cBias), 18);
        const __m128i uv = _mm_packus_epi16(_mm_packs_epi32(u03, u47), _mm_packs_epi32(v03, v47));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i), _mm_srli_si128(uv, 8));
    }
    if (i < pairs) tail(s0 + 8 * i, s1 + 8 * i, y0 + 2 * i, y1 + 2 * i, u + i, v + i, pairs - i);
}

#endif
