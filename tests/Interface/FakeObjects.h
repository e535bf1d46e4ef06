/*
 * The fake sources and players take their answers from one shared script, g_fake, and record in it
 * what they were called with. A test fills in the script, creates objects directly or through
 * FakeFactory, calls them and then reads the record. Nothing here resets the script, so a test
 * that relies on its starting values must assign a fresh FakeScript first. Pointers are recorded
 * as given, without a copy, so they may be followed only while the caller's memory lives.
 */
#pragma once
// Sources and players of the tests' own, built by the create entries through
// their factory seam, so the table can be driven with objects whose Init succeeds.
#include <new>
#include <stdexcept>

#include "Interface/HostCallbacks.h"
#include "Interface/VideoLog.h"
#include "Interface/VideoObjectFactory.h"
#include "VideoPlayer/CVideoPlayer.h"
#include "VideoSource/CVideoSource.h"

// What the next fake object does and what the last one saw.
struct FakeScript {
    // Answer of Init for sources and players alike; initThrows takes precedence over it.
    int initResult = 0;
    bool initThrows = false;
    // Has no effect on Init, which has its own switch.
    bool operationThrows = false;
    bool flagResult = true;  // Start, ShowCursor, ForceKeyFrame
    int statusResult = 0;    // the players' operations
    // Seen by the fakes:
    bool hooksSetDuringInit = false;
    bool lastShow = false;
    // Counts destroyed sources and players together.
    int destroyed = 0;
    // Starts at a number other than 0, so that a recorded window 0 proves the call arrived.
    u32 lastWindow = 99;
    i32 lastDegrees = 0;
    HWND lastHwnd = nullptr;
    bool lastForceGdi = false;
    RenderRange lastRange{};
    const u8* lastData = nullptr;
    u32 lastSize = 0;
    u64* lastDecodedTime = nullptr;
    const void* lastParams = nullptr;
};

// Being inline, this is one object for the whole test program, however many source files include
// the header.
inline FakeScript g_fake;

// What an operation of a fake answers, unless the script makes it throw.
template <class T>
T MayThrow(T answer) {
    // The fakes record their arguments before they come here, so the record is filled even when
    // the operation throws.
    if (g_fake.operationThrows) throw std::runtime_error("operation");
    return answer;
}

class FakeSource : public CVideoSource {
public:
    FakeSource(u32 key, bool isSoftware) : CVideoSource(key, isSoftware ? "SourceSw" : "SourceHw", isSoftware) {}
    ~FakeSource() override {
        LogLifeLine(tag, "release");
        ++g_fake.destroyed;
    }
    int Init(const VideoSourceParams* p) override {
        g_fake.lastParams = p;
        // Taken at the moment of Init, so a test can tell hooks set before Init from hooks set
        // afterwards. One of the three is enough to give true.
        g_fake.hooksSetDuringInit = dataHook || eventHook || captorHook;
        // Another exception type than the operations throw; the parameters and the hook state are
        // already recorded by then.
        if (g_fake.initThrows) throw std::bad_alloc();
        VideoLog(this, tag, "init %d", g_fake.initResult);
        return g_fake.initResult;
    }
    bool Start() override { return Flag(); }
    bool ShowCursor(bool show) override {
        g_fake.lastShow = show;
        return Flag();
    }
    bool ForceKeyFrame() override { return Flag(); }
    // The getters answer 2, 100 and 5, and the player's pending frames are 6, so a table entry
    // that calls the wrong one shows by its number.
    u32 GetCaptorType() override { return MayThrow(2u); }
    u32 GetEncoderType() override { return MayThrow(100u); }
    u32 GetPendingFrames() override { return MayThrow(5u); }
    // This and the texture variant ignore the script: they fail without recording a call or
    // throwing.
    i32 GetInputFrame(u8*, const StopFlag*) override { return VideoStatus::Failed; }
    i32 GetInputTexture(ID3D11Texture2D*, POINTL*, const StopFlag*) override { return VideoStatus::Failed; }

private:
    bool Flag() { return MayThrow(g_fake.flagResult); }
};

// Reports success without delivering a picture, and does not use g_fake.
class FakeDecoder : public CVideoDecoder {
public:
    FakeDecoder() : CVideoDecoder(0, nullptr, nullptr) {}
    explicit FakeDecoder(u32 type) : CVideoDecoder(type, nullptr, nullptr) {}
    int Open(const VideoDecoderParams*) override { return 0; }
    int Decode(const u8*, u32) override { return 0; }
};

// Accepts every call and draws nothing; it does not use g_fake either.
class FakeRenderer : public CVideoRenderer {
public:
    FakeRenderer() : CVideoRenderer(0, nullptr) {}
    explicit FakeRenderer(u32 type) : CVideoRenderer(type, nullptr) {}
    bool Init(HWND, u32, u32, u32, u32) override { return true; }
    int Render(const u8*, u32) override { return 0; }
    bool Resize() override { return true; }
    bool SetRotation(i32) override { return true; }
};

// Overrides every operation the table reaches, so the table's own checks and
// pass-through can be seen; its picture path does nothing.
class FakePlayer : public CVideoPlayer {
public:
    FakePlayer(u32 key, bool isSoftware) : CVideoPlayer(key, isSoftware ? "PlayerSw" : "PlayerHw") {}
    ~FakePlayer() override {
        LogLifeLine(tag, "release");
        ++g_fake.destroyed;
    }
    int Init(const VideoPlayerParams* p) override {
        g_fake.lastParams = p;
        g_fake.hooksSetDuringInit = rawHook != nullptr;
        if (g_fake.initThrows) throw std::bad_alloc();
        return g_fake.initResult;
    }
    int InputFrame(const u8* data, u32 size, u64* decodedTime) override {
        g_fake.lastData = data;
        g_fake.lastSize = size;
        g_fake.lastDecodedTime = decodedTime;
        return Status();
    }
    int ResizeRenderers() override { return Status(); }
    int Rotate(u32 window, i32 degrees) override {
        g_fake.lastWindow = window;
        g_fake.lastDegrees = degrees;
        return Status();
    }
    int DetachRenderer(u32 window) override {
        g_fake.lastWindow = window;
        return Status();
    }
    int AttachRenderer(u32 window, HWND hwnd, bool forceGdi) override {
        g_fake.lastWindow = window;
        g_fake.lastHwnd = hwnd;
        g_fake.lastForceGdi = forceGdi;
        return Status();
    }
    int SetRenderRange(u32 window, RenderRange range) override {
        g_fake.lastWindow = window;
        g_fake.lastRange = range;
        return Status();
    }
    u32 GetPendingFrames() override { return MayThrow(6u); }
    // Decoded pictures end here, so none is passed on to a window or a raw callback.
    void OnDecodedFrame(const u8*, u32) override {}

protected:
    int RenderWindow(u32, const RenderRange&, const u8*, u32) override { return 0; }
    bool TakesPartInRaw(u32) const override { return false; }
    bool HandlesRawFormat(u32) const override { return false; }

private:
    int Status() { return MayThrow(g_fake.statusResult); }
};

// Each call makes a new object and keeps no pointer to it, so the receiver has to delete it; the
// destroyed count shows whether that happened.
inline VideoObjectFactory FakeFactory() {
    return {[](u32 key, bool sw) -> CVideoSource* { return new FakeSource(key, sw); },
            [](u32 key, bool sw) -> CVideoPlayer* { return new FakePlayer(key, sw); }};
}
