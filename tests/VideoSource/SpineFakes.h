#pragma once
// A software source whose captors and encoder are the tests' own, so that the
// source pipeline's shared parts (threads, hand-off, statistics, the wait for a
// picture) run as they will with the real ones.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "Interface/HostCallbacks.h"
#include "Interface/VideoObjectFactory.h"
#include "VideoSource/CVideoSourceSw.h"
#include "SimClock.h"
#include "WinKernel.h"

// A captor answering what its script says. Like a real captor it waits briefly
// (1 ms on the machine's clock) when nothing new came.
class TestCaptor : public CVideoCaptorSw {
public:
    using Script = std::function<i32(int call)>;  // call counts from 0
    TestCaptor(CVideoObject* owner, Script script, u32 pixel = 0x00336699)
        : CVideoCaptorSw(CaptorType::Gdi, owner), script_(std::move(script)), pixel_(pixel) {}
    ~TestCaptor() override { ++*destroyed; }

    i32 Capture(u8* dst, const StopFlag*) override {
        const i32 r = script_(calls++);
        if (r == VideoStatus::Ok && dst) std::memcpy(dst, &pixel_, 4);
        if (r == VideoStatus::NoNewFrame) Sleep(1);
        return r;
    }

    std::atomic<int> calls{0};
    inline static std::atomic<int> destroyedCount{0};
    std::atomic<int>* destroyed = &destroyedCount;

private:
    Script script_;
    u32 pixel_;
};

// An encoder that takes each picture through the sink and hands back a frame
// whose bytes tell its number and whether it was a key frame; it overwrites
// its output buffer as soon as the hand-off returns, as real encoders reuse
// theirs.
class TestEncoder : public CVideoEncoder {
public:
    TestEncoder(const CVideoObject* owner, IVideoEncoderEvent* sink) : CVideoEncoder(EncoderType::X264, owner, sink) {}

    bool Init(const VideoEncoderParams* p) override {
        if (!p || !sink) return false;
        params = *p;
        input.assign(static_cast<size_t>(p->width) * p->height * 4, 0);
        return true;
    }

    bool Encode(const StopFlag* stop) override {
        const u64 tStart = CounterNow();
        const i32 code = sink->GetInputFrame(input.data(), stop);
        if (code != 0) return InputFailed(code, stop);
        const u64 tInput = CounterNow();
        const bool key = TakeKeyFrameRequest();
        const u32 n = frames.load();
        for (u32 i = 0; i < kFrameBytes; ++i) output[i] = static_cast<u8>(n * 7 + i);
        output[0] = key ? 'K' : 'P';
        sink->OnEncodedFrame(output, kFrameBytes, tStart, tInput, static_cast<i32>(n % 52), stop);
        std::memset(output, 0xEE, sizeof output);  // reused at once
        handoffsReturned.fetch_add(1);
        frames.fetch_add(1);
        return true;
    }

    static constexpr u32 kFrameBytes = 32;
    std::vector<u8> input;
    u8 output[kFrameBytes] = {};
    std::atomic<u32> frames{0};
    std::atomic<int> handoffsReturned{0};
};

// What the next TestSource is built with.
struct SpineSetup {
    std::vector<TestCaptor::Script> captors;
    i32 width = 64;
    i32 height = 32;
    int failLaunch = -1;  // the launch (0 encode, 1 delivery, counting on) that fails
};
inline SpineSetup g_spine;

class TestSource : public CVideoSourceSw {
public:
    TestSource(u32 key, SpineSetup setup) : CVideoSourceSw(key), setup_(std::move(setup)) {}
    // Runs first in the release. As the most derived part it stops the threads
    // before any part of the object goes.
    ~TestSource() override {
        releaseBegan = SimClock::Now();
        StopThreads();
    }
    inline static std::atomic<std::int64_t> releaseBegan{0};

