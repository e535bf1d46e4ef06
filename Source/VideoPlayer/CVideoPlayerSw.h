#pragma once
// The software player (adapter identifier 0xFFFD): decodes on the CPU - H.264
// with libavcodec, or raw 4:4:4 pictures with the pass-through decoder - and
// shows each window through a Direct3D 11 renderer on the first adapter that
// takes it, or through GDI when none does or the host forces GDI.
#include "VideoPlayer/CVideoPlayer.h"

class CVideoPlayerSw : public CVideoPlayer {
public:
    explicit CVideoPlayerSw(u32 key);
    ~CVideoPlayerSw() override;

    // 0, InvalidArgument, NotSupported or the decoder's Open status.
    int Init(const VideoPlayerParams* params) override;
    // 0, -3, RenderFailed, RenderScaleFailed or AttachRefused.
    int AttachRenderer(u32 window, HWND hwnd, bool forceGdi) override;
    void OnDecodedFrame(const u8* picture, u32 pitch) override;

protected:
    bool ContinueAfterDecodeStatus(int status) override;
    int RenderWindow(u32 window, const RenderRange& range, const u8* picture, u32 pitch) override;
    bool TakesPartInRaw(u32 window) const override { return renderers[window] != nullptr; }
    bool HandlesRawFormat(u32 format) const override;

private:
    // Stores an initialised renderer for the window in its slot, or answers
    // false with the slot empty. record: Init's record (null from AttachRenderer),
    // which picks the GDI announcement line.
    bool ChooseRenderer(u32 window, HWND hwnd, u32 w, u32 h, u32 chroma, bool forceGdi,
                        const VideoPlayerParams* record);
    bool CreateDecoder(const VideoPlayerParams& p);
};
