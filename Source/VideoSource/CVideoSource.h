#pragma once
// Base of the capture sources: the hand-off of encoded frames from the encode
// thread to the delivery thread, the per-second switch between single-thread
// and overlapped delivery, the wait for a new picture, and the slots that both
// sources implement alike. The function table reads the four sizes and calls
// the virtual operations; the create entry stores the three hooks after a
// successful Init.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "Interface/RecordDefaults.h"
#include "VideoCaptor/IVideoCaptorInputEvent.h"
#include "VideoEncoder/CVideoEncoder.h"
#include "VideoEncoder/IVideoEncoderEvent.h"
#include "VideoSource/CVideoFrame.h"
#include "VideoSource/ManualResetEvent.h"
#include "VideoSource/SourceTime.h"
#include "VideoSource/StopFlag.h"

// Limited-range Y, U, V that an R, G, B pixel should convert to, for the
// one-shot "[Color]" lines.
struct ColorCheck {
    u8 y, u, v;
};
ColorCheck ExpectedYuv(u8 r, u8 g, u8 b, bool bt709);

class CVideoSource : public CVideoObject, public IVideoEncoderEvent, public IVideoCaptorInputEvent {
public:
    using DataHook = void (*)(CVideoSource* source, const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp);
    using EventHook = void (*)(CVideoSource* source, i32 code);
    using CaptorEventHook = bool (*)(CVideoSource* source, i32 code);

    // Frames a window must reach to switch to overlapped delivery, and below
    // which overlapped delivery goes back to waiting for the host.
    static constexpr size_t kMultiThreadFrames = 71;
    static constexpr size_t kSingleThreadFrames = 63;

    CVideoSource(u32 key, const char* tag, bool isSoftware);
    // Stops and waits for any thread still running and frees a frame left in
    // the slot. The most derived class stops the threads (StopThreads) first
    // in its destructor, before any of its parts (or its components) go, since
    // the threads call its virtual operations.
    ~CVideoSource() override;

    // 0 when ready; otherwise a negative VideoStatus, after which only the destructor is left.
    virtual int Init(const VideoSourceParams* params) = 0;
    virtual bool Start() = 0;
    virtual bool ShowCursor(bool show) = 0;
    // False without encoder; otherwise a key frame is asked of the encoder and
    // the wait for a picture sends one at once when nothing new comes.
    virtual bool ForceKeyFrame();
    virtual u32 GetCaptorType() = 0;
    // The encoder's EncoderType, 0 without encoder.
    virtual u32 GetEncoderType();
    // One step of the encode thread: the encoder's Encode; false without encoder.
    virtual bool EncodeStep(const StopFlag* stop);
    // One step of the delivery thread: hands at most one frame to the host; always true.
    virtual bool DeliverStep(const StopFlag* stop);

    void OnEncodedFrame(const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp, const StopFlag* stop) override;
    void OnEncoderEvent(i32 code) override;  // to the event hook
    bool OnCaptorEvent(i32 code) override;   // to the captor hook; false without it

    // False when a thread was started before (also when it has ended since) or
    // cannot be created; then no thread runs.
    bool StartThreads();
    // Sets stop and waits for both threads; their handles are cleared.
    void StopThreads();
    // The captured and encoded sizes for a captured rectangle of width x height.
    void FitOutputSize(i32 width, i32 height, i32 maxLong, i32 maxShort);
    // Per-second statistics after each delivery.
    void UpdateThreadMode();

