#include "VideoSource/CVideoSourceSw.h"

#include <cstring>

#include "Interface/VideoLog.h"
#include "Rotate/PictureOps.h"
#include "VideoSource/SourceInit.h"

CVideoSourceSw::CVideoSourceSw(u32 key) : CVideoSource(key, "SourceSw", true) {}

CVideoSourceSw::~CVideoSourceSw() {
    LogLifeLine(tag, "release");
    StopThreads();
    Release();
}

int CVideoSourceSw::Init(const VideoSourceParams* p) {
    Release();
    if (const i32 status = CheckParamsGiven(*this, p); status != VideoStatus::Ok) return status;
    // The steps from the OS check to the encoder are not built yet; the record
    // checks among them (CheckMinFrameRate) come with them.
    VideoLog(this, tag, "software capture source not available");
    return VideoStatus::NotSupported;
}

i32 CVideoSourceSw::GetInputFrame(u8* dst, const StopFlag* stop) {
    if (!dst || !frameBuffer) return VideoStatus::CaptureFailed;
    const i32 status =
        WaitForPicture(captors, [this, stop](CVideoCaptorSw* c) { return c->Capture(frameBuffer, stop); }, stop);
    if (status != VideoStatus::Ok) return status;
    if (logCaptureColor) {
        logCaptureColor = false;
        const u8 b = frameBuffer[0], g = frameBuffer[1], r = frameBuffer[2];
        const ColorCheck bt601 = ExpectedYuv(r, g, b, false);
        VideoLog(this, tag, "[Color] capt R-%02X%02X%02X (%02X%02X%02X)", r, g, b, bt601.y, bt601.u, bt601.v);
    }
    const u64 pixels = static_cast<u64>(outputWidth) * outputHeight;
    if (params.chroma == VideoChroma::Yuv444) {
        std::memcpy(dst, frameBuffer, pixels * 4);
        return VideoStatus::Ok;
    }
    if (!BgrxToI420(frameBuffer, outputWidth * 4, dst, outputWidth, outputWidth, outputHeight)) {
        VideoLog(this, tag, "failed to csc, %d", 685);
        return VideoStatus::CaptureFailed;
    }
    if (logCscColor) {
        logCscColor = false;
        VideoLog(this, tag, "[Color] csc Y-%02X%02X%02X", dst[0], dst[pixels], dst[pixels * 5 / 4]);
    }
    return VideoStatus::Ok;
}

void CVideoSourceSw::Release() {
    delete encoder;
    encoder = nullptr;
    DeleteLastFirst(&captors);
    delete[] frameBuffer;
    frameBuffer = nullptr;
}