    int Init(const VideoSourceParams* p) override {
        Release();
        if (!p) return VideoStatus::InvalidArgument;
        params = *p;
        FitOutputSize(setup_.width, setup_.height, 4096, 2160);
        frameBuffer = new u8[static_cast<size_t>(outputWidth) * outputHeight * 4]();
        for (const auto& script : setup_.captors) captors.push_back(new TestCaptor(this, script));
        auto* e = new TestEncoder(this, this);
        VideoEncoderParams ep;
        ep.width = outputWidth;
        ep.height = outputHeight;
        encoder = e;
        return e->Init(&ep) ? VideoStatus::Ok : VideoStatus::EncoderFailed;
    }

    TestEncoder& Encoder() { return *static_cast<TestEncoder*>(encoder); }
    TestCaptor& Captor(size_t i) { return *static_cast<TestCaptor*>(captors.at(i)); }

protected:
    bool LaunchThread(std::thread* thread, void (*proc)(CVideoSource*)) override {
        if (launches_++ == setup_.failLaunch) return false;
        return CVideoSourceSw::LaunchThread(thread, proc);
    }

private:
    SpineSetup setup_;
    int launches_ = 0;
};

inline VideoObjectFactory SpineFactory() {
    return {[](u32 key, bool) -> CVideoSource* { return new TestSource(key, g_spine); },
            VideoObjectFactory::Standard().newPlayer};
}

// What a host sees of a source: its frames (copied in the callback) and events.
// The data callback can be held, as a slow host would hold it.
class HostRecorder {
public:
    struct Frame {
        std::vector<u8> bytes;
        u64 tStart, tInput;
        i32 qp;
        i64 clock;  // the machine's clock when the callback ran
    };

    static void OnData(CVideoSource*, const uint8_t* data, uint32_t size, uint64_t tStart, uint64_t tInput,
                       int32_t qp, void* ctx) {
        auto* self = static_cast<HostRecorder*>(ctx);
        if (self->onFrame) self->onFrame();
        std::unique_lock<std::mutex> hold(self->lock_);
        self->frames_.push_back({std::vector<u8>(data, data + size), tStart, tInput, qp, SimClock::Now()});
        const size_t index = self->frames_.size() - 1;
        self->changed_.notify_all();
        self->changed_.wait(hold, [self, index] { return !self->gated_ || index < self->allowed_; });
    }
    static void OnEvent(CVideoSource*, int32_t code, void* ctx) {
        auto* self = static_cast<HostRecorder*>(ctx);
        std::lock_guard<std::mutex> hold(self->lock_);
        self->events_.push_back(code);
        self->changed_.notify_all();
    }

    // Runs on the delivery thread at each frame, before it is recorded; set before Start.
    std::function<void()> onFrame;

    void Register(u32 key) {
        VcRegisterSourceDataCallback(key, &OnData, this);
        VcRegisterSourceEventCallback(key, &OnEvent, this);
    }
    // With the gate on, the callback of frame i (from 0) returns only once
    // more than i frames were allowed.
    void Gate() {
        std::lock_guard<std::mutex> hold(lock_);
        gated_ = true;
    }
    void Allow(size_t frames) {
        std::lock_guard<std::mutex> hold(lock_);
        allowed_ = frames;
        changed_.notify_all();
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        gated_ = false;
        changed_.notify_all();
    }
    size_t FrameCount() {
        std::lock_guard<std::mutex> hold(lock_);
        return frames_.size();
    }
    // Waits (in real time, with a guard against a hanging test) until n frames
    // have reached the callback.
    bool WaitFrames(size_t n) { return WaitFor([&] { return frames_.size() >= n; }); }
    bool WaitEvents(size_t n) { return WaitFor([&] { return events_.size() >= n; }); }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> hold(lock_);
        return frames_;
    }
    std::vector<i32> Events() {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }

private:
    template <class Ready>
    bool WaitFor(Ready ready) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(20), ready);
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<i32> events_;
    bool gated_ = false;
    size_t allowed_ = 0;
};
