#include "VideoPlayer/CVideoPlayerSw.h"

#include "Interface/VideoLog.h"

CVideoPlayerSw::CVideoPlayerSw(u32 key) : CVideoPlayer(key, "PlayerSw") {}

CVideoPlayerSw::~CVideoPlayerSw() { LogLifeLine(tag, "release"); }

int CVideoPlayerSw::Init(const VideoPlayerParams*) {
    VideoLog(this, tag, "software player not available");
    return VideoStatus::NotSupported;
}
