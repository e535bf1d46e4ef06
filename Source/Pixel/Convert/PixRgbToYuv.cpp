// RGB to YUV conversions in BT.601 limited-range 16-bit fixed point.
#include "PixConvTables.h"
#include "PixConvertX86.h"
#include "PixConvertKernel.h"

namespace {

// Weights: BT.601 coefficients times 2^16.
constexpr i32 kYB = 6423, kYG = 33030, kYR = 16843;
constexpr i32 kUB = 28770, kUG = -19071, kUR = -9699;
constexpr i32 kVB = -4653, kVG = -24117, kVR = 28770;

// 16 * 2^16 plus the rounding half.
constexpr i32 kYBias = 0x108000;
// Chroma from the sum of four pixels (>> 18): 128 * 2^18 plus one eighth of the last place.
constexpr i32 kChroma4Bias = 0x2008000;
// Chroma from the sum of two pixels (>> 17): 128 * 2^17 plus one eighth.
constexpr i32 kChroma2Bias = 0x1004000;
// Chroma of one pixel, rounded by one eighth (>> 16).
constexpr i32 kChroma1EighthBias = 0x802000;
// Chroma of one pixel, rounded by one half (>> 16), for 4:4:4.
constexpr i32 kChroma1HalfBias = 0x808000;

inline u8 Luma(i32 b, i32 g, i32 r) {
    return static_cast<u8>((kYB * b + kYG * g + kYR * r + kYBias) >> 16);
}
inline u8 ChromaU(i32 b, i32 g, i32 r, i32 bias, int shift) {
    return static_cast<u8>((kUB * b + kUG * g + kUR * r + bias) >> shift);
}
inline u8 ChromaV(i32 b, i32 g, i32 r, i32 bias, int shift) {
    return static_cast<u8>((kVB * b + kVG * g + kVR * r + bias) >> shift);
}

// With the ignored fourth byte cleared, a pixel word is p = c0 + 256 c1 + 65536 c2,
// and w0 c0 + w1 c1 + w2 c2 equals k0 p + k1 (p >> 8) + k2 (p >> 16) modulo 2^32
// for the constants below. Every biased sum formed this way lies in 0 .. 2^24, so
// the unsigned form is its exact value, and it needs no per-channel masks.
struct LinearForm {
    u32 k0, k1, k2;
};
constexpr LinearForm FormOf(i32 w0, i32 w1, i32 w2) {
    const u32 k0 = static_cast<u32>(w0);
    const u32 k1 = static_cast<u32>(w1) - 256u * k0;
    const u32 k2 = static_cast<u32>(w2) - 256u * k1 - 65536u * k0;
    return {k0, k1, k2};
}
constexpr LinearForm kLumaOfBgrx = FormOf(kYB, kYG, kYR);
inline u32 Apply(LinearForm f, u32 p) { return f.k0 * p + f.k1 * (p >> 8) + f.k2 * (p >> 16); }

PIX_ALWAYS_INLINE void BgrxLumaRow(const u8* PIX_RESTRICT src, u8* PIX_RESTRICT y, i32 width) {
    for (i32 x = 0; x < width; ++x) {
        const u32 p = PixLoadWord(src + 4 * x) & 0xFFFFFF;
        y[x] = static_cast<u8>((Apply(kLumaOfBgrx, p) + static_cast<u32>(kYBias)) >> 16);
    }
}

// The chroma of a 2x2 block from its channel sums: the B and R sums sit in the
// 16-bit halves of one word, sBR = sB + 65536 sR, and
// wB sB + wR sR = wB sBR + (wR - 65536 wB) (sBR >> 16) modulo 2^32.
constexpr u32 kUFromBR0 = static_cast<u32>(kUB),
              kUFromBR1 = static_cast<u32>(kUR) - 65536u * static_cast<u32>(kUB);
constexpr u32 kVFromBR0 = static_cast<u32>(kVB),
              kVFromBR1 = static_cast<u32>(kVR) - 65536u * static_cast<u32>(kVB);

// One chroma row of 4:2:0 from two BGRx rows: sample i from the 2x2 block at
// columns 2i, 2i+1. Done in stages over chunks of the row, which keeps the loops
// free of most shuffles: first each block's sums, read as 8-byte pixel pairs
// with the channels in 16-bit fields (a sum is at most 1020), packed as sBR in
// the low and sG in the high half of one 64-bit word; then U and V; then bytes.
PIX_ALWAYS_INLINE void BgrxChromaRow420(const u8* PIX_RESTRICT s0, const u8* PIX_RESTRICT s1,
                                        u8* PIX_RESTRICT u, u8* PIX_RESTRICT v, i32 pairs) {
    constexpr u64 kBR = 0x00FF00FF00FF00FFull, kG = 0x000000FF000000FFull;
    constexpr i32 kChunk = 128;
    u64 sums[kChunk];
    i32 outU[kChunk], outV[kChunk];
    for (i32 base = 0; base < pairs; base += kChunk) {
        const i32 n = pairs - base < kChunk ? pairs - base : kChunk;
        const u8* p0 = s0 + 8 * base;
        const u8* p1 = s1 + 8 * base;
        for (i32 i = 0; i < n; ++i) {
            const u64 a = PixLoadPair(p0 + 8 * i), c = PixLoadPair(p1 + 8 * i);
            const u64 br = (a & kBR) + (c & kBR);             // B0, R0, B1, R1
            const u64 g = ((a >> 8) & kG) + ((c >> 8) & kG);  // G0, G1
            sums[i] = ((br + (br >> 32)) & 0xFFFFFFFFu) | (g + (g >> 32)) << 32;
        }
        for (i32 i = 0; i < n; ++i) {
            const u32 br = static_cast<u32>(sums[i]), g = static_cast<u32>(sums[i] >> 32);
            const u32 bias = static_cast<u32>(kChroma4Bias);
            outU[i] = static_cast<i32>(
                (kUFromBR0 * br + kUFromBR1 * (br >> 16) + static_cast<u32>(kUG) * g + bias) >> 18);
            outV[i] = static_cast<i32>(
                (kVFromBR0 * br + kVFromBR1 * (br >> 16) + static_cast<u32>(kVG) * g + bias) >> 18);
        }
        for (i32 i = 0; i < n; ++i) {
            u[base + i] = static_cast<u8>(outU[i]);
            v[base + i] = static_cast<u8>(outV[i]);
        }
    }
}

// RGBx: R is byte 0, B byte 2.
constexpr LinearForm kLumaOfRgbx = FormOf(kYR, kYG, kYB);
constexpr LinearForm kUOfRgbx = FormOf(kUR, kUG, kUB);
constexpr LinearForm kVOfRgbx = FormOf(kVR, kVG, kVB);

PIX_ALWAYS_INLINE void RgbxToYuv444RowBody(const u8* PIX_RESTRICT src, u8* PIX_RESTRICT y,
                                    u8* PIX_RESTRICT u, u8* PIX_RESTRICT v, i32 width) {
    // The chroma sums are signed; biased, they lie in 0 .. 2^24 like the luma sum.
    for (i32 x = 0; x < width; ++x) {
        const u32 p = PixLoadWord(src + 4 * x) & 0xFFFFFF;
        y[x] = static_cast<u8>((Apply(kLumaOfRgbx, p) + static_cast<u32>(kYBias)) >> 16);
        u[x] = static_cast<u8>((Apply(kUOfRgbx, p) + static_cast<u32>(kChroma1HalfBias)) >> 16);
        v[x] = static_cast<u8>((Apply(kVOfRgbx, p) + static_cast<u32>(kChroma1HalfBias)) >> 16);
    }
}

PIX_ALWAYS_INLINE void BgrxToYuy2RowBody(const u8* PIX_RESTRICT src, u8* PIX_RESTRICT dst,
                                         i32 width) {
    const i32 pairs = width / 2;
    for (i32 i = 0; i < pairs; ++i) {
        const u8* p = src + 8 * i;
        const i32 sb = p[0] + p[4], sg = p[1] + p[5], sr = p[2] + p[6];
        dst[4 * i] = Luma(p[0], p[1], p[2]);
        dst[4 * i + 1] = ChromaU(sb, sg, sr, kChroma2Bias, 17);
        dst[4 * i + 2] = Luma(p[4], p[5], p[6]);
        dst[4 * i + 3] = ChromaV(sb, sg, sr, kChroma2Bias, 17);
    }
    if (width & 1) {
        // The odd last pixel: its Y and a U of its own; the group's other two bytes stay.
        const u8* p = src + 8 * pairs;
        dst[4 * pairs] = Luma(p[0], p[1], p[2]);
        dst[4 * pairs + 1] = ChromaU(p[0], p[1], p[2], kChroma1EighthBias, 16);
    }
}

// Two source rows give two luma rows and one row of each chroma plane.
PIX_ALWAYS_INLINE void BgrxTo420RowPairBody(const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u,
                                            u8* v, i32 pairs) {
    BgrxLumaRow(s0, y0, 2 * pairs);
    BgrxLumaRow(s1, y1, 2 * pairs);
    BgrxChromaRow420(s0, s1, u, v, pairs);
}

using BgrxTo420RowPairFn = void(const u8*, const u8*, u8*, u8*, u8*, u8*, i32);
using RgbxToYuv444RowFn = void(const u8*, u8*, u8*, u8*, i32);
using BgrxToYuy2RowFn = void(const u8*, u8*, i32);

PIX_ROW_PORTABLE(BgrxTo420RowPair,
                 (const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u, u8* v, i32 pairs),
                 (s0, s1, y0, y1, u, v, pairs))
#if PIX_X86_KERNELS
void BgrxTo420RowPairHandAvx2(const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u, u8* v,
                              i32 pairs) {
    PixBgrxTo420RowPairAvx2(s0, s1, y0, y1, u, v, pairs, BgrxTo420RowPairPortable);
}
#define PIX_BGRX_TO_420_AVX2 BgrxTo420RowPairHandAvx2
void BgrxTo420RowPairHandSse41(const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u, u8* v,
                               i32 pairs) {
    PixBgrxTo420RowPairSse41(s0, s1, y0, y1, u, v, pairs, BgrxTo420RowPairPortable);
}
#define PIX_BGRX_TO_420_SSE41 BgrxTo420RowPairHandSse41
#else
#define PIX_BGRX_TO_420_AVX2 nullptr
#define PIX_BGRX_TO_420_SSE41 nullptr
#endif
PIX_ROW_PORTABLE(RgbxToYuv444Row, (const u8* src, u8* y, u8* u, u8* v, i32 width),
                 (src, y, u, v, width))
#if PIX_X86_KERNELS
void RgbxToYuv444RowHandAvx2(const u8* src, u8* y, u8* u, u8* v, i32 width) {
    PixRgbxToYuv444RowAvx2(src, y, u, v, width, RgbxToYuv444RowPortable);
}
#define PIX_RGBX_TO_YUV444_AVX2 RgbxToYuv444RowHandAvx2
#else
#define PIX_RGBX_TO_YUV444_AVX2 nullptr
#endif
PIX_ROW_VARIANTS(BgrxToYuy2Row, (const u8* src, u8* dst, i32 width), (src, dst, width))

// The 4:2:0 conversions share one body; uPlane and vPlane name the destination
// planes that receive U and V.
template <u32 kCap>
PixStatus BgrxTo420(const u8* src, i32 srcStep, u8* const dst[3], const i32 dstStep[3], i32 width,
                    i32 height, int uPlane, int vPlane) {
    if (!src || !dst || !dst[0] || !dst[1] || !dst[2]) return PixStatus::NullPointer;
    if (width < 2 || height < 2) return PixStatus::BadSize;
    BgrxTo420RowPairFn* const row =
        PixPickRow<BgrxTo420RowPairFn>(PixFeaturesFor(kCap), BgrxTo420RowPairPortable,
                                       PIX_BGRX_TO_420_SSE41, kPixCpuSsse3 | kPixCpuSse41,
                                       PIX_BGRX_TO_420_AVX2);
    const i32 pairsX = width / 2, pairsY = height / 2;
    for (i32 j = 0; j < pairsY; ++j)
        row(PixRowAt(src, srcStep, 2 * j), PixRowAt(src, srcStep, 2 * j + 1),
            PixRowAt(dst[0], dstStep[0], 2 * j), PixRowAt(dst[0], dstStep[0], 2 * j + 1),
            PixRowAt(dst[uPlane], dstStep[uPlane], j), PixRowAt(dst[vPlane], dstStep[vPlane], j),
            pairsX);
    return ((width | height) & 1) ? PixStatus::OddSize : PixStatus::Ok;
}

template <u32 kCap>
PixStatus RgbxToYuv444(const u8* src, i32 srcStep, u8* const dst[3], i32 dstStep, i32 width,
                       i32 height) {
    if (!src || !dst || !dst[0] || !dst[1] || !dst[2]) return PixStatus::NullPointer;
    if (width < 1 || height < 1) return PixStatus::BadSize;
    RgbxToYuv444RowFn* const row =
        PixPickRow<RgbxToYuv444RowFn>(PixFeaturesFor(kCap), RgbxToYuv444RowPortable, nullptr,
                                      kPixCpuSse2, PIX_RGBX_TO_YUV444_AVX2);
    for (i32 r = 0; r < height; ++r)
        row(PixRowAt(src, srcStep, r), PixRowAt(dst[0], dstStep, r), PixRowAt(dst[1], dstStep, r),
            PixRowAt(dst[2], dstStep, r), width);
    return PixStatus::Ok;
}

template <u32 kCap>
PixStatus BgrxToYuy2(const u8* src, i32 srcStep, u8* dst, i32 dstStep, i32 width, i32 height) {
    if (!src || !dst) return PixStatus::NullPointer;
    if (width < 2 || height < 1) return PixStatus::BadSize;
    BgrxToYuy2RowFn* const row =
        PixPickRow<BgrxToYuy2RowFn>(PixFeaturesFor(kCap), BgrxToYuy2RowPortable, nullptr,
                                    kPixCpuSse2, PIX_AUTO_AVX2(BgrxToYuy2Row));
    for (i32 r = 0; r < height; ++r) row(PixRowAt(src, srcStep, r), PixRowAt(dst, dstStep, r), width);
    return PixStatus::Ok;
}

}  // namespace

namespace pixconv {

template <u32 kCap>
PixStatus BgrxToI420Impl(const u8* src, i32 srcStep, u8* const dst[3], const i32 dstStep[3],
                         i32 width, i32 height) {
    return BgrxTo420<kCap>(src, srcStep, dst, dstStep, width, height, 1, 2);
}
template <u32 kCap>
PixStatus BgrxToYv12Impl(const u8* src, i32 srcStep, u8* const dst[3], const i32 dstStep[3],
                         i32 width, i32 height) {
    return BgrxTo420<kCap>(src, srcStep, dst, dstStep, width, height, 2, 1);
}

PIX_CONV_LEVELS(BgrxToI420, BgrxToI420Impl)
PIX_CONV_LEVELS(BgrxToYv12, BgrxToYv12Impl)
PIX_CONV_LEVELS(RgbxToYuv444, RgbxToYuv444)
PIX_CONV_LEVELS(BgrxToYuy2, BgrxToYuy2)

}  // namespace pixconv
