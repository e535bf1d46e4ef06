// The Direct3D 11 renderer against what its window shows after Present, read
// back as a host reads a window: fitting, centring and rotation geometry,
// conversions, Present results and their logging, Resize and Init failures.
#include <gtest/gtest.h>

#include <thread>

#include "../Helper/GpuMachine.h"
#include "DxgiSwapChain.h"
#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"
#include "RendererTestSupport.h"
#include "VideoRenderer/CVideoRendererHwD3d11.h"
#include "VideoRenderer/CVideoRendererSwGdi.h"
#include "VideoRenderer/DecodedColour.h"

namespace {

// Drives the Direct3D 11 renderer through Init, Render, SetRotation and Resize on a simulated
// machine, and judges it by the pixels left in simulated windows. A typical test makes a
// HostWindow, initialises a renderer on it, renders a generated picture, then compares the window,
// the log and the renderer's own members with fixed expectations. Failures are provoked by arming
// SimFaults with the name of an API call, so where a fault is armed decides which call meets it.
// The log and g_lastPresentError outlive a single renderer, which is why tests clear or reset them
// before relying on them.
constexpr u32 kGpu = 1;  // the simulated GPU after the Basic Render Driver

// Starts each test from a simulated machine and a cleared present error, and ends it by proving
// that no swap chain outlived its renderer.
class D3d11RendererTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        UseGpuMachine(Machine());
        // This error is shared by all renderers and suppresses repeated log lines, so a value left
        // by an earlier test could swallow the message a later one waits for.
        g_lastPresentError = 0;
    }
    void TearDown() override {
        // Renderers are locals of the test bodies and are already destroyed here, so a swap chain
        // still counted was leaked. The count is taken before the base class tears its own state
        // down.
        EXPECT_EQ(SimSwapChains(), 0);
        RendererTest::TearDown();
    }
    static std::vector<u8> White(u32 w, u32 h) { return Bgrx(w, h, Solid(w, h, 0xFFFFFF)); }
    // Compares the edges of the lit area with a rectangle whose right and bottom are exclusive:
    // {0, 60, 1920, 1140} means rows 60 to 1139. The background has to be black and the picture
    // lit for the edges to mean anything, hence the white pictures.
    static void ExpectBox(const HostWindow& w, RECT want) {
        int cw = 0, ch = 0;
        const std::vector<u32> seen = w.Read(&cw, &ch);
        const RECT box = LitBox(seen, cw, ch);
        EXPECT_EQ(box.left, want.left);
        EXPECT_EQ(box.top, want.top);
        EXPECT_EQ(box.right, want.right);
        EXPECT_EQ(box.bottom, want.bottom);
    }
};

// A client pixel as 0xRRGGBB straight from the client area, also while the
// window is minimised (when a host cannot read it).
u32 ClientPixel(HWND w, u32 x, u32 y) {
    // Filled in by the lambda through a reference, so this relies on the paint callback having run
    // by the time SimPaintWindow returns.
    u32 rgb = 0;
    SimPaintWindow(w, [&](SimSurface& s) {
        // Surface pixels are four bytes in the order blue, green, red and one unused here, so the
        // bytes are put together in reverse to give 0xRRGGBB.
        const u8* p = s.Row(y) + x * 4;
        rgb = (u32{p[2]} << 16) | (u32{p[1]} << 8) | p[0];
    });
    return rgb;
}

