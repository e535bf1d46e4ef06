// The GPU duplication captor on the simulated desktop.
#include <atomic>
#include <thread>

#include "CaptorTestSupport.h"

namespace {

// Scripts output number output and shows the test picture of frame number on it.
void ShowFrame(u32 output, std::uint64_t number, std::vector<RECT> dirty = {}) {
    SimDesktop::Script(1, static_cast<int>(output));
    SimDesktopFrame f = SimDesktopFrame::Painted(number);
    if (!dirty.empty()) {
        // The frame still carries the whole painted picture and only reports these rectangles as
        // changed. An empty list leaves the frame as Painted made it, so a test that wants a frame
        // without any change has to clear wholeOutput itself.
        f.wholeOutput = false;
        f.dirty = std::move(dirty);
    }
    SimDesktop::Present(1, static_cast<int>(output), f);
}

}  // namespace

// Each Init adds a captor, also when it fails, and Captor(n) picks one by its place. With the
// third argument the captor makes its own device instead of borrowing the fixture's.
TEST_F(CaptorTest, InitDescribesTheOutputAndBorrowsOrOwnsTheDevice) {
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[CaptDxgi] monitor info : \\\\.\\DISPLAY1 [320 x 180 (L:0 R:320 T:0 B:180)], R:60/1, "
                             "F:87, SO:1, S:0, R:1"));
    EXPECT_TRUE(log.Contains("skip black screen detection."));
    EXPECT_EQ(Captor().deviceBorrowed, 1);
    EXPECT_EQ(Captor().device, gpu.device.Get());
    EXPECT_EQ(Captor().modeWidth, 320u);
    EXPECT_EQ(Captor().dirtyCapacity, 16u);
    EXPECT_EQ(Captor().type, CaptorType::Dxgi);
    // An upright output needs no rotator; the portrait output in
    // OutputsLandAtTheirPlacesPixelByPixel gets one.
    EXPECT_EQ(Captor().rotator, nullptr);

    ASSERT_EQ(Init(0, false, true), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("adapter index 1, feature level 11_0"));
    EXPECT_EQ(Captor(1).deviceBorrowed, 0);
    EXPECT_NE(Captor(1).device, gpu.device.Get());
    auto dst = Dst(320, 180);
    // The first captor still has to deliver after a second one, on another device, was set up for
    // the same output.
    EXPECT_EQ(Captor(0).Capture(dst.Get(), 0, 0), VideoStatus::Ok);
}

TEST_F(CaptorTest, InitFailuresNameTheirStepAndLeaveNothing) {
    // DuplicateOutput is made to fail twice because Init tries again after the first refusal, so
    // the fault has to cover both tries before a status and a log line appear.
    const struct {
        SimFault fault;
        i32 status;
        const char* line;
    } cases[] = {
        {SimFault::Code("IDXGIAdapter::EnumOutputs", E_FAIL), VideoStatus::CaptureFailed,
         "failed to adapter output 0, 0x80004005"},
        {SimFault::Code("IDXGIOutput::GetDesc", E_FAIL), VideoStatus::CaptureFailed,
         "failed to get dxgi output desc, 0x80004005"},
        {SimFault::Code("IDXGIOutput1::DuplicateOutput", DXGI_ERROR_UNSUPPORTED).Times(2),
         VideoStatus::DuplicationUnsupported, "failed to duplicate output, 0x887A0004"},
        {SimFault::Code("IDXGIOutput1::DuplicateOutput", E_OUTOFMEMORY).Times(2), VideoStatus::CaptureFailed,
         "failed to duplicate output, 0x8007000E"},
        {SimFault::Code("GetMonitorInfoW", 0), VideoStatus::CaptureFailed, "failed to get monitor info"},
        {SimFault::Code("ID3D11VideoDevice::CreateVideoProcessorEnumerator", E_FAIL), VideoStatus::CaptureFailed,
         "failed to create video processor for rotation"},
    };
    for (const auto& c : cases) {
        // The output is turned a quarter so that Init also builds the video processor for
        // rotation, which the last case makes fail; an upright output would never get there.
        Fresh({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 180, 320, 60, 1)});
        SimFaults::Arm(c.fault);
        EXPECT_EQ(Init(0, false), c.status) << c.line;
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
        EXPECT_EQ(Captor(captors.size() - 1).duplication, nullptr);
        EXPECT_EQ(Captor(captors.size() - 1).device, nullptr);
        // Alive counts the duplication objects themselves, so it also catches one that was created
        // and then leaked after the captor's pointer was cleared.
        EXPECT_EQ(SimDxgiDuplication::Alive(), 0) << c.line;
    }
    // The first refusal is silent: a thread on another desktop switches and tries again.
    Fresh({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 320, 180)});
    SimDesktop::SwitchInputDesktop(u"Elsewhere");
    EXPECT_EQ(Init(0, false), VideoStatus::Ok);
    EXPECT_FALSE(log.Contains("failed to duplicate"));
    EXPECT_EQ(SimDesktop::ThreadDesktop(), u"Elsewhere");
    // The handle opened to move the thread to the other desktop must be closed again, or each
    // retry would leak one.
    EXPECT_EQ(SimDesktop::OpenDesktopHandles(), 0);
}

