// Repacking between the 4:2:0 layouts: byte moves only. Only the even part of the
// picture (width and height rounded down to even) is read or written.
#include <cstring>

#include "PixConvTables.h"
#include "PixConvertKernel.h"
#include "PixConvertX86.h"
#include "PixPictureRows.h"

#if PIX_X86_KERNELS
#include <emmintrin.h>
#endif

namespace {

// Counts are in chroma pairs, so 2 * pairs bytes are written. The restrict qualifiers require that
// the output row overlaps neither input row.
PIX_ALWAYS_INLINE void InterleaveRowBody(const u8* PIX_RESTRICT first, const u8* PIX_RESTRICT second,
                                  u8* PIX_RESTRICT uv, i32 pairs) {
    for (i32 i = 0; i < pairs; ++i) {
        uv[2 * i] = first[i];
        uv[2 * i + 1] = second[i];
    }
}

// The exact inverse of InterleaveRowBody: even bytes go to first, odd bytes to second.
PIX_ALWAYS_INLINE void SplitRowBody(const u8* PIX_RESTRICT uv, u8* PIX_RESTRICT first,
                             u8* PIX_RESTRICT second, i32 pairs) {
    for (i32 i = 0; i < pairs; ++i) {
        first[i] = uv[2 * i];
        second[i] = uv[2 * i + 1];
    }
}

// Each four-byte group holds two pixels that share one U and V. Pair 1 fills bytes 4 to 7 from
// y[2], uv[2], y[3], uv[3].
PIX_ALWAYS_INLINE void Nv12ToYuy2RowBody(const u8* PIX_RESTRICT y, const u8* PIX_RESTRICT uv,
                                  u8* PIX_RESTRICT dst, i32 pairs) {
    for (i32 i = 0; i < pairs; ++i) {
        dst[4 * i] = y[2 * i];
        dst[4 * i + 1] = uv[2 * i];
        dst[4 * i + 2] = y[2 * i + 1];
        dst[4 * i + 3] = uv[2 * i + 1];
    }
}

// Both output rows receive the same U and V bytes, so chroma is repeated vertically and not
// interpolated.
PIX_ALWAYS_INLINE void I420ToYuy2RowPairBody(const u8* PIX_RESTRICT y0, const u8* PIX_RESTRICT y1,
                                             const u8* PIX_RESTRICT u, const u8* PIX_RESTRICT v,
                                             u8* PIX_RESTRICT out0, u8* PIX_RESTRICT out1,
                                             i32 pairs) {
    for (i32 j = 0; j < pairs; ++j) {
        out0[4 * j] = y0[2 * j];
        out0[4 * j + 1] = u[j];
        out0[4 * j + 2] = y0[2 * j + 1];
        out0[4 * j + 3] = v[j];
        out1[4 * j] = y1[2 * j];
        out1[4 * j + 1] = u[j];
        out1[4 * j + 2] = y1[2 * j + 1];
        out1[4 * j + 3] = v[j];
    }
}

using InterleaveRowFn = void(const u8*, const u8*, u8*, i32);
using SplitRowFn = void(const u8*, u8*, u8*, i32);
using Nv12ToYuy2RowFn = void(const u8*, const u8*, u8*, i32);

// Defined before the hand-written kernels, because the AVX2 wrappers pass these on and the SSE2
// loop calls one for its remainder.
PIX_ROW_PORTABLE(InterleaveRow, (const u8* first, const u8* second, u8* uv, i32 pairs),
                 (first, second, uv, pairs))
PIX_ROW_PORTABLE(I420ToYuy2RowPair,
                 (const u8* y0, const u8* y1, const u8* u, const u8* v, u8* out0, u8* out1,
                  i32 pairs),
                 (y0, y1, u, v, out0, out1, pairs))
PIX_ROW_PORTABLE(SplitRow, (const u8* uv, u8* first, u8* second, i32 pairs),
                 (uv, first, second, pairs))
#if PIX_X86_KERNELS
void InterleaveRowHandAvx2(const u8* first, const u8* second, u8* uv, i32 pairs) {
    // Binding the portable row here hides the kernel's extra argument, so the wrapper matches
    // InterleaveRowFn.
    PixInterleaveRowAvx2(first, second, uv, pairs, InterleaveRowPortable);
}
void SplitRowHandAvx2(const u8* uv, u8* first, u8* second, i32 pairs) {
    PixSplitRowAvx2(uv, first, second, pairs, SplitRowPortable);
}
void I420ToYuy2RowPairHandAvx2(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* out0,
                               u8* out1, i32 pairs) {
    PixI420ToYuy2RowPairAvx2(y0, y1, u, v, out0, out1, pairs, I420ToYuy2RowPairPortable);
}
// 16 pairs a step: the (U, V) pairs from two 8-byte loads, each row's bytes
// unpacked with them.
__attribute__((target("sse2"))) void I420ToYuy2RowPairSse2(const u8* y0, const u8* y1, const u8* u,
                                                           const u8* v, u8* out0, u8* out1,
                                                           i32 pairs) {
    // j counts pairs, so every pointer scales it differently: chroma by 1, luma by 2, output by 4.
    i32 j = 0;
    // A pass takes 8 pairs: 16 luma bytes from each row, 8 bytes each of U and V, and 32 output
    // bytes per row. With 20 pairs it runs at j = 0 and 8 and leaves 4 for the portable row.
    for (; j + 8 <= pairs; j += 8) {
        // The 8-byte loads read exactly the chroma this pass needs; 16-byte loads could run past
        // the end of the U and V rows. The result is U0 V0 U1 V1 and so on, used for both output
        // rows.
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + j)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j)));
        // Unaligned loads and stores, because nothing here requires the rows to start on a 16-byte
        // boundary.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + 2 * j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + 2 * j));
        // Interleaving luma with the (U, V) bytes gives Y0 U0 Y1 V0 directly. The low half makes
        // pairs j to j + 3, the high half pairs j + 4 to j + 7.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + 4 * j), _mm_unpacklo_epi8(a, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + 4 * j + 16), _mm_unpackhi_epi8(a, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + 4 * j), _mm_unpacklo_epi8(b, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + 4 * j + 16), _mm_unpackhi_epi8(b, uv));
    }
    // Handles the last 1 to 7 pairs, or the whole row when it has fewer than 8. The pointers move
    // on by the same 2, 1 and 4 bytes per pair as in the loop.
    if (j < pairs)
        I420ToYuy2RowPairPortable(y0 + 2 * j, y1 + 2 * j, u + j, v + j, out0 + 4 * j, out1 + 4 * j,
                                  pairs - j);
}
#define PIX_INTERLEAVE_AVX2 InterleaveRowHandAvx2
#define PIX_SPLIT_AVX2 SplitRowHandAvx2
#define PIX_I420_TO_YUY2_AVX2 I420ToYuy2RowPairHandAvx2
#define PIX_I420_TO_YUY2_SSE2 I420ToYuy2RowPairSse2
#else
// Null entries keep the PixPickRow calls free of conditionals when the x86 kernels are left out.
#define PIX_INTERLEAVE_AVX2 nullptr
#define PIX_SPLIT_AVX2 nullptr
#define PIX_I420_TO_YUY2_AVX2 nullptr
#define PIX_I420_TO_YUY2_SSE2 nullptr
#endif
PIX_ROW_VARIANTS(Nv12ToYuy2Row, (const u8* y, const u8* uv, u8* dst, i32 pairs),
                 (y, uv, dst, pairs))

