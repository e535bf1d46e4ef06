// AVX2 row kernels. Every product and sum is the exact 32-bit fixed-point value of
// the portable code: 16-bit multiply-adds on channels that fit 16 bits, 32-bit sums.
#include "PixConvertX86.h"

#if PIX_X86_KERNELS

#include <immintrin.h>

namespace {

#define PIX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

PIX_AVX2_INLINE __m256i Load(const u8* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
PIX_AVX2_INLINE void Store(u8* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
PIX_AVX2_INLINE __m256i Pair16(i16 low, i16 high) {
    return _mm256_set1_epi32(static_cast<i32>(static_cast<u16>(low) | (static_cast<u32>(static_cast<u16>(high)) << 16)));
}

// ---- BGRx to 4:2:0 -----------------------------------------------------------
// Per pixel dword: words (B, R) by a mask and (G, G) by a byte shuffle; then
//   Y = (B 6423 + R 16843 + G 16515 + G 16515 + 0x108000) >> 16
// (33030 G, too large for a signed 16-bit word, taken as two products of 16515).
// The same words, summed over each 2x2 block, give its chroma.
struct BgrxParts {
    __m256i br, gg;
};
PIX_AVX2_INLINE BgrxParts Split(__m256i p) {
    const __m256i greens = _mm256_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1,
                                            1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1);
    return {_mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF)), _mm256_shuffle_epi8(p, greens)};
}
PIX_AVX2_INLINE __m256i Luma8(BgrxParts q) {
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(q.br, Pair16(6423, 16843)),
                                       _mm256_madd_epi16(q.gg, Pair16(16515, 16515)));
    return _mm256_srli_epi32(s, 15);
}
// Y from the words t = s >> 15 of Luma8 (at most 440): (s + 0x108000) >> 16 =
// (t + 33) >> 1, as flooring by 2^15 first does not change the floor by 2^16; the
// rounding average (t + 32 + 1) >> 1 gives it for 16 pixels in one step.
PIX_AVX2_INLINE __m256i LumaWords(__m256i t0, __m256i t1) {
    return _mm256_avg_epu16(_mm256_packs_epi32(t0, t1), _mm256_set1_epi16(32));
}

// The chroma of a 2x2 block from the luma's word pairs. U and V weigh B, G and R
// by weights that sum to zero, so
//   U = (28770 (sB - sG) - 9699 (sR - sG) + 0x2008000) >> 18
//   V = (-4653 (sB - sG) + 28770 (sR - sG) + 0x2008000) >> 18,
// one multiply-add each on the words (sB - sG, sR - sG). Per pixel, the dword
// (B, R) less the dword (G, G) is the integer (B - G) + 65536 (R - G); such
// integers add exactly over the two rows and each column pair, giving the block's
// dB + 65536 dR (|dB|, |dR| <= 1020). Adding 1020 + 65536 * 1020 makes both words
// non-negative (0 .. 2040), so the multiply-add reads dB + 1020 and dR + 1020;
// the 1020s' products come off the bias. Every biased sum lies in 0 .. 62.9 million.
namespace bgrx420 {
constexpr i32 kUB = 28770, kUG = -19071, kUR = -9699;
constexpr i32 kVB = -4653, kVG = -24117, kVR = 28770;
static_assert(kUB + kUG + kUR == 0 && kVB + kVG + kVR == 0);
constexpr i32 kLift = 1020, kBias = 0x2008000;
constexpr i32 kUBias = kBias - kLift * (kUB + kUR), kVBias = kBias - kLift * (kVB + kVR);
static_assert(kLift == 4 * 255 && 2 * kLift <= 32767);  // each lifted word in 0 .. 2040
static_assert(kUBias == 14134780 && kVBias == 8987860);
}  // namespace bgrx420
PIX_AVX2_INLINE __m256i Chroma4(__m256i d, __m256i w, __m256i bias) {
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(d, w), bias), 18);
}
}  // namespace

