// The parts of the source base that run on one thread: the size rule, the
// per-second switch of delivery modes, the wait for a picture, the colour
// checks and the time arithmetic. Timed loops run on the manual clock, driven
// by the test's own thread, so they take no real time.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

#include "LogCapture.h"
#include "SimMachineTest.h"
#include "SpineFakes.h"
#include "VideoSource/SourceInit.h"

namespace {
constexpr std::int64_t kMs = SimClock::kTicksPerMillisecond;
constexpr u32 kKey = 4102;
}  // namespace

class SourceBaseTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        VcUnregisterCallbacks(kKey);
        SimMachineTest::TearDown();
    }
    LogCapture log;
};

TEST_F(SourceBaseTest, FitOutputSizeKeepsTheEncodedPictureWithinTheLimits) {
    const struct {
        i32 width, height;
        u32 captureWidth, captureHeight, outputWidth, outputHeight;
    } cases[] = {
        {1920, 1080, 1920, 1080, 1920, 1080}, {1365, 767, 1366, 768, 1366, 768},
        {3841, 2161, 3842, 2162, 3838, 2160}, {5120, 1440, 5120, 1440, 4096, 1152},
        {7680, 4320, 7680, 4320, 3840, 2160}, {6000, 1000, 6000, 1000, 4096, 682},
        {1000, 6000, 1000, 6000, 682, 4096},  {2400, 3840, 2400, 3840, 2160, 3456},
        {2160, 4096, 2160, 4096, 2160, 4096}, {4096, 2160, 4096, 2160, 4096, 2160},
        {4097, 2160, 4098, 2160, 4096, 2158}, {1, 1, 2, 2, 2, 2},
        {0, 0, 0, 0, 0, 0},                   {INT_MAX, 2, 0x80000000u, 2, 4096, 0},
    };
    for (const auto& c : cases) {
        CVideoSourceSw s(kKey);
        s.FitOutputSize(c.width, c.height, 4096, 2160);
        EXPECT_EQ(s.captureWidth, c.captureWidth) << c.width << "x" << c.height;
        EXPECT_EQ(s.captureHeight, c.captureHeight) << c.width << "x" << c.height;
        EXPECT_EQ(s.outputWidth, c.outputWidth) << c.width << "x" << c.height;
        EXPECT_EQ(s.outputHeight, c.outputHeight) << c.width << "x" << c.height;
    }
}

class ModeSwitchTest : public SourceBaseTest {
protected:
    // Hands one frame to the delivery step as the encode thread would.
    static void DeliverOne(CVideoSource& s) {
        ASSERT_TRUE(s.slotFree.IsSet());
        s.slotFree.Reset();
        const u8 byte = 1;
        s.pendingFrame = new CVideoFrame(&byte, 1, 0, 0, 0, -1);
        s.frameReady.Set();
        ASSERT_TRUE(s.DeliverStep(&s.stop));
        EXPECT_EQ(s.pendingFrame, nullptr);
        EXPECT_TRUE(s.slotFree.IsSet());
        EXPECT_FALSE(s.frameReady.IsSet());
    }
};

