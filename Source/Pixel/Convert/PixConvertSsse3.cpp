// 128-bit row kernels (SSSE3, some SSE4.1): the same bit operations and the same
// exact 32-bit fixed-point values as the portable code.
#include "PixConvertX86.h"

#if PIX_X86_KERNELS

#include <smmintrin.h>
#include <tmmintrin.h>

// Expands eight 565 pixels a step by gathering blue and green in one word and red in another,
// interleaving them to four bytes a pixel and squeezing out the fourth. Channel values keep their
// low bits zero, so 0xFFFF becomes F8, FC, F8 and not FF throughout. Widths below 10 go entirely
// to the tail.
__attribute__((target("ssse3"))) void PixRgb565ToBgr24RowSsse3(const u16* src, u8* dst, i32 width,
                                                               PixRgb565ToBgr24RowFn* tail) {
    // The green mask sits in the high byte because p << 5 lifts bits 5-10 to bits 10-15: 0x07E0
    // becomes 0xFC00.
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
    // This must run after the vector loop, since it overwrites the four zero bytes that the last
    // store left in the following pixels.
    if (x < width) tail(src + x, dst + 3 * x, width - x);
}

// BGR24 to RGB565: eight pixels (24 bytes, read as two overlapping 16-byte loads
// that end at the eighth pixel) gathered into words B | G << 8 and R, then packed
// with the portable shifts.
__attribute__((target("ssse3"))) void PixBgr24ToRgb565RowSsse3(const u8* src, u16* dst, i32 width,
                                                               PixBgr24ToRgb565RowFn* tail) {
    // A negative shuffle index yields a zero byte, which lets the two partial shuffles be merged
    // with a plain OR.
    constexpr i8 Z = -1;
    // Pixels 0-4 from the first load (bytes 0-14), 5-7 from the second (bytes 8-23).
    const __m128i bgFirst = _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, Z, Z, Z, Z, Z, Z);
    // Indices count from byte 8 of the group: pixel 5 starts at byte 15, so its blue and green are
    // at 7 and 8 here and its red at 9 in rSecond.
    const __m128i bgSecond = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 7, 8, 10, 11, 13, 14);
    const __m128i rFirst = _mm_setr_epi8(2, Z, 5, Z, 8, Z, 11, Z, 14, Z, Z, Z, Z, Z, Z, Z);
    const __m128i rSecond = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 9, Z, 12, Z, 15, Z);
    const __m128i mB = _mm_set1_epi16(0x00F8), mG = _mm_set1_epi16(static_cast<i16>(0xFC00));
    i32 x = 0;
    // Both loads stay within the 24 bytes of the eight pixels, so the loop may run right up to the
    // end of the row.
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

// An always_inline function can only be inlined into a caller whose target includes its
// instruction sets, so callers need both SSSE3 and SSE4.1.
#define PIX_SSE41_INLINE __attribute__((target("ssse3,sse4.1"), always_inline)) inline

PIX_SSE41_INLINE __m128i Load16(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// The casts through u16 keep a negative low word from sign-extending over the high one.
PIX_SSE41_INLINE __m128i Words(i16 low, i16 high) {
    return _mm_set1_epi32(static_cast<i32>(static_cast<u16>(low) |
                                           (static_cast<u32>(static_cast<u16>(high)) << 16)));
}
// The fourth weight is zero because the channel sums carry green twice and it must count once.
PIX_SSE41_INLINE __m128i Weights4(i16 b, i16 r, i16 g) {
    return _mm_setr_epi16(b, r, g, 0, b, r, g, 0);
}

}  // namespace

