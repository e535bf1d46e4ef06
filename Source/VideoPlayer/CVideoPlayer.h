#pragma once
// Base of the players. The function table reads and writes the fields below and
// calls the virtual operations; the create entry stores the raw-picture hook
// after a successful Init.
#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "Interface/RecordDefaults.h"
#include "VideoDecoder/CVideoDecoder.h"
#include "VideoDecoder/IVideoDecoderEvent.h"
#include "VideoRenderer/CVideoRenderer.h"
#include "WinTypes.h"

class CVideoPlayer : public CVideoObject, public IVideoDecoderEvent {
public:
    using RawHook = void (*)(CVideoPlayer* player, u32 mode, u32 window, const u8* data, u32 stride, u32 width,
                             u32 height);
    static constexpr u32 kWindows = 16;

    CVideoPlayer(u32 key, const char* tag) : CVideoObject(key), tag(tag) {}

    // 0 when ready; otherwise a negative VideoStatus, after which only the destructor is left.
    virtual int Init(const VideoPlayerParams* params) = 0;
    virtual int InputFrame(const u8* data, u32 size, u64* decodedTime) = 0;
    virtual int ResizeRenderers() = 0;
    // window is below kWindows in the calls of the function table.
    virtual int Rotate(u32 window, i32 degrees) = 0;
    virtual int DetachRenderer(u32 window) = 0;
    virtual int AttachRenderer(u32 window, HWND hwnd, bool forceGdi) = 0;
    virtual int SetRenderRange(u32 window, RenderRange range) = 0;

    const char* const tag;
    CVideoDecoder* decoder = nullptr;
    CVideoRenderer* renderers[kWindows] = {};
    VideoPlayerParams params = DefaultVideoPlayerParams();  // standard settings until Init takes the host's
    i32 rotation[kWindows] = {};
    bool rawEnable = false;
    u32 rawMode = 0;  // VideoPictureFormat
    RawHook rawHook = nullptr;
};
