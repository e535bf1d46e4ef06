/*
 * Checks the simulated desktop as a capture program meets it: painted pictures, DXGI desktop
 * duplication, the cursor, desktop switches and looks loaded from JSON. The fixture's Duplicate
 * opens a duplication and Acquire takes one frame from it, while the tests steer the other side
 * through static calls on SimDesktop, SimCursor, SimClock and SimDisplayModes. Expected pixels
 * come from SimDesktopPixel or are worked out by hand, and the number painted into the test
 * picture tells which frame arrived.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../Helper/D3d11TestDevice.h"
#include "DxgiDuplication.h"
#include "SimCursor.h"
#include "SimDesktop.h"
#include "SimGdi.h"
#include "WinCursor.h"
#include "WtsSession.h"

namespace {

// Expects rows packed without padding, width * 4 bytes each. On a little-endian host the B, G, R,
// A bytes read back as 0xAARRGGBB, the form of the constants in these tests. The cast keeps the
// offset from being computed in 32 bits.
std::uint32_t PixelAt(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    std::uint32_t p;
    std::memcpy(&p, bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
    return p;
}

class SimDesktopTest : public GpuDeviceTest {
protected:
    // The first output of the GPU, duplicated on the test's device.
    ComRef<IDXGIOutputDuplication> Duplicate(UINT output = 0, HRESULT* result = nullptr) {
        ComRef<IDXGIAdapter1> adapter;
        EXPECT_TRUE(GetAdapterByIndex(nullptr, 1, adapter.Out()));
        ComRef<IDXGIOutput> o;
        EXPECT_EQ(adapter->EnumOutputs(output, o.Out()), S_OK);
        ComRef<IDXGIOutput1> o1;
        EXPECT_EQ(o->QueryInterface(IID_PPV_ARGS(o1.Out())), S_OK);
        ComRef<IDXGIOutputDuplication> d;
        const HRESULT hr = o1->DuplicateOutput(gpu.device.Get(), d.Out());
        // A caller that passes result checks the code itself, and the returned reference may then
        // be empty. Without it, anything but S_OK fails the test.
        if (result) *result = hr;
        else EXPECT_EQ(hr, S_OK);
        return d;
    }
    // texture and dirty are filled only when hr is S_OK. Even then dirty is empty for a frame that
    // only moves the pointer.
    struct Frame {
        HRESULT hr = E_FAIL;
        DXGI_OUTDUPL_FRAME_INFO info{};
        ComRef<ID3D11Texture2D> texture;
        std::vector<RECT> dirty;
    };
    // One acquire; the frame is released again before returning.
    Frame Acquire(IDXGIOutputDuplication* d, UINT timeout) {
        Frame f;
        ComRef<IDXGIResource> resource;
        f.hr = d->AcquireNextFrame(timeout, &f.info, resource.Out());
        if (f.hr != S_OK) return f;
        EXPECT_EQ(resource->QueryInterface(IID_PPV_ARGS(f.texture.Out())), S_OK);
        UINT need = 0;
        // Asking with a size of 0 yields DXGI_ERROR_MORE_DATA and the size needed, in bytes rather
        // than rectangles. Any other answer leaves the list empty.
        if (d->GetFrameDirtyRects(0, nullptr, &need) == DXGI_ERROR_MORE_DATA) {
            f.dirty.resize(need / sizeof(RECT));
            EXPECT_EQ(d->GetFrameDirtyRects(need, f.dirty.data(), &need), S_OK);
        }
        // texture keeps its own reference, so callers can read the frame after this release; the
        // tests do so before the next acquire.
        EXPECT_EQ(d->ReleaseFrame(), S_OK);
        return f;
    }
};

}  // namespace

TEST(SimDesktopPainter, TheTestPictureCarriesItsFrameNumberThroughNoise) {
    const struct {
        std::uint32_t width, height, frame;
    } cases[] = {{1920, 1080, 1}, {1920, 1080, 0xDEADBEEF}, {34, 2, 77}, {640, 16, 0}, {1080, 1920, 123456}};
    for (const auto& c : cases) {
        auto s = SimSurface::Create(SimFormat::B8G8R8A8, c.width, c.height);
        ASSERT_TRUE(s);
        SimPaintDesktop(*s, SimDesktopLook{}, c.frame);
        // What an encoder and decoder leave of it: every byte off by up to 40.
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t i = 0; i < c.width * 4; ++i) {
                std::uint8_t& b = s->Row(y)[i];
                // The shift goes toward the middle and cannot wrap: 0 becomes 40 and 255 becomes
                // 215, so bytes near either end keep their side of 127. Bytes near the middle swap
                // sides, 127 to 167 and 128 to 88, so the number has to be drawn in strong
                // contrast.
                b = static_cast<std::uint8_t>(b > 127 ? b - 40 : b + 40);
            }
        std::uint32_t read = 0;
        ASSERT_TRUE(SimReadFrameNumber(s->Bytes(), s->Pitch(), c.width, c.height, &read)) << c.width;
        EXPECT_EQ(read, c.frame) << c.width;
    }
    auto narrow = SimSurface::Create(SimFormat::B8G8R8A8, 33, 8);
    SimPaintDesktop(*narrow, SimDesktopLook{}, 5);
    std::uint32_t read = 0;
    EXPECT_FALSE(SimReadFrameNumber(narrow->Bytes(), narrow->Pitch(), 33, 8, &read));
}

TEST(SimDesktopPainter, FramesDifferAndTheSolidLookIsOneColour) {
    auto a = SimSurface::Create(SimFormat::B8G8R8A8, 200, 50);
    auto b = SimSurface::Create(SimFormat::B8G8R8A8, 200, 50);
    SimPaintDesktop(*a, SimDesktopLook{}, 3);
    SimPaintDesktop(*b, SimDesktopLook{}, 4);
    EXPECT_NE(std::memcmp(a->Bytes(), b->Bytes(), a->Size()), 0) << "the picture moves";
    // SimDesktopPixel must agree with the painter because the duplication tests use it as their
    // expected value.
    EXPECT_EQ(SimDesktopPixel(SimDesktopLook{}, 3, 200, 50, 150, 40), reinterpret_cast<const std::uint32_t*>(a->Row(40))[150]);
    SimDesktopLook solid{SimDesktopLook::Kind::Solid, 0x336699};
    SimPaintDesktop(*a, solid, 9);
    for (std::uint32_t y : {0u, 25u, 49u})
        for (std::uint32_t x : {0u, 100u, 199u})
            EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(a->Row(y))[x], 0xFF336699u);
}

TEST_F(SimDesktopTest, JsonChoosesTheLookOfEachOutput) {
    std::string error;
    ASSERT_TRUE(SimMachine::LoadJson(R"({"adapters": [{"description": "GPU", "vendorId": "0x10DE", "outputs": [
        {"deviceName": "\\\\.\\DISPLAY1", "width": 64, "height": 32},
        {"deviceName": "\\\\.\\DISPLAY2", "left": 64, "width": 64, "height": 32}]}],
        "desktops": [{"deviceName": "\\\\.\\DISPLAY2", "picture": "solid", "colour": "0x102030"}]})", &error))
        << error;
    EXPECT_EQ(SimDesktopLookOf(0, 0).kind, SimDesktopLook::Kind::TestPicture);
    EXPECT_EQ(SimDesktopLookOf(0, 1).kind, SimDesktopLook::Kind::Solid);
    EXPECT_EQ(SimDesktopLookOf(0, 1).colour, 0x102030u);
    RECT bounds{};
    auto screen = SimDesktop::Screen(&bounds);
    ASSERT_TRUE(screen);
    // The two 64-pixel outputs lie side by side, 64 + 64 = 128. Column 100 below therefore falls
    // in the second one, the solid one.
    EXPECT_EQ(bounds.right, 128);
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(screen->Row(20))[100], 0xFF102030u);
    // Refused in turn: a colour that is not a number, an unknown picture, an entry without a
    // device name, and a desktops value that is not an array.
    for (const char* bad : {R"({"desktops": [{"deviceName": "x", "picture": "solid", "colour": "blue"}]})",
                            R"({"desktops": [{"deviceName": "x", "picture": "plaid"}]})",
                            R"({"desktops": [{"picture": "test"}]})", R"({"desktops": {}})"}) {
        EXPECT_FALSE(SimMachine::LoadJson(bad, &error)) << bad;
    }
}

TEST_F(SimDesktopTest, ClockFramesComeAtTheRefreshRateAndTimeOutBetween) {
    // On the manual clock a wait inside AcquireNextFrame moves the time itself, so the frame
    // schedule is exact and does not depend on how fast the test runs.
    SimClock::UseManualClock(true);
    ComRef<IDXGIOutputDuplication> d = Duplicate();
    DXGI_OUTDUPL_DESC desc{};
    d->GetDesc(&desc);
    EXPECT_EQ(desc.ModeDesc.Width, 1920u);
    EXPECT_EQ(desc.ModeDesc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(desc.Rotation, DXGI_MODE_ROTATION_IDENTITY);

    Frame first = Acquire(d.Get(), 0);
    ASSERT_EQ(first.hr, S_OK) << "a duplication's first frame comes at once";
    ASSERT_EQ(first.dirty.size(), 1u);
    EXPECT_EQ(first.dirty[0].right, 1920);
    EXPECT_EQ(first.dirty[0].bottom, 1080);
    const std::vector<std::uint8_t> pixels = gpu.Bytes(first.texture.Get());
    std::uint32_t number = 0;
    ASSERT_TRUE(SimReadFrameNumber(pixels.data(), 1920 * 4, 1920, 1080, &number));
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(PixelAt(pixels, 1920, 700, 500), SimDesktopPixel({}, 1, 1920, 1080, 700, 500));

    const std::int64_t before = SimClock::Now();
    EXPECT_EQ(Acquire(d.Get(), 10).hr, DXGI_ERROR_WAIT_TIMEOUT) << "a 60 Hz frame is 16.7 ms away";
    EXPECT_EQ(SimClock::Now() - before, 10 * SimClock::kTicksPerMillisecond) << "the wait ran on the platform clock";
    Frame second = Acquire(d.Get(), 100);
    ASSERT_EQ(second.hr, S_OK);
    EXPECT_EQ(second.info.AccumulatedFrames, 1u);
    EXPECT_GE(second.dirty.size(), 2u) << "the number band and the bar";
    // 1/20 s is 50 ms, three periods of 16.7 ms. Frames 3, 4 and 5 fall due unread, so the next
    // acquire reports 3 accumulated frames and shows number 5.
    SimClock::Advance(SimClock::kFrequency / 20);  // three periods
    Frame third = Acquire(d.Get(), 0);
    ASSERT_EQ(third.hr, S_OK);
    EXPECT_EQ(third.info.AccumulatedFrames, 3u);
    ASSERT_TRUE(SimReadFrameNumber(gpu.Bytes(third.texture.Get()).data(), 1920 * 4, 1920, 1080, &number));
    EXPECT_EQ(number, 5u);
}

TEST_F(SimDesktopTest, ScriptedFramesGiveTheirRectanglesImpreciseOnesToo) {
    SimClock::UseManualClock(true);
    // A scripted output stops following the clock: after the first frame, a new picture comes only
    // from Present.
    SimDesktop::Script(1, 0);
    ComRef<IDXGIOutputDuplication> d = Duplicate();
    ASSERT_EQ(Acquire(d.Get(), 0).hr, S_OK);
    EXPECT_EQ(Acquire(d.Get(), 500).hr, DXGI_ERROR_WAIT_TIMEOUT) << "nothing scripted: unchanged";

    SimDesktopFrame f = SimDesktopFrame::Painted(42);
    f.wholeOutput = false;
    // Twenty 5 x 5 squares, 10 apart. Growing by 3 turns the first from 0..5 into -3..8, clipped
    // to 0..8, and the second from 10..15 into 7..18. The two extra rectangles make 22.
    for (LONG i = 0; i < 20; ++i) f.dirty.push_back(RECT{i * 10, 0, i * 10 + 5, 5});
    f.growBy = 3;
    f.extraRects = 2;
    SimDesktop::Present(1, 0, f);
    ComRef<IDXGIResource> resource;
    DXGI_OUTDUPL_FRAME_INFO info{};
    // Called directly because Acquire would release the frame, and the checks below need it held.
    ASSERT_EQ(d->AcquireNextFrame(0, &info, resource.Out()), S_OK);
    // Room for 16 rectangles, 256 bytes, where 22 need 352: the call fails but still reports the
    // full size.
    RECT small[16];
    UINT need = 0;
    EXPECT_EQ(d->GetFrameDirtyRects(sizeof(small), small, &need), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(need, 22 * sizeof(RECT));
    std::vector<RECT> rects(need / sizeof(RECT));
    ASSERT_EQ(d->GetFrameDirtyRects(need, rects.data(), &need), S_OK);
    EXPECT_EQ(rects[0].left, 0) << "grown, clipped at the edge";
    EXPECT_EQ(rects[0].right, 8);
    EXPECT_EQ(rects[1].left, 7);
    EXPECT_EQ(rects[1].bottom, 8);
    EXPECT_EQ(d->AcquireNextFrame(0, &info, resource.Out()), DXGI_ERROR_INVALID_CALL) << "frame still held";
    EXPECT_EQ(d->ReleaseFrame(), S_OK);
    EXPECT_EQ(d->ReleaseFrame(), DXGI_ERROR_INVALID_CALL);

    SimDesktop::Present(1, 0, SimDesktopFrame::Black(1920, 1080, 0xFF));
    Frame black = Acquire(d.Get(), 0);
    ASSERT_EQ(black.hr, S_OK);
    EXPECT_EQ(PixelAt(gpu.Bytes(black.texture.Get()), 1920, 33, 44), 0xFF000000u);
}

// A lost duplication keeps answering DXGI_ERROR_ACCESS_LOST, hence the repeated acquire. Recovery
// takes a new duplication, whose first frame is ready even with a timeout of 0.
TEST_F(SimDesktopTest, LostAccessAndModeChangesLoseTheDuplicationForGood) {
    ComRef<IDXGIOutputDuplication> d = Duplicate();
    ASSERT_EQ(Acquire(d.Get(), 0).hr, S_OK);
    SimDesktop::LoseAccess(1, 0);
    EXPECT_EQ(Acquire(d.Get(), 0).hr, DXGI_ERROR_ACCESS_LOST);
    EXPECT_EQ(Acquire(d.Get(), 0).hr, DXGI_ERROR_ACCESS_LOST);
    ComRef<IDXGIOutputDuplication> again = Duplicate();
    EXPECT_EQ(Acquire(again.Get(), 0).hr, S_OK);

    SimOutputMode mode;
    ASSERT_TRUE(SimDisplayModes::Current(1, 0, &mode));
    mode.width = 1280;
    mode.height = 720;
    ASSERT_TRUE(SimDisplayModes::Change(1, 0, mode));
    EXPECT_EQ(Acquire(again.Get(), 0).hr, DXGI_ERROR_ACCESS_LOST);
    ComRef<IDXGIOutputDuplication> third = Duplicate();
    Frame f = Acquire(third.Get(), 0);
    ASSERT_EQ(f.hr, S_OK);
    D3D11_TEXTURE2D_DESC t{};
    f.texture->GetDesc(&t);
    EXPECT_EQ(t.Width, 1280u);
    EXPECT_EQ(t.Height, 720u);
}

// Switching the input desktop cuts off the open duplication and refuses new ones with
// E_ACCESSDENIED until this thread moves to the desktop that now has the input.
TEST_F(SimDesktopTest, ADesktopSwitchMakesDuplicationFailUntilTheThreadFollows) {
    ComRef<IDXGIOutputDuplication> d = Duplicate();
    SimDesktop::SwitchInputDesktop(u"Winlogon");
    EXPECT_EQ(Acquire(d.Get(), 0).hr, DXGI_ERROR_ACCESS_LOST);
    HRESULT hr = S_OK;
    EXPECT_FALSE(Duplicate(0, &hr));
    EXPECT_EQ(hr, E_ACCESSDENIED);

    HDESK desk = OpenInputDesktop(0, FALSE, GENERIC_ALL);
    ASSERT_NE(desk, nullptr);
    EXPECT_TRUE(SetThreadDesktop(desk));
    // The handle is needed only for the move: the thread stays on Winlogon after it is closed.
    EXPECT_TRUE(CloseHandle(desk));
    EXPECT_EQ(SimDesktop::OpenDesktopHandles(), 0);
    EXPECT_EQ(SimDesktop::ThreadDesktop(), u"Winlogon");
    EXPECT_TRUE(Duplicate());
    EXPECT_FALSE(SetThreadDesktop(desk)) << "closed";
}

TEST_F(SimDesktopTest, ARotatedOutputDuplicatesItsScanOutMode) {
    // 1080 x 1920 on the desktop, turned a quarter clockwise from a 1920 x 1080 mode.
    Machine().gpu.adapters[1].outputs[0] = MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 1080, 1920, 60, 1);
    ComRef<IDXGIOutputDuplication> d = Duplicate();
    DXGI_OUTDUPL_DESC desc{};
    d->GetDesc(&desc);
    // The mode is reported as scanned out, so width and height are swapped against the 1080 x 1920
    // desktop, and Rotation tells the consumer how to turn the frame.
    EXPECT_EQ(desc.ModeDesc.Width, 1920u);
    EXPECT_EQ(desc.ModeDesc.Height, 1080u);
    EXPECT_EQ(desc.Rotation, DXGI_MODE_ROTATION_ROTATE90);
    Frame f = Acquire(d.Get(), 0);
    ASSERT_EQ(f.hr, S_OK);
    // Frame (0, 0) is the desktop's top-right pixel (1079, 0), and frame (700, 300) is desktop
    // (779, 700).
    const std::vector<std::uint8_t> bytes = gpu.Bytes(f.texture.Get());
    // Turning the frame a quarter clockwise gives the desktop: frame (fx, fy) is desktop (1079 - fy, fx).
    for (auto [fx, fy] : {std::pair{0u, 0u}, std::pair{1919u, 0u}, std::pair{5u, 1079u}, std::pair{700u, 300u}})
        EXPECT_EQ(PixelAt(bytes, 1920, fx, fy), SimDesktopPixel({}, 1, 1080, 1920, 1079 - fy, fx)) << fx << "," << fy;
}

TEST_F(SimDesktopTest, TheDuplicationReportsTheSystemCursorOnItsOutput) {
    Machine().gpu.adapters[1].outputs.push_back(MakeOutput(u"\\\\.\\DISPLAY2", 1920, 0, 1280, 1024));
    // The 8 x 8 shape with hot spot (2, 3) doubles to 16 x 16 with hot spot (4, 6). The second
    // output begins at 1920, so the pointer is at its (100, 50) and the image starts at (96, 44).
    SimCursor::SetShape(SimCursorShape::Block(8, 8, 0x00FF00, 2, 3));
    SimCursor::SetPointerScale(2.0f);
    SimCursor::MoveTo(1920 + 100, 50);
    ComRef<IDXGIOutputDuplication> left = Duplicate(0);
    ComRef<IDXGIOutputDuplication> right = Duplicate(1);
    Frame l = Acquire(left.Get(), 0);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.info.LastMouseUpdateTime.QuadPart, 0) << "the cursor is not on this output";

    ComRef<IDXGIResource> resource;
    DXGI_OUTDUPL_FRAME_INFO info{};
    ASSERT_EQ(right->AcquireNextFrame(0, &info, resource.Out()), S_OK);
    EXPECT_NE(info.LastMouseUpdateTime.QuadPart, 0);
    EXPECT_TRUE(info.PointerPosition.Visible);
    EXPECT_EQ(info.PointerPosition.Position.x, 100 - 4) << "top-left of the enlarged image, hot spot (4, 6)";
    EXPECT_EQ(info.PointerPosition.Position.y, 50 - 6);
    ASSERT_EQ(info.PointerShapeBufferSize, 16u * 16u * 4u);
    std::vector<std::uint8_t> shape(info.PointerShapeBufferSize);
    DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo{};
    UINT need = 0;
    ASSERT_EQ(right->GetFramePointerShape(info.PointerShapeBufferSize, shape.data(), &need, &shapeInfo), S_OK);
    EXPECT_EQ(shapeInfo.Type, DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR);
    EXPECT_EQ(shapeInfo.HotSpot.x, 4);
    EXPECT_EQ(shapeInfo.HotSpot.y, 6);
    ASSERT_EQ(right->ReleaseFrame(), S_OK);

    // Scripting both outputs stops the clock-driven pictures, so after the first frame only the
    // pointer can cause another.
    SimDesktop::Script(1, 1);
    SimDesktop::Script(1, 0);
    ASSERT_EQ(Acquire(right.Get(), 0).hr, S_OK);  // the scripted first frame
    EXPECT_EQ(Acquire(right.Get(), 0).hr, DXGI_ERROR_WAIT_TIMEOUT);
    SimCursor::MoveTo(1920 + 110, 50);
    Frame moved = Acquire(right.Get(), 0);
    ASSERT_EQ(moved.hr, S_OK) << "a pointer move alone is a frame";
    // A count of 0 marks a frame without a new picture. The shape size is 0 because only the
    // position changed since the shape was last reported.
    EXPECT_EQ(moved.info.AccumulatedFrames, 0u);
    EXPECT_EQ(moved.info.PointerShapeBufferSize, 0u);
    EXPECT_TRUE(moved.dirty.empty());
}

TEST_F(SimDesktopTest, CursorCallsAnswerFromTheModelAndDrawIconExPaints) {
    CURSORINFO ci{};
    EXPECT_FALSE(GetCursorInfo(&ci)) << "cbSize not set";
    ci.cbSize = sizeof(ci);
    SimCursor::MoveTo(-5, 7);
    ASSERT_TRUE(GetCursorInfo(&ci));
    EXPECT_EQ(ci.flags, CURSOR_SHOWING);
    EXPECT_EQ(ci.ptScreenPos.x, -5);
    ASSERT_NE(ci.hCursor, nullptr);
    SimCursor::SetSuppressed(true);
    ASSERT_TRUE(GetCursorInfo(&ci));
    EXPECT_EQ(ci.flags, CURSOR_SUPPRESSED);
    // Suppression is still on here, yet the flags become 0: hiding takes precedence.
    SimCursor::SetShowing(false);
    ASSERT_TRUE(GetCursorInfo(&ci));
    EXPECT_EQ(ci.flags, 0u);

    const int objects = SimGdiObjects();
    // Columns 0 and 1 invert what lies below, columns 2 and 3 are black. A monochrome cursor has
    // no colour bitmap; its mask stacks two 4 x 6 halves, hence the height of 12.
    SimCursor::SetShape(SimCursorShape::MonochromeInverting(4, 6, [](std::uint32_t x, std::uint32_t) { return x < 2; }, 1, 2));
    SimCursor::SetShowing(true);
    ASSERT_TRUE(GetCursorInfo(&ci));
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(ci.hCursor, &ii));
    EXPECT_EQ(ii.xHotspot, 1u);
    EXPECT_EQ(ii.yHotspot, 2u);
    EXPECT_EQ(ii.hbmColor, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(ii.hbmMask, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmHeight, 12) << "AND and XOR halves";
    EXPECT_TRUE(DeleteObject(ii.hbmMask));
    EXPECT_EQ(SimGdiObjects(), objects);

    // Into a GDI-compatible texture: scaled twice, clipped at the right edge.
    ComRef<ID3D11Texture2D> t = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 10, 20, D3D11_BIND_RENDER_TARGET);
    D3D11_TEXTURE2D_DESC desc = D3d11TestDevice::Desc(DXGI_FORMAT_B8G8R8A8_UNORM, 10, 20, D3D11_USAGE_DEFAULT,
                                                      D3D11_BIND_RENDER_TARGET);
    desc.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, t.Out()), S_OK);
    ComRef<IDXGISurface1> surface;
    ASSERT_EQ(t->QueryInterface(IID_PPV_ARGS(surface.Out())), S_OK);
    HDC dc = nullptr;
    ASSERT_EQ(surface->GetDC(FALSE, &dc), S_OK);
    SimFillRect(*SimGdiSurfaceOf(dc), SimRect{0, 0, 10, 20}, 0xFF204060);
    // The cursor is stretched to 8 x 12 with its top-left at (4, 1); the hot spot is not applied.
    // Columns 4 to 7 invert and 8 to 11 are black, of which 10 and 11 fall outside the texture.
    // Inverting 0x204060 gives 0xDFBF9F, with alpha staying 0xFF.
    EXPECT_TRUE(DrawIconEx(dc, 4, 1, ci.hCursor, 8, 12, 0, nullptr, DI_NORMAL));
    ASSERT_EQ(surface->ReleaseDC(nullptr), S_OK);
    const std::vector<std::uint8_t> px = gpu.Bytes(t.Get());
    EXPECT_EQ(PixelAt(px, 10, 4, 1), 0xFFDFBF9Fu) << "inverted";
    EXPECT_EQ(PixelAt(px, 10, 7, 12), 0xFFDFBF9Fu);
    EXPECT_EQ(PixelAt(px, 10, 8, 1), 0xFF000000u) << "black";
    EXPECT_EQ(PixelAt(px, 10, 9, 12), 0xFF000000u);
    EXPECT_EQ(PixelAt(px, 10, 4, 13), 0xFF204060u) << "below the cursor";
    EXPECT_EQ(PixelAt(px, 10, 3, 5), 0xFF204060u) << "left of it";
}

TEST_F(SimDesktopTest, TheExampleMachineWithDesktopsLoads) {
    std::string error;
    ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/desktops.json", &error)) << error;
    EXPECT_EQ(SimDesktopLookOf(0, 1).kind, SimDesktopLook::Kind::Solid);
    EXPECT_EQ(SimDesktopLookOf(0, 1).colour, 0x204080u);
    EXPECT_EQ(SimDesktopLookOf(0, 2).kind, SimDesktopLook::Kind::TestPicture);
    RECT bounds{};
    auto screen = SimDesktop::Screen(&bounds);
    ASSERT_TRUE(screen);
    EXPECT_EQ(bounds.left, -1280);
    EXPECT_EQ(bounds.top, -420);
    EXPECT_EQ(bounds.right, 3000);
    EXPECT_EQ(bounds.bottom, 1500);
    // Row 0 of the picture is desktop row -420 and column 0 is desktop column -1280, so desktop
    // row 56 is picture row 476. Pixels that no output covers stay 0, alpha included.
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(screen->Row(56 + 420))[0], 0xFF204080u);
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(screen->Row(0))[0], 0u) << "no output there";
}
