#include "VideoPlayer/CVideoPlayerHw.h"

#include "Interface/VideoLog.h"

CVideoPlayerHw::CVideoPlayerHw(u32 key) : CVideoPlayer(key, "PlayerHw") {}

CVideoPlayerHw::~CVideoPlayerHw() { LogLifeLine(tag, "release"); }

int CVideoPlayerHw::Init(const VideoPlayerParams*) {
    Reset();
    VideoLog(this, tag, "hardware player not available");
    return VideoStatus::NotSupported;
}

int CVideoPlayerHw::AttachRenderer(u32 window, HWND hwnd, bool) {
    return AttachWith(window, hwnd, [](u32, u32) { return VideoStatus::RenderFailed; });
}
