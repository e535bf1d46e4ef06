#pragma once
// The software capture source. Its pipeline is not part of the engine yet: Init
// fails with NotSupported.
#include "VideoSource/CVideoSource.h"

class CVideoSourceSw : public CVideoSource {
public:
    explicit CVideoSourceSw(u32 key);
    ~CVideoSourceSw() override;

    int Init(const VideoSourceParams* params) override;
    bool Start() override { return false; }  // no captor, no encoder
    bool ShowCursor(bool) override { return false; }
    bool ForceKeyFrame() override { return false; }
    u32 GetCaptorType() override { return 0; }
    u32 GetEncoderType() override { return 0; }
};