TEST_F(CaptorTest, TheBlackScreenProbe) {
    // A frame whose first row is black and whose second has one coloured pixel.
    auto colouredSecondRow = [] {
        SimDesktopFrame f = SimDesktopFrame::Black(320, 180, 0xFF);
        auto s = SimSurface::Create(SimFormat::B8G8R8A8, 320, 180);
        SimCopySurface(*s, *f.picture);
        // In B8G8R8A8 this is opaque with red 1, the smallest step away from black. It sits in row
        // 1 at column 200, so a probe that stops after the first row or samples only the left edge
        // would miss it.
        reinterpret_cast<std::uint32_t*>(s->Row(1))[200] = 0xFF010000;
        f.picture = s;
        return f;
    };
    auto mixedFirstRow = [] {
        SimDesktopFrame f = SimDesktopFrame::Black(320, 180, 0);
        auto s = SimSurface::Create(SimFormat::B8G8R8A8, 320, 180);
        reinterpret_cast<std::uint32_t*>(s->Row(0))[5] = 0xFF000000;  // opaque black among zeros
        f.picture = s;
        return f;
    };
    // A row counts as black when it is opaque black or zero throughout, but not when it mixes the
    // two. The number after "not black screen" matches the row that broke the pattern, 1 and 0
    // here. The last case logs five black lines from a single presented frame, yet ends with
    // NoNewFrame and not BlackScreen.
    const struct {
        const char* name;
        bool solidBlack;  // the clock keeps bringing opaque black frames
        std::function<SimDesktopFrame()> frame;
        i32 status;
        int blackLines;
        const char* line;
    } cases[] = {
        {"black throughout", true, nullptr, VideoStatus::BlackScreen, 5, "black screen detected. frame 5"},
        {"second row coloured", false, colouredSecondRow, VideoStatus::Ok, 0, "not black screen, 1"},
        {"zeros and opaque black mixed", false, mixedFirstRow, VideoStatus::Ok, 0, "not black screen, 0"},
        {"one black frame, then nothing", false, [] { return SimDesktopFrame::Black(320, 180, 0); },
         VideoStatus::NoNewFrame, 5, "black screen detected. frame 5"},
    };
    for (const auto& c : cases) {
        Fresh({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 320, 180)});
        // The solid black case has no frame function, and calling an empty std::function would
        // throw, so it changes the output's look instead and lets the clock supply the frames.
        if (c.solidBlack) Machine().Get<SimDesktopsSection>().looks[u"\\\\.\\DISPLAY1"] = {SimDesktopLook::Kind::Solid, 0};
        else SimDesktop::Present(1, 0, c.frame());
        EXPECT_EQ(Init(0, true), c.status) << c.name;
        EXPECT_EQ(LinesWith("black screen detected. frame"), c.blackLines) << c.name;
        EXPECT_FALSE(log.Contains("black screen detected. frame 6")) << c.name;
        EXPECT_TRUE(log.Contains(c.line)) << c.name;
        // Only a probe that ends with Ok leaves the captor with a duplication; both black outcomes
        // release it.
        EXPECT_EQ(Captor(captors.size() - 1).duplication != nullptr, c.status == VideoStatus::Ok) << c.name;
    }
}

TEST_F(CaptorTest, TheProbedFrameIsTheFirstPicture) {
    ShowFrame(0, 21);
    ASSERT_EQ(Init(0, true), VideoStatus::Ok);
    // The probe has already taken frame 21 from the duplication, and the desktop brings no other.
    // It is kept in probeTexture, without which the first Capture would have nothing to return.
    ASSERT_NE(Captor().probeTexture, nullptr);
    auto dst = Dst(320, 180);
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok) << "no new desktop frame was needed";
    EXPECT_EQ(Captor().probeTexture, nullptr);
    ExpectRegion(Read(dst.Get()), 0, 0, *Painted(0, 21), "probed frame");
    // The kept frame is handed out once; after that Capture depends on the desktop again.
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::NoNewFrame);
}