// The window starts with the first delivery and is judged at the first
// delivery a second or more later; the frames counted include that one.
TEST_F(ModeSwitchTest, FrameCountsOfAWindowSwitchTheDeliveryMode) {
    SimClock::UseManualClock(true);
    const struct {
        bool single;
        int frames;
        bool singleAfter;
        const char* line;
    } cases[] = {
        {true, 70, true, nullptr},
        {true, 71, false, "[SourceSw] enable multi-thread mode"},
        {true, 500, false, "[SourceSw] enable multi-thread mode"},
        {false, 63, false, nullptr},
        {false, 62, true, "[SourceSw] enable single-thread mode"},
        {false, 2, true, "[SourceSw] enable single-thread mode"},
    };
    for (const auto& c : cases) {
        log.Clear();
        CVideoSourceSw s(kKey);
        s.singleThreadMode = c.single;
        for (int i = 0; i < c.frames - 1; ++i) {
            DeliverOne(s);
            SimClock::Advance(kMs);
        }
        EXPECT_EQ(s.singleThreadMode, c.single) << "judged before the second is over";
        SimClock::Advance(1000 * kMs - static_cast<std::int64_t>(c.frames - 1) * kMs);
        DeliverOne(s);
        EXPECT_EQ(s.singleThreadMode, c.singleAfter) << c.frames;
        EXPECT_EQ(log.Lines().size(), c.line ? 1u : 0u) << c.frames;
        if (c.line) {
            EXPECT_TRUE(log.Contains(c.line)) << c.frames;
        }
        EXPECT_TRUE(s.inputTimes.empty() && s.encodeTimes.empty() && s.waitTimes.empty() &&
                    s.callbackTimes.empty() && s.frameQps.empty());
    }
}

TEST_F(ModeSwitchTest, AWindowIsJudgedOnlyAtADeliveryASecondOrMoreAfterItBegan) {
    SimClock::UseManualClock(true);
    CVideoSourceSw s(kKey);
    for (int i = 0; i < 80; ++i) DeliverOne(s);
    SimClock::Advance(1000 * kMs - 1);
    DeliverOne(s);  // 81 frames, a tick short of the second
    EXPECT_TRUE(s.singleThreadMode);
    EXPECT_EQ(s.inputTimes.size(), 81u);
    SimClock::Advance(5000 * kMs);  // no delivery in between: nothing happens
    EXPECT_TRUE(s.singleThreadMode);
    DeliverOne(s);
    EXPECT_FALSE(s.singleThreadMode);
    // The next window begins with that delivery.
    EXPECT_EQ(s.statsWindowStart, static_cast<u64>(SimClock::Now()));
}

// The statistics hold microseconds between the frame's time stamps.
TEST_F(ModeSwitchTest, DeliveryRecordsTheFramesTimesAndWaitsOneMillisecondWhenIdle) {
    SimClock::UseManualClock(true);
    CVideoSourceSw s(kKey);
    const u64 now = static_cast<u64>(SimClock::Now());
    s.slotFree.Reset();
    s.pendingFrame = new CVideoFrame(nullptr, 0, now - 30 * kMs, now - 20 * kMs, now - 5 * kMs, 33);
    s.frameReady.Set();
    ASSERT_TRUE(s.DeliverStep(&s.stop));
    ASSERT_EQ(s.inputTimes.size(), 1u);
    EXPECT_EQ(s.inputTimes[0], 10000);
    EXPECT_EQ(s.encodeTimes[0], 15000);
    EXPECT_EQ(s.waitTimes[0], 5000);
    EXPECT_EQ(s.callbackTimes[0], 0);
    EXPECT_EQ(s.frameQps[0], 33);
    // Nothing in the slot: the step waits 1 ms and answers true.
    const std::int64_t before = SimClock::Now();
    EXPECT_TRUE(s.DeliverStep(&s.stop));
    EXPECT_EQ(SimClock::Now() - before, kMs);
    EXPECT_EQ(s.inputTimes.size(), 1u);
}

// The wait for a picture, run by the input operation on this (clock-driving)
// thread: each captor's brief wait moves the clock by 1 ms, so the minimum
// frame interval passes in simulated time.
class PictureWaitTest : public SourceBaseTest {
protected:
    TestSource& Make(std::vector<TestCaptor::Script> captors, u32 minFrameRate, u32 chroma = 0) {
        SpineSetup setup;
        setup.captors = std::move(captors);
        setup.width = 8;
        setup.height = 4;
        source_ = std::make_unique<TestSource>(kKey, setup);
        VideoSourceParams p{};
        p.minFrameRate = minFrameRate;
        p.chroma = chroma;
        EXPECT_EQ(source_->Init(&p), 0);
        dst_.assign(8 * 4 * 4, 0x55);
        return *source_;
    }
    i32 Input() { return source_->GetInputFrame(dst_.data(), &stop_); }

