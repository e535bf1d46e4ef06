#pragma once
// The hardware player. Its pipeline is not part of the engine yet: Init fails
// with NotSupported, so it never has a decoder or a renderer.
#include "VideoPlayer/CVideoPlayer.h"

class CVideoPlayerHw : public CVideoPlayer {
public:
    explicit CVideoPlayerHw(u32 key);
    ~CVideoPlayerHw() override;

    int Init(const VideoPlayerParams* params) override;
    int InputFrame(const u8*, u32, u64*) override { return VideoStatus::NotReady; }
    int ResizeRenderers() override { return VideoStatus::Ok; }
    int Rotate(u32, i32) override { return VideoStatus::NotReady; }
    int DetachRenderer(u32) override { return VideoStatus::Ok; }
    int AttachRenderer(u32, HWND, bool) override { return VideoStatus::AttachRefused; }
    int SetRenderRange(u32, RenderRange) override { return VideoStatus::InvalidArgument; }
};
