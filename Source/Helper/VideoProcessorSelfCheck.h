#pragma once
// The colour self-test of an adapter's video processor: four small blits (BGRA
// scaling, BGRA to NV12, NV12 scaling, NV12 to BGRA) of one colour under each of
// 7 x 7 stream and output colour-space settings, and the top-left output pixel
// of each.
#include "Interface/CVideoObject.h"

constexpr int kVideoProcessorTestValues = 196;

// results (196 values) is zeroed, then gets one ReadTopLeftPixel value per
// blit that ran, in order; a failing blit logs a line and takes no slot.
// Logs on behalf of owner with the tag "Helper". A null results does nothing.
void TestVideoProcessor(const CVideoObject* owner, u32 adapterIndex, u8 r, u8 g, u8 b, u32* results);
