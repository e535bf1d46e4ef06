#pragma once
// The software capture source: captors write the selected displays, scaled to
// the output size, into one BGRx picture in system memory, which is converted
// on the CPU and encoded by a software encoder library.
#include <vector>

#include "VideoCaptor/CVideoCaptorSw.h"
#include "WinTypes.h"
#include "VideoSource/CVideoSource.h"

class CVideoSourceSw : public CVideoSource {
public:
    explicit CVideoSourceSw(u32 key);
    ~CVideoSourceSw() override;

    // Displays matched by device name in the GDI display list; captors: the
    // mirror captor when asked, else one duplication captor per display when
    // asked and all of them start, else one GDI captor; then the encoder.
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
    RECT captureRect{};                    // union of the selected displays' rectangles
    u8* frameBuffer = nullptr;  // BGRx, outputWidth x outputHeight, rows of outputWidth x 4 bytes; owned

private:
    i32 InitSteps(const VideoSourceParams* params);
    void ChooseCaptors(const VideoSourceParams& p, const std::vector<VideoOutputInfo>& displays,
                       const std::vector<VideoOutputInfo>& selected, RECT bounds);
};