    std::unique_ptr<TestSource> source_;
    std::vector<u8> dst_;
    StopFlag stop_{false};
};

TEST_F(PictureWaitTest, WithNothingNewAPictureGoesOutOnceTheIntervalHasPassed) {
    SimClock::UseManualClock(true);
    const struct {
        u32 minFrameRate;
        int passes;  // the interval is passed (not reached) after this many 1 ms passes
    } cases[] = {{1, 1001}, {5, 201}, {60, 17}, {1000, 2}, {2000000, 1}};
    for (const auto& c : cases) {
        TestSource& s = Make({[](int) { return VideoStatus::NoNewFrame; }}, c.minFrameRate);
        const std::int64_t start = SimClock::Now();
        EXPECT_EQ(Input(), VideoStatus::Ok) << c.minFrameRate;
        EXPECT_EQ(SimClock::Now() - start, c.passes * kMs) << c.minFrameRate;
        EXPECT_EQ(s.Captor(0).calls, c.passes) << c.minFrameRate;
    }
}

TEST_F(PictureWaitTest, CaptorAnswersDecideThePass) {
    SimClock::UseManualClock(true);
    const i32 ok = VideoStatus::Ok, none = VideoStatus::NoNewFrame, bad = VideoStatus::DirtyRectsFailed;
    const struct {
        const char* name;
        std::vector<i32> answers;  // of each captor, every call
        i32 result;
        std::vector<int> calls;  // of each captor
    } cases[] = {
        {"one new picture among several", {none, ok, none}, ok, {1, 1, 1}},
        {"a failure stops the pass", {none, bad, ok}, bad, {1, 1, 0}},
        {"a failure after a new picture wins", {ok, bad}, bad, {1, 1}},
    };
    for (const auto& c : cases) {
        std::vector<TestCaptor::Script> scripts;
        for (i32 a : c.answers) scripts.push_back([a](int) { return a; });
        log.Clear();
        TestSource& s = Make(scripts, 5);
        EXPECT_EQ(Input(), c.result) << c.name;
        for (size_t i = 0; i < c.calls.size(); ++i) EXPECT_EQ(s.Captor(i).calls, c.calls[i]) << c.name << " " << i;
        EXPECT_EQ(log.Contains("[SourceSw] cannot get frame from captor, -104"), c.result == bad) << c.name;
    }
}

TEST_F(PictureWaitTest, AStoppingSourceGetsNoPicture) {
    TestSource& s = Make({[](int) { return VideoStatus::Ok; }}, 5);
    stop_ = true;
    EXPECT_EQ(Input(), VideoStatus::CaptureFailed);
    EXPECT_EQ(s.Captor(0).calls, 0);
    EXPECT_FALSE(log.Contains("cannot get frame"));
}

// A key-frame request is served in the first pass without a new picture; while
// pictures keep coming it stays pending.
TEST_F(PictureWaitTest, AKeyFrameRequestIsServedByAPassWithoutANewPicture) {
    SimClock::UseManualClock(true);
    TestSource& s = Make({[](int call) { return call == 0 ? VideoStatus::Ok : VideoStatus::NoNewFrame; }}, 1);
    ASSERT_TRUE(s.ForceKeyFrame());
    EXPECT_TRUE(log.Contains("[SourceSw] force output key frame"));
    EXPECT_TRUE(s.Encoder().forceKeyFrame);
    EXPECT_EQ(Input(), VideoStatus::Ok);  // a new picture: the request stays
    EXPECT_TRUE(s.keyPending);
    const std::int64_t start = SimClock::Now();
    EXPECT_EQ(Input(), VideoStatus::Ok);  // nothing new: served at once
    EXPECT_EQ(SimClock::Now() - start, kMs);
    EXPECT_FALSE(s.keyPending);
}

