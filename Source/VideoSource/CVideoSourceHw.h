#pragma once
// The hardware capture source: GPU captors, the adapter vendor's encoder and
// the video processors on one device. Its picture path is not part of the
// engine yet: Init fails with NotSupported after checking the record.
#include <vector>

#include "VideoCaptor/CVideoCaptorHw.h"
#include "VideoSource/CVideoSource.h"

class CVideoSourceHw : public CVideoSource {
public:
    explicit CVideoSourceHw(u32 key);
    ~CVideoSourceHw() override;

    int Init(const VideoSourceParams* params) override;
    bool Start() override { return StartWith(!captors.empty()); }
    bool ShowCursor(bool show) override { return ShowCursorOn(captors, show); }
    u32 GetPendingFrames() override;
    u32 GetCaptorType() override { return captors.empty() ? 0u : static_cast<u32>(CaptorType::Dxgi); }

    i32 GetInputFrame(u8*, const StopFlag*) override { return VideoStatus::Failed; }
    i32 GetInputTexture(ID3D11Texture2D* dst, POINTL* cursorPos, const StopFlag* stop) override;

    // Deletes the encoder and the captors (last first); every pointer null.
    void Release();

    std::vector<CVideoCaptorHw*> captors;  // owned, in the order of the selection slots
};
