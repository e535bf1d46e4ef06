#pragma once
// How a decoder hands each picture it completes to the pipeline that owns it,
// on the thread that called Decode and before Decode returns. The picture is the
// decoder's (or the host's input) and is valid only during the call.
#include "Interface/VcTypes.h"

class IVideoDecoderEvent {
public:
    virtual ~IVideoDecoderEvent() = default;
    // picture: one whole picture of the decoder's width x height in its
    // outputFormat; pitch: the length in bytes of one row of its first plane.
    virtual void OnDecodedFrame(const u8* picture, u32 pitch) = 0;
};