    const char* const tag;
    const bool isSoftware;
    StopFlag stop{false};
    std::thread encodeThread;
    std::thread deliveryThread;
    VideoSourceParams params = DefaultVideoSourceParams();  // standard settings until Init takes the host's
    std::atomic<bool> singleThreadMode{true};
    u32 captureWidth = 0;
    u32 captureHeight = 0;
    u32 outputWidth = 0;
    u32 outputHeight = 0;
    DataHook dataHook = nullptr;
    EventHook eventHook = nullptr;
    CaptorEventHook captorHook = nullptr;
    // Statistics of the current window, owned by the delivery thread.
    u64 statsWindowStart = 0;  // 0: no window yet
    std::vector<i64> inputTimes;
    std::vector<i64> encodeTimes;
    std::vector<i64> waitTimes;
    std::vector<i64> callbackTimes;
    std::vector<i32> frameQps;
    // The one-frame slot: the encode thread writes pendingFrame only after
    // taking slotFree, the delivery thread reads it only after taking frameReady.
    ManualResetEvent slotFree{true};
    ManualResetEvent frameReady{false};
    CVideoFrame* pendingFrame = nullptr;
    std::atomic<bool> discardOutput{false};  // encoded frames are thrown away
    bool logCaptureColor = true;  // one-shot "[Color]" lines, encode thread only
    bool logCscColor = true;
    // The encoder, owned by the derived source, which deletes it.
    CVideoEncoder* encoder = nullptr;
    // Guards keyPending and the encoder's key-frame request between the host's
    // ForceKeyFrame and the wait for a picture.
    std::mutex keyMutex;
    bool keyPending = false;

protected:
    // Starts one worker thread running proc; false when it cannot be created.
    virtual bool LaunchThread(std::thread* thread, void (*proc)(CVideoSource*));

    // Start of both sources: false without captors or encoder.
    bool StartWith(bool haveCaptors) { return haveCaptors && encoder && StartThreads(); }

    // ShowCursor of both sources over their captors.
    template <class Captors>
    bool ShowCursorOn(const Captors& captors, bool show);

    // The wait for a new picture: asks every captor (capture(captor) answers Ok,
    // NoNewFrame or a negative code) until one has a new picture, a key frame
    // was asked for, or the minimum frame interval passed; Ok then, CaptureFailed
    // once stopping, or a captor's negative code.
    template <class Captors, class Capture>
    i32 WaitForPicture(const Captors& captors, Capture capture, const StopFlag* stop);

private:
    void LogLine(const char* line);
    void LogNoPicture(i32 code);
    bool TakeKeyPending();
};

// Deletes the owned objects of a list from the last to the first and empties it.
template <class T>
void DeleteLastFirst(std::vector<T*>* list) {
    while (!list->empty()) {
        delete list->back();
        list->pop_back();
    }
}

template <class Captors>
bool CVideoSource::ShowCursorOn(const Captors& captors, bool show) {
    if (captors.empty()) return false;
    LogLine(show ? "show cursor" : "hide cursor");
    for (auto* captor : captors) captor->drawCursor.store(show);
    return true;
}

template <class Captors, class Capture>
i32 CVideoSource::WaitForPicture(const Captors& captors, Capture capture, const StopFlag* stop) {
    // Init refuses a minimum frame rate of 0; the division is guarded all the same.
    const u64 interval = 1'000'000u / (params.minFrameRate ? params.minFrameRate : 1u);
    const i64 frequency = CounterFrequency();
    const u64 start = CounterNow();
    for (;;) {
        if (Stopping(stop)) return VideoStatus::CaptureFailed;
        i32 r = VideoStatus::NoNewFrame;
        for (auto* captor : captors) {
            const i32 c = capture(captor);
            if (c != VideoStatus::NoNewFrame) r = c;
            if (c < 0) break;
        }
        if (r == VideoStatus::NoNewFrame && TakeKeyPending()) r = VideoStatus::Ok;
        if (r < 0) {
            LogNoPicture(r);
            return r;
        }
        if (r != VideoStatus::NoNewFrame) return VideoStatus::Ok;
        const i64 elapsed = TicksToMicroseconds(static_cast<i64>(CounterNow() - start), frequency);
        if (elapsed > static_cast<i64>(interval)) return VideoStatus::Ok;
    }
}