TEST_F(CaptorTest, UnchangedDesktopLeavesTheDestinationAndOneRectangleCopiesAll) {
    ShowFrame(0, 3);
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    // The destination is exactly the output plus the offset, 320 + 10 by 180 + 10, so the strips
    // above and to the left show a picture written at the wrong place.
    auto dst = Dst(330, 190);
    ASSERT_EQ(Captor().Capture(dst.Get(), 10, 10), VideoStatus::Ok);
    // A second, unwritten destination is used because a repeated copy into the first would leave
    // the same pixels and go unnoticed.
    auto fresh = Dst(330, 190);
    EXPECT_EQ(Captor().Capture(fresh.Get(), 10, 10), VideoStatus::NoNewFrame);
    ExpectUntouched(Read(fresh.Get()), 0, 0, 330, 190, "unchanged desktop");

    // A frame that reports changes but none of them (the cursor moved): still nothing new.
    SimDesktopFrame pointerOnly = SimDesktopFrame::Painted(3);
    pointerOnly.wholeOutput = false;
    SimDesktop::Present(1, 0, pointerOnly);
    EXPECT_EQ(Captor().Capture(fresh.Get(), 10, 10), VideoStatus::NoNewFrame);

    ShowFrame(0, 4, {RECT{5, 5, 6, 6}});
    // This destination never received frame 3, so copying just the one changed pixel would leave
    // the rest unwritten. Capture has to copy the whole output whenever anything changed.
    ASSERT_EQ(Captor().Capture(fresh.Get(), 10, 10), VideoStatus::Ok);
    const Picture p = Read(fresh.Get());
    ExpectRegion(p, 10, 10, *Painted(0, 4), "whole output after one small rectangle");
    ExpectUntouched(p, 0, 0, 330, 10, "above");
    ExpectUntouched(p, 0, 10, 10, 190, "left");
}

TEST_F(CaptorTest, DirtyRectangleArrayGrowsInTheSameCall) {
    ShowFrame(0, 1);
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    auto dst = Dst(320, 180);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    SimDesktopFrame f = SimDesktopFrame::Painted(2);
    f.wholeOutput = false;
    // The 30 rectangles here and the 10 extra ones make 40, more than the 16 that Init leaves room
    // for. The Capture below must enlarge the array and still deliver this frame, not report a
    // failure and wait for the next call.
    for (LONG i = 0; i < 30; ++i) f.dirty.push_back(RECT{i * 10, 20, i * 10 + 4, 24});
    f.growBy = 6;       // loose, as a real system's
    f.extraRects = 10;  // and some that changed nothing
    SimDesktop::Present(1, 0, f);
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    EXPECT_EQ(Captor().dirtyCapacity, 40u);
    // The array holds one element more than dirtyCapacity says.
    EXPECT_EQ(Captor().dirtyRects.size(), 41u);
    EXPECT_EQ(Captor().dirtyCount, 40u);
    ExpectRegion(Read(dst.Get()), 0, 0, *Painted(0, 2), "after growth");

    SimFaults::Arm("IDXGIOutputDuplication::GetFrameDirtyRects", 1, E_FAIL);
    ShowFrame(0, 3);
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::DirtyRectsFailed);
    EXPECT_TRUE(log.Contains("failed to get frame dirty rects, 0x80004005"));
}

TEST_F(CaptorTest, TheDestinationMustHoldTheOutputAtItsPlace) {
    // At offset (8, 4) the output needs 320 + 8 = 328 by 180 + 4 = 184. The first case fits
    // exactly and the other two are one pixel short, each in one direction.
    const struct {
        UINT width, height;
        i32 status;
    } cases[] = {{328, 184, VideoStatus::Ok}, {327, 184, VideoStatus::ResolutionChanged},
                 {328, 183, VideoStatus::ResolutionChanged}};
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    std::uint64_t number = 10;
    for (const auto& c : cases) {
        // Every case gets a new frame number, so that NoNewFrame cannot be the answer in place of
        // the size check.
        ShowFrame(0, ++number);
        auto dst = Dst(c.width, c.height);
        log.Clear();
        EXPECT_EQ(Captor().Capture(dst.Get(), 8, 4), c.status) << c.width << "x" << c.height;
        if (c.status != VideoStatus::Ok) {
            const std::string line = "invalid resolution, 320+8 x 180+4 to " + std::to_string(c.width) + " x " +
                                     std::to_string(c.height);
            EXPECT_TRUE(log.Contains(line)) << line;
            // A refused destination must not be partly written.
            ExpectUntouched(Read(dst.Get()), 0, 0, c.width, c.height, "refused destination");
        }
    }
}

