#pragma once
// The mirror-driver captor. It keeps the family's initialisations, which fail,
// so a source never keeps one and captures with GDI instead.
#include "VideoCaptor/CVideoCaptorSw.h"

class CVideoCaptorSwMirror : public CVideoCaptorSw {
public:
    explicit CVideoCaptorSwMirror(CVideoObject* owner) : CVideoCaptorSw(CaptorType::Mirror, owner) {}

    // Never reached: no initialisation succeeds.
    i32 Capture(u8*, const StopFlag*) override { return VideoStatus::CaptureFailed; }
};
