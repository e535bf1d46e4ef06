// The source pipeline's shared parts, driven through the function table with a
// source whose captors and encoder are the tests' own. Threaded tests run on
// the manual clock: each step waits until the source's threads are blocked on
// the clock, then moves it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Interface/FunctionTable.h"
#include "LogCapture.h"
#include "SimMachineTest.h"
#include "SimDesktop.h"
#include "SpineFakes.h"
#include "VideoSource/CVideoSourceHw.h"

namespace {
constexpr std::int64_t kMs = SimClock::kTicksPerMillisecond;
constexpr u32 kKey = 4101;

TestCaptor::Script Always(i32 answer) {
    return [answer](int) { return answer; };
}
}  // namespace

class SourceSpineTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        g_spine = SpineSetup{};
        previous_ = SetVideoObjectFactory(SpineFactory());
        vc = VcBuildInterface();
        ASSERT_NE(vc, nullptr);
        vc->VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        host.Register(kKey);
    }
    void TearDown() override {
        vc->VcUnregisterCallbacks(kKey);
        vc->VcFreeInterface(vc);
        SetVideoObjectFactory(previous_);
        SimMachineTest::TearDown();
    }

    TestSource* Create(u32 minFrameRate = 5) {
        VideoSourceParams p{};
        p.adapterId = 0xFFFD;
        p.captureSourceType = 1;
        p.minFrameRate = minFrameRate;
        CVideoSource* s = nullptr;
        EXPECT_EQ(vc->VcCreateSource(kKey, &p, &s), VideoStatus::Ok);
        return static_cast<TestSource*>(s);
    }

    // Releases the source from a thread of its own while this thread (which
    // drives the manual clock) moves time whenever the source's threads wait
    // on it; answers the milliseconds from the start of the release to its end.
    std::int64_t ReleaseWhileTimeMoves(CVideoSource* source) {
        std::atomic<bool> done{false};
        std::int64_t end = 0;
        std::thread releaser([&] {
            vc->VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
            end = SimClock::Now();
            done = true;
        });
        while (!done) {
            if (SimClock::IsManual() && SimClock::BlockedThreads() > 0) SimClock::Advance(kMs);
            std::this_thread::yield();
        }
        releaser.join();
        return (end - TestSource::releaseBegan) / kMs;
    }

    // Lets time move (on the manual clock) until the host has n frames.
    bool RunUntilFrames(size_t n) {
        for (int i = 0; i < 100000 && host.FrameCount() < n; ++i) {
            if (SimClock::IsManual()) SimClock::Advance(kMs);
            std::this_thread::yield();
        }
        return host.WaitFrames(n);
    }

    VcInterface* vc = nullptr;
    LogCapture log;
    HostRecorder host;

private:
    VideoObjectFactory previous_{};
};

// In single-thread mode the encode thread's hand-off returns only after the
// host's data callback has returned.
TEST_F(SourceSpineTest, SingleThreadHandOffWaitsForTheHostsCallback) {
    SimClock::UseManualClock(true);
    g_spine.captors = {Always(VideoStatus::Ok)};
    TestSource* source = Create();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->singleThreadMode);
    host.Gate();
    ASSERT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
    ASSERT_TRUE(host.WaitFrames(1));
    for (int i = 0; i < 5; ++i) {  // time passes; the host still holds the frame
        ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
        EXPECT_EQ(source->Encoder().handoffsReturned, 0) << "the hand-off returned before the callback did";
        SimClock::Advance(kMs);
    }
    host.Allow(1);
    ASSERT_TRUE(host.WaitFrames(2));
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    EXPECT_EQ(source->Encoder().handoffsReturned, 1);
    host.Open();
    ReleaseWhileTimeMoves(source);
}

// Overlapped delivery: the encoder reuses its buffer as soon as the hand-off
// returns, while the host still has the frame; what the host sees is the
// frame's own copy. A second frame waits while the slot is occupied.
TEST_F(SourceSpineTest, HostSeesItsFramesBytesAfterTheEncoderReusedItsBuffer) {
    SimClock::UseManualClock(true);
    g_spine.captors = {Always(VideoStatus::Ok)};
    TestSource* source = Create();
    ASSERT_NE(source, nullptr);
    source->singleThreadMode = false;
    host.Gate();
    ASSERT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
    ASSERT_TRUE(host.WaitFrames(1));
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));  // the second frame waits for the slot
    EXPECT_EQ(source->Encoder().handoffsReturned, 1);
    host.Allow(3);
    ASSERT_TRUE(host.WaitFrames(3));
    const auto frames = host.Frames();
    for (u32 n = 0; n < 3; ++n) {
        ASSERT_EQ(frames[n].bytes.size(), TestEncoder::kFrameBytes);
        EXPECT_EQ(frames[n].bytes[0], 'P') << "frame " << n;
        for (u32 i = 1; i < TestEncoder::kFrameBytes; ++i)
            ASSERT_EQ(frames[n].bytes[i], static_cast<u8>(n * 7 + i)) << "frame " << n << " byte " << i;
        EXPECT_EQ(frames[n].qp, static_cast<i32>(n));
        EXPECT_LE(frames[n].tStart, frames[n].tInput);
    }
    host.Open();
    ReleaseWhileTimeMoves(source);
}