__attribute__((target("avx2"))) void PixBgrxTo420RowPairAvx2(const u8* s0, const u8* s1, u8* y0,
                                                             u8* y1, u8* u, u8* v, i32 pairs,
                                                             PixBgrxTo420RowPairFn* tail) {
    using namespace bgrx420;
    const __m256i lift = Pair16(kLift, kLift);
    const __m256i wU = Pair16(kUB, kUR), wV = Pair16(kVB, kVR);
    const __m256i biasU = _mm256_set1_epi32(kUBias), biasV = _mm256_set1_epi32(kVBias);
    // Sample order after the block sums and packs, put back by a dword permute and
    // one byte shuffle.
    const __m256i uvOrder = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15,
                                           0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    i32 i = 0;
    for (; i + 16 <= pairs; i += 16) {
        const u8* a = s0 + 8 * i;
        const u8* b = s1 + 8 * i;
        // Two halves of 16 pixels a row: luma as words, chroma as U and V words.
        __m256i lumaA[2], lumaB[2], uv[2];
        for (int h = 0; h < 2; ++h) {
            __m256i ya[2], yb[2], diff[2];
            for (int k = 0; k < 2; ++k) {
                __m256i pa = Load(a + 64 * h + 32 * k), pb = Load(b + 64 * h + 32 * k);
                // Read once into a register: else the compiler reads them again
                // as the mask's memory operand.
                asm("" : "+x"(pa), "+x"(pb));
                const BgrxParts p = Split(pa);
                const BgrxParts q = Split(pb);
                ya[k] = Luma8(p);
                yb[k] = Luma8(q);
                diff[k] = _mm256_sub_epi32(_mm256_add_epi32(p.br, q.br), _mm256_add_epi32(p.gg, q.gg));
            }
            lumaA[h] = LumaWords(ya[0], ya[1]);
            lumaB[h] = LumaWords(yb[0], yb[1]);
            // Blocks in the order 0,1,4,5 | 2,3,6,7.
            const __m256i d = _mm256_add_epi32(_mm256_hadd_epi32(diff[0], diff[1]), lift);
            // U and V packed per half, so that two registers and not four carry
            // them to the stores: lane 0 U 0,1,4,5 then V alike, lane 1 U and V
            // of 2,3,6,7 (blocks 8 h + those).
            uv[h] = _mm256_packs_epi32(Chroma4(d, wU, biasU), Chroma4(d, wV, biasV));
        }
        const __m256i lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        Store(y0 + 2 * i, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lumaA[0], lumaA[1]), lumaOrder));
        Store(y1 + 2 * i, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lumaB[0], lumaB[1]), lumaOrder));
        // Dwords U 0,1,4,5 | V 0,1,4,5 | U 8,9,12,13 | V 8,9,12,13 in lane 0, the
        // same of 2,3,6,7 and 10,11,14,15 in lane 1.
        const __m256i bytes = _mm256_packus_epi16(uv[0], uv[1]);
        // U in the low half, V in the high half, each 0,1,4,5,2,3,6,7,8,9,12,13,10,11,14,15.
        const __m256i halves = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, uvOrder), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), _mm256_castsi256_si128(halves));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm256_extracti128_si256(halves, 1));
    }
    if (i < pairs) tail(s0 + 8 * i, s1 + 8 * i, y0 + 2 * i, y1 + 2 * i, u + i, v + i, pairs - i);
}

