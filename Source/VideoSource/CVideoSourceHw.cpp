#include "VideoSource/CVideoSourceHw.h"

#include "Interface/VideoLog.h"

CVideoSourceHw::CVideoSourceHw(u32 key) : CVideoSource(key, "SourceHw", false) {}

CVideoSourceHw::~CVideoSourceHw() { LogLifeLine(tag, "release"); }

int CVideoSourceHw::Init(const VideoSourceParams*) {
    VideoLog(this, tag, "hardware capture source not available");
    return VideoStatus::NotSupported;
}
