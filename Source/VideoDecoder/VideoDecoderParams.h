#pragma once
// The record that opens a decoder; built on the stack by the player.
#include "Interface/VcTypes.h"

struct VideoDecoderParams {
    u32 codec;      // VideoCodec
    u32 chroma;     // VideoChroma
    u32 width;      // pixels
    u32 height;     // pixels
    u8 lowLatency;  // hand each picture out as early as possible (read by hardware decoders only)
};
