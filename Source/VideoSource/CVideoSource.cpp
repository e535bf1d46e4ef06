/*
 * Moves encoded frames from an encode thread to a delivery thread through a slot for one frame.
 * The encoder's output callback waits for the slot, stores a copy and signals; the delivery thread
 * calls the host's hook, records the times and frees the slot. The frame count of each window of a
 * second or more decides whether the callback also waits for that delivery. Both threads poll one
 * stop flag.
 */
#include "VideoSource/CVideoSource.h"

#include <algorithm>
#include <system_error>

#include "Interface/VideoLog.h"
#include "WinCursor.h"
#include "WtsSession.h"

namespace {

// A worker thread captures and draws on the desktop that receives input now (the
// secure desktop included); without one it stays on its own.
void SwitchToInputDesktop() {
    if (HDESK desktop = OpenInputDesktop(0, FALSE, GENERIC_ALL)) {
        SetThreadDesktop(desktop);
        CloseHandle(desktop);
    }
}

void EncodeThreadProc(CVideoSource* source) {
    SwitchToInputDesktop();
    if (source->stop) return;
    while (source->EncodeStep(&source->stop) && !source->stop) {
    }
}

void DeliverThreadProc(CVideoSource* source) {
    SwitchToInputDesktop();
    if (source->stop) return;
    while (source->DeliverStep(&source->stop) && !source->stop) {
    }
}

// Waits for the event in 1 ms steps, looking at stop between them; false when
// stopping.
bool WaitWatchingStop(ManualResetEvent& event, const StopFlag* stop) {
    for (;;) {
        // Looked at before the event, so stopping wins even when the event is already set.
        if (Stopping(stop)) return false;
        if (event.Wait(1)) return true;
    }
}

u8 Channel(double value) {
    // Clamping comes first because converting an out-of-range double to u8 is undefined. The step
    // through float turns a result such as 127.99999999999999 into 128 before the fraction is cut.
    const double clamped = std::clamp(value, 0.0, 255.0);
    return static_cast<u8>(static_cast<float>(clamped));
}

}  // namespace

// Pure red (255, 0, 0) gives Y 81 by BT.601 (65.535 + 16) but 62 by BT.709 (46.665 + 16), so a log
// shows which matrix was used.
ColorCheck ExpectedYuv(u8 r, u8 g, u8 b, bool bt709) {
    const double R = r, G = g, B = b;
    if (bt709) {
        return {Channel(0.183 * R + 0.614 * G + 0.062 * B + 16), Channel(-0.101 * R - 0.339 * G + 0.439 * B + 128),
                Channel(0.439 * R - 0.399 * G - 0.040 * B + 128)};
    }
    return {Channel(0.257 * R + 0.504 * G + 0.098 * B + 16), Channel(-0.148 * R - 0.291 * G + 0.439 * B + 128),
            Channel(0.439 * R - 0.368 * G - 0.071 * B + 128)};
}

CVideoSource::CVideoSource(u32 key, const char* tag, bool isSoftware)
    : CVideoObject(key), tag(tag), isSoftware(isSoftware) {}

CVideoSource::~CVideoSource() {
    // Let any wait of the hand-off end, then the threads.
    slotFree.Set();
    frameReady.Set();
    StopThreads();
    delete pendingFrame;
    pendingFrame = nullptr;
}

bool CVideoSource::ForceKeyFrame() {
    if (!encoder) return false;
    LogLine("force output key frame");
    // The encoder's flag asks for the key frame itself; keyPending ends the wait in
    // WaitForPicture, so that a still screen does not delay it.
    std::lock_guard<std::mutex> hold(keyMutex);
    keyPending = true;
    encoder->forceKeyFrame.store(true);
    return true;
}

u32 CVideoSource::GetEncoderType() { return encoder ? encoder->type : 0; }

bool CVideoSource::EncodeStep(const StopFlag* stop) { return encoder ? encoder->Encode(stop) : false; }

bool CVideoSource::StartThreads() {
    if (encodeThread.joinable() || deliveryThread.joinable()) return false;
    slotFree.Reset();
    frameReady.Reset();
    // The slot has to start free, or the first OnEncodedFrame would wait for a delivery that never
    // comes.
    slotFree.Set();
    // Cleared before the launches, since both thread procedures look at it first.
    stop.store(false);
    if (!LaunchThread(&encodeThread, &EncodeThreadProc)) {
        LogLine("failed to create encode thread");
        return false;
    }
    if (!LaunchThread(&deliveryThread, &DeliverThreadProc)) {
        LogLine("failed to create delivery thread");
        StopThreads();
        return false;
    }
    return true;
}

