// 128-bit SSSE3 row kernels: the same bit operations as the portable code.
#include "PixConvertX86.h"

#if PIX_X86_KERNELS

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

#endif
