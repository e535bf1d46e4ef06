#pragma once
// How an encoder reaches the source that owns it: it pulls each input picture
// and hands back each encoded access unit, all on the encode thread.
#include "D3d11.h"
#include "Interface/VcTypes.h"
#include "VideoSource/StopFlag.h"

class IVideoEncoderEvent {
public:
    virtual ~IVideoEncoderEvent() = default;
    // A software encoder's input: I420 (width x height luma bytes, then U, then
    // V of a quarter of that each) for 4:2:0, BGRx for 4:4:4. 0 when dst holds a
    // new picture, otherwise the VideoStatus of the failure. May wait until a
    // picture is due, watching stop.
    virtual i32 GetInputFrame(u8* dst, const StopFlag* stop) = 0;
    // A hardware encoder's input texture on the source's device; cursorPos gets
    // the cursor's place in the picture when it was drawn.
    virtual i32 GetInputTexture(ID3D11Texture2D* dst, POINTL* cursorPos, const StopFlag* stop) = 0;
    // One encoded access unit; data is valid only during the call. tStart is
    // the counter at the start of the step, tInput right after the input came;
    // qp -1 where the encoder gives none.
    virtual void OnEncodedFrame(const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp, const StopFlag* stop) = 0;
    // A failure code (VideoStatus) for the host's source event callback.
    virtual void OnEncoderEvent(i32 code) = 0;
};
