#pragma once
// Base of the capture sources. The function table reads the four sizes and
// calls the virtual operations; the create entry stores the three hooks after
// a successful Init.
#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "Interface/RecordDefaults.h"
#include "VideoCaptor/IVideoCaptorInputEvent.h"
#include "VideoEncoder/IVideoEncoderEvent.h"
#include "VideoSource/ManualResetEvent.h"

class CVideoSource : public CVideoObject, public IVideoEncoderEvent, public IVideoCaptorInputEvent {
public:
    using DataHook = void (*)(CVideoSource* source, const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp);
    using EventHook = void (*)(CVideoSource* source, i32 code);
    using CaptorEventHook = bool (*)(CVideoSource* source, i32 code);

    CVideoSource(u32 key, const char* tag, bool isSoftware);

    // 0 when ready; otherwise a negative VideoStatus, after which only the destructor is left.
    virtual int Init(const VideoSourceParams* params) = 0;
    virtual bool Start() = 0;
    virtual bool ShowCursor(bool show) = 0;
    virtual bool ForceKeyFrame() = 0;
    virtual u32 GetCaptorType() = 0;
    virtual u32 GetEncoderType() = 0;

    void OnEncoderEvent(i32 code) override;  // to the event hook
    bool OnCaptorEvent(i32 code) override;   // to the captor-event hook; false without it

    const char* const tag;
    const bool isSoftware;
    bool multiThreadDelivery = false;  // starts in single-thread delivery mode
    VideoSourceParams params = DefaultVideoSourceParams();  // standard settings until Init takes the host's
    u32 captureWidth = 0;
    u32 captureHeight = 0;
    u32 outputWidth = 0;
    u32 outputHeight = 0;
    DataHook dataHook = nullptr;
    EventHook eventHook = nullptr;
    CaptorEventHook captorEventHook = nullptr;
    ManualResetEvent slotFree{true};  // the frame hand-off slot is free
    ManualResetEvent frameReady{false};
};
