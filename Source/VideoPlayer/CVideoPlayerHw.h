#pragma once
// The hardware player. Its pipeline is not part of the engine yet: Init fails
// with NotSupported, so it never has a decoder or a renderer.
#include "VideoPlayer/CVideoPlayer.h"

class CVideoPlayerHw : public CVideoPlayer {
public:
    explicit CVideoPlayerHw(u32 key);
    ~CVideoPlayerHw() override;

    int Init(const VideoPlayerParams* params) override;
    // Without a decoder every window is refused.
    int AttachRenderer(u32 window, HWND hwnd, bool forceGdi) override;
    void OnDecodedFrame(const u8*, u32) override {}

protected:
    int RenderWindow(u32, const RenderRange&, const u8*, u32) override { return VideoStatus::RenderFailed; }
    bool TakesPartInRaw(u32) const override { return false; }
    bool HandlesRawFormat(u32) const override { return false; }
};