TEST_F(CaptorTest, AModeChangeShowsAsResolutionChanged) {
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    auto dst = Dst(320, 180);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    SimOutputMode m;
    ASSERT_TRUE(SimDisplayModes::Current(1, 0, &m));
    m.width = 160;
    m.height = 90;
    ASSERT_TRUE(SimDisplayModes::Change(1, 0, m));
    // The new 160 x 90 mode would fit the destination easily, so this status comes from comparing
    // with the mode seen at Init and not from the destination's size.
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::ResolutionChanged);
    EXPECT_TRUE(log.Contains("resolution changed, 320x180 to 160x90"));
}

TEST_F(CaptorTest, LostAccessIsRecoveredWithinTheSameCall) {
    ShowFrame(0, 5);
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    auto dst = Dst(320, 180);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    // Frame 6 is presented before access is lost, so the old duplication never delivers it. It can
    // only arrive as the first frame of the new one.
    SimDesktop::Present(1, 0, SimDesktopFrame::Painted(6));
    SimDesktop::LoseAccess(1, 0);
    // The pause is measured on the simulated clock, where 100 ms must pass between losing the
    // duplication and making the next.
    const std::int64_t t0 = SimClock::Now();
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok) << "the new duplication's first frame";
    EXPECT_GE(SimClock::Now() - t0, 100 * SimClock::kTicksPerMillisecond) << "the pause before duplicating again";
    EXPECT_TRUE(log.Contains("failed to acquire next frame, 0x887A0026"));
    EXPECT_NE(Captor().duplication, nullptr);
    EXPECT_EQ(SimDxgiDuplication::Alive(), 1) << "the lost one was released";
    ExpectRegion(Read(dst.Get()), 0, 0, *Painted(0, 6), "after re-duplication");

    // A desktop switch: the captor's thread follows the input desktop.
    SimDesktop::SwitchInputDesktop(u"Winlogon");
    // No frame was presented for this call: the switch costs the captor its duplication, and the
    // first frame of the replacement makes the result Ok.
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    EXPECT_EQ(SimDesktop::ThreadDesktop(), u"Winlogon");
}

TEST_F(CaptorTest, RecoveryIsBoundedPerCallAndAFailedOneIsFinal) {
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    auto dst = Dst(320, 180);
    // Every acquire from now on fails: each call recovers once, then gives up for now.
    SimFaults::Arm(SimFault::Code("IDXGIOutputDuplication::AcquireNextFrame", DXGI_ERROR_ACCESS_LOST).Times(-1));
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::NoNewFrame);
        // The count runs over all calls so far, so it grows by exactly one failed acquire per
        // call. A loop that kept recovering inside one Capture would log more, or never return
        // while access stays lost.
        EXPECT_EQ(LinesWith("failed to acquire next frame"), call);
    }
    SimFaults::Reset();
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok) << "the duplication made last is good";

    SimDesktop::LoseAccess(1, 0);
    SimFaults::Arm("IDXGIOutput1::DuplicateOutput", 1, E_ACCESSDENIED);
    // Unlike in Init, a single refusal ends the recovery.
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::ReduplicationFailed);
    EXPECT_TRUE(log.Contains("failed to re-duplicate output, 0x80070005"));
    EXPECT_EQ(Captor().duplication, nullptr);
    // From here on the captor stays without a duplication. Later calls answer NoDuplication and do
    // not try to duplicate again, although the fault is used up and a new try could succeed.
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::NoDuplication);
    EXPECT_EQ(Captor().ProbeBlackScreen(), VideoStatus::NoDuplication);
}

