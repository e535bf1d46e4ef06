#pragma once
// The software capture source: captors into one BGRx picture in system memory
// and a software encoder library. Its captors and encoders are not part of the
// engine yet: Init fails with NotSupported after checking the record.
#include <vector>

#include "VideoCaptor/CVideoCaptorSw.h"
#include "VideoSource/CVideoSource.h"

class CVideoSourceSw : public CVideoSource {
public:
    explicit CVideoSourceSw(u32 key);
    ~CVideoSourceSw() override;

    int Init(const VideoSourceParams* params) override;
    bool Start() override { return StartWith(!captors.empty()); }
    bool ShowCursor(bool show) override { return ShowCursorOn(captors, show); }
    u32 GetCaptorType() override { return captors.empty() ? 0u : captors.front()->type; }

    // The next picture at the output size: I420 for 4:2:0, BGRx for 4:4:4.
    i32 GetInputFrame(u8* dst, const StopFlag* stop) override;
    i32 GetInputTexture(ID3D11Texture2D*, POINTL*, const StopFlag*) override { return VideoStatus::Failed; }

    // Deletes the encoder and the captors (last first) and frees the picture.
    void Release();

    std::vector<CVideoCaptorSw*> captors;  // owned
    u8* frameBuffer = nullptr;  // BGRx, outputWidth x outputHeight, rows of outputWidth x 4 bytes; owned
};