// A key-frame request while nothing changes on screen sends a picture at once,
// marked as a key frame; without one the next picture waits for the minimum
// frame interval (here 1 s).
TEST_F(SourceSpineTest, AKeyFrameRequestSendsAPictureAtOnce) {
    SimClock::UseManualClock(true);
    g_spine.captors = {Always(VideoStatus::NoNewFrame)};
    TestSource* source = Create(1);
    ASSERT_NE(source, nullptr);
    const std::int64_t start = SimClock::Now();
    ASSERT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(2));
    EXPECT_EQ(host.FrameCount(), 0u);
    ASSERT_EQ(vc->VcSourceForceKeyFrame(source), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[SourceSw] force output key frame"));
    SimClock::Advance(kMs);
    ASSERT_TRUE(host.WaitFrames(1));
    for (int i = 0; i < 1100 && host.FrameCount() < 2; ++i) {
        ASSERT_TRUE(SimClock::WaitForBlockedThreads(2));
        SimClock::Advance(kMs);
    }
    ASSERT_TRUE(host.WaitFrames(2));
    const auto frames = host.Frames();
    EXPECT_EQ(frames[0].bytes[0], 'K');
    EXPECT_LT(frames[0].clock - start, 1000 * kMs);
    EXPECT_EQ(frames[1].bytes[0], 'P');
    EXPECT_GE(static_cast<std::int64_t>(frames[1].tInput - frames[1].tStart), 1000 * kMs);
    EXPECT_FALSE(source->Encoder().forceKeyFrame);
    ReleaseWhileTimeMoves(source);
}

// A capture that fails ends the encode thread for good: the code reaches the
// host once, the captor is not asked again, and Start is refused from then on.
TEST_F(SourceSpineTest, AFailingCaptureIsReportedOnceAndEndsTheEncodeThread) {
    SimClock::UseManualClock(true);
    g_spine.captors = {[](int call) { return call < 2 ? VideoStatus::Ok : VideoStatus::DirtyRectsFailed; }};
    TestSource* source = Create();
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
    ASSERT_TRUE(host.WaitEvents(1));
    for (int i = 0; i < 20; ++i) {  // only the delivery thread is left to wait on the clock
        ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
        SimClock::Advance(kMs);
    }
    EXPECT_EQ(host.Events(), std::vector<i32>{VideoStatus::DirtyRectsFailed});
    EXPECT_EQ(source->Captor(0).calls, 3);
    EXPECT_EQ(host.FrameCount(), 2u);
    EXPECT_TRUE(log.Contains("[SourceSw] cannot get frame from captor, -104"));
    EXPECT_EQ(vc->VcSourceStart(source), VideoStatus::Failed);
    ReleaseWhileTimeMoves(source);
    EXPECT_EQ(host.Events().size(), 1u);
}

// Release while the encoder waits for a picture: the wait sees the stop flag
// within a millisecond step, and the CaptureFailed that ends the step is not
// reported.
TEST_F(SourceSpineTest, ReleasingAWaitingSourceEndsPromptlyAndReportsNothing) {
    SimClock::UseManualClock(true);
    g_spine.captors = {Always(VideoStatus::NoNewFrame)};
    TestSource* source = Create();
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(2));
    const int destroyedBefore = TestCaptor::destroyedCount;
    EXPECT_LE(ReleaseWhileTimeMoves(source), 5);  // a few 1 ms polling steps
    EXPECT_TRUE(host.Events().empty());
    EXPECT_EQ(TestCaptor::destroyedCount, destroyedBefore + 1);
    EXPECT_TRUE(log.Contains("[SourceSw] release "));
}

TEST_F(SourceSpineTest, ReleasingWhileFramesFlowNeverHangs) {
    for (bool manual : {true, false}) {
        SimClock::UseManualClock(manual);
        for (bool single : {true, false}) {
            g_spine.captors = {Always(VideoStatus::Ok), Always(VideoStatus::NoNewFrame)};
            TestSource* source = Create();
            ASSERT_NE(source, nullptr);
            source->singleThreadMode = single;
            const size_t before = host.FrameCount();
            ASSERT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
            ASSERT_TRUE(RunUntilFrames(before + 3));
            ReleaseWhileTimeMoves(source);
        }
    }
    EXPECT_TRUE(host.Events().empty());
}

