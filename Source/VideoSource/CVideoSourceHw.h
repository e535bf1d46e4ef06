#pragma once
// The hardware capture source. Its pipeline is not part of the engine yet: Init
// fails with NotSupported.
#include "VideoSource/CVideoSource.h"

class CVideoSourceHw : public CVideoSource {
public:
    explicit CVideoSourceHw(u32 key);
    ~CVideoSourceHw() override;

    int Init(const VideoSourceParams* params) override;
    bool Start() override { return false; }  // no captor, no encoder
    bool ShowCursor(bool) override { return false; }
    bool ForceKeyFrame() override { return false; }
    u32 GetCaptorType() override { return 0; }
    u32 GetEncoderType() override { return 0; }
};