TEST_F(PictureWaitTest, TheFirstPictureLogsItsColourChecksOnce) {
    TestSource& s = Make({[](int) { return VideoStatus::Ok; }}, 5);
    s.frameBuffer[0] = 0x00;  // B
    s.frameBuffer[1] = 0x00;  // G
    s.frameBuffer[2] = 0xFF;  // R; the captor writes the same pixel again
    EXPECT_EQ(Input(), VideoStatus::Ok);
    EXPECT_EQ(Input(), VideoStatus::Ok);
    int capt = 0, csc = 0;
    for (const std::string& line : log.Lines()) {
        capt += line.rfind("[SourceSw][Color] capt ", 0) == 0;
        csc += line.rfind("[SourceSw][Color] csc Y-", 0) == 0;
    }
    EXPECT_EQ(capt, 1);
    EXPECT_EQ(csc, 1);
    // The test captor's pixel 0x00336699: R 33, G 66, B 99.
    const ColorCheck e = ExpectedYuv(0x33, 0x66, 0x99, false);
    char line[64];
    std::snprintf(line, sizeof line, "[SourceSw][Color] capt R-336699 (%02X%02X%02X)", e.y, e.u, e.v);
    EXPECT_TRUE(log.Contains(line)) << line;
}

TEST_F(PictureWaitTest, FourFourFourHandsTheBgrxPictureOnUnchanged) {
    TestSource& s = Make({[](int) { return VideoStatus::Ok; }}, 5, VideoChroma::Yuv444);
    for (size_t i = 4; i < 8 * 4 * 4; ++i) s.frameBuffer[i] = static_cast<u8>(i);
    EXPECT_EQ(Input(), VideoStatus::Ok);
    EXPECT_EQ(std::memcmp(dst_.data(), s.frameBuffer, dst_.size()), 0);
    EXPECT_FALSE(log.Contains("[Color] csc"));
}

