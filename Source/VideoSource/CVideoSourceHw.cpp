#include "VideoSource/CVideoSourceHw.h"

#include "Interface/VideoLog.h"
#include "VideoSource/SourceInit.h"

CVideoSourceHw::CVideoSourceHw(u32 key) : CVideoSource(key, "SourceHw", false) {}

CVideoSourceHw::~CVideoSourceHw() {
    LogLifeLine(tag, "release");
    StopThreads();
    Release();
}

int CVideoSourceHw::Init(const VideoSourceParams* p) {
    Release();
    if (const i32 status = CheckParamsGiven(*this, p); status != VideoStatus::Ok) return status;
    // The steps from the OS check to the encoder are not built yet; the record
    // checks among them (CheckMinFrameRate) come with them.
    VideoLog(this, tag, "hardware capture source not available");
    return VideoStatus::NotSupported;
}

u32 CVideoSourceHw::GetPendingFrames() {
    if (!encoder) return 0;
    return static_cast<u32>(encoder->framesSubmitted.load() - encoder->framesOutput.load());
}

i32 CVideoSourceHw::GetInputTexture(ID3D11Texture2D*, POINTL*, const StopFlag*) {
    // Nothing reaches here while Init cannot succeed.
    return VideoStatus::Failed;
}

void CVideoSourceHw::Release() {
    delete encoder;
    encoder = nullptr;
    DeleteLastFirst(&captors);
}
