// YUV to 32-bit B, G, R, alpha pixels in limited-range 16-bit fixed point.
#include "PixConvTables.h"
#include "PixConvertX86.h"
#include "PixConvertKernel.h"

namespace {

// Coefficients times 2^16 (luma weight on Y - 16, chroma weights on U - 128, V - 128).
struct Matrix {
    // gFromU and gFromV are stored as positive numbers, so code that forms green must subtract
    // them, while the other three weights are added.
    i32 luma, rFromV, gFromU, gFromV, bFromU;
};
// The 4:2:0 and 4:2:2 rows below use kBt601 and the 4:4:4 row uses kBt709. The luma weight 76284 /
// 65536 is about 1.164, which stretches Y 16..235 to 0..255: 219 * 76284 + 32768 = 16738964, and
// shifted down by 16 that is 255.
constexpr Matrix kBt601{76284, 104595, 25690, 53281, 132186};
constexpr Matrix kBt709{76284, 117506, 13959, 34996, 138609};
// Half of 2^16. Added once to a sum before the shift by 16, it turns rounding down into rounding
// to nearest.
constexpr i32 kHalf = 32768;

// The packed 4:2:2 conversion works on the raw bytes with offsets that carry no
// rounding half: 65536 times 222.912, 135.616 and 276.8, rounded to nearest.
constexpr i32 kYuy2ROffset = -14608761, kYuy2GOffset = 8887730, kYuy2BOffset = -18140365;

// One destination pixel as a word: B, G, R from the three sums (rounding term
// included) shifted down by 16 and clamped to 0..255, then the alpha byte.
inline u32 Pixel(i32 r, i32 g, i32 b, u32 alphaBits) {
    // The shift must stay signed: a sum slightly below zero, such as -24, becomes -1 and clamps to
    // 0. An unsigned shift would turn it into a large value that clamps to 255. alphaBits arrives
    // already moved to bits 24-31.
    return u32(PixClampByte(b >> 16)) | u32(PixClampByte(g >> 16)) << 8 |
           u32(PixClampByte(r >> 16)) << 16 | alphaBits;
}

// One pair of luma rows with their chroma row: each chroma sample's three terms
// are formed once for its 2x2 block. Sample j of the chroma row is u[kStep j] and
// v[kStep j]: kStep 1 for the two planes of I420, 2 for the interleaved pairs of
// NV12 (u the row, v one byte on).
template <i32 kStep>
PIX_ALWAYS_INLINE void RowPair420ToBgra(const u8* PIX_RESTRICT y0, const u8* PIX_RESTRICT y1,
                                        const u8* PIX_RESTRICT u, const u8* PIX_RESTRICT v,
                                        u8* PIX_RESTRICT d0, u8* PIX_RESTRICT d1, i32 pairs,
                                        u8 alpha) {
    const u32 a = u32(alpha) << 24;
    for (i32 j = 0; j < pairs; ++j) {
        // For Y 81, U 90, V 240, cu is -38 and cv is 112. With l = 76284 * 65 = 4958460 the sums
        // are 16705868 for red, -24 for green and -31840 for blue, which Pixel turns into R 254, G
        // 0, B 0.
        const i32 cu = u[kStep * j] - 128, cv = v[kStep * j] - 128;
        // The rounding half sits in the chroma terms here, so the luma terms below must not add it
        // again.
        const i32 rT = kBt601.rFromV * cv + kHalf;
        const i32 gT = kHalf - (kBt601.gFromU * cu + kBt601.gFromV * cv);
        const i32 bT = kBt601.bFromU * cu + kHalf;
        // The first digit is the luma row, the second the column inside the 2x2 block.
        const i32 l00 = kBt601.luma * (y0[2 * j] - 16), l01 = kBt601.luma * (y0[2 * j + 1] - 16);
        const i32 l10 = kBt601.luma * (y1[2 * j] - 16), l11 = kBt601.luma * (y1[2 * j + 1] - 16);
        // Block j covers two 4-byte pixels in each destination row, hence the step of 8 bytes.
        PixStoreWord(d0 + 8 * j, Pixel(l00 + rT, l00 + gT, l00 + bT, a));
        PixStoreWord(d0 + 8 * j + 4, Pixel(l01 + rT, l01 + gT, l01 + bT, a));
        PixStoreWord(d1 + 8 * j, Pixel(l10 + rT, l10 + gT, l10 + bT, a));
        PixStoreWord(d1 + 8 * j + 4, Pixel(l11 + rT, l11 + gT, l11 + bT, a));
    }
}
PIX_ALWAYS_INLINE void I420ToBgraRowPairBody(const u8* y0, const u8* y1, const u8* u, const u8* v,
                                             u8* d0, u8* d1, i32 pairs, u8 alpha) {
    RowPair420ToBgra<1>(y0, y1, u, v, d0, d1, pairs, alpha);
}
PIX_ALWAYS_INLINE void Nv12ToBgraRowPairBody(const u8* y0, const u8* y1, const u8* uv, u8* d0,
                                             u8* d1, i32 pairs, u8 alpha) {
    // Both chroma pointers walk the same row, one byte apart. That agrees with their restrict
    // qualifiers because nothing is written through either.
    RowPair420ToBgra<2>(y0, y1, uv, uv + 1, d0, d1, pairs, alpha);
}

PIX_ALWAYS_INLINE void Yuv444ToBgraRowBody(const u8* PIX_RESTRICT y, const u8* PIX_RESTRICT u,
                                    const u8* PIX_RESTRICT v, u8* PIX_RESTRICT dst, i32 width,
                                    u8 alpha) {
    const u32 a = u32(alpha) << 24;
    for (i32 x = 0; x < width; ++x) {
        // With one chroma sample per pixel nothing is shared between pixels, so the rounding half
        // goes into the luma term, which enters each of the three channels exactly once.
        const i32 l = kBt709.luma * (y[x] - 16) + kHalf;
        const i32 cu = u[x] - 128, cv = v[x] - 128;
        PixStoreWord(dst + 4 * x,
                     Pixel(l + kBt709.rFromV * cv, l - kBt709.gFromU * cu - kBt709.gFromV * cv,
                           l + kBt709.bFromU * cu, a));
    }
}

// Takes the bytes without subtracting 16 or 128, since the offsets already hold those terms: for
// red, 16 * 1.164 + 128 * 1.596 = 222.912. With no rounding half the shift rounds down, so Y 235,
// U 128, V 128 gives 254 in each channel, where the 4:2:0 row gives 255.
inline u32 Yuy2Pixel(i32 y, i32 u, i32 v, u32 alphaBits) {
    const i32 l = kBt601.luma * y;
    return Pixel(l + kBt601.rFromV * v + kYuy2ROffset,
                 l - kBt601.gFromU * u - kBt601.gFromV * v + kYuy2GOffset,
                 l + kBt601.bFromU * u + kYuy2BOffset, alphaBits);
}

PIX_ALWAYS_INLINE void Yuy2ToBgraRowBody(const u8* PIX_RESTRICT src, u8* PIX_RESTRICT dst, i32 width,
                                  u8 alpha) {
    const u32 a = u32(alpha) << 24;
    // Each pair takes 4 source bytes and yields 8 destination bytes. An odd width leaves one pixel
    // for the tail below.
    const i32 pairs = width / 2;
    for (i32 i = 0; i < pairs; ++i) {
        // Y0, U, Y1, V
        const u32 p = PixLoadWord(src + 4 * i);
        // The shifts rely on the first byte in memory being the lowest byte of the loaded word.
        const i32 y0 = p & 0xFF, u = (p >> 8) & 0xFF, y1 = (p >> 16) & 0xFF, v = p >> 24;
        PixStoreWord(dst + 8 * i, Yuy2Pixel(y0, u, v, a));
        PixStoreWord(dst + 8 * i + 4, Yuy2Pixel(y1, u, v, a));
    }
    // With width 5, pairs is 2 and p is src + 8: Y is byte 8, U byte 9 and V byte 7. The row thus
    // reads just its 2 * width bytes. p[-1] needs at least one full pair, which Yuy2ToBgraImpl
    // ensures by refusing widths below 2.
    if (width & 1) {
        // The odd last pixel: Y and U from its own two bytes, V of the pair before it.
        const u8* p = src + 4 * pairs;
        PixStoreWord(dst + 8 * pairs, Yuy2Pixel(p[0], p[1], p[-1], a));
    }
}

using I420ToBgraRowPairFn = void(const u8*, const u8*, const u8*, const u8*, u8*, u8*, i32, u8);
using Nv12ToBgraRowPairFn = void(const u8*, const u8*, const u8*, u8*, u8*, i32, u8);
using Yuv444ToBgraRowFn = void(const u8*, const u8*, const u8*, u8*, i32, u8);
using Yuy2ToBgraRowFn = void(const u8*, u8*, i32, u8);

// The Portable rows have two uses below: PixPickRow receives them as a choice, and the hand
// kernels receive them as their last argument.
PIX_ROW_PORTABLE(I420ToBgraRowPair,
                 (const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0, u8* d1, i32 pairs,
                  u8 alpha),
                 (y0, y1, u, v, d0, d1, pairs, alpha))
PIX_ROW_PORTABLE(Nv12ToBgraRowPair,
                 (const u8* y0, const u8* y1, const u8* uv, u8* d0, u8* d1, i32 pairs, u8 alpha),
                 (y0, y1, uv, d0, d1, pairs, alpha))
PIX_ROW_PORTABLE(Yuv444ToBgraRow,
                 (const u8* y, const u8* u, const u8* v, u8* dst, i32 width, u8 alpha),
                 (y, u, v, dst, width, alpha))
#if PIX_X86_KERNELS
void Yuv444ToBgraRowHandAvx2(const u8* y, const u8* u, const u8* v, u8* dst, i32 width, u8 alpha) {
    // The kernel takes one argument more than Yuv444ToBgraRowFn allows. The wrapper binds the
    // portable row to it, so the function has the type PixPickRow is given; the wrappers after it
    // do the same.
    PixYuv444ToBgraRowAvx2(y, u, v, dst, width, alpha, Yuv444ToBgraRowPortable);
}
#define PIX_YUV444_TO_BGRA_AVX2 Yuv444ToBgraRowHandAvx2
void I420ToBgraRowPairHandAvx2(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0,
                               u8* d1, i32 pairs, u8 alpha) {
    PixI420ToBgraRowPairAvx2(y0, y1, u, v, d0, d1, pairs, alpha, I420ToBgraRowPairPortable);
}
#define PIX_I420_TO_BGRA_AVX2 I420ToBgraRowPairHandAvx2
void Nv12ToBgraRowPairHandAvx2(const u8* y0, const u8* y1, const u8* uv, u8* d0, u8* d1, i32 pairs,
                               u8 alpha) {
    PixNv12ToBgraRowPairAvx2(y0, y1, uv, d0, d1, pairs, alpha, Nv12ToBgraRowPairPortable);
}
#define PIX_NV12_TO_BGRA_AVX2 Nv12ToBgraRowPairHandAvx2
void I420ToBgraRowPairHandSsse3(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0,
                                u8* d1, i32 pairs, u8 alpha) {
    PixI420ToBgraRowPairSsse3(y0, y1, u, v, d0, d1, pairs, alpha, I420ToBgraRowPairPortable);
}
void Nv12ToBgraRowPairHandSsse3(const u8* y0, const u8* y1, const u8* uv, u8* d0, u8* d1,
                                i32 pairs, u8 alpha) {
    PixNv12ToBgraRowPairSsse3(y0, y1, uv, d0, d1, pairs, alpha, Nv12ToBgraRowPairPortable);
}
#define PIX_I420_TO_BGRA_SSSE3 I420ToBgraRowPairHandSsse3
#define PIX_NV12_TO_BGRA_SSSE3 Nv12ToBgraRowPairHandSsse3
#else
// The names stay defined without the x86 kernels, so the PixPickRow calls below compile unchanged.
#define PIX_I420_TO_BGRA_AVX2 nullptr
#define PIX_NV12_TO_BGRA_AVX2 nullptr
#define PIX_I420_TO_BGRA_SSSE3 nullptr
#define PIX_NV12_TO_BGRA_SSSE3 nullptr
#define PIX_YUV444_TO_BGRA_AVX2 nullptr
#endif
// The packed format has no hand kernel here; its AVX2 choice is the PIX_AUTO_AVX2 row named in
// Yuy2ToBgraImpl.
PIX_ROW_VARIANTS(Yuy2ToBgraRow, (const u8* src, u8* dst, i32 width, u8 alpha),
                 (src, dst, width, alpha))

template <u32 kCap>
PixStatus I420ToBgraImpl(const u8* const src[3], const i32 srcStep[3], u8* dst, i32 dstStep,
                         i32 width, i32 height, u8 alpha) {
    // The plane pointers are checked after the size here.
    if (!src || !dst) return PixStatus::NullPointer;
    // A bad size wins over a null plane in this conversion, whereas Yuv444ToBgraImpl tests its
    // planes first. Reordering the checks changes the status callers see.
    if (width < 1 || height < 1) return PixStatus::BadSize;
    if (!src[0] || !src[1] || !src[2]) return PixStatus::NullPointer;
    // The row function is chosen once per image, before the loop, so all rows of one call use the
    // same kernel.
    I420ToBgraRowPairFn* const row =
        PixPickRow<I420ToBgraRowPairFn>(PixFeaturesFor(kCap), I420ToBgraRowPairPortable,
                                        PIX_I420_TO_BGRA_SSSE3, kPixCpuSse2 | kPixCpuSsse3,
                                        PIX_I420_TO_BGRA_AVX2);
    // Only whole 2x2 blocks are converted. A 5x3 image gives pairsX 2 and pairsY 1, so 4x2 pixels
    // are handed to the row function and the last column and row are left out.
    const i32 pairsX = width / 2, pairsY = height / 2;
    for (i32 i = 0; i < pairsY; ++i)
        row(PixRowAt(src[0], srcStep[0], 2 * i), PixRowAt(src[0], srcStep[0], 2 * i + 1),
            PixRowAt(src[1], srcStep[1], i), PixRowAt(src[2], srcStep[2], i),
            PixRowAt(dst, dstStep, 2 * i), PixRowAt(dst, dstStep, 2 * i + 1), pairsX, alpha);
    // OddSize is reported after the even part has been converted, so it does not mean that dst is
    // untouched. A 1x1 image runs no row at all and also answers OddSize.
    return ((width | height) & 1) ? PixStatus::OddSize : PixStatus::Ok;
}

template <u32 kCap>
PixStatus Yuv444ToBgraImpl(const u8* const src[3], i32 srcStep, u8* dst, i32 dstStep, i32 width,
                           i32 height, u8 alpha) {
    // src is tested before its elements are read; the short-circuit order matters.
    if (!src || !dst || !src[0] || !src[1] || !src[2]) return PixStatus::NullPointer;
    if (height < 1 || width < 1) return PixStatus::BadSize;
    Yuv444ToBgraRowFn* const row =
        PixPickRow<Yuv444ToBgraRowFn>(PixFeaturesFor(kCap), Yuv444ToBgraRowPortable, nullptr,
                                      kPixCpuSse2, PIX_YUV444_TO_BGRA_AVX2);
    // The three planes share one step. Rows are converted singly, so odd sizes need no special
    // status.
    for (i32 r = 0; r < height; ++r)
        row(PixRowAt(src[0], srcStep, r), PixRowAt(src[1], srcStep, r),
            PixRowAt(src[2], srcStep, r), PixRowAt(dst, dstStep, r), width, alpha);
    return PixStatus::Ok;
}

template <u32 kCap>
PixStatus Yuy2ToBgraImpl(const u8* src, i32 srcStep, u8* dst, i32 dstStep, i32 width, i32 height,
                         u8 alpha) {
    if (!src || !dst) return PixStatus::NullPointer;
    // Width 1 is refused because the odd-pixel tail takes V from the pair before it.
    if (width < 2 || height < 1) return PixStatus::BadSize;
    Yuy2ToBgraRowFn* const row =
        PixPickRow<Yuy2ToBgraRowFn>(PixFeaturesFor(kCap), Yuy2ToBgraRowPortable, nullptr,
                                    kPixCpuSse2, PIX_AUTO_AVX2(Yuy2ToBgraRow));
    for (i32 r = 0; r < height; ++r)
        row(PixRowAt(src, srcStep, r), PixRowAt(dst, dstStep, r), width, alpha);
    // An odd width still answers Ok, since the row function converts the last pixel too.
    return PixStatus::Ok;
}

template <u32 kCap>
PixStatus Nv12ToBgraImpl(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep, u8* dst,
                         i32 dstStep, i32 width, i32 height, u8 alpha) {
    if (!srcY || !srcUV || !dst) return PixStatus::NullPointer;
    if (width < 1 || height < 1) return PixStatus::BadSize;
    Nv12ToBgraRowPairFn* const row =
        PixPickRow<Nv12ToBgraRowPairFn>(PixFeaturesFor(kCap), Nv12ToBgraRowPairPortable,
                                        PIX_NV12_TO_BGRA_SSSE3, kPixCpuSse2 | kPixCpuSsse3,
                                        PIX_NV12_TO_BGRA_AVX2);
    // Chroma row i serves luma rows 2i and 2i + 1, so the interleaved plane is read for height / 2
    // rows.
    const i32 pairsX = width / 2, pairsY = height / 2;
    for (i32 i = 0; i < pairsY; ++i)
        row(PixRowAt(srcY, srcYStep, 2 * i), PixRowAt(srcY, srcYStep, 2 * i + 1),
            PixRowAt(srcUV, srcUVStep, i), PixRowAt(dst, dstStep, 2 * i),
            PixRowAt(dst, dstStep, 2 * i + 1), pairsX, alpha);
    return ((width | height) & 1) ? PixStatus::OddSize : PixStatus::Ok;
}

}  // namespace

// Not one of the level-dispatched operations: it follows the level only in the
// kernels it may use (level 0 all of them, the others the 128-bit ones).
PixStatus PixNv12ToBgra(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep, u8* dst,
                        i32 dstStep, i32 width, i32 height, u8 alpha) {
    // Both instantiations have the same signature, so the conditional selects a function pointer
    // and one argument list serves either. The level is read anew at each call.
    return (PixCpuLevel() == 0 ? Nv12ToBgraImpl<kPixCapLevel0> : Nv12ToBgraImpl<kPixCapVector128>)(
        srcY, srcYStep, srcUV, srcUVStep, dst, dstStep, width, height, alpha);
}

namespace pixconv {

// NV12 is absent from this list because PixNv12ToBgra above makes its own choice.
PIX_CONV_LEVELS(I420ToBgra, I420ToBgraImpl)
PIX_CONV_LEVELS(Yuv444ToBgra, Yuv444ToBgraImpl)
PIX_CONV_LEVELS(Yuy2ToBgra, Yuy2ToBgraImpl)

}  // namespace pixconv