// ---- YUV to BGRA -------------------------------------------------------------
// Helpers for YUV to BGRA kernels: whole-level parts of channels from (sample,
// sample) multiply-adds, and the packing of B, G, R words to BGRA bytes. The
// 4:4:4 kernel below no longer needs HighWords, StoreBgra16 and Widen16; they stay
// for kernels that may take them up.
namespace {

[[maybe_unused]] PIX_AVX2_INLINE __m256i HighWords(__m256i lo, __m256i hi) {
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
}

// 16 pixels: words of B, G, R in pixel order to 64 bytes B, G, R, alpha.
[[maybe_unused]] PIX_AVX2_INLINE void StoreBgra16(u8* dst, __m256i b, __m256i g, __m256i r,
                                                  __m256i alpha) {
    const __m256i pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                           0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const __m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(b, g), pairs);
    const __m256i ra = _mm256_shuffle_epi8(_mm256_packus_epi16(r, alpha), pairs);
    const __m256i lo = _mm256_unpacklo_epi16(bg, ra), hi = _mm256_unpackhi_epi16(bg, ra);
    Store(dst, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store(dst + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// A constant word of k, taken modulo 2^16.
PIX_AVX2_INLINE __m256i WrappedWord(i32 k) {
    return _mm256_set1_epi16(static_cast<i16>(static_cast<u16>(k)));
}
[[maybe_unused]] PIX_AVX2_INLINE __m256i Widen16(const u8* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

// ---- 4:4:4 to BGRA in 16-bit words --------------------------------------------
// A channel is floor(S / 65536), clamped, with S the exact BT.709 sum
//   R: 76284 Y + 117506 V + kSumR, G: 76284 Y - 13959 U - 34996 V + kSumG,
//   B: 76284 Y + 138609 U + kSumB
// (the offsets and the rounding half in kSum). Each product is taken as one
// 16-bit word x times a word constant k, from which two instructions give
//   a rounded split  k x = 65536 h + f, h = mulhrs(x, k / 2), f the signed low
//                    word in -32768 .. 32767 (k even, so that k / 2 is whole), or
//   a floor split    k x = 65536 h + f, h = mulhi(x, k), f the unsigned low word.
// The words: Y2 = 2 Y + kY (76284 Y = 38142 Y2 - 38142 kY), X = 3 U + kX
// (-13959 U = -4653 X + ..., 138609 U = 46203 X - ...), V' = V + kVr and V itself.
// kY, kX and kVr are chosen so that every channel's constant, what is left of
// kSum, is a whole multiple of 65536 (kWholeR/G/B), so S = 65536 (sum of the
// whole parts) + (sum of the remainders), and the remainders' carry comes from
// word comparisons:
//   R: 38142 Y2 and 51970 V' rounded (117506 V' = 65536 V' + 51970 V'): the two
//      signed remainders sum to -65535 .. 65534, carry -1 where fY < -fV; -fV is
//      the low word of 13566 V', a word for every V (never -32768, checked below).
//   G: 38142 Y2 and -34996 V rounded, carry c1 from fY < -fV as for R, their sum
//      less 65536 c1 is the unsigned word r = fY + fV (wrapped); with -4653 X
//      floor-split, r + f in 0 .. 131070 carries 1 where r >= 65536 - f, the
//      unsigned low word of 4653 X (f never 0, checked below).
//   B: 38142 Y2 and 46203 X rounded, carry -1 where fY < -f as for R (-f never
//      32768). 46203 is odd, so its rounded whole part comes from the unsigned
//      mulhi of X + 32768: 46203 (X + 32768) = 46203 X + 32768 + 23101 * 65536.
namespace {

constexpr i32 kSumR = 32768 - 76284 * 16 - 117506 * 128;
constexpr i32 kSumG = 32768 - 76284 * 16 + 13959 * 128 + 34996 * 128;
constexpr i32 kSumB = 32768 - 76284 * 16 - 138609 * 128;
constexpr i32 kY = 7040, kVr = -9440, kX = 16448;
constexpr i32 kWholeR = 12581, kWholeG = -2852, kWholeB = -15982;
static_assert(76284 == 2 * 38142 && 117506 == 65536 + 51970 && 13959 == 3 * 4653 &&
              138609 == 3 * 46203);
static_assert(kSumR - 38142 * kY - 117506 * kVr == kWholeR * 65536);
static_assert(kSumG - 38142 * kY + 4653 * kX == kWholeG * 65536);
static_assert(kSumB - 38142 * kY - 46203 * kX == kWholeB * 65536);

// The low word of p, signed.
constexpr i32 LowWord(i64 p) { return static_cast<i16>(static_cast<u16>(p & 0xFFFF)); }
// Every sample s (0 .. 255) of the word scale s + shift, times k, has a low word
// other than `avoid`, and the word stays in -32768 .. 32767 (mulhi and mulhrs take
// it signed; the 46203 X product is unsigned, so X must not be negative).
constexpr bool LowWordsAvoid(i32 scale, i32 shift, i32 k, i32 avoid, i32 least) {
    for (i32 s = 0; s < 256; ++s) {
        const i32 x = scale * s + shift;
        if (x < least || x > 32767 || LowWord(i64(k) * x) == avoid) return false;
    }
    return true;
}
static_assert(LowWordsAvoid(2, kY, 38142, 0x10000, 0));    // Y2 a non-negative word
static_assert(LowWordsAvoid(1, kVr, 13566, -32768, -32768));
static_assert(LowWordsAvoid(1, 0, 34996, -32768, 0));
static_assert(LowWordsAvoid(3, kX, 4653, 0, 0) && LowWordsAvoid(3, kX, 46203, -32768, 0));
static_assert(3 * 255 + kX + 32768 <= 65535);

// The constant words, formed once for a row. The empty asm hides their values,
// so that the compiler keeps them in registers or on the stack rather than
// building them again from immediates inside the loop (it runs out of registers).
struct Yuv444Words {
    __m256i order, y, lumaHalf, luma, vr, vrWhole, rV, rVNeg, gV, gVNeg, three, x, gU, gWhole,
        xHigh, bU, bUNeg, bWhole;
};
PIX_AVX2_INLINE __m256i Opaque(__m256i v) {
    asm("" : "+x"(v));
    return v;
}
PIX_AVX2_INLINE Yuv444Words MakeYuv444Words() {
    // Bytes of 16 samples to words, lane 0 samples 0-3 and 8-11, lane 1 samples
    // 4-7 and 12-15: the order StoreBgraOrdered16 needs.
    const __m256i order = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1,
                                           4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    return {Opaque(order),
            Opaque(_mm256_set1_epi16(kY)),
            Opaque(_mm256_set1_epi16(38142 / 2)),
            Opaque(WrappedWord(38142)),
            Opaque(_mm256_set1_epi16(kVr)),
            Opaque(_mm256_set1_epi16(kVr + kWholeR)),
            Opaque(_mm256_set1_epi16(51970 / 2)),
            Opaque(_mm256_set1_epi16(13566)),
            Opaque(_mm256_set1_epi16(-34996 / 2)),
            Opaque(WrappedWord(34996)),
            Opaque(_mm256_set1_epi16(3)),
            Opaque(_mm256_set1_epi16(kX)),
            Opaque(_mm256_set1_epi16(4653)),
            Opaque(_mm256_set1_epi16(kWholeG - 1)),
            Opaque(WrappedWord(kX + 32768)),
            Opaque(WrappedWord(46203)),
            Opaque(WrappedWord(-46203)),
            Opaque(WrappedWord(kWholeB - 23101))};
}

PIX_AVX2_INLINE __m256i WidenOrdered16(const u8* p, __m256i order) {
    return _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), order);
}

// Words of B, G, R of 16 pixels, lane 0 pixels 0-3 and 8-11, lane 1 pixels 4-7
// and 12-15, to 64 bytes B, G, R, alpha: in-lane unpacks only.
PIX_AVX2_INLINE void StoreBgraOrdered16(u8* dst, __m256i b, __m256i g, __m256i r, __m256i alpha) {
    const __m256i bg = _mm256_packus_epi16(b, g), ra = _mm256_packus_epi16(r, alpha);
    const __m256i br = _mm256_unpacklo_epi8(bg, ra), ga = _mm256_unpackhi_epi8(bg, ra);
    Store(dst, _mm256_unpacklo_epi8(br, ga));
    Store(dst + 32, _mm256_unpackhi_epi8(br, ga));
}

// -1 where the unsigned words rest + f reach 65536, negF = 65536 - f (f not 0).
PIX_AVX2_INLINE __m256i CarryOfRests(__m256i rest, __m256i negF) {
    return _mm256_cmpeq_epi16(_mm256_max_epu16(rest, negF), rest);
}

PIX_AVX2_INLINE void Yuv444Pixels16(__m256i y, __m256i u, __m256i v, u8* dst, __m256i alpha,
                                    const Yuv444Words& k) {
    const __m256i y2 = _mm256_add_epi16(y, _mm256_add_epi16(y, k.y));
    const __m256i lumaRound = _mm256_mulhrs_epi16(y2, k.lumaHalf);
    const __m256i lumaRest = _mm256_mullo_epi16(y2, k.luma);
    const __m256i vr = _mm256_add_epi16(v, k.vr);
    // 3 U from the zero-extended bytes (the high byte multiplies 0).
    const __m256i u3 = _mm256_maddubs_epi16(u, k.three);
    const __m256i x = _mm256_add_epi16(u3, k.x);
    // R = whole(Y2) + V' + whole(51970 V') + kWholeR + carry.
    const __m256i r = _mm256_add_epi16(
        _mm256_add_epi16(lumaRound, _mm256_add_epi16(v, k.vrWhole)),
        _mm256_add_epi16(_mm256_mulhrs_epi16(vr, k.rV),
                         _mm256_cmpgt_epi16(_mm256_mullo_epi16(vr, k.rVNeg), lumaRest)));
    // G: whole(-4653 X) = -mulhi(X, 4653) - 1, as -4653 X = 65536 (-h - 1) + (65536 - f)
    // with 4653 X = 65536 h + f, f not 0; the -1 is in gWhole.
    const __m256i gVRestNeg = _mm256_mullo_epi16(v, k.gVNeg);
    const __m256i rest = _mm256_sub_epi16(lumaRest, gVRestNeg);
    const __m256i g = _mm256_sub_epi16(
        _mm256_add_epi16(
            _mm256_add_epi16(lumaRound, _mm256_mulhrs_epi16(v, k.gV)),
            _mm256_add_epi16(_mm256_sub_epi16(k.gWhole, _mm256_mulhi_epi16(x, k.gU)),
                             _mm256_cmpgt_epi16(gVRestNeg, lumaRest))),
        CarryOfRests(rest, _mm256_mullo_epi16(x, k.gU)));
    const __m256i b = _mm256_add_epi16(
        _mm256_add_epi16(lumaRound, _mm256_mulhi_epu16(_mm256_add_epi16(u3, k.xHigh), k.bU)),
        _mm256_add_epi16(k.bWhole, _mm256_cmpgt_epi16(_mm256_mullo_epi16(x, k.bUNeg), lumaRest)));
    StoreBgraOrdered16(dst, b, g, r, alpha);
}

}  // namespace

__attribute__((target("avx2"))) void PixYuv444ToBgraRowAvx2(const u8* y, const u8* u, const u8* v,
                                                            u8* dst, i32 width, u8 alpha,
                                                            PixYuv444ToBgraRowFn* tail) {
    const __m256i alphaWords = _mm256_set1_epi16(alpha);
    const Yuv444Words k = MakeYuv444Words();
    i32 x = 0;
    for (; x + 16 <= width; x += 16)
        Yuv444Pixels16(WidenOrdered16(y + x, k.order), WidenOrdered16(u + x, k.order),
                       WidenOrdered16(v + x, k.order), dst + 4 * x, alphaWords, k);
    if (x < width) tail(y + x, u + x, v + x, dst + 4 * x, width - x, alpha);
}

// ---- 4:2:0 to BGRA, exact in 16-bit words -----------------------------------
// A channel is floor((P + C) / 65536), clamped, where P = 76284 Y belongs to the
// pixel and C (the chroma products, the offsets and the rounding half) to its
// 2x2 block. Each is split as 65536 w + f into a whole part w and a signed
// remainder f, one word each: f in -32768 .. 32767 for P and in -32767 .. 32768
// for C. Their sum lies in -65535 .. 65535, so
//   channel = w(P) + w(C) - (f(P) < -f(C) ? 1 : 0)
// for every input, and -f(C) fits a signed word. P = 65536 Y + 10748 Y: 10748 Y
// rounded to a multiple of 65536 is a rounding high-half multiplication by 5374,
// its remainder the low half of the product. For C, C + 32767 = 65536 w + (f +
// 32767): w is its high word and -f its low word ^ 0x7FFF.
//
// R's C depends on V alone and B's on U alone, so their split comes from 16-bit
// high and low halves of products, one per sample: with V' = V + kRShift,
// 104595 V' = C + 32767 + 65536 kRWhole, whose high half is V' plus that of
// 39059 V' (unsigned), 104595 = 65536 + 39059. B's weight 132186 = 2 65536 + 1114
// is even and its C + 32767 odd: with U' = U + kBShift, 132186 U' = C + 32766 +
// 65536 kBWhole, which has the whole part of C + 32767 (never a multiple of
// 65536) and a low word one below it, always even: -f is that word ^ 0x7FFE. G
// takes the 32-bit multiply-add of (U, V) word pairs.
//
// The kernel's sample order: 16 chroma samples as words 0, 1, 4, 5, 8, 9, 12, 13 |
// 2, 3, 6, 7, 10, 11, 14, 15 (lane 0 | lane 1). Each row's 32 luma bytes, their
// dwords spread 0, 2, 4, 6 | 1, 3, 5, 7, give the even pixels' words (low bytes)
// and the odd pixels' words (high bytes) in the same order, one pixel per sample.
namespace {

using namespace pixyuv420;

constexpr i16 kRShift = 16549, kBShift = 1659;
constexpr i32 kRWhole = 26634, kBWhole = 3622;
constexpr u16 kRWeightLow = 104595 - 65536, kBWeightLow = 132186 - 2 * 65536;
static_assert(kChromaR.kU == 0 && kChromaR.kV == 2 && kChromaG.kU == 0 && kChromaG.kV == -1 &&
              kChromaB.kU == 2 && kChromaB.kV == 0);
static_assert(i64(104595) * kRShift == kChromaR.k + 32767 + i64(65536) * kRWhole);
static_assert(i64(132186) * kBShift == kChromaB.k + 32766 + i64(65536) * kBWhole);
// V' and U' stay inside a word's positive range.
static_assert(kRShift > 0 && kRShift + 255 < 32768 && kBShift > 0 && kBShift + 255 < 32768);
static_assert((kChromaB.k + 32767) % 2 != 0);

// 16 samples' whole parts and negated remainders of C, R G B.
struct Chroma420 {
    __m256i rWhole, rRest, gWhole, gRest, bWhole, bRest;
};
// lo / hi: dwords of (U, V) words, samples 0, 1, 4, 5 | 2, 3, 6, 7 and 8, 9, 12,
// 13 | 10, 11, 14, 15; u and v the words in the kernel's order.
PIX_AVX2_INLINE Chroma420 ChromaOf16(__m256i lo, __m256i hi, __m256i u, __m256i v) {
    const __m256i vR = _mm256_add_epi16(v, _mm256_set1_epi16(kRShift));
    const __m256i uB = _mm256_add_epi16(u, _mm256_set1_epi16(kBShift));
    const __m256i wR = _mm256_set1_epi16(static_cast<i16>(kRWeightLow));
    const __m256i wB = _mm256_set1_epi16(static_cast<i16>(kBWeightLow));
    const __m256i rWhole = _mm256_add_epi16(_mm256_mulhi_epu16(vR, wR),
                                            _mm256_add_epi16(vR, _mm256_set1_epi16(-kRWhole)));
    const __m256i bWhole =
        _mm256_add_epi16(_mm256_mulhi_epu16(uB, wB),
                         _mm256_add_epi16(_mm256_add_epi16(uB, uB), _mm256_set1_epi16(-kBWhole)));
    // G: m + 32767 = 65536 w + (f + 32767) from the multiply-add; C = m - 65536 V.
    const __m256i w = Pair16(kChromaG.wU, kChromaG.wV), k = _mm256_set1_epi32(kChromaG.k + 32767);
    const __m256i mLo = _mm256_add_epi32(_mm256_madd_epi16(lo, w), k);
    const __m256i mHi = _mm256_add_epi32(_mm256_madd_epi16(hi, w), k);
    // Per lane: the four low words, then the four high words.
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i sLo = _mm256_shuffle_epi8(mLo, split), sHi = _mm256_shuffle_epi8(mHi, split);
    // -V = kRShift - V'.
    const __m256i gWhole = _mm256_add_epi16(_mm256_unpackhi_epi64(sLo, sHi),
                                            _mm256_sub_epi16(_mm256_set1_epi16(kRShift), vR));
    const __m256i low15 = _mm256_set1_epi16(0x7FFF);
    return {rWhole,
            _mm256_xor_si256(_mm256_mullo_epi16(vR, wR), low15),
            gWhole,
            _mm256_xor_si256(_mm256_unpacklo_epi64(sLo, sHi), low15),
            bWhole,
            _mm256_xor_si256(_mm256_mullo_epi16(uB, wB), _mm256_set1_epi16(0x7FFE))};
}

// One channel of 16 pixels: the whole parts, less one (the comparison's -1) where
// the remainders' sum is negative.
PIX_AVX2_INLINE __m256i Channel420(__m256i pWhole, __m256i pRest, __m256i cWhole,
                                   __m256i cRestNegated) {
    return _mm256_add_epi16(_mm256_add_epi16(pWhole, cWhole),
                            _mm256_cmpgt_epi16(cRestNegated, pRest));
}

struct Bgr16 {
    __m256i b, g, r;
};
// The luma weights' words, kept as values the compiler reads from memory in the
// loop rather than builds again there (it has too few registers to hold them).
struct LumaWeights {
    __m256i half, frac;
};
PIX_AVX2_INLINE LumaWeights MakeLumaWeights() {
    LumaWeights w{_mm256_set1_epi16(kLumaFrac / 2), _mm256_set1_epi16(kLumaFrac)};
    asm("" : "+x"(w.half), "+x"(w.frac));
    return w;
}
// 16 pixels, one per chroma sample, from their Y words.
PIX_AVX2_INLINE Bgr16 Pixels420(__m256i yw, const Chroma420& c, const LumaWeights& lw) {
    const __m256i pWhole = _mm256_add_epi16(yw, _mm256_mulhrs_epi16(yw, lw.half));
    const __m256i pRest = _mm256_mullo_epi16(yw, lw.frac);
    return {Channel420(pWhole, pRest, c.bWhole, c.bRest), Channel420(pWhole, pRest, c.gWhole, c.gRest),
            Channel420(pWhole, pRest, c.rWhole, c.rRest)};
}

// 32 pixels of a row from the words of its even and odd pixels: each channel's
// bytes interleaved back into pixel order (per lane 0-3, 8-11, 16-19, 24-27 |
// 4-7, 12-15, ...), then B, G, R, alpha in four contiguous 32-byte stores.
PIX_AVX2_INLINE void StoreRow420(u8* dst, const Bgr16& even, const Bgr16& odd, __m256i alphaBytes) {
    const __m256i inter = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                           0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const __m256i b = _mm256_shuffle_epi8(_mm256_packus_epi16(even.b, odd.b), inter);
    const __m256i g = _mm256_shuffle_epi8(_mm256_packus_epi16(even.g, odd.g), inter);
    const __m256i r = _mm256_shuffle_epi8(_mm256_packus_epi16(even.r, odd.r), inter);
    const __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    const __m256i raLo = _mm256_unpacklo_epi8(r, alphaBytes), raHi = _mm256_unpackhi_epi8(r, alphaBytes);
    Store(dst, _mm256_unpacklo_epi16(bgLo, raLo));
    Store(dst + 32, _mm256_unpackhi_epi16(bgLo, raLo));
    Store(dst + 64, _mm256_unpacklo_epi16(bgHi, raHi));
    Store(dst + 96, _mm256_unpackhi_epi16(bgHi, raHi));
}

// 32 bytes whose dwords 0-7 go to lanes 0, 1, 0, 1, ...
PIX_AVX2_INLINE __m256i Spread(__m256i x) {
    return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// 32 columns of two rows from the chroma of their 16 samples.
PIX_AVX2_INLINE void RowPair420(const u8* y0, const u8* y1, const Chroma420& c, u8* d0, u8* d1,
                                __m256i alphaBytes, const LumaWeights& lw) {
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const u8* rows[2] = {y0, y1};
    u8* outs[2] = {d0, d1};
    for (int k = 0; k < 2; ++k) {
        const __m256i s = Spread(Load(rows[k]));
        StoreRow420(outs[k], Pixels420(_mm256_and_si256(s, lowBytes), c, lw),
                    Pixels420(_mm256_srli_epi16(s, 8), c, lw), alphaBytes);
    }
}

}  // namespace

__attribute__((target("avx2"))) void PixI420ToBgraRowPairAvx2(const u8* y0, const u8* y1,
                                                              const u8* u, const u8* v, u8* d0,
                                                              u8* d1, i32 pairs, u8 alpha,
                                                              PixI420ToBgraRowPairFn* tail) {
    const __m256i alphaBytes = _mm256_set1_epi8(static_cast<char>(alpha));
    const LumaWeights lw = MakeLumaWeights();
    // 16 samples in both lanes, widened to words in the kernel's order.
    const __m256i order = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                                           2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
    i32 j = 0;
    for (; j + 16 <= pairs; j += 16) {
        const __m256i uw = _mm256_shuffle_epi8(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + j))), order);
        const __m256i vw = _mm256_shuffle_epi8(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j))), order);
        RowPair420(y0 + 2 * j, y1 + 2 * j,
                   ChromaOf16(_mm256_unpacklo_epi16(uw, vw), _mm256_unpackhi_epi16(uw, vw), uw, vw),
                   d0 + 8 * j, d1 + 8 * j, alphaBytes, lw);
    }
    if (j < pairs) tail(y0 + 2 * j, y1 + 2 * j, u + j, v + j, d0 + 8 * j, d1 + 8 * j, pairs - j, alpha);
}

