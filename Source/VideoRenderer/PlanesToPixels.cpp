/*
 * Interleaves three byte planes into 4-byte pixels, 16 at a time where SSE2 is built in and one by
 * one for the rest.
 */
#include "VideoRenderer/PlanesToPixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void PlanesToPixelsRow(const u8* first, const u8* second, const u8* third, u8* out, u32 width) {
    u32 x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // A width of 35 takes two rounds for pixels 0 to 31 and leaves 32 to 34 to the loop below.
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(third + x));
        const __m128i abLow = _mm_unpacklo_epi8(a, b), abHigh = _mm_unpackhi_epi8(a, b);    // first, second pairs
        const __m128i cLow = _mm_unpacklo_epi8(c, zero), cHigh = _mm_unpackhi_epi8(c, zero);  // third, 0 pairs
        __m128i* dst = reinterpret_cast<__m128i*>(out + 4 * u64{x});
        // Joining the pair (a0, b0) with (c0, 0) gives one pixel; the low halves hold pixels 0 to
        // 7.
        _mm_storeu_si128(dst + 0, _mm_unpacklo_epi16(abLow, cLow));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(abLow, cLow));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(abHigh, cHigh));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(abHigh, cHigh));
    }
#endif
    for (; x < width; ++x) {
        out[4 * x + 0] = first[x];
        out[4 * x + 1] = second[x];
        out[4 * x + 2] = third[x];
        out[4 * x + 3] = 0;
    }
}
