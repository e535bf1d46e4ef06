#pragma once
// 4:2:0 to three full planes: the Y rows are copied; each U and V sample is
// written, in its own plane, to the four positions of the 2 x 2 luma block it
// covers. The output planes Y, U, V of width x height follow one another at
// dst, pitch width.
#include "Interface/VcTypes.h"

// I420: U and V planes at uvPitch, one byte a sample.
void DoubleChromaI420(const u8* y, u32 yPitch, const u8* u, const u8* v, u32 uvPitch, u8* dst, u32 width,
                      u32 height);
// NV12: one plane of U, V pairs at uvPitch.
void DoubleChromaNv12(const u8* y, u32 yPitch, const u8* uv, u32 uvPitch, u8* dst, u32 width, u32 height);