__attribute__((target("avx2"))) void PixNv12ToBgraRowPairAvx2(const u8* y0, const u8* y1,
                                                              const u8* uv, u8* d0, u8* d1,
                                                              i32 pairs, u8 alpha,
                                                              PixNv12ToBgraRowPairFn* tail) {
    const __m256i alphaBytes = _mm256_set1_epi8(static_cast<char>(alpha));
    const LumaWeights lw = MakeLumaWeights();
    const __m256i zero = _mm256_setzero_si256(), lowBytes = _mm256_set1_epi16(0x00FF);
    i32 j = 0;
    for (; j + 16 <= pairs; j += 16) {
        // Pairs (U, V) of samples 0,1 | 2,3 | ... spread like luma bytes: each word
        // is one sample's U + 256 V, in the order 0, 1, 4, 5, 8, 9, 12, 13 | 2, 3,
        // 6, 7, ... The bytes widened are already the (U, V) word pairs; the low
        // and high bytes of the words are U and V.
        const __m256i s = Spread(Load(uv + 2 * j));
        RowPair420(y0 + 2 * j, y1 + 2 * j,
                   ChromaOf16(_mm256_unpacklo_epi8(s, zero), _mm256_unpackhi_epi8(s, zero),
                              _mm256_and_si256(s, lowBytes), _mm256_srli_epi16(s, 8)),
                   d0 + 8 * j, d1 + 8 * j, alphaBytes, lw);
    }
    if (j < pairs) tail(y0 + 2 * j, y1 + 2 * j, uv + 2 * j, d0 + 8 * j, d1 + 8 * j, pairs - j, alpha);
}