// A worker thread that cannot be created makes Start answer false with no
// thread left running; a later Start can succeed.
TEST_F(SourceSpineTest, AThreadThatCannotBeCreatedFailsStart) {
    for (int failing : {0, 1}) {
        g_spine.captors = {Always(VideoStatus::NoNewFrame)};
        g_spine.failLaunch = failing;
        log.Clear();
        TestSource* source = Create();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(vc->VcSourceStart(source), VideoStatus::Failed) << failing;
        EXPECT_TRUE(log.Contains(failing == 0 ? "[SourceSw] failed to create encode thread"
                                              : "[SourceSw] failed to create delivery thread"));
        EXPECT_FALSE(source->encodeThread.joinable());
        EXPECT_FALSE(source->deliveryThread.joinable());
        EXPECT_EQ(vc->VcSourceStart(source), VideoStatus::Ok) << failing;
        EXPECT_EQ(vc->VcSourceStart(source), VideoStatus::Failed) << "started twice";
        ReleaseWhileTimeMoves(source);
    }
}

TEST_F(SourceSpineTest, SharedSlotsAnswerFromCaptorsAndEncoder) {
    g_spine.captors = {Always(VideoStatus::NoNewFrame), Always(VideoStatus::NoNewFrame)};
    TestSource* source = Create();
    ASSERT_NE(source, nullptr);
    u32 v = 0;
    EXPECT_EQ(vc->VcSourceGetCaptorType(source, &v), VideoStatus::Ok);
    EXPECT_EQ(v, static_cast<u32>(CaptorType::Gdi));
    EXPECT_EQ(vc->VcSourceGetEncoderType(source, &v), VideoStatus::Ok);
    EXPECT_EQ(v, static_cast<u32>(EncoderType::X264));
    EXPECT_EQ(vc->VcSourceGetPendingFrames(reinterpret_cast<CVideoObject*>(source), &v), VideoStatus::Ok);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(vc->VcSourceShowCursor(source, true), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[SourceSw] show cursor"));
    EXPECT_TRUE(source->Captor(0).drawCursor && source->Captor(1).drawCursor);
    EXPECT_EQ(vc->VcSourceShowCursor(source, false), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[SourceSw] hide cursor"));
    EXPECT_FALSE(source->Captor(0).drawCursor || source->Captor(1).drawCursor);
    vc->VcSourceRelease(reinterpret_cast<CVideoObject*>(source));

    // Without captors and encoder every shared slot refuses.
    CVideoSourceSw bare(kKey);
    EXPECT_FALSE(bare.Start());
    EXPECT_FALSE(bare.ShowCursor(true));
    EXPECT_FALSE(bare.ForceKeyFrame());
    EXPECT_EQ(bare.GetCaptorType(), 0u);
    EXPECT_EQ(bare.GetEncoderType(), 0u);
    EXPECT_FALSE(bare.EncodeStep(&bare.stop));
    CVideoSourceHw bareHw(kKey);
    EXPECT_FALSE(bareHw.Start());
    EXPECT_EQ(bareHw.GetPendingFrames(), 0u);
    EXPECT_EQ(bareHw.GetCaptorType(), 0u);
}

// Both worker threads work on the desktop that receives input when they start,
// and close the handle they opened for it.
TEST_F(SourceSpineTest, WorkerThreadsFollowTheInputDesktop) {
    SimDesktop::SwitchInputDesktop(u"Winlogon");
    std::mutex lock;
    std::u16string captureDesktop;
    g_spine.captors = {[&](int) {
        std::lock_guard<std::mutex> hold(lock);
        captureDesktop = SimDesktop::ThreadDesktop();
        return VideoStatus::Ok;
    }};
    std::u16string deliveryDesktop;
    host.onFrame = [&] {
        std::lock_guard<std::mutex> hold(lock);
        deliveryDesktop = SimDesktop::ThreadDesktop();
    };
    TestSource* source = Create();
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
    ASSERT_TRUE(RunUntilFrames(1));
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(captureDesktop, u"Winlogon");
        EXPECT_EQ(deliveryDesktop, u"Winlogon");
    }
    EXPECT_EQ(SimDesktop::ThreadDesktop(), u"Default") << "the host's thread stays where it was";
    ReleaseWhileTimeMoves(source);
    EXPECT_EQ(SimDesktop::OpenDesktopHandles(), 0);
}
