// Conversions to and from 16-bit RGB565 pixels (R bits 15-11, G 10-5, B 4-0).
#include <type_traits>

#include "PixConvTables.h"
#include "PixConvertKernel.h"
#include "PixConvertX86.h"

namespace {

// A row of 16-bit pixels advances by its step rounded down to even (towards minus
// infinity), so the row starts stay on 16-bit pixels.
inline i32 EvenStep(i32 step) { return step & ~1; }

// The step counts bytes, so the row is found through a byte pointer and cast back. The conditional
// type keeps a const plane const, which lets one template serve both source and destination rows.
template <class T>
inline T* WordRowAt(T* plane, i32 evenStep, i32 r) {
    using Byte = std::conditional_t<std::is_const_v<T>, const u8, u8>;
    return reinterpret_cast<T*>(PixRowAt(reinterpret_cast<Byte*>(plane), evenStep, r));
}

// Takes channels already in 0..255; a larger or negative value would spill into the neighbouring
// fields. The low bits are dropped without rounding: r = 255, g = 128, b = 8 give 31, 32 and 1,
// packed as 0xFC01.
inline u16 Pack565(i32 r, i32 g, i32 b) {
    return static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The freed low bits become zero instead of repeating the high ones, so white 0xFFFF gives B 248,
// G 252, R 248. Packing that result again returns the same 16-bit pixel.
PIX_ALWAYS_INLINE void Rgb565ToBgr24RowBody(const u16* PIX_RESTRICT src, u8* PIX_RESTRICT dst, i32 width) {
    for (i32 x = 0; x < width; ++x) {
        const u32 p = src[x];
        dst[3 * x] = static_cast<u8>((p & 0x1F) << 3);
        dst[3 * x + 1] = static_cast<u8>(((p >> 5) & 0x3F) << 2);
        // No mask is needed: p was widened from 16 bits, so only the five R bits remain after the
        // shift.
        dst[3 * x + 2] = static_cast<u8>((p >> 11) << 3);
    }
}

// Bytes lie in B, G, R order in memory while Pack565 takes R first, hence the falling offsets.
PIX_ALWAYS_INLINE void Bgr24ToRgb565RowBody(const u8* PIX_RESTRICT src, u16* PIX_RESTRICT dst, i32 width) {
    for (i32 x = 0; x < width; ++x) dst[x] = Pack565(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
}

// The 13-bit matrix: BT.601 coefficients times 8192; the luma weight enters as
// 9535 * 128 = 1220480 on Y - 16 and the chroma weights on (C - 128) * 128, each
// term rounded down on its own, the sum in sixteenths of a level.
constexpr i32 kLumaQ = 1220480;
constexpr i32 kRFromV = 13074, kGFromV = 6660, kGFromU = 3211, kBFromU = 16523;

// One chroma sample's share of each channel, in the same sixteenths of a level as the luma term,
// so Pixel565 can add them directly.
struct ChromaTerms {
    i32 r, g, b;
};
inline ChromaTerms Terms565(i32 u, i32 v) {
    const i32 uT = (u - 128) * 128, vT = (v - 128) * 128;
    // Green negates each product after its shift, and that order affects the result: v = 129 gives
    // 852480 >> 16 = 13 and so -13, where negating first would give -14. Neutral chroma, u = v =
    // 128, makes all three terms 0.
    return {(vT * kRFromV) >> 16, -((vT * kGFromV) >> 16) - ((uT * kGFromU) >> 16),
            (uT * kBFromU) >> 16};
}
inline u16 Pixel565(i32 y, ChromaTerms c) {
    // Y = 235 gives 219 * 1220480 >> 16 = 4078, which is 254 after the shift by 4 and white 0xFFFF
    // once packed with neutral chroma. Y below 16 goes negative here and relies on the clamp.
    const i32 yT = ((y - 16) * kLumaQ) >> 16;
    // Channels are rounded down (no rounding term) and clamped to 0..255.
    return Pack565(PixClampByte((yT + c.r) >> 4), PixClampByte((yT + c.g) >> 4),
                   PixClampByte((yT + c.b) >> 4));
}

// Two luma rows over one chroma row: each chroma sample's terms are formed once
// for its 2x2 block.
PIX_ALWAYS_INLINE void I420ToRgb565RowPairBody(const u8* PIX_RESTRICT y0, const u8* PIX_RESTRICT y1,
                                        const u8* PIX_RESTRICT u, const u8* PIX_RESTRICT v,
                                        u16* PIX_RESTRICT d0, u16* PIX_RESTRICT d1, i32 width) {
    const i32 pairs = width / 2;
    for (i32 j = 0; j < pairs; ++j) {
        const ChromaTerms c = Terms565(u[j], v[j]);
        d0[2 * j] = Pixel565(y0[2 * j], c);
        d0[2 * j + 1] = Pixel565(y0[2 * j + 1], c);
        d1[2 * j] = Pixel565(y1[2 * j], c);
        d1[2 * j + 1] = Pixel565(y1[2 * j + 1], c);
    }
    // With width 5, pairs is 2: columns 0 to 3 use chroma samples 0 and 1, and column 4 uses
    // sample 2. The chroma rows must therefore hold (width + 1) / 2 samples.
    if (width & 1) {
        // The odd last column takes the chroma sample beyond the even part.
        const ChromaTerms c = Terms565(u[pairs], v[pairs]);
        d0[2 * pairs] = Pixel565(y0[2 * pairs], c);
        d1[2 * pairs] = Pixel565(y1[2 * pairs], c);
    }
}

// The one-row form for the last row of an odd height. It shares Terms565 and Pixel565 with the
// row-pair form, so the same samples give the same pixel in either.
PIX_ALWAYS_INLINE void I420ToRgb565RowBody(const u8* PIX_RESTRICT y, const u8* PIX_RESTRICT u,
                                    const u8* PIX_RESTRICT v, u16* PIX_RESTRICT d, i32 width) {
    const i32 pairs = width / 2;
    for (i32 j = 0; j < pairs; ++j) {
        const ChromaTerms c = Terms565(u[j], v[j]);
        d[2 * j] = Pixel565(y[2 * j], c);
        d[2 * j + 1] = Pixel565(y[2 * j + 1], c);
    }
    if (width & 1) d[2 * pairs] = Pixel565(y[2 * pairs], Terms565(u[pairs], v[pairs]));
}

using Rgb565ToBgr24RowFn = void(const u16*, u8*, i32);
using Bgr24ToRgb565RowFn = void(const u8*, u16*, i32);
using I420ToRgb565RowPairFn = void(const u8*, const u8*, const u8*, const u8*, u16*, u16*, i32);
using I420ToRgb565RowFn = void(const u8*, const u8*, const u8*, u16*, i32);

// The portable rows have to be defined ahead of the wrappers below, which pass them on to the
// vector kernels.
PIX_ROW_PORTABLE(Rgb565ToBgr24Row, (const u16* src, u8* dst, i32 width), (src, dst, width))
PIX_ROW_PORTABLE(Bgr24ToRgb565Row, (const u8* src, u16* dst, i32 width), (src, dst, width))
#if PIX_X86_KERNELS
void Rgb565ToBgr24RowHandSsse3(const u16* src, u8* dst, i32 width) {
    // The wrapper supplies the portable row as the kernel's fourth argument, which leaves the
    // three-argument signature that PixPickRow expects of every candidate.
    PixRgb565ToBgr24RowSsse3(src, dst, width, Rgb565ToBgr24RowPortable);
}
#define PIX_RGB565_TO_BGR24_SSSE3 Rgb565ToBgr24RowHandSsse3
void Rgb565ToBgr24RowHandAvx2(const u16* src, u8* dst, i32 width) {
    PixRgb565ToBgr24RowAvx2(src, dst, width, Rgb565ToBgr24RowPortable);
}
#define PIX_RGB565_TO_BGR24_AVX2 Rgb565ToBgr24RowHandAvx2
void Bgr24ToRgb565RowHandSsse3(const u8* src, u16* dst, i32 width) {
    PixBgr24ToRgb565RowSsse3(src, dst, width, Bgr24ToRgb565RowPortable);
}
#define PIX_BGR24_TO_RGB565_SSSE3 Bgr24ToRgb565RowHandSsse3
#else
// Null stands in for a kernel that is not built, so the PixPickRow calls below read the same with
// and without x86 kernels.
#define PIX_BGR24_TO_RGB565_SSSE3 nullptr
#define PIX_RGB565_TO_BGR24_SSSE3 nullptr
#define PIX_RGB565_TO_BGR24_AVX2 nullptr
#endif
// The I420 rows have no hand-written kernel. Their AVX2 candidate is the one PIX_AUTO_AVX2 names,
// so a change to the row body is a change to the arithmetic of this conversion.
PIX_ROW_VARIANTS(I420ToRgb565RowPair,
                 (const u8* y0, const u8* y1, const u8* u, const u8* v, u16* d0, u16* d1,
                  i32 width),
                 (y0, y1, u, v, d0, d1, width))
PIX_ROW_VARIANTS(I420ToRgb565Row, (const u8* y, const u8* u, const u8* v, u16* d, i32 width),
                 (y, u, v, d, width))

// The checks of the two packed conversions, the only ones that check steps.
PixStatus CheckPacked(const void* src, i32 srcStep, const void* dst, i32 dstStep, i32 width,
                      i32 height) {
    // The order decides the answer when several arguments are bad: a null pointer wins over a bad
    // size, and a bad size over a bad step.
    if (!src || !dst) return PixStatus::NullPointer;
    if (width < 1 || height < 1) return PixStatus::BadSize;
    if (srcStep < 1 || dstStep < 1) return PixStatus::BadStep;
    return PixStatus::Ok;
}

// kCap is used only to obtain the feature set, so it affects which row kernel is picked and not
// the checks or the row walk.
template <u32 kCap>
PixStatus Rgb565ToBgr24Impl(const u16* src, i32 srcStep, u8* dst, i32 dstStep, i32 width,
                            i32 height) {
    if (const PixStatus s = CheckPacked(src, srcStep, dst, dstStep, width, height); s != PixStatus::Ok)
        return s;
    Rgb565ToBgr24RowFn* const row =
        PixPickRow<Rgb565ToBgr24RowFn>(PixFeaturesFor(kCap), Rgb565ToBgr24RowPortable,
                                       PIX_RGB565_TO_BGR24_SSSE3, kPixCpuSsse3,
                                       PIX_RGB565_TO_BGR24_AVX2);
    // Only the 16-bit side is rounded: a source step of 641 walks by 640, while the BGR24 step is
    // used as given.
    const i32 srcEven = EvenStep(srcStep);
    for (i32 r = 0; r < height; ++r) row(WordRowAt(src, srcEven, r), PixRowAt(dst, dstStep, r), width);
    return PixStatus::Ok;
}

template <u32 kCap>
PixStatus Bgr24ToRgb565Impl(const u8* src, i32 srcStep, u16* dst, i32 dstStep, i32 width,
                            i32 height) {
    if (const PixStatus s = CheckPacked(src, srcStep, dst, dstStep, width, height); s != PixStatus::Ok)
        return s;
    // This direction has no AVX2 kernel, so that slot is null on x86 builds too.
    Bgr24ToRgb565RowFn* const row =
        PixPickRow<Bgr24ToRgb565RowFn>(PixFeaturesFor(kCap), Bgr24ToRgb565RowPortable,
                                       PIX_BGR24_TO_RGB565_SSSE3, kPixCpuSsse3, nullptr);
    const i32 dstEven = EvenStep(dstStep);
    for (i32 r = 0; r < height; ++r) row(PixRowAt(src, srcStep, r), WordRowAt(dst, dstEven, r), width);
    return PixStatus::Ok;
}

template <u32 kCap>
PixStatus I420ToRgb565Impl(const u8* const src[3], const i32 srcStep[3], u16* dst, i32 dstStep,
                           i32 width, i32 height) {
    // The plane pointers are checked after the size here.
    if (!src || !dst) return PixStatus::NullPointer;
    if (width < 1 || height < 1) return PixStatus::BadSize;
    if (!src[0] || !src[1] || !src[2]) return PixStatus::NullPointer;
    // Read once so that the row-pair and single-row kernels are chosen from the same feature set.
    const u32 features = PixFeaturesFor(kCap);
    I420ToRgb565RowPairFn* const pair =
        PixPickRow<I420ToRgb565RowPairFn>(features, I420ToRgb565RowPairPortable, nullptr,
                                          kPixCpuSse2, PIX_AUTO_AVX2(I420ToRgb565RowPair));
    I420ToRgb565RowFn* const single =
        PixPickRow<I420ToRgb565RowFn>(features, I420ToRgb565RowPortable, nullptr, kPixCpuSse2,
                                      PIX_AUTO_AVX2(I420ToRgb565Row));
    // The step is not limited to positive values here. A negative one rounds away from zero, -1281
    // to -1282.
    const i32 dstEven = EvenStep(dstStep);
    // Height 5 gives two row pairs over chroma rows 0 and 1, then row 4 alone with chroma row 2.
    // Height 1 skips the loop and uses only the single-row kernel.
    const i32 pairsY = height / 2;
    for (i32 i = 0; i < pairsY; ++i)
        pair(PixRowAt(src[0], srcStep[0], 2 * i), PixRowAt(src[0], srcStep[0], 2 * i + 1),
             PixRowAt(src[1], srcStep[1], i), PixRowAt(src[2], srcStep[2], i),
             WordRowAt(dst, dstEven, 2 * i), WordRowAt(dst, dstEven, 2 * i + 1), width);
    if (height & 1) {
        // The odd last row takes the chroma row beyond the even part.
        const i32 r = height - 1;
        single(PixRowAt(src[0], srcStep[0], r), PixRowAt(src[1], srcStep[1], r / 2),
               PixRowAt(src[2], srcStep[2], r / 2), WordRowAt(dst, dstEven, r), width);
    }
    // Odd sizes also answer Ok, since the last column and row have been converted as well.
    return PixStatus::Ok;
}

}  // namespace

namespace pixconv {

// Each template is handed over by name, with kCap as its one template parameter; the functions of
// pixconv come from these lines.
PIX_CONV_LEVELS(Rgb565ToBgr24, Rgb565ToBgr24Impl)
PIX_CONV_LEVELS(Bgr24ToRgb565, Bgr24ToRgb565Impl)
PIX_CONV_LEVELS(I420ToRgb565, I420ToRgb565Impl)

}  // namespace pixconv
