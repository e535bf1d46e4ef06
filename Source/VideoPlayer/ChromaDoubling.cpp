#include "VideoPlayer/ChromaDoubling.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One chroma row, one byte a sample, each sample written twice: out holds
// 2 * count bytes.
void DoubleRowPlanar(const u8* c, u8* out, u32 count) {
    u32 j = 0;
#if defined(__SSE2__)
    for (; j + 16 <= count; j += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_unpacklo_epi8(s, s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j + 16), _mm_unpackhi_epi8(s, s));
    }
#endif
    for (; j < count; ++j) out[2 * j] = out[2 * j + 1] = c[j];
}

// One chroma row of U, V pairs: each U and each V written twice, into outU and
// outV of 2 * count bytes each.
void DoubleRowPairs(const u8* uv, u8* outU, u8* outV, u32 count) {
    u32 j = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; j + 8 <= count; j += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * j));
        const __m128i u = _mm_and_si128(s, low);  // 16-bit lanes holding U
        const __m128i v = _mm_srli_epi16(s, 8);   // 16-bit lanes holding V
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outU + 2 * j), _mm_or_si128(u, _mm_slli_epi16(u, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outV + 2 * j), _mm_or_si128(v, _mm_slli_epi16(v, 8)));
    }
#endif
    for (; j < count; ++j) {
        outU[2 * j] = outU[2 * j + 1] = uv[2 * j];
        outV[2 * j] = outV[2 * j + 1] = uv[2 * j + 1];
    }
}

// sampleStep: 1 for planes of their own, 2 for interleaved pairs (v is then
// u + 1). A last odd row or column, which a 4:2:0 picture has no chroma sample
// of its own for, repeats the one before it; a picture without a single 2 x 2
// block has no chroma and gets neutral 128.
void DoubleChroma(const u8* y, u32 yPitch, const u8* u, const u8* v, u32 uvPitch, u32 sampleStep, u8* dst,
                  u32 width, u32 height) {
    const u64 plane = u64{width} * height;
    u8* dstU = dst + plane;
    u8* dstV = dst + 2 * plane;
    for (u32 row = 0; row < height; ++row) std::memcpy(dst + u64{row} * width, y + u64{row} * yPitch, width);
    if (width < 2 || height < 2) {
        std::memset(dstU, 128, plane);
        std::memset(dstV, 128, plane);
        return;
    }
    const u32 chromaWidth = width / 2;
    const u32 chromaHeight = height / 2;
    for (u32 k = 0; k < chromaHeight; ++k) {
        const u64 in = u64{k} * uvPitch;
        u8* outU = dstU + u64{2 * k} * width;
        u8* outV = dstV + u64{2 * k} * width;
        if (sampleStep == 1) {
            DoubleRowPlanar(u + in, outU, chromaWidth);
            DoubleRowPlanar(v + in, outV, chromaWidth);
        } else {
            DoubleRowPairs(u + in, outU, outV, chromaWidth);
        }
        if (width & 1) {
            outU[width - 1] = outU[width - 2];
            outV[width - 1] = outV[width - 2];
        }
        std::memcpy(outU + width, outU, width);
        std::memcpy(outV + width, outV, width);
    }
    if (height & 1) {
        const u64 last = u64{height - 1} * width;
        std::memcpy(dstU + last, dstU + last - width, width);
        std::memcpy(dstV + last, dstV + last - width, width);
    }
}

}  // namespace

void DoubleChromaI420(const u8* y, u32 yPitch, const u8* u, const u8* v, u32 uvPitch, u8* dst, u32 width,
                      u32 height) {
    DoubleChroma(y, yPitch, u, v, uvPitch, 1, dst, width, height);
}

void DoubleChromaNv12(const u8* y, u32 yPitch, const u8* uv, u32 uvPitch, u8* dst, u32 width, u32 height) {
    DoubleChroma(y, yPitch, uv, uv + 1, uvPitch, 2, dst, width, height);
}
