#include "VideoPlayer/ChromaDoubling.h"

#include <cstring>

namespace {

// Chroma row and column of a luma position; a last odd row or column (which a
// 4:2:0 picture has no chroma sample of its own for) takes the one before it.
u32 ChromaIndex(u32 lumaIndex, u32 lumaCount) {
    const u32 chromaCount = lumaCount / 2;
    const u32 c = lumaIndex / 2;
    return chromaCount == 0 ? 0 : (c < chromaCount ? c : chromaCount - 1);
}

// sampleStep: 1 for a plane of its own, 2 for interleaved pairs.
void DoubleChroma(const u8* y, u32 yPitch, const u8* u, const u8* v, u32 uvPitch, u32 sampleStep, u8* dst,
                  u32 width, u32 height) {
    const u64 plane = u64{width} * height;
    u8* dstU = dst + plane;
    u8* dstV = dst + 2 * plane;
    const bool noChroma = width < 2 || height < 2;
    for (u32 row = 0; row < height; ++row) {
        std::memcpy(dst + u64{row} * width, y + u64{row} * yPitch, width);
        u8* outU = dstU + u64{row} * width;
        u8* outV = dstV + u64{row} * width;
        if (noChroma) {
            std::memset(outU, 128, width);
            std::memset(outV, 128, width);
            continue;
        }
        const u64 chromaRow = u64{ChromaIndex(row, height)} * uvPitch;
        for (u32 x = 0; x < width; ++x) {
            const u64 at = chromaRow + u64{ChromaIndex(x, width)} * sampleStep;
            outU[x] = u[at];
            outV[x] = v[at];
        }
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