// ---- Byte interleaves ------------------------------------------------------------
namespace {
// The bytes of a and b interleaved (a0, b0, a1, b1, ...) to 64 bytes. The byte
// unpacks give output bytes 0-15 | 32-47 and 16-31 | 48-63; 16-byte stores put
// them in place without lane exchanges, and on the usual 16-byte aligned rows no
// store crosses a cache line.
PIX_AVX2_INLINE void StoreInterleaved64(u8* out, __m256i a, __m256i b) {
    const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm256_extracti128_si256(lo, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm256_extracti128_si256(hi, 1));
}
}  // namespace

__attribute__((target("avx2"))) void PixInterleaveRowAvx2(const u8* first, const u8* second,
                                                          u8* pairs, i32 count,
                                                          PixInterleaveRowFn* tail) {
    i32 i = 0;
    for (; i + 32 <= count; i += 32) StoreInterleaved64(pairs + 2 * i, Load(first + i), Load(second + i));
    if (i < count) tail(first + i, second + i, pairs + 2 * i, count - i);
}

// 32 pairs to 32 samples of each row: each lane's bytes separated (eight firsts,
// eight seconds), then the 64-bit quarters and the lanes put in order.
__attribute__((target("avx2"))) void PixSplitRowAvx2(const u8* pairs, u8* first, u8* second,
                                                     i32 count, PixSplitRowFn* tail) {
    const __m256i separate = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                              0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    i32 i = 0;
    for (; i + 32 <= count; i += 32) {
        // Firsts 0-15 | seconds 0-15, and the same for pairs 16-31.
        const __m256i a = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(Load(pairs + 2 * i), separate), 0xD8);
        const __m256i b =
            _mm256_permute4x64_epi64(_mm256_shuffle_epi8(Load(pairs + 2 * i + 32), separate), 0xD8);
        Store(first + i, _mm256_permute2x128_si256(a, b, 0x20));
        Store(second + i, _mm256_permute2x128_si256(a, b, 0x31));
    }
    if (i < count) tail(pairs + 2 * i, first + i, second + i, count - i);
}

