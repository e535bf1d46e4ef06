#include "VideoSource/CVideoSourceSw.h"

#include "Interface/VideoLog.h"

CVideoSourceSw::CVideoSourceSw(u32 key) : CVideoSource(key, "SourceSw", true) {}

CVideoSourceSw::~CVideoSourceSw() { LogLifeLine(tag, "release"); }

int CVideoSourceSw::Init(const VideoSourceParams*) {
    VideoLog(this, tag, "software capture source not available");
    return VideoStatus::NotSupported;
}