__attribute__((target("ssse3,sse4.1"))) void PixBgrxTo420RowPairSse41(
    const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u, u8* v, i32 pairs,
    PixBgrxTo420RowPairFn* tail) {
    const __m128i greens = _mm_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1);
    const __m128i brMask = _mm_set1_epi32(0x00FF00FF);
    // Green's luma weight, 33030, does not fit a signed 16-bit word, so it is split into two
    // halves of 16515 applied to the doubled green.
    const __m128i wY = Words(6423, 16843), wYg = Words(16515, 16515);
    const __m128i wU = Weights4(28770, -9699, -19071), wV = Weights4(-4653, 28770, -24117);
    // The luma bias is 16 plus a half in 16.16 form. The chroma bias is 128 << 18 plus 0x8000.
    // Both chroma weight sets sum to zero, so any grey block gives exactly 128.
    const __m128i yBias = _mm_set1_epi32(0x108000), cBias = _mm_set1_epi32(0x2008000);
    i32 i = 0;
    for (; i + 8 <= pairs; i += 8) {
        __m128i ya[4], yb[4], cu[4], cv[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i p = Load16(s0 + 8 * i + 16 * k), q = Load16(s1 + 8 * i + 16 * k);
            const __m128i pbr = _mm_and_si128(p, brMask), pgg = _mm_shuffle_epi8(p, greens);
            const __m128i qbr = _mm_and_si128(q, brMask), qgg = _mm_shuffle_epi8(q, greens);
            // The sum is positive and fits 32 bits, so a logical shift works: black gives 16 and
            // white 235, and the later saturating packs do not alter it.
            ya[k] = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pbr, wY),
                                                               _mm_madd_epi16(pgg, wYg)),
                                                 yBias),
                                   16);
            yb[k] = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(qbr, wY),
                                                               _mm_madd_epi16(qgg, wYg)),
                                                 yBias),
                                   16);
            // Adding the two rows first leaves column sums of at most 510, and the block sums
            // below reach at most 1020, well inside a 16-bit word.
            const __m128i br = _mm_add_epi16(pbr, qbr), gg = _mm_add_epi16(pgg, qgg);
            // Within each 64-bit half, the right shift adds the second column's B and R into the
            // low words and the left shift adds the first column's G into the high words. Mask
            // 0xCC takes words 2, 3, 6 and 7 from the green side, giving (B, R, G, G) for each
            // block.
            const __m128i sums = _mm_blend_epi16(_mm_add_epi16(br, _mm_srli_epi64(br, 32)),
                                                 _mm_add_epi16(gg, _mm_slli_epi64(gg, 32)), 0xCC);
            cu[k] = _mm_madd_epi16(sums, wU);
            cv[k] = _mm_madd_epi16(sums, wV);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + 2 * i),
                         _mm_packus_epi16(_mm_packs_epi32(ya[0], ya[1]), _mm_packs_epi32(ya[2], ya[3])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + 2 * i),
                         _mm_packus_epi16(_mm_packs_epi32(yb[0], yb[1]), _mm_packs_epi32(yb[2], yb[3])));
        // The horizontal add joins the B-and-R part with the G part of each block and keeps blocks
        // in order. The shift by 18 is 16 fraction bits plus 2 for averaging four pixels. Full
        // blue gives U = 240 and full yellow 16, so the biased sum stays positive.
        const __m128i u03 = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(cu[0], cu[1]), cBias), 18);
        const __m128i u47 = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(cu[2], cu[3]), cBias), 18);
        const __m128i v03 = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(cv[0], cv[1]), cBias), 18);
        const __m128i v47 = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(cv[2], cv[3]), cBias), 18);
        // U fills the low eight bytes and V the high eight, hence the byte shift before the second
        // store.
        const __m128i uv = _mm_packus_epi16(_mm_packs_epi32(u03, u47), _mm_packs_epi32(v03, v47));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i), _mm_srli_si128(uv, 8));
    }
    if (i < pairs) tail(s0 + 8 * i, s1 + 8 * i, y0 + 2 * i, y1 + 2 * i, u + i, v + i, pairs - i);
}