namespace {
// One YUY2 row of 32-pair steps; the number of pairs done.
PIX_AVX2_INLINE i32 Yuy2Row(const u8* y, const u8* u, const u8* v, u8* out, i32 pairs) {
    i32 j = 0;
    for (; j + 32 <= pairs; j += 32) {
        // U and V with their 64-bit quarters in the order 0, 2, 1, 3: the unpacks
        // then give the (U, V) pairs 0-15 and 16-31 in order.
        const __m256i cu = _mm256_permute4x64_epi64(Load(u + j), 0xD8);
        const __m256i cv = _mm256_permute4x64_epi64(Load(v + j), 0xD8);
        StoreInterleaved64(out + 4 * j, Load(y + 2 * j), _mm256_unpacklo_epi8(cu, cv));
        StoreInterleaved64(out + 4 * j + 64, Load(y + 2 * j + 32), _mm256_unpackhi_epi8(cu, cv));
    }
    return j;
}
}  // namespace

// One output row after the other: each streams one luma row in and one YUY2 row
// out, the chroma row read again from the cache.
__attribute__((target("avx2"))) void PixI420ToYuy2RowPairAvx2(const u8* y0, const u8* y1,
                                                              const u8* u, const u8* v, u8* out0,
                                                              u8* out1, i32 pairs,
                                                              PixI420ToYuy2RowPairFn* tail) {
    Yuy2Row(y0, u, v, out0, pairs);
    const i32 j = Yuy2Row(y1, u, v, out1, pairs);
    if (j < pairs) tail(y0 + 2 * j, y1 + 2 * j, u + j, v + j, out0 + 4 * j, out1 + 4 * j, pairs - j);
}