void CopyLuma(const u8* src, i32 srcStep, u8* dst, i32 dstStep, i32 evenWidth, i32 evenHeight) {
    // Copied row by row because the two steps may differ, and so that destination bytes beyond
    // evenWidth keep their contents. Source and destination rows must not overlap, as memcpy
    // requires.
    for (i32 r = 0; r < evenHeight; ++r)
        std::memcpy(PixRowAt(dst, dstStep, r), PixRowAt(src, srcStep, r),
                    static_cast<std::size_t>(evenWidth));
}

// Planar 4:2:0 to NV12; uPlane and vPlane name the source planes holding U and V.
template <u32 kCap>
PixStatus PlanarToNv12(const u8* const src[3], const i32 srcStep[3], u8* dstY, i32 dstYStep,
                       u8* dstUV, i32 dstUVStep, i32 width, i32 height, int uPlane, int vPlane) {
    if (!src || !src[0] || !src[1] || !src[2] || !dstY || !dstUV) return PixStatus::NullPointer;
    // A picture less than 2 wide or high has no complete chroma block, so nothing could be
    // written.
    if (width < 2 || height < 2) return PixStatus::BadSize;
    InterleaveRowFn* const row =
        PixPickRow<InterleaveRowFn>(PixFeaturesFor(kCap), InterleaveRowPortable, nullptr,
                                    kPixCpuSse2, PIX_INTERLEAVE_AVX2);
    // Halving first and doubling again for the luma gives the even part: 5x3 becomes 2 pairs by 1
    // chroma row, with 4x2 luma bytes copied. The odd column and row stay unwritten, and the
    // answer is still Ok.
    const i32 pairsX = width / 2, pairsY = height / 2;
    CopyLuma(src[0], srcStep[0], dstY, dstYStep, 2 * pairsX, 2 * pairsY);
    // U is passed as first whatever its source plane, because NV12 stores U in the even bytes.
    for (i32 j = 0; j < pairsY; ++j)
        row(PixRowAt(src[uPlane], srcStep[uPlane], j), PixRowAt(src[vPlane], srcStep[vPlane], j),
            PixRowAt(dstUV, dstUVStep, j), pairsX);
    return PixStatus::Ok;
}