TEST_F(CaptorTest, OutputsLandAtTheirPlacesPixelByPixel) {
    // Two outputs side by side (one left of the primary, at negative coordinates,
    // a little lower) and a portrait output turned a quarter, to their right.
    Outputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 320, 180), MakeOutput(u"\\\\.\\DISPLAY2", -256, 20, 256, 200),
             MakeOutput(u"\\\\.\\DISPLAY3", 320, -40, 180, 320, 60, 1)});
    Machine().Get<SimDesktopsSection>().looks[u"\\\\.\\DISPLAY2"] = {SimDesktopLook::Kind::TestPicture, 0};
    const std::uint64_t numbers[] = {101, 202, 303};
    for (u32 o = 0; o < 3; ++o) {
        ShowFrame(o, numbers[o]);
        ASSERT_EQ(Init(o, false), VideoStatus::Ok) << o;
    }
    EXPECT_NE(Captor(2).rotator, nullptr);
    // The left edge of -256 is printed as an unsigned 32-bit number: 4294967296 - 256 =
    // 4294967040.
    EXPECT_TRUE(log.Contains("[256 x 200 (L:4294967040 R:0 T:20 B:220)]")) << "desktop coordinates as unsigned";
    // The union runs from (-256, -40) to (500, 280).
    auto dst = Dst(756, 320);
    // Each place is the output's desktop position minus the union's corner (-256, -40). DISPLAY1
    // at (0, 0) lands at (256, 40), DISPLAY2 at (-256, 20) at (0, 60) and DISPLAY3 at (320, -40)
    // at (576, 0).
    const UINT places[3][2] = {{256, 40}, {0, 60}, {576, 0}};
    for (u32 o = 0; o < 3; ++o) ASSERT_EQ(Captor(o).Capture(dst.Get(), places[o][0], places[o][1]), VideoStatus::Ok) << o;
    const Picture p = Read(dst.Get());
    for (u32 o = 0; o < 3; ++o) ExpectRegion(p, places[o][0], places[o][1], *Painted(o, numbers[o]), "output");
    // ExpectUntouched takes left, top, right and bottom edges, not sizes. The gaps between the
    // outputs must stay as they were, since all three captors write into one texture.
    ExpectUntouched(p, 0, 0, 256, 60, "above the left output");
    ExpectUntouched(p, 256, 0, 576, 40, "above the primary");
    ExpectUntouched(p, 256, 220, 576, 320, "below the primary");
    std::uint32_t read = 0;
    // The pointer starts at column 576 of the first row, with 4 bytes a pixel, and steps by the
    // full 756-pixel row, so only the portrait output is read.
    ASSERT_TRUE(SimReadFrameNumber(p.bytes.data() + 576 * 4, 756 * 4, 180, 320, &read));
    EXPECT_EQ(read, 303u) << "the rotated output reads upright";
}

TEST_F(CaptorTest, RotationFailureIsReported) {
    Outputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 180, 320, 60, 3)});
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    auto dst = Dst(180, 320);
    SimFaults::Arm("ID3D11VideoContext::VideoProcessorBlt", 1, E_FAIL);
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::RotationFailed);
    EXPECT_TRUE(log.Contains("failed to run video processor"));
    ShowFrame(0, 9);
    // A failed turn does not spoil the captor: the next frame is turned and copied without another
    // Init.
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    ExpectRegion(Read(dst.Get()), 0, 0, *Painted(0, 9), "turned three quarters");
}

TEST_F(CaptorTest, ACaptureWaitingOnTheClockSeesAFramePresentedMeanwhile) {
    ShowFrame(0, 1);
    ASSERT_EQ(Init(0, false), VideoStatus::Ok);
    auto dst = Dst(320, 180);
    // This takes frame 1, so the thread below finds nothing new and has to wait.
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    std::atomic<int> result{VideoStatus::NoNewFrame};
    std::atomic<int> calls{0};
    // The source's encode thread polls while the host's thread shows the cursor.
    std::thread encode([&] {
        while (result == VideoStatus::NoNewFrame) {
            result = Captor().Capture(dst.Get(), 0, 0);
            ++calls;
        }
    });
    // Presenting before the thread waits would let Capture find the frame at once and prove
    // nothing about waking up. The test never advances the clock, so the 1 ms wait cannot simply
    // run out.
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1)) << "the 1 ms wait blocks on the manual clock";
    Captor().drawCursor = true;
    SimDesktop::Present(1, 0, SimDesktopFrame::Painted(2));
    encode.join();
    EXPECT_EQ(result, VideoStatus::Ok);
    // A second call would mean that the first gave up with NoNewFrame and the frame was only found
    // by polling again.
    EXPECT_EQ(calls, 1) << "the frame ended the wait it came in";
    ExpectRegion(Read(dst.Get()), 0, 0, *Painted(0, 2), "frame from the other thread");
}
