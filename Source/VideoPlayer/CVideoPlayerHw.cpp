#include "VideoPlayer/CVideoPlayerHw.h"

#include "Interface/VideoLog.h"

CVideoPlayerHw::CVideoPlayerHw(u32 key) : CVideoPlayer(key, "PlayerHw") {}

CVideoPlayerHw::~CVideoPlayerHw() { LogLifeLine(tag, "release"); }

int CVideoPlayerHw::Init(const VideoPlayerParams*) {
    VideoLog(this, tag, "hardware player not available");
    return VideoStatus::NotSupported;
}