TEST(SourceColourCheck, ExpectedYuvFollowsBothMatrices) {
    const struct {
        u8 r, g, b;
        bool bt709;
        u8 y, u, v;
    } cases[] = {
        {0, 0, 0, false, 0x10, 0x80, 0x80},       {0, 0, 0, true, 0x10, 0x80, 0x80},
        {255, 0, 0, false, 81, 90, 239},          {255, 0, 0, true, 62, 102, 239},
        {0, 255, 0, false, 144, 53, 34},          {0, 255, 0, true, 172, 41, 26},
        {0, 0, 255, false, 40, 239, 109},         {0, 0, 255, true, 31, 239, 117},
    };
    for (const auto& c : cases) {
        const ColorCheck e = ExpectedYuv(c.r, c.g, c.b, c.bt709);
        EXPECT_EQ(e.y, c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " 709 " << c.bt709;
        EXPECT_EQ(e.u, c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " 709 " << c.bt709;
        EXPECT_EQ(e.v, c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " 709 " << c.bt709;
    }
}

TEST(SourceTime, TicksBecomeMicrosecondsWithoutOverflow) {
    const struct {
        i64 ticks, frequency, micros;
    } cases[] = {
        {10'000'000, 10'000'000, 1'000'000},
        {15, 10'000'000, 1},
        {-5, 10'000'000, 0},  // toward zero
        {-15, 10'000'000, -1},
        {INT64_MAX, 10'000'000, 922'337'203'685'477'580},
        {INT64_MIN, 10'000'000, -922'337'203'685'477'580},
        {INT64_MAX, 3'579'545, 2'576'688'388'288'113'658},
        {3, 3, 1'000'000},
        {INT64_MAX, 1, INT64_MAX},  // the result itself leaves 64 bits
        {INT64_MIN, 1, INT64_MIN},
        {12345, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TicksToMicroseconds(c.ticks, c.frequency), c.micros) << c.ticks << "/" << c.frequency;
}

TEST(SourceFrame, TheFrameKeepsItsOwnCopy) {
    u8 bytes[5] = {1, 2, 3, 4, 5};
    CVideoFrame frame(bytes, 5, 10, 20, 30, 7);
    std::memset(bytes, 0, sizeof bytes);
    ASSERT_NE(frame.data, nullptr);
    EXPECT_EQ(frame.size, 5u);
    EXPECT_EQ(frame.data[4], 5);
    EXPECT_EQ(frame.tStart, 10u);
    EXPECT_EQ(frame.tInput, 20u);
    EXPECT_EQ(frame.tHandoff, 30u);
    EXPECT_EQ(frame.qp, 7);
    CVideoFrame empty(bytes, 0, 0, 0, 0, -1);
    EXPECT_EQ(empty.data, nullptr);
    CVideoFrame none(nullptr, 9, 0, 0, 0, -1);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.size, 0u);
}

TEST_F(SourceBaseTest, MinimumFrameRateZeroIsRefused) {
    CVideoSourceSw s(kKey);
    VideoSourceParams p{};
    p.minFrameRate = 0;
    EXPECT_EQ(CheckMinFrameRate(s, p), VideoStatus::InvalidArgument);
    EXPECT_TRUE(log.Contains("[SourceSw] invalid min frame rate, 0"));
    p.minFrameRate = 1;
    EXPECT_EQ(CheckMinFrameRate(s, p), VideoStatus::Ok);
    EXPECT_EQ(CheckParamsGiven(s, nullptr), VideoStatus::InvalidArgument);
    EXPECT_TRUE(log.Contains("[SourceSw] no param"));
    // The sources' Init answers a missing record before anything else.
    EXPECT_EQ(s.Init(nullptr), VideoStatus::InvalidArgument);
}

// The engine's event waits on the machine's clock: a worker's timed wait ends
// when the test moves time past it, a Set ends it at once.
TEST_F(SourceBaseTest, EventWaitsRunOnTheMachinesClock) {
    SimClock::UseManualClock(true);
    ManualResetEvent event(false);
    bool signalled = true;
    std::thread timesOut([&] { signalled = event.Wait(3); });
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    SimClock::Advance(2 * kMs);
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    SimClock::Advance(kMs);
    timesOut.join();
    EXPECT_FALSE(signalled);

    const std::int64_t before = SimClock::Now();
    std::thread woken([&] { signalled = event.Wait(1000); });
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    event.Set();
    woken.join();
    EXPECT_TRUE(signalled);
    EXPECT_EQ(SimClock::Now(), before);
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
}

// The hand-off of the encode thread, called here on the clock-driving thread.
TEST_F(ModeSwitchTest, AHandOffWhileStoppingDropsTheFrame) {
    SimClock::UseManualClock(true);
    CVideoSourceSw s(kKey);
    s.slotFree.Reset();  // the slot is taken
    s.stop = true;
    const u8 bytes[3] = {1, 2, 3};
    s.OnEncodedFrame(bytes, 3, 1, 2, 5, &s.stop);
    EXPECT_EQ(s.pendingFrame, nullptr);
    EXPECT_FALSE(s.frameReady.IsSet());

    // Free slot, overlapped delivery: the frame is stored and the call returns at once.
    s.stop = false;
    s.singleThreadMode = false;
    s.slotFree.Set();
    const std::int64_t before = SimClock::Now();
    s.OnEncodedFrame(bytes, 3, 1, 2, 5, &s.stop);
    EXPECT_EQ(SimClock::Now(), before);
    ASSERT_NE(s.pendingFrame, nullptr);
    EXPECT_EQ(s.pendingFrame->size, 3u);
    EXPECT_EQ(s.pendingFrame->tHandoff, static_cast<u64>(before));
    EXPECT_TRUE(s.frameReady.IsSet());
    EXPECT_FALSE(s.slotFree.IsSet());

    // The discard switch throws frames away before they reach the slot.
    s.discardOutput = true;
    CVideoFrame* held = s.pendingFrame;
    s.OnEncodedFrame(bytes, 3, 1, 2, 5, &s.stop);
    EXPECT_EQ(s.pendingFrame, held);
}