// ---- RGB565 to BGR24 ------------------------------------------------------------
// The portable bit operations on 16 pixels; four (B, G, R, 0) groups per lane are
// packed to twelve bytes each and stored 16 bytes at a time, each store's last four
// bytes rewritten by the next.
__attribute__((target("avx2"))) void PixRgb565ToBgr24RowAvx2(const u16* src, u8* dst, i32 width,
                                                             PixRgb565ToBgr24RowFn* tail) {
    const __m256i mBR = _mm256_set1_epi16(0x00F8), mG = _mm256_set1_epi16(static_cast<i16>(0xFC00));
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    i32 x = 0;
    for (; x + 18 <= width; x += 16) {
        const __m256i p = Load(reinterpret_cast<const u8*>(src + x));
        const __m256i bg = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(p, 3), mBR),
                                           _mm256_and_si256(_mm256_slli_epi16(p, 5), mG));
        const __m256i r = _mm256_and_si256(_mm256_srli_epi16(p, 8), mBR);
        // Pixels 0-3 | 8-11 and 4-7 | 12-15.
        const __m256i lo = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(bg, r), pack);
        const __m256i hi = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(bg, r), pack);
        __m128i* d = reinterpret_cast<__m128i*>(dst + 3 * x);
        _mm_storeu_si128(d, _mm256_castsi256_si128(lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x + 12), _mm256_castsi256_si128(hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x + 24), _mm256_extracti128_si256(lo, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x + 36), _mm256_extracti128_si256(hi, 1));
    }
    if (x < width) tail(src + x, dst + 3 * x, width - x);
}

