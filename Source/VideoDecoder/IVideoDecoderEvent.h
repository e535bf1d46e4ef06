#pragma once
// How a decoder reaches the player that owns it; its picture report comes with the decoders.
class IVideoDecoderEvent {
public:
    virtual ~IVideoDecoderEvent() = default;
};
