#pragma once
// How an encoder reaches the source that owns it.
#include "Interface/VcTypes.h"

class IVideoEncoderEvent {
public:
    virtual ~IVideoEncoderEvent() = default;
    // An event of the encoder side (a VideoStatus code), on the encode thread.
    virtual void OnEncoderEvent(i32 code) = 0;
};
