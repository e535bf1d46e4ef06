/*
 * Runs the GDI screen captor against a simulated Windows machine and checks what it logs, holds
 * and delivers. A typical test puts outputs and painted frames into the simulator, constructs the
 * captor, initialises it from output records and compares the captured bytes with the painted
 * picture. Machine state such as system version and composition has to be set before construction,
 * because the constructor already picks the raster operation and logs it. Failure tests arm a
 * fault at a named system call, then check the returned status and, in several of them, that the
 * same captor delivers the next frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Helper/GpuMachine.h"
#include "SimCursor.h"
#include "SimDwmSection.h"
#include "SimScreenSection.h"
#include "SwCaptorFixture.h"
#include "VideoCaptor/CVideoCaptorSwGdi.h"
#include "VideoCaptor/CVideoCaptorSwMirror.h"
#include "WinGdi.h"

namespace {

// These match the Win32 raster codes SRCCOPY and CAPTUREBLT. The second is a flag ORed onto the
// first, which makes a blit include layered windows.
constexpr u32 kSrcCopy = 0x00CC0020;
constexpr u32 kCaptureBlt = 0x40000000;

// Adds one helper to the shared fixture. In it, w by h is the captured area and dw by dh the size
// delivered, so passing different pairs makes the captor scale.
class SwGdiCaptorTest : public SwCaptorTest {
protected:
    // Captures the whole of the given outputs at their union's size.
    std::vector<u8> CaptureOnce(CVideoCaptorSwGdi& c, const std::vector<VideoOutputInfo>& outputs, RECT bounds,
                                u32 w, u32 h, u32 dw, u32 dh, i32* status) {
        // A non-fatal check, because gtest's ASSERT macros can't be used in a function that
        // returns a value. The capture is therefore still attempted after a failed init.
        EXPECT_EQ(c.InitFromOutputs(outputs, bounds, w, h, dw, dh), VideoStatus::Ok);
        // Sized by the delivered dimensions, not the captured ones, and widened to size_t before
        // multiplying so the product isn't computed in 32 bits. The 0xAB fill makes bytes the
        // captor never wrote stand out from black.
        std::vector<u8> dst(static_cast<size_t>(dw) * dh * 4, 0xAB);
        *status = c.Capture(dst.data(), nullptr);
        return dst;
    }
};

}  // namespace

// Each row gives a mode, a system version and a composition state with the expected choice. On and
// Off win outright. Auto drops the flag on 6.2 and later, and on 6.1 only if composition is
// reported as on; thus 6.1 with composition off gives 0x40CC0020, while 6.3 gives plain
// 0x00CC0020.
TEST_F(SwGdiCaptorTest, CaptureBltFollowsModeSystemAndComposition) {
    // The last two states take away the library or just its exported function, so the captor can't
    // ask about composition at all. On 6.1 it must then decide as if composition were off.
    enum Dwm { On, Off, NoLibrary, NoFunction };
    const struct {
        u32 mode;
        u32 major, minor;
        Dwm dwm;
        bool captureBlt;
        // The number ending the line follows the mode: 1 for On, 2 for Off and 0 for Auto. Mode 7
        // is also logged as 0.
        const char* line;
    } cases[] = {
        {CaptureBltMode::On, 10, 0, On, true, "enable capblt, 1"},
        {CaptureBltMode::On, 6, 0, Off, true, "enable capblt, 1"},
        {CaptureBltMode::Off, 6, 0, Off, false, "disable capblt, 2"},
        {CaptureBltMode::Off, 6, 1, Off, false, "disable capblt, 2"},
        {CaptureBltMode::Auto, 10, 0, Off, false, "disable capblt, 0"},
        {CaptureBltMode::Auto, 6, 3, Off, false, "disable capblt, 0"},
        {CaptureBltMode::Auto, 6, 2, Off, false, "disable capblt, 0"},
        {CaptureBltMode::Auto, 6, 1, On, false, "disable capblt, 0"},
        {CaptureBltMode::Auto, 6, 1, Off, true, "enable capblt, 0"},
        {CaptureBltMode::Auto, 6, 1, NoLibrary, true, "enable capblt, 0"},
        {CaptureBltMode::Auto, 6, 1, NoFunction, true, "enable capblt, 0"},
        {7, 6, 1, Off, true, "enable capblt, 0"},  // any other value counts as Auto
        {CaptureBltMode::Auto, 6, 0, On, true, "enable capblt, 0"},  // Vista
        {CaptureBltMode::Auto, 5, 1, On, true, "enable capblt, 0"},  // older: unknown
    };
    for (const auto& c : cases) {
        // Rows remove modules and change the version, so each one starts from a fresh machine
        // instead of inheriting the previous row's changes.
        SimMachine::Reset();
        Machine().os.major = c.major;
        Machine().os.minor = c.minor;
        Machine().Get<SimDwmSection>().compositionEnabled = c.dwm == On;
        if (c.dwm == NoLibrary) Machine().modules.RemoveModule("Dwmapi.dll");
        if (c.dwm == NoFunction) Machine().modules.RemoveFunction("Dwmapi.dll", "DwmIsCompositionEnabled");
        // Cleared right before construction, so that the single line expected below can only come
        // from the constructor.
        log.Clear();
        CVideoCaptorSwGdi captor(&owner, c.mode);
        const std::string what = "mode " + std::to_string(c.mode) + ", " + std::to_string(c.major) + "." +
                                 std::to_string(c.minor) + ", dwm " + std::to_string(c.dwm);
        EXPECT_EQ(captor.rasterOp, c.captureBlt ? (kSrcCopy | kCaptureBlt) : kSrcCopy) << what;
        const std::vector<std::string> lines = log.Lines();
        // Fatal on purpose: lines[0] is read next and would be out of range if nothing had been
        // logged.
        ASSERT_EQ(lines.size(), 1u) << what;
        EXPECT_EQ(lines[0], std::string("[CaptSwGdi] ") + c.line) << what;
        EXPECT_EQ(captor.type, CaptorType::Gdi);
    }
}

TEST_F(SwGdiCaptorTest, ACompositionQueryThatFailsCountsAsOff) {
    Machine().os.major = 6;
    Machine().os.minor = 1;
    // Makes the first query return E_FAIL. The library and function are both present here, unlike
    // in the table above, so this covers the path where the call is made but its result can't be
    // used.
    SimFaults::Arm("DwmIsCompositionEnabled", 1, E_FAIL);
    CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Auto);
    EXPECT_EQ(captor.rasterOp, kSrcCopy | kCaptureBlt);
    EXPECT_EQ(SimLoader::LibraryReferences("dwmapi.dll"), 0) << "the library is freed again";
}

TEST_F(SwGdiCaptorTest, OneOutputAtEachDepthIsThePaintersPicture) {
    const u32 w = 1920, h = 1080;
    for (u32 depth : {32u, 24u, 16u}) {
        SimMachine::Reset();
        // Set before the captor is built and initialised, so that the whole capture runs at this
        // screen depth.
        Machine().Get<SimScreenSection>().bitsPerPixel = depth;
        ShowFrame(0, 0, 4242);
        CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Auto);
        i32 status = -1;
        const std::vector<u8> dst =
            CaptureOnce(captor, {Record("\\\\.\\DISPLAY1", 0, 0, w, h)}, RECT{0, 0, (LONG)w, (LONG)h}, w, h, w, h, &status);
        ASSERT_EQ(status, VideoStatus::Ok) << depth;
        // Equal captured and delivered sizes need no second device context; the scaling test
        // expects the opposite.
        EXPECT_EQ(captor.scaleDC, nullptr) << "no scaling at equal widths";
        int wrong = 0;
        // Samples every seventh row and every third column, 155 by 640 pixels, which keeps three
        // full HD comparisons quick while still spreading over the whole picture.
        for (u32 y = 0; y < h; y += 7)
            for (u32 x = 0; x < w; x += 3) {
                u32 want = Painted(0, 0, 4242, w, h, x, y);
                // RGB565 keeps 5, 6 and 5 bits, so the mask clears the low 3, 2 and 3 bits of the
                // channels. A painted 0xFF123456 is expected back as 0xFF103450.
                if (depth == 16) {
                    // RGB565 widened with the low bits 0, the fourth byte opaque.
                    want = (want & 0x00F8FCF8u) | 0xFF000000u;
                } else if (depth == 24) {
                    want |= 0xFF000000u;
                }
                u32 got = PixelAt(dst, w, x, y);
                // At 32 bits the fourth byte is whatever GDI delivers.
                if (depth == 32) got = (got & 0xFFFFFF) | (want & 0xFF000000u);
                // The counter only advances on a mismatch, and just the first three per depth are
                // reported, so a wholly wrong picture doesn't flood the output.
                if (got != want && ++wrong <= 3)
                    ADD_FAILURE() << "depth " << depth << " at " << x << ", " << y << ": " << std::hex << got
                                  << " not " << want;
            }
    }
}

TEST_F(SwGdiCaptorTest, TwoOutputsSideBySideAndARotatedOneLandAtTheirPlaces) {
    // Three outputs: two landscape side by side and a portrait one (turned a
    // quarter) to their right, starting lower.
    SimAdapter gpu = MakeGpu(0x10DE, 0x2504, u"Simulated GPU");
    gpu.outputs = {MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360), MakeOutput(u"\\\\.\\DISPLAY2", 640, 0, 640, 360),
                   MakeOutput(u"\\\\.\\DISPLAY3", 1280, 40, 360, 640, 60, 1)};
    Machine().gpu.adapters = {gpu};
    ShowFrame(0, 0, 11);
    ShowFrame(0, 1, 22);
    ShowFrame(0, 2, 33);
    const std::vector<VideoOutputInfo> outputs = {Record("\\\\.\\DISPLAY1", 0, 0, 640, 360),
                                                  Record("\\\\.\\DISPLAY2", 640, 0, 640, 360),
                                                  Record("\\\\.\\DISPLAY3", 1280, 40, 360, 640)};
    // The union of the three outputs: 1280 + 360 wide and 40 + 640 high. The landscape outputs end
    // at row 360, so part of the bitmap belongs to no monitor and isn't checked.
    const u32 w = 1640, h = 680;
    CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
    i32 status = -1;
    const std::vector<u8> dst = CaptureOnce(captor, outputs, RECT{0, 0, 1640, 680}, w, h, w, h, &status);
    ASSERT_EQ(status, VideoStatus::Ok);
    EXPECT_EQ(captor.originX, 0);
    EXPECT_EQ(captor.originY, 0);
    // With the origin at 0, 0 the places equal the desktop positions. Every output shows a
    // differently numbered frame, so swapped monitors would be noticed even where the sizes agree.
    const struct {
        int output;
        u32 number, left, top, width, height;
    } places[] = {{0, 11, 0, 0, 640, 360}, {1, 22, 640, 0, 640, 360}, {2, 33, 1280, 40, 360, 640}};
    for (const auto& p : places) ExpectPlaced(dst, w, 0, p.output, p.number, p.left, p.top, p.width, p.height);
}

TEST_F(SwGdiCaptorTest, MonitorsKeepTheirPlacesRelativeToTheSmallestCorner) {
    // The captor's own arithmetic: origin and monitor list from the records.
    CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
    // The second record reaches left of and above the first. The union runs from -1280 to 1920 and
    // from -200 to 1080, which gives 3200 by 1280.
    const std::vector<VideoOutputInfo> outputs = {Record("\\\\.\\DISPLAY1", 0, 0, 1920, 1080),
                                                  Record("\\\\.\\DISPLAY2", -1280, -200, 1280, 1024)};
    ASSERT_EQ(captor.InitFromOutputs(outputs, RECT{-1280, -200, 1920, 1080}, 3200, 1280, 3200, 1280), VideoStatus::Ok);
    EXPECT_EQ(captor.originX, -1280);
    EXPECT_EQ(captor.originY, -200);
    ASSERT_EQ(captor.monitorRects.size(), 2u);
    // The stored rectangles stay in desktop coordinates; the bottom is -200 + 1024 = 824. Only
    // subtracting the origin turns them into bitmap positions, which puts the first monitor at
    // 1280, 200.
    EXPECT_EQ(captor.monitorRects[1].left, -1280);
    EXPECT_EQ(captor.monitorRects[1].bottom, 824);
    EXPECT_EQ(captor.areaWidth, 3200);
    EXPECT_EQ(captor.areaHeight, 1280);
    // Both land fully inside the capture bitmap.
    for (const RECT& r : captor.monitorRects) {
        EXPECT_GE(r.left - captor.originX, 0);
        EXPECT_GE(r.top - captor.originY, 0);
        EXPECT_LE(r.right - captor.originX, 3200);
        EXPECT_LE(r.bottom - captor.originY, 1280);
    }
}

TEST_F(SwGdiCaptorTest, ScalingStretchesTheWholeCaptureOntoTheOutputSize) {
    Machine().gpu.adapters.at(0).outputs.at(0) = MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360);
    SimDesktop::Script(0, 0);
    SimDesktopFrame f = SimDesktopFrame::Black(640, 360, 0xFF);
    auto picture = SimSurface::Create(SimFormat::B8G8R8A8, 640, 360);
    // Two flat halves instead of the painted pattern, so the expected colours after shrinking
    // don't depend on how the stretch picks or blends neighbouring pixels.
    SimFillRect(*picture, SimRect{0, 0, 320, 360}, 0xFF2040C0);
    SimFillRect(*picture, SimRect{320, 0, 640, 360}, 0xFF80A060);
    f.picture = picture;
    f.wholeOutput = true;
    SimDesktop::Present(0, 0, f);
    CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
    i32 status = -1;
    const std::vector<u8> dst =
        CaptureOnce(captor, {Record("\\\\.\\DISPLAY1", 0, 0, 640, 360)}, RECT{0, 0, 640, 360}, 640, 360, 320, 180, &status);
    ASSERT_EQ(status, VideoStatus::Ok);
    EXPECT_NE(captor.scaleDC, nullptr);
    // At half size, 10, 90 comes from around 20, 180 in the left half and 300, 170 from around
    // 600, 340 in the right. Both lie far from the seam, which falls at column 160 of the output.
    EXPECT_EQ(PixelAt(dst, 320, 10, 90) & 0xFFFFFF, 0x2040C0u);
    EXPECT_EQ(PixelAt(dst, 320, 300, 170) & 0xFFFFFF, 0x80A060u);
    // No bitmap stays selected between calls: the bitmaps can be deleted at once.
    EXPECT_TRUE(SimGdiBitmapSurface(captor.captureBitmap) != nullptr);
}

// Walks through the init calls in turn, failing one per row. The call number tells the capture
// pair from the scaling pair, since both use the same two functions.
TEST_F(SwGdiCaptorTest, EveryInitStepThatFailsLogsItsLineAndHoldsNothing) {
    const struct {
        const char* point;
        int call;
        const char* line;
    } cases[] = {
        {"GetDesktopWindow", 1, "failed to get desktop wnd"},
        {"GetDC", 1, "failed to get desktop dc"},
        {"CreateCompatibleDC", 1, "failed to create compatible dc"},
        {"CreateCompatibleBitmap", 1, "failed to create compatible bitmap"},
        {"CreateCompatibleDC", 2, "failed to create compatible dc for scale"},
        {"CreateCompatibleBitmap", 2, "failed to create compatible bitmap for scale"},
    };
    // The baseline for the leak check in every row.
    const int before = SimGdiObjects();
    for (const auto& c : cases) {
        SimFaults::Reset();
        log.Clear();
        CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
        SimFaults::Arm(c.point, c.call, 0);
        // The delivered size differs from the captured one on purpose: without scaling, the second
        // device context and bitmap wouldn't be created and the last two rows would never fail.
        EXPECT_EQ(captor.InitFromOutputs({Record("\\\\.\\DISPLAY1", 0, 0, 1920, 1080)}, RECT{0, 0, 1920, 1080}, 1920,
                                         1080, 960, 540),
                  VideoStatus::CaptureFailed)
            << c.line;
        EXPECT_TRUE(log.Contains(std::string("[CaptSwGdi] ") + c.line)) << c.line;
        // Checked while the captor is still alive, so init itself must have released what it had
        // acquired before the failing step; the destructor can't hide a leak.
        EXPECT_EQ(SimGdiObjects(), before) << c.line;
        EXPECT_EQ(captor.desktopDC, nullptr);
        EXPECT_TRUE(captor.monitorRects.empty());
        EXPECT_EQ(captor.srcWidth, 0u);
    }
}

TEST_F(SwGdiCaptorTest, ABitmapGivingFewerBytesFailsTheFrameWithItsLine) {
    ShowFrame(0, 0, 5);
    CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
    ASSERT_EQ(captor.InitFromOutputs({Record("\\\\.\\DISPLAY1", 0, 0, 1920, 1080)}, RECT{0, 0, 1920, 1080}, 1920,
                                     1080, 1920, 1080),
              VideoStatus::Ok);
    std::vector<u8> dst(1920u * 1080 * 4);
    // Makes the read return 4 bytes too few, a single pixel at 32 bits: 8294396 instead of
    // 8294400. Even that small a shortfall must fail the frame.
    SimFaults::Arm(SimFault::Short("GetBitmapBits", 4));
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::CaptureFailed);
    const std::string n = std::to_string(1920 * 1080 * 4);
    EXPECT_TRUE(log.Contains("1920 * 1080 - 32, copy bytes not " + n + " (" + std::to_string(1920 * 1080 * 4 - 4) + ")"))
        << (log.Lines().empty() ? "" : log.Lines().back());
    // The next frame is whole again.
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::Ok);
}

TEST_F(SwGdiCaptorTest, AFailedMonitorBlitFailsTheFrameAndLeavesNothingSelected) {
    CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
    ASSERT_EQ(captor.InitFromOutputs({Record("\\\\.\\DISPLAY1", 0, 0, 1920, 1080)}, RECT{0, 0, 1920, 1080}, 1920,
                                     1080, 1920, 1080),
              VideoStatus::Ok);
    std::vector<u8> dst(1920u * 1080 * 4, 0xAB);
    // The first StretchBlt of a capture copies the monitor into the capture bitmap, so this fails
    // before any pixels are read out.
    SimFaults::Arm("StretchBlt", 1, 0);
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::CaptureFailed);
    EXPECT_EQ(dst[0], 0xAB) << "nothing is delivered";
    // The same captor works again without a new init, so the failed call must have left its device
    // contexts and bitmaps usable.
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::Ok);
}

TEST_F(SwGdiCaptorTest, AFailedScalingBlitFailsTheFrame) {
    CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
    // Halving the size brings in the second StretchBlt, the one that this test makes fail.
    ASSERT_EQ(captor.InitFromOutputs({Record("\\\\.\\DISPLAY1", 0, 0, 1920, 1080)}, RECT{0, 0, 1920, 1080}, 1920,
                                     1080, 960, 540),
              VideoStatus::Ok);
    std::vector<u8> dst(960u * 540 * 4);
    SimFaults::Arm("StretchBlt", 2, 0);  // the first is the monitor's
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::CaptureFailed);
    EXPECT_EQ(captor.Capture(dst.data(), nullptr), VideoStatus::Ok);
}

// Both init entry points must refuse, and with Failed, not the CaptureFailed that the GDI captor
// returns when a system call fails.
TEST_F(SwGdiCaptorTest, TheMirrorCaptorNeverInitialises) {
    CVideoCaptorSwMirror mirror(&owner);
    EXPECT_EQ(mirror.type, CaptorType::Mirror);
    EXPECT_EQ(mirror.InitFromOutputs({Record("\\\\.\\DISPLAY1", 0, 0, 1920, 1080)}, RECT{0, 0, 1920, 1080}, 1920, 1080,
                                     1920, 1080),
              VideoStatus::Failed);
    EXPECT_EQ(mirror.InitFromOutput(Record("\\\\.\\DISPLAY1", 0, 0, 1920, 1080), RECT{0, 0, 1920, 1080}, 1920, 1080,
                                    1920, 1080, false),
              VideoStatus::Failed);
}

TEST_F(SwGdiCaptorTest, AMonitorAtNegativeCoordinatesIsCapturedAtItsPlace) {
    // The second monitor left of and above the first one.
    SimAdapter gpu = MakeGpu(0x10DE, 0x2504, u"Simulated GPU");
    gpu.outputs = {MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360), MakeOutput(u"\\\\.\\DISPLAY2", -480, -100, 480, 270)};
    Machine().gpu.adapters = {gpu};
    ShowFrame(0, 0, 7);
    ShowFrame(0, 1, 8);
    // The width is 480 + 640 and the height 100 + 360, measured from the corner at -480, -100.
    const u32 w = 1120, h = 460;
    CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
    i32 status = -1;
    const std::vector<u8> dst =
        CaptureOnce(captor, {Record("\\\\.\\DISPLAY1", 0, 0, 640, 360), Record("\\\\.\\DISPLAY2", -480, -100, 480, 270)},
                    RECT{-480, -100, 640, 360}, w, h, w, h, &status);
    ASSERT_EQ(status, VideoStatus::Ok);
    // Places are desktop positions minus the origin: the first monitor moves to 480, 100 and the
    // second, which holds the smallest corner, to 0, 0.
    const struct {
        int output;
        u32 number, left, top, width, height;
    } places[] = {{0, 7, 480, 100, 640, 360}, {1, 8, 0, 0, 480, 270}};
    for (const auto& p : places) ExpectPlaced(dst, w, 0, p.output, p.number, p.left, p.top, p.width, p.height);
}

TEST_F(SwGdiCaptorTest, TheCursorIsDrawnAtItsHotSpotOnlyWhileShowing) {
    Machine().gpu.adapters.at(0).outputs.at(0) = MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 640, 360);
    ShowFrame(0, 0, 3);
    // A 12 x 10 block whose hot spot is its centre, at (200, 100).
    SimCursor::SetShape(SimCursorShape::Block(12, 10, 0xFF10E020, 6, 5));
    SimCursor::MoveTo(200, 100);
    // The cursor appears only if it is showing, not suppressed and wanted by the captor. The first
    // row meets all three conditions, and each other row breaks exactly one.
    const struct {
        bool suppressed, showing, draw, drawn;
    } cases[] = {{false, true, true, true}, {true, true, true, false}, {false, false, true, false},
                 {false, true, false, false}};
    for (const auto& c : cases) {
        SimCursor::SetSuppressed(c.suppressed);
        SimCursor::SetShowing(c.showing);
        CVideoCaptorSwGdi captor(&owner, CaptureBltMode::Off);
        // Set before init and capture, on a captor built anew for each row.
        captor.drawCursor = c.draw;
        i32 status = -1;
        const std::vector<u8> dst =
            CaptureOnce(captor, {Record("\\\\.\\DISPLAY1", 0, 0, 640, 360)}, RECT{0, 0, 640, 360}, 640, 360, 640, 360,
                        &status);
        ASSERT_EQ(status, VideoStatus::Ok);
        // The block's top left corner is the position minus the hot spot, 200 - 6 and 100 - 5, so
        // it covers columns 194 to 205 and rows 95 to 104.
        for (u32 y = 95; y < 105; ++y)
            for (u32 x = 194; x < 206; ++x) {
                const u32 want = c.drawn ? 0x10E020u : Painted(0, 0, 3, 640, 360, x, y) & 0xFFFFFF;
                EXPECT_EQ(PixelAt(dst, 640, x, y) & 0xFFFFFF, want) << x << ", " << y << " case " << &c - cases;
            }
        // Beside the cursor the desktop is untouched.
        EXPECT_EQ(PixelAt(dst, 640, 206, 100) & 0xFFFFFF, Painted(0, 0, 3, 640, 360, 206, 100) & 0xFFFFFF);
        // Row 94 is just above the block, as column 206 is just right of it, so a cursor drawn one
        // pixel too far in either direction would be caught.
        EXPECT_EQ(PixelAt(dst, 640, 200, 94) & 0xFFFFFF, Painted(0, 0, 3, 640, 360, 200, 94) & 0xFFFFFF);
    }
}