// ---- 4:2:0 to BGRA: the 16-bit-word split of the AVX2 kernel, 8 chroma samples
// (16 columns of two rows) a step, in natural pixel order.
namespace {

using namespace pixyuv420;

#define PIX_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

// Chroma contribution per sample, split so that 16-bit lanes suffice: `whole` is the multiple of
// 65536, and `restNegated` is 32767 minus the unsigned low word, held as a signed word ready for
// the comparison in Pixels8.
struct Chroma8 {
    __m128i whole[3], restNegated[3];  // R, G, B
};
// Computes wU U + wV V + k in 32 bits and cuts it into words. `extra` must be kU U + kV V, the
// multiples of 65536 taken out of the weights so that the remainder fits 16 bits.
PIX_SSSE3_INLINE void Split8(const ChromaForm& f, __m128i lo, __m128i hi, __m128i extra,
                             __m128i& whole, __m128i& restNegated) {
    const __m128i w = _mm_set1_epi32(static_cast<i32>(static_cast<u16>(f.wU) |
                                                      (static_cast<u32>(static_cast<u16>(f.wV)) << 16)));
    // The added 32767 offsets the one hidden in restNegated, so that Pixels8 needs only a signed
    // comparison to find the borrow.
    const __m128i k = _mm_set1_epi32(f.k + 32767);
    const __m128i mLo = _mm_add_epi32(_mm_madd_epi16(lo, w), k);
    const __m128i mHi = _mm_add_epi32(_mm_madd_epi16(hi, w), k);
    const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m128i sLo = _mm_shuffle_epi8(mLo, split), sHi = _mm_shuffle_epi8(mHi, split);
    whole = _mm_add_epi16(_mm_unpackhi_epi64(sLo, sHi), extra);
    // Flipping the low 15 bits maps an unsigned low word L to the signed value 32767 - L over its
    // full range: 0 gives 32767 and 65535 gives -32768.
    restNegated = _mm_xor_si128(_mm_unpacklo_epi64(sLo, sHi), _mm_set1_epi16(0x7FFF));
}
PIX_SSSE3_INLINE Chroma8 ChromaOf8(__m128i u, __m128i v) {
    const __m128i lo = _mm_unpacklo_epi16(u, v), hi = _mm_unpackhi_epi16(u, v);
    // The doubled V, negated V and doubled U passed below are these kU and kV written out by hand,
    // so changing a constant means changing its `extra` argument too.
    static_assert(kChromaR.kU == 0 && kChromaR.kV == 2 && kChromaG.kU == 0 && kChromaG.kV == -1 &&
                  kChromaB.kU == 2 && kChromaB.kV == 0);
    Chroma8 c;
    Split8(kChromaR, lo, hi, _mm_add_epi16(v, v), c.whole[0], c.restNegated[0]);
    Split8(kChromaG, lo, hi, _mm_sub_epi16(_mm_setzero_si128(), v), c.whole[1], c.restNegated[1]);
    Split8(kChromaB, lo, hi, _mm_add_epi16(u, u), c.whole[2], c.restNegated[2]);
    return c;
}
// 8 pixels of one row: Y words, the chroma of their columns (each sample twice).
PIX_SSSE3_INLINE void Pixels8(__m128i yw, const __m128i (&whole)[3], const __m128i (&rest)[3],
                              u8* dst, __m128i alphaWords) {
    // mulhrs doubles the halved factor back and rounds to nearest, so the remainder in pRest is a
    // signed word that may be negative. That halving is why kLumaFrac has to be even.
    const __m128i pWhole = _mm_add_epi16(yw, _mm_mulhrs_epi16(yw, _mm_set1_epi16(kLumaFrac / 2)));
    const __m128i pRest = _mm_mullo_epi16(yw, _mm_set1_epi16(kLumaFrac));
    __m128i ch[3];
    for (int k = 0; k < 3; ++k)
        ch[k] = _mm_add_epi16(_mm_add_epi16(pWhole, whole[k]), _mm_cmpgt_epi16(rest[k], pRest));
    // The unsigned saturation here is the clamp to 0-255. Alpha words are already in that range
    // and pass unchanged.
    const __m128i br = _mm_packus_epi16(ch[2], ch[0]), ga = _mm_packus_epi16(ch[1], alphaWords);
    const __m128i bg = _mm_unpacklo_epi8(br, ga), ra = _mm_unpackhi_epi8(br, ga);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(bg, ra));
}
// Chroma is split once and shared by both rows. Each half doubles four samples to eight columns
// and writes 32 bytes to each row, 64 in total.
PIX_SSSE3_INLINE void RowPair8(const u8* y0, const u8* y1, __m128i u, __m128i v, u8* d0, u8* d1,
                               __m128i alphaWords) {
    const Chroma8 c = ChromaOf8(u, v);
    const __m128i zero = _mm_setzero_si128();
    __m128i whole[3], rest[3];
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 3; ++k) {
            whole[k] = half ? _mm_unpackhi_epi16(c.whole[k], c.whole[k])
                            : _mm_unpacklo_epi16(c.whole[k], c.whole[k]);
            rest[k] = half ? _mm_unpackhi_epi16(c.restNegated[k], c.restNegated[k])
                           : _mm_unpacklo_epi16(c.restNegated[k], c.restNegated[k]);
        }
        const u8* rows[2] = {y0, y1};
        u8* outs[2] = {d0, d1};
        for (int r = 0; r < 2; ++r) {
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r]));
            Pixels8(half ? _mm_unpackhi_epi8(y, zero) : _mm_unpacklo_epi8(y, zero), whole, rest,
                    outs[r] + 32 * half, alphaWords);
        }
    }
}

}  // namespace

