#pragma once
// The twelve values every encoder is configured with.
#include "Interface/VcTypes.h"

struct VideoEncoderParams {
    u32 codec = 0;          // VideoCodec: 0 H.264, 1 H.265
    u32 chroma = 0;         // VideoChroma: 0 4:2:0, 1 4:4:4
    u32 reserved = 0xFFFF;  // always 0xFFFF from the sources; no encoder reads it
    u32 width = 1920;       // the encoded size
    u32 height = 1080;
    u32 bitrateKbps = 10000;
    u32 peakBitrateKbps = 15000;
    u32 frameRate = 60;
    u32 qp = 21;
    u32 minQp = 10;
    u32 maxQp = 40;
    u32 gop = 0;  // pictures from one key frame to the next; 0: no periodic key frame
};
static_assert(sizeof(VideoEncoderParams) == 12 * sizeof(u32), "twelve 32-bit values");