// Eight different colours for a 4 x 2 picture: no two pixels match, so a turned or mirrored
// picture cannot pass for the right one.
const std::vector<u32> kEight = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The picture is scaled to the largest size that keeps its shape, rounded down, then centred. For
// 1920 x 1080 turned by 90 in a 1920 x 1080 window, the height limits: the width is 1080 * 1080 /
// 1920 = 607, the left edge (1920 - 607) / 2 = 656 and the right edge 656 + 607 = 1263.
TEST_F(D3d11RendererTest, PictureIsFittedAndCentredInTheBackBuffer) {
    const struct {
        u32 pw, ph;
        int cw, ch;
        i32 rotation;
        const char* line;  // the fitting's log line
        // Whether a scaler must exist. It depends on the fitted size and not on the window: 1920 x
        // 1080 in 1920 x 1200 fits at its own size, so only the position changes and no scaler is
        // made.
        bool scaler;
        RECT box;
    } cases[] = {
        {1920, 1080, 1920, 1200, 0, "update size, r 0, 1920 x 1080, 1920 x 1080", false, {0, 60, 1920, 1140}},
        {1920, 1080, 1920, 1080, 90, "update size, r 90, 1080 x 1920, 607 x 1080", true, {656, 0, 1263, 1080}},
        {64, 32, 64, 32, 0, "no scale", false, {0, 0, 64, 32}},
        {64, 32, 100, 100, 0, "update size, r 0, 64 x 32, 100 x 50", true, {0, 25, 100, 75}},
        {64, 32, 100, 100, 180, "update size, r 180, 64 x 32, 100 x 50", true, {0, 25, 100, 75}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Without clearing, a fitting line logged for an earlier row could satisfy this row's
        // check.
        log.Clear();
        HostWindow w(c.cw, c.ch);
        CVideoRendererHwD3d11 r(&owner, kGpu, 1);
        ASSERT_TRUE(r.Init(w.hwnd, c.pw, c.ph, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        // Rows at angle 0 skip the call, so their log line has to come from Init alone.
        if (c.rotation) {
            ASSERT_TRUE(r.SetRotation(c.rotation));
        }
        EXPECT_TRUE(log.Contains(std::string("[RendrHw] ") + c.line));
        EXPECT_EQ(r.scaleProcessor != nullptr, c.scaler);
        EXPECT_EQ(r.cscProcessor, nullptr) << "BGRx needs no conversion";
        const std::vector<u8> white = White(c.pw, c.ph);
        ASSERT_EQ(r.Render(white.data(), c.pw * 4), VideoStatus::Ok);
        ExpectBox(w, c.box);
    }
}

// Runs the same picture through both renderers at each right angle and requires identical windows.
// Equality alone would miss an error they share, so two angles are also checked against the source
// colours.
TEST_F(D3d11RendererTest, BothRenderersTurnThePictureTheSameWay) {
    const u32 W = 4, H = 2;
    for (i32 rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const bool quarter = rotation == 90 || rotation == 270;
        // Each window has the size of the turned picture, 2 x 4 for a quarter turn. Nothing is
        // scaled then, and the pixels can be compared exactly.
        HostWindow hw(quarter ? H : W, quarter ? W : H), gw(quarter ? H : W, quarter ? W : H);
        CVideoRendererHwD3d11 d3d(&owner, kGpu, 1);
        CVideoRendererSwGdi gdi(&owner);
        ASSERT_TRUE(d3d.Init(hw.hwnd, W, H, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        ASSERT_TRUE(gdi.Init(gw.hwnd, W, H, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        ASSERT_TRUE(d3d.SetRotation(rotation));
        ASSERT_TRUE(gdi.SetRotation(rotation));
        const std::vector<u8> pic = Bgrx(W, H, kEight);
        ASSERT_EQ(d3d.Render(pic.data(), W * 4), VideoStatus::Ok);
        ASSERT_EQ(gdi.Render(pic.data(), W * 4), VideoStatus::Ok);
        const std::vector<u32> shown = hw.Read();
        EXPECT_EQ(shown, gw.Read());
        // Rotation 90 is a quarter turn clockwise: the picture's first pixel goes top right.
        if (rotation == 90) {
            // The turned picture is H = 2 pixels wide, so index H - 1 = 1 is the right end of the
            // top row.
            EXPECT_EQ(shown[H - 1], kEight[0]);
        }
        if (rotation == 180) {
            // A half turn reverses the pixel order, so the last source pixel comes first.
            EXPECT_EQ(shown[0], kEight.back());
        }
    }
}

TEST_F(D3d11RendererTest, AnglesOtherThanRightAnglesAreRefused) {
    HostWindow w(16, 16);
    CVideoRendererHwD3d11 r(&owner, kGpu, 1);
    ASSERT_TRUE(r.Init(w.hwnd, 16, 16, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    // A non-zero angle is set first, so that a refusal which reset the rotation to 0 would be
    // noticed.
    ASSERT_TRUE(r.SetRotation(270));
    // -90 and 360 amount to right angles but are refused as well: SetRotation does not normalise
    // its argument, and callers must pass 0, 90, 180 or 270.
    for (i32 bad : {45, -90, 360, 1}) {
        EXPECT_FALSE(r.SetRotation(bad)) << bad;
        EXPECT_EQ(r.rotation, 270);
    }
    EXPECT_TRUE(log.Contains("[RendrHw] unsupport rotation 45"));
}

// Feeds one uniform colour through both YUV layouts and checks that a converter is created, that
// the colour is logged before and after conversion, and that the last picture can be shown again.
TEST_F(D3d11RendererTest, Nv12AndFullChromaPicturesAreConverted) {
    const u32 W = 16, H = 8;
    // NV12 takes 1.5 bytes a pixel: here 128 luma bytes followed by 64 bytes of interleaved
    // chroma, 192 in all.
    std::vector<u8> nv12(W * H * 3 / 2, 0);
    std::memset(nv12.data(), 120, W * H);
    // The chroma starts at byte 128 and alternates U and V, so each step of two writes one pair.
    for (u32 i = W * H; i < nv12.size(); i += 2) nv12[i] = 90, nv12[i + 1] = 200;
    std::vector<u8> yuv444(W * H * 3);
    std::memset(yuv444.data(), 120, W * H);
    std::memset(yuv444.data() + W * H, 90, W * H);
    std::memset(yuv444.data() + 2 * W * H, 200, W * H);
    const struct {
        u32 chroma, format;
        const std::vector<u8>& picture;
        // The hex digits are the input triple itself: 120, 90 and 200 are 0x78, 0x5A and 0xC8.
        const char* decodedLine;
    } cases[] = {
        {VideoChroma::Yuv420, VideoPictureFormat::Nv12, nv12, "[RendrHw][Color] dec Y-785AC8 ("},
        {VideoChroma::Yuv444, VideoPictureFormat::Yuv444, yuv444, "[RendrHw][Color] dec Y-785AC8 ("},
    };
    const DecodedRgb want = DecodedBt601(120, 90, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        log.Clear();
        HostWindow w(W, H);
        CVideoRendererHwD3d11 r(&owner, kGpu, 1);
        ASSERT_TRUE(r.Init(w.hwnd, W, H, c.chroma, c.format));
        ASSERT_NE(r.cscProcessor, nullptr);
        // A null picture asks for the previous one again. Before the first upload there is none,
        // so the answer is NotReady rather than a black frame.
        EXPECT_EQ(r.Render(nullptr, 0), VideoStatus::NotReady) << "nothing uploaded yet";
        ASSERT_EQ(r.Render(c.picture.data(), W), VideoStatus::Ok);
        EXPECT_TRUE(log.Contains(c.decodedLine));
        EXPECT_TRUE(log.Contains("[RendrHw][Color] dec R-")) << "the conversion's output";
        if (c.format == VideoPictureFormat::Nv12) {
            EXPECT_TRUE(log.Contains("[RendrHw] render info, src (pitch 16, width 16, height 8), dst (pitch "));
        }
        const u32 px = w.At(3, 3);
        if (c.format == VideoPictureFormat::Nv12) {  // BT.601 for 4:2:0; the 4:4:4 road is BT.709
            EXPECT_NEAR(int(px >> 16), want.r, 3);
            EXPECT_NEAR(int((px >> 8) & 0xFF), want.g, 3);
            EXPECT_NEAR(int(px & 0xFF), want.b, 3);
        }
        EXPECT_NE(px, 0u);
        // A null picture shows the last one again.
        SimPaintWindow(w.hwnd, [](SimSurface& s) { SimFillRect(s, SimRect{0, 0, s.Width(), s.Height()}, 0); });
        // The window has just been painted black, so finding the same colour again proves that
        // this call presented the stored picture and that the pixel is not left over from the
        // earlier frame.
        EXPECT_EQ(r.Render(nullptr, 0), VideoStatus::Ok);
        EXPECT_EQ(w.At(3, 3), px);
    }
}

// Checks how three separate planes are interleaved in the staging texture, before any colour
// conversion can blur a mix-up of planes, rows or columns.
TEST_F(D3d11RendererTest, FullChromaPlanesBecomeTexelsVUY0) {
    // Three planes of distinct values at a pitch wider than the picture, odd
    // and vector-sized widths; the staging texture is read back through a
    // readable copy.
    const struct {
        u32 w, h, pitch;
    } cases[] = {{1, 1, 1}, {5, 3, 8}, {37, 5, 48}, {64, 2, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pitch " << c.pitch);
        HostWindow w(int(c.w), int(c.h));
        CVideoRendererHwD3d11 r(&owner, kGpu, 1);
        ASSERT_TRUE(r.Init(w.hwnd, c.w, c.h, VideoChroma::Yuv444, VideoPictureFormat::Yuv444));
        // A plane spans pitch times height, padding included. For 5 x 3 at pitch 8 that is 24
        // bytes, so U starts at byte 24 and V at byte 48.
        const std::size_t plane = std::size_t(c.pitch) * c.h;
        std::vector<u8> pic(plane * 3);
        // The planes differ at every pixel, so a swapped plane shows. With 24-byte planes the
        // first Y, U and V are 0, 24 * 7 + 85 = 253 and (48 * 7 + 170) mod 256 = 250. Within a
        // plane no value repeats, as the largest has 240 bytes and 7 is odd.
        for (std::size_t k = 0; k < pic.size(); ++k) pic[k] = u8(k * 7 + k / plane * 85);
        ASSERT_EQ(r.Render(pic.data(), c.pitch), VideoStatus::Ok);
        ComRef<ID3D11Texture2D> readable;
        // CopyResource needs matching size and format, so only the usage and CPU access differ
        // from what the renderer made.
        const D3D11_TEXTURE2D_DESC d =
            MakeTexture2DDesc(DXGI_FORMAT_AYUV, c.w, c.h, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        ASSERT_EQ(r.device->CreateTexture2D(&d, nullptr, readable.Out()), S_OK);
        r.context->CopyResource(readable.Get(), r.stagingTexture);
        D3D11_MAPPED_SUBRESOURCE m{};
        ASSERT_EQ(r.context->Map(readable.Get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
        for (u32 y = 0; y < c.h; ++y)
            for (u32 x = 0; x < c.w; ++x) {
                // Rows of the mapped texture lie RowPitch apart, which may be more than four bytes
                // a texel, while the source rows lie c.pitch apart. The two offsets must not be
                // mixed.
                const u8* texel = static_cast<const u8*>(m.pData) + std::size_t(y) * m.RowPitch + x * 4;
                const std::size_t at = std::size_t(y) * c.pitch + x;
                EXPECT_EQ(texel[0], pic[at + 2 * plane]) << x << "," << y << " V";
                EXPECT_EQ(texel[1], pic[at + plane]) << x << "," << y << " U";
                EXPECT_EQ(texel[2], pic[at]) << x << "," << y << " Y";
                // The fourth byte has no source plane and has to be written as 0, not left as it
                // was.
                EXPECT_EQ(texel[3], 0) << x << "," << y;
            }
        r.context->Unmap(readable.Get(), 0);
    }
}

// Walks one renderer through a series of window states and Present results. Each step starts from
// what the previous one left, so the order of the rows matters: "uncovered" undoes "occluded", and
// "restored" undoes "minimised".
TEST_F(D3d11RendererTest, PresentResultsFollowTheWindowAndFaults) {
    HostWindow w(8, 8);
    CVideoRendererHwD3d11 r(&owner, kGpu, 1);
    ASSERT_TRUE(r.Init(w.hwnd, 8, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    const std::vector<u8> red = Bgrx(8, 8, Solid(8, 8, 0xFF0000)), blue = Bgrx(8, 8, Solid(8, 8, 0x0000FF));
    ASSERT_EQ(r.Render(red.data(), 32), VideoStatus::Ok);
    EXPECT_EQ(r.presentFlags, DXGI_PRESENT_DO_NOT_WAIT);
    EXPECT_EQ(w.At(4, 4), 0xFF0000u);

    const struct {
        const char* what;
        std::function<void()> before;
        int status;
        // The flags the next Present will use. They drop to 0 when a frame was not shown for a
        // passing reason, and return to DXGI_PRESENT_DO_NOT_WAIT once a frame is shown. A removed
        // device is reported as a failure and leaves them alone.
        u32 flagsAfter;
        bool shown;
    } steps[] = {
        {"occluded", [&] { SimSetWindowOccluded(w.hwnd, true); }, 0, 0, false},
        {"uncovered", [&] { SimSetWindowOccluded(w.hwnd, false); }, 0, DXGI_PRESENT_DO_NOT_WAIT, true},
        {"minimised", [&] { ShowWindow(w.hwnd, SW_MINIMIZE); }, 0, 0, false},
        {"restored", [&] { ShowWindow(w.hwnd, SW_RESTORE); }, 0, DXGI_PRESENT_DO_NOT_WAIT, true},
        {"still drawing", [] { SimFaults::Arm("IDXGISwapChain::Present", 1, DXGI_ERROR_WAS_STILL_DRAWING); }, 0, 0,
         false},
        {"fine", [] {}, 0, DXGI_PRESENT_DO_NOT_WAIT, true},
        {"removed", [] { SimFaults::Arm("IDXGISwapChain::Present", 1, DXGI_ERROR_DEVICE_REMOVED); },
         VideoStatus::RenderFailed, DXGI_PRESENT_DO_NOT_WAIT, false},
    };
    // Tracks the colour now in the window and flips only when a frame was shown. The next picture
    // is therefore of the other colour, and a frame that wrongly appeared or went missing changes
    // the result.
    bool isRed = true;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        const std::vector<u8>& next = isRed ? blue : red;
        // Taken after the step's action, so that anything hiding or restoring the window does to
        // its pixels is not blamed on Render.
        const u32 before = ClientPixel(w.hwnd, 4, 4);
        EXPECT_EQ(r.Render(next.data(), 32), s.status);
        EXPECT_EQ(r.presentFlags, s.flagsAfter);
        if (s.shown) {
            isRed = !isRed;
            EXPECT_EQ(ClientPixel(w.hwnd, 4, 4), isRed ? 0xFF0000u : 0x0000FFu);
        } else {
            EXPECT_EQ(ClientPixel(w.hwnd, 4, 4), before) << "nothing shown";
        }
    }
    EXPECT_TRUE(log.Contains("[RendrHw] present error 0x887A0005"));
}

// The last present error is shared between renderers: a code equal to the stored one is not logged
// again, and a successful Present by either renderer clears it.
TEST_F(D3d11RendererTest, APresentFailureIsLoggedOnceAcrossFramesAndRenderers) {
    HostWindow a(8, 8), b(8, 8);
    CVideoRendererHwD3d11 ra(&owner, kGpu, 1), rb(&owner, kGpu, 1);
    ASSERT_TRUE(ra.Init(a.hwnd, 8, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    ASSERT_TRUE(rb.Init(b.hwnd, 8, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    const std::vector<u8> pic = White(8, 8);
    // Counts whole matching lines, because log.Contains cannot tell one message from several.
    auto count = [&](const std::string& text) {
        int n = 0;
        for (const std::string& l : log.Lines()) n += l == text;
        return n;
    };
    // Four failures cover the two rounds of two renders below exactly, so the fifth Present is the
    // one that succeeds.
    SimFaults::Arm(SimFault::Code("IDXGISwapChain::Present", DXGI_ERROR_DEVICE_REMOVED).Times(4));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ra.Render(pic.data(), 32), VideoStatus::RenderFailed);
        EXPECT_EQ(rb.Render(pic.data(), 32), VideoStatus::RenderFailed);
    }
    EXPECT_EQ(count("[RendrHw] present error 0x887A0005"), 1);
    EXPECT_EQ(g_lastPresentError.load(), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(ra.Render(pic.data(), 32), VideoStatus::Ok) << "a success re-arms the message";
    EXPECT_EQ(g_lastPresentError.load(), 0);
    SimFaults::Arm("IDXGISwapChain::Present", 1, DXGI_ERROR_DEVICE_REMOVED);
    // The success was ra's and this failure is rb's, yet the same code is logged a second time:
    // clearing works across renderers too.
    EXPECT_EQ(rb.Render(pic.data(), 32), VideoStatus::RenderFailed);
    EXPECT_EQ(count("[RendrHw] present error 0x887A0005"), 2);
}

// One renderer keeps failing while the other presents normally on a second thread, so both write
// the shared error at once. Log lines are not counted, since a success in between re-arms the
// message and the number depends on timing.
TEST_F(D3d11RendererTest, PresentFailuresFromTwoThreadsShareTheLastError) {
    HostWindow a(8, 8), b(8, 8);
    CVideoRendererHwD3d11 ra(&owner, kGpu, 1), rb(&owner, kGpu, 1);
    ASSERT_TRUE(ra.Init(a.hwnd, 8, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    ASSERT_TRUE(rb.Init(b.hwnd, 8, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    const std::vector<u8> pic = White(8, 8);
    // Tied to window a by name, so that rb's calls neither fail nor use up the fault.
    SimFaults::Arm(SimFault::Code("IDXGISwapChain::Present", DXGI_ERROR_DEVICE_REMOVED).On(SimWindowName(a.hwnd)).Times(-1));
    std::thread other([&] {
        for (int i = 0; i < 30; ++i) rb.Render(pic.data(), 32);
    });
    for (int i = 0; i < 30; ++i) EXPECT_EQ(ra.Render(pic.data(), 32), VideoStatus::RenderFailed);
    // The join must come before the renderers and the picture go out of scope, as the thread uses
    // them by reference; destroying a joinable std::thread would also end the process.
    other.join();
}

TEST_F(D3d11RendererTest, APictureLargerThanTheBackBufferShowsItsMiddle) {
    // The scaler cannot be made for the smaller window: the picture is copied
    // unscaled, and where it is larger than the back buffer its middle shows.
    HostWindow w(8, 4);
    CVideoRendererHwD3d11 r(&owner, kGpu, 1);
    ASSERT_TRUE(r.Init(w.hwnd, 8, 4, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    std::vector<u32> rgb(8 * 4);
    // Gives each pixel its own grey step on a red base, from 0x410101 to 0x602020, so the window
    // shows exactly which part of the picture was copied.
    for (u32 i = 0; i < rgb.size(); ++i) rgb[i] = 0x010101u * (i + 1) + 0x400000;
    const std::vector<u8> pic = Bgrx(8, 4, rgb);
    ASSERT_EQ(r.Render(pic.data(), 32), VideoStatus::Ok);
    SetWindowPos(w.hwnd, nullptr, 0, 0, 4, 2, SWP_NOMOVE);
    // Armed only after Init and the first frame, so that the failure meets the scaler Resize tries
    // to make. Resize still answers true, because the unscaled copy remains usable.
    SimFaults::Arm("ID3D11VideoDevice::CreateVideoProcessorEnumerator", 1, E_FAIL);
    EXPECT_TRUE(r.Resize());
    EXPECT_TRUE(log.Contains("[RendrHw] failed to create video processor for scaling"));
    ASSERT_EQ(r.scaleProcessor, nullptr);
    ASSERT_EQ(r.Render(pic.data(), 32), VideoStatus::Ok);
    int cw = 0;
    const std::vector<u32> seen = w.Read(&cw);
    ASSERT_EQ(cw, 4);
    // The excess is split evenly: (8 - 4) / 2 = 2 columns and (4 - 2) / 2 = 1 row are skipped, so
    // window pixel (0, 0) is picture pixel 1 * 8 + 2 = 10.
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 4; ++x) EXPECT_EQ(seen[y * 4 + x], rgb[(y + 1) * 8 + x + 2]) << x << "," << y;
}

// A BGRx picture reaches the window byte for byte through the staging texture:
// in one block when its pitch is the texture's row pitch, row by row when it
// is tight or padded otherwise.
TEST_F(D3d11RendererTest, BgrxPicturesArriveUnchanged) {
    enum Pitch { Tight, Padded, TexturePitch };
    const struct {
        u32 w, h;
        Pitch pitch;
    } cases[] = {{37, 5, Tight}, {37, 5, Padded}, {37, 5, TexturePitch}, {64, 3, Tight},
                 {1, 1, Tight},  {130, 9, Padded}, {130, 9, TexturePitch}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pitch kind " << c.pitch);
        HostWindow w(int(c.w), int(c.h));
        CVideoRendererHwD3d11 r(&owner, kGpu, 1);
        ASSERT_TRUE(r.Init(w.hwnd, c.w, c.h, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        // With a scaler in the path the exact comparison at the end would not be fair, so its
        // absence is asserted first.
        ASSERT_EQ(r.scaleProcessor, nullptr);
        D3D11_MAPPED_SUBRESOURCE m{};
        // Mapped only to learn the row pitch the device chose, and unmapped at once so that Render
        // can map the texture itself.
        ASSERT_EQ(r.context->Map(r.stagingTexture, 0, D3D11_MAP_WRITE, 0, &m), S_OK);
        r.context->Unmap(r.stagingTexture, 0);
        const u32 pitch = c.pitch == Tight ? c.w * 4 : c.pitch == Padded ? c.w * 4 + 12 : m.RowPitch;
        if (c.pitch != TexturePitch) {
            // If the chosen pitch happened to equal the texture's, the row would quietly take the
            // one-block copy and no longer exercise the row-by-row one.
            ASSERT_NE(pitch, m.RowPitch);
        }
        std::vector<u32> rgb(std::size_t(c.w) * c.h);
        // Spreads bits over all three channels: pixel 1 becomes 0x3779B1. The mask drops the top
        // byte, which the window comparison does not carry.
        for (u32 i = 0; i < rgb.size(); ++i) rgb[i] = (i * 2654435761u) & 0xFFFFFF;
        const std::vector<u8> pic = Bgrx(c.w, c.h, rgb, pitch);
        ASSERT_EQ(r.Render(pic.data(), pitch), VideoStatus::Ok);
        EXPECT_EQ(w.Read(), rgb);
    }
}

TEST_F(D3d11RendererTest, ResizeFollowsTheClientSize) {
    HostWindow w(64, 32);
    CVideoRendererHwD3d11 r(&owner, kGpu, 1);
    ASSERT_TRUE(r.Init(w.hwnd, 64, 32, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    const std::vector<u8> white = White(64, 32);
    ASSERT_EQ(r.Render(white.data(), 256), VideoStatus::Ok);
    SetWindowPos(w.hwnd, nullptr, 0, 0, 64, 64, SWP_NOMOVE);
    // Blackened first, so that the lit box found below can only come from Resize presenting the
    // last picture again.
    SimPaintWindow(w.hwnd, [](SimSurface& s) { SimFillRect(s, SimRect{0, 0, s.Width(), s.Height()}, 0); });
    EXPECT_TRUE(r.Resize());
    D3D11_TEXTURE2D_DESC bb{};
    r.backBuffer->GetDesc(&bb);
    EXPECT_EQ(bb.Width, 64u);
    EXPECT_EQ(bb.Height, 64u);
    ExpectBox(w, RECT{0, 16, 64, 48});  // the last picture, shown again, 16 rows down

    SimFaults::Arm(SimFault::Code("IDXGISwapChain::GetBuffer", E_FAIL).Times(10));
    // The call counter keeps running from Init and the first Resize, so only the difference tells
    // how many attempts this Resize made.
    const int calls = SimFaults::Calls("IDXGISwapChain::GetBuffer");
    EXPECT_FALSE(r.Resize()) << "no back buffer after 10 attempts";
    EXPECT_EQ(SimFaults::Calls("IDXGISwapChain::GetBuffer") - calls, 10);
    // After a failed Resize there is no back buffer to draw into. Render answers NotReady, the
    // same as for a renderer that never had Init called.
    EXPECT_EQ(r.Render(white.data(), 256), VideoStatus::NotReady);
    CVideoRendererHwD3d11 none(&owner, kGpu, 1);
    EXPECT_FALSE(none.Resize()) << "without a swap chain";
    EXPECT_EQ(none.Render(white.data(), 256), VideoStatus::NotReady);
}

// Makes Init fail at successive steps, by unsuitable arguments or by one armed fault, and requires
// the step's own log line and empty members each time.
TEST_F(D3d11RendererTest, InitFailuresLeaveNothingHeld) {
    const struct {
        u32 adapter, chroma, format;
        const char* fault;
        const char* line;
    } cases[] = {
        {0, 1, VideoPictureFormat::Bgrx, nullptr, "[Helper] not support microsoft basic renderer"},
        {kGpu, 0, VideoPictureFormat::I420, nullptr, "[RendrHw] unsupport input format 1"},
        {kGpu, 1, VideoPictureFormat::Bgrx, "D3D11CreateDevice", "[Helper] failed to create d3d11 device, 0x80004005"},
        {kGpu, 1, VideoPictureFormat::Bgrx, "IDXGIFactory::CreateSwapChain", "[RendrHw] failed to create swap chain, 0x80004005"},
        {kGpu, 1, VideoPictureFormat::Bgrx, "IDXGISwapChain::GetBuffer",
         "[RendrHw] failed to get swap chain back buffer, 0x80004005"},
        {kGpu, 0, VideoPictureFormat::Nv12, "ID3D11Device::CreateTexture2D",
         "[RendrHw] failed to create staging texture, 0x80004005"},
        {kGpu, 0, VideoPictureFormat::Nv12, "ID3D11VideoDevice::CreateVideoProcessorEnumerator",
         "[RendrHw] failed to create video processor for csc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        HostWindow w(16, 16);
        CVideoRendererHwD3d11 r(&owner, c.adapter, 1);
        // Rows without a fault fail through their adapter or format. One GetBuffer failure is
        // enough to stop Init, whereas Resize tries ten times.
        if (c.fault) SimFaults::Arm(c.fault, 1, E_FAIL);
        EXPECT_FALSE(r.Init(w.hwnd, 16, 16, c.chroma, c.format));
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_EQ(r.device, nullptr);
        EXPECT_EQ(r.swapChain, nullptr);
        EXPECT_EQ(r.backBuffer, nullptr);
        EXPECT_EQ(r.stagingTexture, nullptr);
        EXPECT_EQ(r.cscProcessor, nullptr);
        EXPECT_EQ(r.Render(nullptr, 0), VideoStatus::NotReady);
        // The renderer is still alive here, so the count shows that the failing Init released the
        // swap chain itself and did not leave it to the destructor.
        EXPECT_EQ(SimSwapChains(), 0);
    }
    // A layout Render does not know: 4:2:0 chroma with BGRx pictures.
    HostWindow w(16, 16);
    CVideoRendererHwD3d11 r(&owner, kGpu, 1);
    // Init accepts this pair, so the mismatch only comes to light when Render picks an upload
    // path; the two numbers in its log line are the chroma and the format.
    ASSERT_TRUE(r.Init(w.hwnd, 16, 16, VideoChroma::Yuv420, VideoPictureFormat::Bgrx));
    const std::vector<u8> pic = White(16, 16);
    EXPECT_EQ(r.Render(pic.data(), 64), VideoStatus::RenderFailed);
    EXPECT_TRUE(log.Contains("[RendrHw] unknown format 0, 2"));
    SimFaults::Arm("ID3D11DeviceContext::Map", 1, E_FAIL);
    // Changing the member in place makes the layout a known one, so the same renderer now gets as
    // far as mapping the texture and meets the armed fault.
    r.chroma = VideoChroma::Yuv444;
    EXPECT_EQ(r.Render(pic.data(), 64), VideoStatus::RenderUploadFailed);
    EXPECT_TRUE(log.Contains("[RendrHw] failed to map video input texture, 0x80004005"));
}

// The swap effect is chosen from the system version: flip-discard exists from Windows 10 on, so
// version 6.3 gets the older discard model. The remaining settings are the same for both.
TEST_F(D3d11RendererTest, SwapEffectAndFrameLatencyFollowTheSystem) {
    const struct {
        u32 major, minor;
        DXGI_SWAP_EFFECT effect;
    } cases[] = {{10, 0, DXGI_SWAP_EFFECT_FLIP_DISCARD}, {6, 3, DXGI_SWAP_EFFECT_DISCARD}};
    for (const auto& c : cases) {
        // The version has to be in place before Init, which creates the swap chain.
        Machine().os.major = c.major;
        Machine().os.minor = c.minor;
        HostWindow w(32, 16);
        CVideoRendererHwD3d11 r(&owner, kGpu, 1);
        ASSERT_TRUE(r.Init(w.hwnd, 32, 16, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        DXGI_SWAP_CHAIN_DESC d{};
        ASSERT_EQ(r.swapChain->GetDesc(&d), S_OK);
        EXPECT_EQ(d.SwapEffect, c.effect);
        EXPECT_EQ(d.BufferCount, 2u);
        EXPECT_EQ(d.BufferDesc.Width, 32u) << "buffers of the client size";
        EXPECT_EQ(d.Flags, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
        ComRef<IDXGIDevice1> dxgi;
        ASSERT_EQ(r.device->QueryInterface(IidOf<IDXGIDevice1>(), dxgi.OutVoid()), S_OK);
        UINT latency = 0;
        dxgi->GetMaximumFrameLatency(&latency);
        EXPECT_EQ(latency, 1u);
    }
    // Two failures, because Init tries to set the latency twice and logs each attempt under its
    // own number. Neither stops Init, since rendering works without the setting.
    SimFaults::Arm(SimFault::Code("IDXGIDevice1::SetMaximumFrameLatency", E_FAIL).Times(2));
    HostWindow w(32, 16);
    CVideoRendererHwD3d11 r(&owner, kGpu, 1);
    EXPECT_TRUE(r.Init(w.hwnd, 32, 16, VideoChroma::Yuv444, VideoPictureFormat::Bgrx)) << "latency failures are logged only";
    EXPECT_TRUE(log.Contains("[RendrHw] failed to increate framerate 1, 0x80004005"));
    EXPECT_TRUE(log.Contains("[RendrHw] failed to increate framerate 2, 0x80004005"));
}

// Changes the rotation on one thread while the other renders. The 16 x 8 picture fits the square
// window at its own size whichever way it is turned, and each frame has to succeed whatever angle
// it meets.
TEST_F(D3d11RendererTest, RotationAndRenderingFromTwoThreads) {
    HostWindow w(16, 16);
    CVideoRendererHwD3d11 r(&owner, kGpu, 1);
    ASSERT_TRUE(r.Init(w.hwnd, 16, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    const std::vector<u8> pic = White(16, 8);
    std::thread turner([&] {
        for (int i = 0; i < 20; ++i) r.SetRotation((i % 4) * 90);
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.Render(pic.data(), 64), VideoStatus::Ok);
    turner.join();
    // Read after the join, so there is no race: the last turn has i = 19, and (19 % 4) * 90 = 270.
    EXPECT_EQ(r.rotation, 270);
}

}  // namespace