// Eight chroma samples are loaded as exactly eight bytes a plane, so nothing past the current
// group is read. Fewer than eight remaining pairs go to the tail, with every pointer advanced to
// pair j.
__attribute__((target("ssse3"))) void PixI420ToBgraRowPairSsse3(const u8* y0, const u8* y1,
                                                                const u8* u, const u8* v, u8* d0,
                                                                u8* d1, i32 pairs, u8 alpha,
                                                                PixI420ToBgraRowPairFn* tail) {
    const __m128i alphaWords = _mm_set1_epi16(alpha), zero = _mm_setzero_si128();
    i32 j = 0;
    for (; j + 8 <= pairs; j += 8) {
        const __m128i uw = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + j)), zero);
        const __m128i vw = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j)), zero);
        RowPair8(y0 + 2 * j, y1 + 2 * j, uw, vw, d0 + 8 * j, d1 + 8 * j, alphaWords);
    }
    if (j < pairs) tail(y0 + 2 * j, y1 + 2 * j, u + j, v + j, d0 + 8 * j, d1 + 8 * j, pairs - j, alpha);
}

// Differs from the planar kernel only in first sorting the 16 interleaved chroma bytes into
// planes; the arithmetic in RowPair8 is shared.
__attribute__((target("ssse3"))) void PixNv12ToBgraRowPairSsse3(const u8* y0, const u8* y1,
                                                                const u8* uv, u8* d0, u8* d1,
                                                                i32 pairs, u8 alpha,
                                                                PixNv12ToBgraRowPairFn* tail) {
    const __m128i alphaWords = _mm_set1_epi16(alpha), zero = _mm_setzero_si128();
    // The eight U bytes, then the eight V bytes.
    const __m128i separate = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    i32 j = 0;
    for (; j + 8 <= pairs; j += 8) {
        const __m128i s = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * j)), separate);
        RowPair8(y0 + 2 * j, y1 + 2 * j, _mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero),
                 d0 + 8 * j, d1 + 8 * j, alphaWords);
    }
    // The chroma pointer advances by two bytes a pair here, as U and V share one row.
    if (j < pairs) tail(y0 + 2 * j, y1 + 2 * j, uv + 2 * j, d0 + 8 * j, d1 + 8 * j, pairs - j, alpha);
}

#endif