// ---- RGBx to 4:4:4 ---------------------------------------------------------------
// Per pixel dword: words (R, B) by a mask and (G, G) by a byte shuffle, as for
// BGRx (R is byte 0 here); Y as there, U and V with the half rounding, all >> 16.
namespace {
PIX_AVX2_INLINE __m256i Channel444(BgrxParts q, __m256i w, __m256i wg, __m256i bias) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(q.br, w), _mm256_madd_epi16(q.gg, wg));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, bias), 16);
}
}  // namespace

__attribute__((target("avx2"))) void PixRgbxToYuv444RowAvx2(const u8* src, u8* y, u8* u, u8* v,
                                                            i32 width,
                                                            PixRgbxToYuv444RowFn* tail) {
    const __m256i wY = Pair16(16843, 6423), wU = Pair16(-9699, 28770), wV = Pair16(28770, -4653);
    const __m256i wYg = Pair16(16515, 16515), wUg = Pair16(-19071, 0), wVg = Pair16(-24117, 0);
    const __m256i yBias = _mm256_set1_epi32(0x108000), cBias = _mm256_set1_epi32(0x808000);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    i32 x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i wy[2], wu[2], wv[2];
        for (int h = 0; h < 2; ++h) {
            __m256i py[2], pu[2], pv[2];
            for (int k = 0; k < 2; ++k) {
                const BgrxParts q = Split(Load(src + 4 * x + 64 * h + 32 * k));
                py[k] = Channel444(q, wY, wYg, yBias);
                pu[k] = Channel444(q, wU, wUg, cBias);
                pv[k] = Channel444(q, wV, wVg, cBias);
            }
            wy[h] = _mm256_packs_epi32(py[0], py[1]);
            wu[h] = _mm256_packs_epi32(pu[0], pu[1]);
            wv[h] = _mm256_packs_epi32(pv[0], pv[1]);
        }
        Store(y + x, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(wy[0], wy[1]), order));
        Store(u + x, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(wu[0], wu[1]), order));
        Store(v + x, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(wv[0], wv[1]), order));
    }
    if (x < width) tail(src + 4 * x, y + x, u + x, v + x, width - x);
}

#endif