bool CVideoSource::LaunchThread(std::thread* thread, void (*proc)(CVideoSource*)) {
    try {
        *thread = std::thread(proc, this);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Not to be called from either worker, so not from the data hook either: a thread cannot join
// itself. A second call finds nothing joinable and does no harm.
void CVideoSource::StopThreads() {
    stop.store(true);
    if (encodeThread.joinable()) encodeThread.join();
    if (deliveryThread.joinable()) deliveryThread.join();
}

void CVideoSource::OnEncodedFrame(const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp, const StopFlag* stop) {
    if (discardOutput.load()) return;
    // Taken before the wait for the slot, so that waitTimes includes the time the slot was still
    // occupied.
    const u64 tHandoff = CounterNow();
    if (!WaitWatchingStop(slotFree, stop)) return;  // stopping: the frame is dropped
    slotFree.Reset();
    pendingFrame = new CVideoFrame(data, size, tStart, tInput, tHandoff, qp);
    // Set only after pendingFrame is written, as this event is what lets the delivery thread read
    // the pointer.
    frameReady.Set();
    // Waiting for the host: until the delivery thread has finished with the frame.
    if (singleThreadMode.load()) WaitWatchingStop(slotFree, stop);
}

bool CVideoSource::DeliverStep(const StopFlag*) {
    // A timeout is no failure: true sends the thread back to its loop, which looks at stop.
    if (!frameReady.Wait(1)) return true;
    frameReady.Reset();
    CVideoFrame* frame = pendingFrame;
    if (!frame) return true;  // the destructor's wake-up, no frame
    const u64 t0 = CounterNow();
    // The bytes are deleted with the frame below, so the hook must copy what it wants to keep.
    // While it runs, the slot stays occupied.
    if (dataHook) dataHook(this, frame->data, frame->size, frame->tStart, frame->tInput, frame->qp);
    const u64 t1 = CounterNow();
    const i64 frequency = CounterFrequency();
    const auto us = [frequency](u64 later, u64 earlier) {
        return TicksToMicroseconds(static_cast<i64>(later - earlier), frequency);
    };
    inputTimes.push_back(us(frame->tInput, frame->tStart));
    encodeTimes.push_back(us(frame->tHandoff, frame->tInput));
    waitTimes.push_back(us(t0, frame->tHandoff));
    callbackTimes.push_back(us(t1, t0));
    frameQps.push_back(frame->qp);
    UpdateThreadMode();
    delete frame;
    // Cleared before slotFree is set: from then on the encode thread may store the next frame,
    // which a later clearing would lose.
    pendingFrame = nullptr;
    slotFree.Set();
    return true;
}

// The two limits lie apart so that the mode does not flip around one rate: 75 frames in a window
// switch to multi-thread mode, 65 keep it and 60 switch back.
void CVideoSource::UpdateThreadMode() {
    const u64 now = CounterNow();
    if (statsWindowStart == 0) statsWindowStart = now;
    const i64 elapsed = TicksToMicroseconds(static_cast<i64>(now - statsWindowStart), CounterFrequency());
    if (elapsed < 1'000'000) return;
    statsWindowStart = now;
    const size_t n = inputTimes.size();
    if (n == 0) return;
    if (singleThreadMode.load()) {
        if (n >= kMultiThreadFrames) {
            singleThreadMode.store(false);
            LogLine("enable multi-thread mode");
        }
    } else if (n < kSingleThreadFrames) {
        singleThreadMode.store(true);
        LogLine("enable single-thread mode");
    }
    inputTimes.clear();
    encodeTimes.clear();
    waitTimes.clear();
    callbackTimes.clear();
    frameQps.clear();
}

void CVideoSource::FitOutputSize(i32 width, i32 height, i32 maxLong, i32 maxShort) {
    // Even sizes, rounded up; in 64 bits so that the largest widths do not wrap.
    const auto even = [](i64 v) { return static_cast<u32>((v + 1) & ~static_cast<i64>(1)); };
    const u32 w = even(width);
    const u32 h = even(height);
    captureWidth = w;
    captureHeight = h;
    outputWidth = w;
    outputHeight = h;
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    const float q = static_cast<float>(maxLong) / static_cast<float>(maxShort);
    // The limits belong to the long and short side, not to width and height, so a portrait capture
    // is fitted as a turned landscape one.
    const bool landscape = w >= h;
    const u32 longSide = landscape ? w : h;
    const u32 shortSide = landscape ? h : w;
    if (longSide <= static_cast<u32>(maxLong) && shortSide <= static_cast<u32>(maxShort)) return;
    const float r = landscape ? W / H : H / W;
    u32 fittedLong, fittedShort;
    // The side that exceeds its limit more decides. Within 4096 x 2160, 5120 x 1440 (ratio 3.56
    // against 1.90) becomes 4096 x 1152, and 3840 x 2400 (1.6) becomes 3456 x 2160.
    if (r > q) {
        fittedLong = static_cast<u32>(maxLong);
        fittedShort = static_cast<u32>(static_cast<float>(maxLong) / r);
    } else {
        fittedShort = static_cast<u32>(maxShort);
        fittedLong = static_cast<u32>(static_cast<float>(maxShort) * r);
    }
    fittedLong = even(fittedLong);
    fittedShort = even(fittedShort);
    outputWidth = landscape ? fittedLong : fittedShort;
    outputHeight = landscape ? fittedShort : fittedLong;
}

void CVideoSource::OnEncoderEvent(i32 code) {
    if (eventHook) eventHook(this, code);
}

bool CVideoSource::OnCaptorEvent(i32 code) { return captorHook ? captorHook(this, code) : false; }

void CVideoSource::LogLine(const char* line) { VideoLog(this, tag, "%s", line); }

void CVideoSource::LogNoPicture(i32 code) { VideoLog(this, tag, "cannot get frame from captor, %d", code); }

bool CVideoSource::TakeKeyPending() {
    std::lock_guard<std::mutex> hold(keyMutex);
    if (!keyPending) return false;
    // Cleared on reading, so one request ends one wait.
    keyPending = false;
    return true;
}
