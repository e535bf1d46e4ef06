#pragma once
// Family of the captors that deliver the desktop as 32-bit B, G, R, x pixels in
// system memory, already at the source's output size.
#include <atomic>
#include <vector>

#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "VideoSource/StopFlag.h"
#include "WinTypes.h"

class CVideoCaptorSw {
public:
    CVideoCaptorSw(u32 type, CVideoObject* owner) : owner(owner), type(type) {}
    CVideoCaptorSw(const CVideoCaptorSw&) = delete;
    CVideoCaptorSw& operator=(const CVideoCaptorSw&) = delete;
    virtual ~CVideoCaptorSw() = default;

    // One output (the DXGI captor); the family answers Failed.
    virtual i32 InitFromOutput(VideoOutputInfo, RECT /*captureRect*/, u32 /*srcWidth*/, u32 /*srcHeight*/,
                               u32 /*dstWidth*/, u32 /*dstHeight*/, bool /*detectBlackScreen*/) {
        return VideoStatus::Failed;
    }
    // Several outputs within bounds (GDI and mirror captors); the family answers Failed.
    virtual i32 InitFromOutputs(const std::vector<VideoOutputInfo>&, RECT /*bounds*/, u32 /*srcWidth*/,
                                u32 /*srcHeight*/, u32 /*dstWidth*/, u32 /*dstHeight*/) {
        return VideoStatus::Failed;
    }
    // dst holds dstWidth x dstHeight BGRx pixels, rows of dstWidth x 4 bytes.
    // Ok with a new picture, NoNewFrame with dst untouched, or a negative code.
    virtual i32 Capture(u8* dst, const StopFlag* stop) = 0;

    CVideoObject* const owner;
    const u32 type;  // CaptorType
    // Written by the source's ShowCursor on the host's thread, read while capturing.
    std::atomic<bool> drawCursor{false};
};
