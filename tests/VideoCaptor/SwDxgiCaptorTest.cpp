/*
 * Runs the system-memory duplication captor against a simulated GPU and checks the bytes it
 * writes, its statuses, its log lines and the objects it keeps. A test sets the outputs, presents
 * numbered desktop frames, initialises a captor by display name and captures into a plain byte
 * buffer, which is compared with the painter's pixels. The rectangle given to InitFromOutput is
 * the whole captured area, and an output's desktop position within it decides where its picture
 * lands, so several captors can fill one buffer. Order matters: outputs come before frames, and
 * whether a fault is armed before or after Init decides which step it hits.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../Helper/GpuMachine.h"
#include "DxgiDuplication.h"
#include "SimClock.h"
#include "SimRegistrySection.h"
#include "SimCursor.h"
#include "SimDisplayModes.h"
#include "SwCaptorFixture.h"
#include "VideoCaptor/CVideoCaptorSwDxgi.h"
#include "VideoCaptor/CursorDrawing.h"

namespace {

// The outputs sit on adapter 1, so (1, 0) means DISPLAY1 and (1, 1) means DISPLAY2 wherever an
// adapter and output are asked for.
class SwDxgiCaptorTest : public SwCaptorTest {
protected:
    // One GPU (adapter 1 after the Basic Render Driver) with the given outputs.
    // Its processors keep RGB ranges as they are (NVIDIA's widen them).
    void UseOutputs(std::vector<SimOutput> outputs) {
        // 0x8086 is Intel's PCI vendor id. The machine has to be built first, as the next line
        // replaces the outputs of its second adapter.
        UseGpuMachine(Machine(), 0x8086);
        Machine().gpu.adapters.at(1).outputs = std::move(outputs);
    }
    // The rectangle can stay zero because InitFromOutput looks the output up by name and takes its
    // geometry from what it finds.
    static VideoOutputInfo Display(const char* name) { return Record(name, 0, 0, 0, 0); }
    // Init on DISPLAY1 of width x height, captured alone and unscaled.
    static i32 InitAlone(CVideoCaptorSwDxgi& c, u32 width, u32 height, bool detectBlackScreen) {
        // Area, source size and destination size are all equal, so the captor needs no scaling and
        // places the picture at (0, 0).
        const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        return c.InitFromOutput(Display("\\\\.\\DISPLAY1"), whole, width, height, width, height, detectBlackScreen);
    }
    // Captures until a picture comes (the first acquire of a duplication
    // reports the whole output).
    static i32 CaptureNew(CVideoCaptorSwDxgi& c, std::vector<u8>* dst) {
        // Only NoNewFrame is tried again, at most 50 times. Any other status ends the loop at
        // once, so a failure reaches the test unchanged, and NoNewFrame comes back if no picture
        // ever arrived.
        i32 r = VideoStatus::NoNewFrame;
        for (int i = 0; i < 50 && r == VideoStatus::NoNewFrame; ++i) r = c.Capture(dst->data(), nullptr);
        return r;
    }
};

}  // namespace

TEST_F(SwDxgiCaptorTest, AnOutputNoAdapterHasFailsWithItsName) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    CVideoCaptorSwDxgi captor(&owner);
    EXPECT_EQ(captor.type, CaptorType::Dxgi);
    // 0xFFFF marks a captor that has no output yet.
    EXPECT_EQ(captor.output.adapterIndex, 0xFFFFu);
    EXPECT_EQ(captor.InitFromOutput(Display("\\\\.\\DISPLAY9"), RECT{0, 0, 1920, 1080}, 1920, 1080, 1920, 1080, false),
              VideoStatus::CaptureFailed);
    EXPECT_TRUE(log.Contains("[CaptDxgi] failed to find the monitor \\\\.\\DISPLAY9"));
    EXPECT_EQ(captor.device, nullptr);
}

TEST_F(SwDxgiCaptorTest, ANameFillingItsWholeFieldIsReadNoFurther) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    VideoOutputInfo info = Display("");
    // The reader has to stop by itself: it takes 255 characters, finds no output of that name, and
    // the log shows exactly what it searched for.
    std::memset(info.deviceName, 'D', sizeof(info.deviceName));  // no terminating zero
    CVideoCaptorSwDxgi captor(&owner);
    EXPECT_EQ(captor.InitFromOutput(info, RECT{0, 0, 1920, 1080}, 1920, 1080, 1920, 1080, false),
              VideoStatus::CaptureFailed);
    EXPECT_TRUE(log.Contains("failed to find the monitor " + std::string(255, 'D')));
}

TEST_F(SwDxgiCaptorTest, TwoOutputsSideBySideLandAtTheirOffsetsUnscaledAndHalved) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360), MakeOutput(u"\\\\.\\DISPLAY2", 640, 0, 640, 360)});
    ShowFrame(1, 0, 101);
    ShowFrame(1, 1, 202);
    const RECT both{0, 0, 1280, 360};
    // The first pass copies one to one; the second maps 1280 x 360 to 640 x 180, a factor of one
    // half.
    for (const u32 dw : {1280u, 640u}) {
        const u32 dh = dw == 1280 ? 360 : 180;
        std::vector<u8> dst(static_cast<size_t>(dw) * dh * 4, 0);
        CVideoCaptorSwDxgi first(&owner), second(&owner);
        ASSERT_EQ(first.InitFromOutput(Display("\\\\.\\DISPLAY1"), both, 1280, 360, dw, dh, false), VideoStatus::Ok);
        ASSERT_EQ(second.InitFromOutput(Display("\\\\.\\DISPLAY2"), both, 1280, 360, dw, dh, false), VideoStatus::Ok);
        EXPECT_TRUE(log.Contains("[CaptDxgi] skip black screen detection."));
        // Both captors write into the same buffer, each only within its own part, so neither may
        // clear or overwrite the other's.
        ASSERT_EQ(CaptureNew(first, &dst), VideoStatus::Ok);
        ASSERT_EQ(CaptureNew(second, &dst), VideoStatus::Ok);
        // Only the unscaled pass can be compared with the painter pixel by pixel. After scaling
        // the test looks at the seam and at the scaler's sizes instead.
        if (dw == 1280) {
            ExpectPlaced(dst, dw, 1, 0, 101, 0, 0, 640, 360);
            ExpectPlaced(dst, dw, 1, 1, 202, 640, 0, 640, 360);
        } else {
            // One width factor for offsets and sizes: the second output starts at 320.
            EXPECT_NE(PixelAt(dst, dw, 319, 100), 0u);
            EXPECT_NE(PixelAt(dst, dw, 320, 100), 0u);
            // 640 x 360 times one half. With the same factor the second output's offset 640
            // becomes 320, so the two pictures meet without a gap or an overlap.
            EXPECT_EQ(first.scaler->settings.outputWidth, 320u);
            EXPECT_EQ(first.scaler->settings.outputHeight, 180u);
        }
        // Nothing changed since: no picture, dst untouched.
        std::vector<u8> before = dst;
        EXPECT_EQ(first.Capture(dst.data(), nullptr), VideoStatus::NoNewFrame);
        EXPECT_EQ(dst, before);
    }
}

TEST_F(SwDxgiCaptorTest, ARotatedOutputIsTurnedUprightAtItsPlace) {
    // A portrait desktop (a landscape panel turned a quarter) right of a landscape one.
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360), MakeOutput(u"\\\\.\\DISPLAY2", 640, 0, 360, 640, 60, 1)});
    ShowFrame(1, 1, 77);
    // The area spans the 640-wide landscape output and the 360-wide portrait one, and is as high
    // as the portrait one.
    const RECT both{0, 0, 1000, 640};
    std::vector<u8> dst(1000u * 640 * 4, 0);
    CVideoCaptorSwDxgi captor(&owner);
    ASSERT_EQ(captor.InitFromOutput(Display("\\\\.\\DISPLAY2"), both, 1000, 640, 1000, 640, false), VideoStatus::Ok);
    // Duplication delivers a rotated output's image as the panel scans it out, here 640 x 360, so
    // it has to be turned before it fits its 360 x 640 place on the desktop.
    ASSERT_NE(captor.rotator, nullptr);
    EXPECT_EQ(captor.rotator->settings.inputWidth, 640u) << "the scan-out frame";
    EXPECT_EQ(captor.rotator->settings.outputWidth, 360u) << "the output's desktop";
    ASSERT_EQ(CaptureNew(captor, &dst), VideoStatus::Ok);
    ExpectPlaced(dst, 1000, 1, 1, 77, 640, 0, 360, 640);
    EXPECT_EQ(PixelAt(dst, 1000, 639, 320), 0u) << "left of its place nothing was written";
}

TEST_F(SwDxgiCaptorTest, APictureReachingPastTheDestinationIsCutAtItsEdges) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360), MakeOutput(u"\\\\.\\DISPLAY2", 640, 0, 640, 360)});
    ShowFrame(1, 1, 9);
    // A destination narrower and lower than the second output's place asks for.
    const u32 dw = 960, dh = 200;
    // Source and destination sizes are equal, so nothing is scaled. The second output starts at x
    // = 640, which leaves 960 - 640 = 320 of its columns and 200 of its 360 rows.
    std::vector<u8> dst(static_cast<size_t>(dw) * dh * 4, 0);
    CVideoCaptorSwDxgi captor(&owner);
    ASSERT_EQ(captor.InitFromOutput(Display("\\\\.\\DISPLAY2"), RECT{0, 0, 1280, 360}, dw, dh, dw, dh, false),
              VideoStatus::Ok);
    ASSERT_EQ(CaptureNew(captor, &dst), VideoStatus::Ok);
    // The painter still gets the full 640 x 360, since the visible part must be the top-left of
    // the whole desktop and not a smaller picture.
    ExpectPlaced(dst, dw, 1, 1, 9, 640, 0, 320, 200, 640, 360);
    // Placed wholly outside: nothing is written.
    CVideoCaptorSwDxgi outside(&owner);
    // The buffer is 320 wide and the output's place starts at 640. The capture still succeeds, and
    // the fill value would reveal any stray write.
    std::vector<u8> small(320u * 200 * 4, 0x5A);
    ASSERT_EQ(outside.InitFromOutput(Display("\\\\.\\DISPLAY2"), RECT{0, 0, 1280, 360}, 320, 200, 320, 200, false),
              VideoStatus::Ok);
    ASSERT_EQ(CaptureNew(outside, &small), VideoStatus::Ok);
    EXPECT_EQ(small, std::vector<u8>(320u * 200 * 4, 0x5A));
}

TEST_F(SwDxgiCaptorTest, AModeChangeWithoutProcessorsIsAResolutionChange) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    ShowFrame(1, 0, 1);
    std::vector<u8> dst(1280u * 720 * 4, 0);
    // The output covers a quarter of this area at its own size, so neither a scaler nor a rotator
    // is involved.
    CVideoCaptorSwDxgi captor(&owner);
    ASSERT_EQ(captor.InitFromOutput(Display("\\\\.\\DISPLAY1"), RECT{0, 0, 1280, 720}, 1280, 720, 1280, 720, false),
              VideoStatus::Ok);
    ASSERT_EQ(CaptureNew(captor, &dst), VideoStatus::Ok);
    SimOutputMode mode;
    ASSERT_TRUE(SimDisplayModes::Current(1, 0, &mode));
    mode.width = 800;
    mode.height = 600;
    ASSERT_TRUE(SimDisplayModes::Change(1, 0, mode));
    // A frame in the new mode, so that the captor has something to acquire and can notice the
    // changed size.
    ShowFrame(1, 0, 2);
    // The changed size is reported as a status of its own and not as a picture. The log line names
    // the new size first, then the one the captor was set up for.
    EXPECT_EQ(CaptureNew(captor, &dst), VideoStatus::ResolutionChanged);
    EXPECT_TRUE(log.Contains("[CaptDxgi] resolution changed, 800x600 to 640x360")) << log.Lines().back();
}

TEST_F(SwDxgiCaptorTest, ABlackDesktopFailsInitAfterFiveRetries) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 64, 36)});
    SimDesktop::Script(1, 0);
    // The fourth byte is 0xFF, so this is opaque black, which the probe treats as black just as it
    // does all zeros.
    SimDesktopFrame black = SimDesktopFrame::Black(64, 36, 0xFF);
    black.wholeOutput = true;
    SimDesktop::Present(1, 0, black);
    CVideoCaptorSwDxgi captor(&owner);
    const i32 r = captor.InitFromOutput(Display("\\\\.\\DISPLAY1"), RECT{0, 0, 64, 36}, 64, 36, 64, 36, true);
    // The first probe sees black, the later ones wait in vain.
    EXPECT_TRUE(r == VideoStatus::BlackScreen || r == VideoStatus::NoNewFrame) << r;
    // Each attempt that finds no picture writes a numbered line; the count has to stop at five,
    // after which Init gives up.
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(log.Contains("black screen detected. frame " + std::to_string(n))) << n;
    EXPECT_FALSE(log.Contains("black screen detected. frame 6"));
    EXPECT_EQ(captor.duplication, nullptr) << "a failed Init leaves the captor reset";
}

TEST_F(SwDxgiCaptorTest, AProbedFrameIsTheFirstPictureAtOnce) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    ShowFrame(1, 0, 55);
    CVideoCaptorSwDxgi captor(&owner);
    // The last argument makes Init probe the screen, which takes the only frame the desktop has to
    // offer.
    ASSERT_EQ(captor.InitFromOutput(Display("\\\\.\\DISPLAY1"), RECT{0, 0, 640, 360}, 640, 360, 640, 360, true),
              VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[CaptDxgi] not black screen, 0"));
    std::vector<u8> dst(640u * 360 * 4, 0);
    // The scripted desktop shows nothing new, yet the probed frame comes.
    ASSERT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::Ok);
    ExpectPlaced(dst, 640, 1, 0, 55, 0, 0, 640, 360);
    // The probed frame is handed out once; after that the captor waits for a real change.
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::NoNewFrame);
}

TEST_F(SwDxgiCaptorTest, ACursorAtTheOutputsRightEdgeIsDrawnClippedThere) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360), MakeOutput(u"\\\\.\\DISPLAY2", 640, 0, 640, 360)});
    ShowFrame(1, 0, 4);
    ShowFrame(1, 1, 5);
    SimCursor::SetShape(SimCursorShape::Block(12, 10, 0xFF10E020));
    // The 12-pixel-wide cursor spans x 634 to 645: six columns on the first output and six that
    // would fall on the second.
    SimCursor::MoveTo(634, 100);
    std::vector<u8> dst(1280u * 360 * 4, 0);
    CVideoCaptorSwDxgi second(&owner), first(&owner);
    ASSERT_EQ(second.InitFromOutput(Display("\\\\.\\DISPLAY2"), RECT{0, 0, 1280, 360}, 1280, 360, 1280, 360, false),
              VideoStatus::Ok);
    // The second output is captured before the first, so cursor pixels spilling over the edge
    // would overwrite its finished picture and show up below.
    ASSERT_EQ(CaptureNew(second, &dst), VideoStatus::Ok);
    ASSERT_EQ(first.InitFromOutput(Display("\\\\.\\DISPLAY1"), RECT{0, 0, 1280, 360}, 1280, 360, 1280, 360, false),
              VideoStatus::Ok);
    // Only this captor draws the cursor, so a green pixel in the second output's part could come
    // from nowhere else.
    first.drawCursor = true;
    ASSERT_EQ(CaptureNew(first, &dst), VideoStatus::Ok);
    ASSERT_EQ(first.cursorVisible, 1) << "the first frame reports the pointer on this output";
    for (u32 y = 100; y < 110; ++y)
        for (u32 x = 634; x < 640; ++x) EXPECT_EQ(PixelAt(dst, 1280, x, y) & 0xFFFFFF, 0x10E020u) << x << ", " << y;
    // The second output's own pixels stay as they were.
    for (u32 y = 100; y < 110; ++y)
        for (u32 x = 640; x < 646; ++x)
            EXPECT_EQ(PixelAt(dst, 1280, x, y) & 0xFFFFFF, Painted(1, 1, 5, 640, 360, x - 640, y) & 0xFFFFFF);
    // The pixel just left of the cursor shows the desktop, so the image starts exactly at 634.
    EXPECT_EQ(PixelAt(dst, 1280, 633, 100) & 0xFFFFFF, Painted(1, 0, 4, 640, 360, 633, 100) & 0xFFFFFF);
}

TEST_F(SwDxgiCaptorTest, EveryInitStepThatFailsLogsItsLineAndHoldsNothing) {
    // Each row names a system call, which of its calls fails, the code it fails with and the log
    // line expected. Every failure must end in the same CaptureFailed status, and only the log
    // tells them apart.
    const struct {
        const char* point;
        int call;  // the output list made first calls some of them too
        HRESULT code;
        const char* line;
    } cases[] = {
        {"IDXGIAdapter::EnumOutputs", 3, DXGI_ERROR_NOT_FOUND, "[CaptDxgi] failed to adapter output 0, 0x887A0002"},
        {"IDXGIOutput::GetDesc", 2, E_FAIL, "[CaptDxgi] failed to get dxgi output desc, 0x80004005"},
        // No retry on the input desktop, and an unsupported output is a plain failure.
        {"IDXGIOutput1::DuplicateOutput", 1, DXGI_ERROR_UNSUPPORTED,
         "[CaptDxgi] failed to duplicate output, 0x887A0004"},
        {"IDXGIOutput1::DuplicateOutput", 1, E_ACCESSDENIED, "[CaptDxgi] failed to duplicate output, 0x80070005"},
        {"GetMonitorInfoW", 2, 0, "[CaptDxgi] failed to get monitor info"},
    };
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    for (const auto& c : cases) {
        // Faults and log are cleared for each case, so a leftover fault cannot hit the wrong step
        // and an earlier line cannot satisfy this check.
        SimFaults::Reset();
        log.Clear();
        SimFaults::Arm(c.point, c.call, c.code);
        CVideoCaptorSwDxgi captor(&owner);
        EXPECT_EQ(captor.InitFromOutput(Display("\\\\.\\DISPLAY1"), RECT{0, 0, 640, 360}, 640, 360, 640, 360, false),
                  VideoStatus::CaptureFailed)
            << c.line;
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
        EXPECT_EQ(captor.device, nullptr) << c.line;
        EXPECT_EQ(captor.duplication, nullptr) << c.line;
    }
}

TEST_F(SwDxgiCaptorTest, AStagingTextureThatCannotBeMadeFailsTheFrame) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    ShowFrame(1, 0, 6);
    CVideoCaptorSwDxgi captor(&owner);
    ASSERT_EQ(captor.InitFromOutput(Display("\\\\.\\DISPLAY1"), RECT{0, 0, 640, 360}, 640, 360, 640, 360, false),
              VideoStatus::Ok);
    std::vector<u8> dst(640u * 360 * 4, 0x11);
    // Armed after Init, so it hits the first texture made while capturing: the staging texture is
    // created with the first frame and not during Init.
    SimFaults::Arm("ID3D11Device::CreateTexture2D", 1, E_OUTOFMEMORY);
    EXPECT_EQ(CaptureNew(captor, &dst), VideoStatus::CaptureFailed);
    EXPECT_TRUE(log.Contains("[CaptDxgi] failed to create stage texture, 0x8007000E"));
    // The failure comes before anything is copied, so the buffer still holds its fill.
    EXPECT_EQ(dst, std::vector<u8>(640u * 360 * 4, 0x11));
}

TEST_F(SwDxgiCaptorTest, ARotatedOutputScaledHalvesItsDesktopNotItsScanOut) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360), MakeOutput(u"\\\\.\\DISPLAY2", 640, 0, 360, 640, 60, 1)});
    SimDesktop::Script(1, 1);
    SimDesktopFrame f = SimDesktopFrame::Black(360, 640, 0xFF);
    auto picture = SimSurface::Create(SimFormat::B8G8R8A8, 360, 640);
    // The picture is given upright, in desktop orientation. The two colours differ from top to
    // bottom, so a wrong turn would put them side by side or upside down.
    SimFillRect(*picture, SimRect{0, 0, 360, 320}, 0xFF204060);  // top half
    SimFillRect(*picture, SimRect{0, 320, 360, 640}, 0xFF6080A0);
    f.picture = picture;
    f.wholeOutput = true;
    SimDesktop::Present(1, 1, f);
    // Half of 1000 x 640, so the output's offset 640 becomes 320 and its 360 x 640 desktop becomes
    // 180 x 320.
    const u32 dw = 500, dh = 320;
    std::vector<u8> dst(static_cast<size_t>(dw) * dh * 4, 0);
    CVideoCaptorSwDxgi captor(&owner);
    ASSERT_EQ(captor.InitFromOutput(Display("\\\\.\\DISPLAY2"), RECT{0, 0, 1000, 640}, 1000, 640, dw, dh, false),
              VideoStatus::Ok);
    ASSERT_NE(captor.scaler, nullptr);
    // The scaler works on the upright picture, after the rotation. Fed with the 640 x 360 scan-out
    // it would halve the wrong sides.
    EXPECT_EQ(captor.scaler->settings.inputWidth, 360u);
    EXPECT_EQ(captor.scaler->settings.inputHeight, 640u);
    EXPECT_EQ(captor.scaler->settings.outputWidth, 180u);
    EXPECT_EQ(captor.scaler->settings.outputHeight, 320u);
    ASSERT_EQ(CaptureNew(captor, &dst), VideoStatus::Ok);
    // At (320, 0), 180 x 320: the upper half one colour, the lower the other.
    EXPECT_EQ(PixelAt(dst, dw, 320 + 90, 40) & 0xFFFFFF, 0x204060u);
    // The colours meet at row 160 of the scaled picture. Rows 40 and 280 lie far from it, so
    // blending at the border cannot affect the samples.
    EXPECT_EQ(PixelAt(dst, dw, 320 + 90, 280) & 0xFFFFFF, 0x6080A0u);
    EXPECT_EQ(PixelAt(dst, dw, 319, 40), 0u);
}

TEST_F(SwDxgiCaptorTest, TheProbeLooksForARowThatIsNeitherZeroNorOpaqueBlack) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 64, 36)});
    // A row counts as black only if it is zero throughout or opaque black throughout, and the
    // number in the log is the first row that is neither. In the first case row 0 is all zeros and
    // row 1 stops the search; in the second, one opaque black pixel among zeros already makes row
    // 0 count as a picture.
    const struct {
        const char* name;
        std::uint32_t row, column, pixel;  // one pixel set on a picture of all zeros
        const char* line;
    } cases[] = {
        {"first row black, second with one coloured pixel", 1, 40, 0xFF010000, "[CaptDxgi] not black screen, 1"},
        {"zeros and opaque black mixed in one row", 0, 5, 0xFF000000, "[CaptDxgi] not black screen, 0"},
    };
    for (const auto& c : cases) {
        log.Clear();
        SimDesktop::Script(1, 0);
        SimDesktopFrame f = SimDesktopFrame::Black(64, 36, 0);
        auto picture = SimSurface::Create(SimFormat::B8G8R8A8, 64, 36);
        // Sets a single pixel of the row; the row is reached as bytes, hence the cast to 32-bit
        // pixels.
        reinterpret_cast<std::uint32_t*>(picture->Row(c.row))[c.column] = c.pixel;
        f.picture = picture;
        f.wholeOutput = true;
        SimDesktop::Present(1, 0, f);
        CVideoCaptorSwDxgi captor(&owner);
        EXPECT_EQ(InitAlone(captor, 64, 36, true), VideoStatus::Ok) << c.name;
        EXPECT_TRUE(log.Contains(c.line)) << c.name;
        EXPECT_FALSE(log.Contains("black screen detected")) << c.name;
        // The probe keeps its copy of the frame, so that the picture it consumed is not lost to
        // the first capture.
        EXPECT_NE(captor.probeTexture, nullptr) << c.name;
    }
}

TEST_F(SwDxgiCaptorTest, TheDirtyRectangleArrayGrowsInTheSameCall) {
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    ShowFrame(1, 0, 1);
    std::vector<u8> dst(640u * 360 * 4, 0);
    CVideoCaptorSwDxgi captor(&owner);
    ASSERT_EQ(InitAlone(captor, 640, 360, false), VideoStatus::Ok);
    // The starting size, well below the number of rectangles the next frame brings.
    EXPECT_EQ(captor.dirtyCapacity, 16u);
    ASSERT_EQ(CaptureNew(captor, &dst), VideoStatus::Ok);
    SimDesktopFrame f = SimDesktopFrame::Painted(2);
    f.wholeOutput = false;
    // Thirty separate 4 x 4 squares, 20 pixels apart; the last ends at x = 584, inside the output.
    for (LONG i = 0; i < 30; ++i) f.dirty.push_back(RECT{i * 20, 20, i * 20 + 4, 24});
    f.growBy = 6;       // loose, as a real system's
    f.extraRects = 10;  // and some that changed nothing
    SimDesktop::Present(1, 0, f);
    // A single call must find the array too small, enlarge it, read again and still deliver the
    // frame. Giving up here would lose a change already taken from the duplication.
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::Ok);
    // 30 changed rectangles and 10 extra ones make 40. The array itself holds one element more
    // than the capacity.
    EXPECT_EQ(captor.dirtyCapacity, 40u);
    EXPECT_EQ(captor.dirtyRects.size(), 41u);
    EXPECT_EQ(captor.dirtyCount, 40u);
    // Compared over the whole output and not just inside the rectangles.
    ExpectPlaced(dst, 640, 1, 0, 2, 0, 0, 640, 360);

    // A failure other than a short array is not retried; it ends the call with a status of its
    // own.
    SimFaults::Arm("IDXGIOutputDuplication::GetFrameDirtyRects", 1, E_FAIL);
    ShowFrame(1, 0, 3);
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::DirtyRectsFailed);
    EXPECT_TRUE(log.Contains("[CaptDxgi] failed to get frame dirty rects, 0x80004005"));
}

TEST_F(SwDxgiCaptorTest, LostAccessIsRecoveredOncePerCallAndAFailedRecoveryIsFinal) {
    // On the manual clock the recovery's pause shows up as an exact difference in ticks and costs
    // no real time.
    SimClock::UseManualClock(true);
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    ShowFrame(1, 0, 5);
    std::vector<u8> dst(640u * 360 * 4, 0);
    CVideoCaptorSwDxgi captor(&owner);
    ASSERT_EQ(InitAlone(captor, 640, 360, false), VideoStatus::Ok);
    ASSERT_EQ(CaptureNew(captor, &dst), VideoStatus::Ok);

    // A desktop switch loses the duplication; the same call makes it again on
    // the input desktop and delivers its first frame.
    ShowFrame(1, 0, 6);
    // The switch invalidates the duplication, and the code in the log below is
    // DXGI_ERROR_ACCESS_LOST.
    SimDesktop::SwitchInputDesktop(u"Winlogon");
    const std::int64_t t0 = SimClock::Now();
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::Ok);
    EXPECT_GE(SimClock::Now() - t0, 100 * SimClock::kTicksPerMillisecond) << "the pause before duplicating again";
    EXPECT_TRUE(log.Contains("[CaptDxgi] failed to acquire next frame, 0x887A0026"));
    // Duplicating works only from a thread attached to the current input desktop, so the recovery
    // has to move the thread there first.
    EXPECT_EQ(SimDesktop::ThreadDesktop(), u"Winlogon");
    EXPECT_EQ(SimDxgiDuplication::Alive(), 1) << "the lost one was released";
    ExpectPlaced(dst, 640, 1, 0, 6, 0, 0, 640, 360);

    // Access lost on every acquire: each call recovers once and then gives up
    // for now, so the source's stop is seen between calls.
    SimFaults::Arm(SimFault::Code("IDXGIOutputDuplication::AcquireNextFrame", DXGI_ERROR_ACCESS_LOST).Times(-1));
    log.Clear();
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::NoNewFrame);
        int lines = 0;
        // The number of failure lines must grow by exactly one per call; more would mean that a
        // call keeps looping inside.
        for (const std::string& l : log.Lines()) lines += l.find("failed to acquire next frame") != std::string::npos;
        EXPECT_EQ(lines, call);
    }
    SimFaults::Reset();
    EXPECT_EQ(CaptureNew(captor, &dst), VideoStatus::Ok) << "the duplication made last is good";

    SimDesktop::LoseAccess(1, 0);
    // This time making the duplication again fails too. The captor drops it and reports that once
    // as ReduplicationFailed.
    SimFaults::Arm("IDXGIOutput1::DuplicateOutput", 1, E_ACCESSDENIED);
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::ReduplicationFailed);
    EXPECT_TRUE(log.Contains("[CaptDxgi] failed to re-duplicate output, 0x80070005"));
    EXPECT_EQ(captor.duplication, nullptr);
    // From here on both capture and probe refuse at once with NoDuplication; the captor does not
    // try to recover by itself any more.
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::NoDuplication);
    EXPECT_EQ(captor.ProbeBlackScreen(), VideoStatus::NoDuplication);
    EXPECT_EQ(SimDxgiDuplication::HeldFrames(), 0);
}

TEST_F(SwDxgiCaptorTest, TheCursorIsCorrectedToItsScaledHotSpot) {
    // The system draws its pointer 1.5 times enlarged (hot spot (3, 4)); the
    // captor draws the cursor twice its size (setting 3) with the hot spot
    // (2, 3) scaled alike, so its image starts at (100 - 4, 60 - 6).
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360)});
    ShowFrame(1, 0, 8);
    // The reading times are kept outside the captor, so without this reset a recent reading by
    // another test could keep the new setting from being read.
    ResetCursorScaleStamps();
    Machine().registry.Set(Machine().session.consoleUser, u"SOFTWARE\\Microsoft\\Accessibility", u"CursorSize",
                           SimRegistryValue::Dword(3));
    SimCursor::SetShape(SimCursorShape::Block(8, 8, 0xFF10E020, 2, 3));
    SimCursor::SetPointerScale(1.5f);
    SimCursor::MoveTo(100, 60);
    std::vector<u8> dst(640u * 360 * 4, 0);
    CVideoCaptorSwDxgi captor(&owner);
    ASSERT_EQ(InitAlone(captor, 640, 360, false), VideoStatus::Ok);
    captor.drawCursor = true;
    ASSERT_EQ(CaptureNew(captor, &dst), VideoStatus::Ok);
    EXPECT_EQ(captor.cursorScale, 2.0f);
    ASSERT_NE(captor.pointerShape, nullptr);
    const auto green = [&](u32 x, u32 y) { return (PixelAt(dst, 640, x, y) & 0xFFFFFF) == 0x10E020u; };
    // Opposite corners of the image: 96 + 16 - 1 = 111 and 54 + 16 - 1 = 69. The next check looks
    // one pixel beyond each of the four edges.
    EXPECT_TRUE(green(96, 54) && green(111, 69)) << "the 16 x 16 image from (96, 54)";
    EXPECT_FALSE(green(95, 54) || green(96, 53) || green(112, 69) || green(111, 70)) << "nothing beyond it";
}

TEST_F(SwDxgiCaptorTest, InitDescribesTheFoundOutputNotTheGivenRecord) {
    // Only the device name of the given record is read: the line shows the
    // rectangle of the output found by that name.
    UseOutputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360), MakeOutput(u"\\\\.\\DISPLAY2", 640, 0, 320, 180)});
    CVideoCaptorSwDxgi captor(&owner);
    // The rectangle in this record differs from the real output in every value, so any use of it
    // would show in the log line or the fields below.
    ASSERT_EQ(captor.InitFromOutput(Record("\\\\.\\DISPLAY2", 5, 6, 7, 8), RECT{0, 0, 960, 360}, 960, 360, 960, 360,
                                    false),
              VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[CaptDxgi] adapter index 1, feature level 11_0"));
    EXPECT_TRUE(log.Contains("[CaptDxgi] monitor info : \\\\.\\DISPLAY2 [320 x 180 (L:640 R:960 T:0 B:180)], R:60/1, "
                             "F:87, SO:1, S:0, R:1"))
        << log.Lines().back();
    // Size and position come from the output found by name: 320 x 180 at x = 640, hence R:960 in
    // the line above.
    EXPECT_EQ(captor.modeWidth, 320u);
    EXPECT_EQ(captor.modeHeight, 180u);
    EXPECT_EQ(captor.output.left, 640);
    EXPECT_EQ(captor.rotator, nullptr);
}
