#pragma once
// The pass-through decoder: the host's input already is a 32-bit B, G, R, x
// picture of width x height (rows of width x 4 bytes), reported unchanged.
#include "VideoDecoder/CVideoDecoder.h"

class CVideoDecoderSwDummy : public CVideoDecoder {
public:
    CVideoDecoderSwDummy(CVideoObject* owner, IVideoDecoderEvent* sink);

    // Ok for codec Raw with chroma Yuv444 and sides 1 to kMaxSide (outputFormat
    // Bgrx); otherwise DecodeFailed with nothing changed. Logs nothing.
    int Open(const VideoDecoderParams* params) override;
    // DecodeFailed for null data, or input shorter than one whole picture (the
    // player would read past its end); otherwise the input itself goes to the sink
    // with the pitch width x 4, and Ok.
    int Decode(const u8* data, u32 size) override;
};