template <u32 kCap>
PixStatus Yv12ToNv12Impl(const u8* const src[3], const i32 srcStep[3], u8* dstY, i32 dstYStep,
                         u8* dstUV, i32 dstUVStep, i32 width, i32 height) {
    // The third plane holds U and the second V here; swapping these two indices would exchange the
    // colour channels without any error.
    return PlanarToNv12<kCap>(src, srcStep, dstY, dstYStep, dstUV, dstUVStep, width, height, 2, 1);
}

template <u32 kCap>
PixStatus I420ToNv12Impl(const u8* const src[3], const i32 srcStep[3], u8* dstY, i32 dstYStep,
                         u8* dstUV, i32 dstUVStep, i32 width, i32 height) {
    // The same body with the planes in U, V order.
    return PlanarToNv12<kCap>(src, srcStep, dstY, dstYStep, dstUV, dstUVStep, width, height, 1, 2);
}

template <u32 kCap>
PixStatus Nv12ToI420Impl(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep,
                         u8* const dst[3], const i32 dstStep[3], i32 width, i32 height) {
    if (!srcY || !srcUV || !dst || !dst[0] || !dst[1] || !dst[2]) return PixStatus::NullPointer;
    if (width < 2 || height < 2) return PixStatus::BadSize;
    // Only the chroma split depends on the kernel choice; the luma goes through CopyLuma at every
    // level.
    SplitRowFn* const row = PixPickRow<SplitRowFn>(PixFeaturesFor(kCap), SplitRowPortable, nullptr,
                                                   kPixCpuSse2, PIX_SPLIT_AVX2);
    const i32 pairsX = width / 2, pairsY = height / 2;
    CopyLuma(srcY, srcYStep, dst[0], dstStep[0], 2 * pairsX, 2 * pairsY);
    // The even bytes of each UV row go to plane 1 as U and the odd bytes to plane 2 as V, which
    // undoes I420ToNv12 over the even part.
    for (i32 j = 0; j < pairsY; ++j)
        row(PixRowAt(srcUV, srcUVStep, j), PixRowAt(dst[1], dstStep[1], j),
            PixRowAt(dst[2], dstStep[2], j), pairsX);
    return PixStatus::Ok;
}

template <u32 kCap>
PixStatus Nv12ToYuy2Impl(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep, u8* dst,
                         i32 dstStep, i32 width, i32 height) {
    if (!srcY || !srcUV || !dst) return PixStatus::NullPointer;
    if (width < 2 || height < 2) return PixStatus::BadSize;
    Nv12ToYuy2RowFn* const row =
        PixPickRow<Nv12ToYuy2RowFn>(PixFeaturesFor(kCap), Nv12ToYuy2RowPortable, nullptr,
                                    kPixCpuSse2, PIX_AUTO_AVX2(Nv12ToYuy2Row));
    // Rounding the height down keeps r / 2 within the height / 2 chroma rows that belong to the
    // even part.
    const i32 pairsX = width / 2, evenHeight = height & ~1;
    // Rows are converted one at a time, and r / 2 gives rows 0 and 1 chroma row 0, rows 2 and 3
    // chroma row 1.
    for (i32 r = 0; r < evenHeight; ++r)
        row(PixRowAt(srcY, srcYStep, r), PixRowAt(srcUV, srcUVStep, r / 2),
            PixRowAt(dst, dstStep, r), pairsX);
    return PixStatus::Ok;
}

}  // namespace

// Picks from PixUsableCpuFeatures() directly, with no kCap involved, unlike the conversions above.
// The portable row is always among the candidates, so builds without x86 kernels still have one to
// return.
PixI420ToYuy2RowPairFn* PixI420ToYuy2RowPairKernel() {
    return PixPickRow<PixI420ToYuy2RowPairFn>(PixUsableCpuFeatures(), I420ToYuy2RowPairPortable,
                                              PIX_I420_TO_YUY2_SSE2, kPixCpuSse2,
                                              PIX_I420_TO_YUY2_AVX2);
}

namespace pixconv {

// The conversions are exposed through these lines; the row kernels and Impl templates stay local
// to the unnamed namespace.
PIX_CONV_LEVELS(Yv12ToNv12, Yv12ToNv12Impl)
PIX_CONV_LEVELS(I420ToNv12, I420ToNv12Impl)
PIX_CONV_LEVELS(Nv12ToI420, Nv12ToI420Impl)
PIX_CONV_LEVELS(Nv12ToYuy2, Nv12ToYuy2Impl)

}  // namespace pixconv
