// The GDI renderer against what its window shows, read back as a host reads a
// window: letterbox and rotation geometry at 32 and 16 bits, conversions, the
// failures of Init and Paint with their step codes, and DC recovery.
#include <gtest/gtest.h>

#include <thread>

#include "RendererTestSupport.h"
#include "SimScreenSection.h"
#include "VideoRenderer/CVideoRendererSwGdi.h"
#include "VideoRenderer/DecodedColour.h"
#include "WinKernel.h"

namespace {

// Exercises the GDI renderer by rendering generated pictures into simulated windows and comparing
// the pixels, the log and the handles the renderer holds. The display depth comes from the
// simulated screen section and is set before Init, which reads it and refuses depths other than 16
// and 32 bits among those tried. Faults meant for painting are armed after Init, because Init uses
// some of the same GDI calls and would use them up. Each failure is identified in the log by a
// step number and the error code, so those numbers are part of what is checked. Unlike Init, a
// failed paint does not end the renderer's use: later pictures go through the same object.
class GdiRendererTest : public RendererTest {};

// Eight colours that survive RGB565 unchanged, so both depths show them exactly.
const std::vector<u32> kEight = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The fitted size is rounded down and the rest split between both sides. For 1280 x 720 in 1000 x
// 1000 the height is 1000 * 720 / 1280 = 562, the top edge (1000 - 562) / 2 = 219 and the bottom
// edge 219 + 562 = 781. A quarter turn moves the same numbers to left and right.
TEST_F(GdiRendererTest, PictureIsLetterboxedIntoTheClientAreaOnBlack) {
    const struct {
        u32 bits;
        u32 pw, ph;
        int cw, ch;
        i32 rotation;
        RECT box;  // where the picture is drawn
    } cases[] = {
        {32, 1280, 720, 1000, 1000, 0, {0, 219, 1000, 781}},
        {32, 1280, 720, 1000, 1000, 90, {219, 0, 781, 1000}},
        {16, 1280, 720, 1000, 1000, 270, {219, 0, 781, 1000}},
        {32, 64, 32, 64, 32, 0, {0, 0, 64, 32}},
        {16, 64, 32, 100, 40, 180, {10, 0, 90, 40}},
        {32, 32, 64, 40, 100, 0, {0, 10, 40, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.pw << "x" << c.ph << " in " << c.cw << "x" << c.ch
                                        << " r " << c.rotation);
        // Has to precede Init, which settles the renderer's bitmap depth.
        Machine().Get<SimScreenSection>().bitsPerPixel = c.bits;
        HostWindow w(c.cw, c.ch);
        CVideoRendererSwGdi r(&owner);
        ASSERT_TRUE(r.Init(w.hwnd, c.pw, c.ph, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        if (c.rotation) {
            ASSERT_TRUE(r.SetRotation(c.rotation));
        }
        const std::vector<u8> white = Bgrx(c.pw, c.ph, Solid(c.pw, c.ph, 0xFFFFFF));
        ASSERT_EQ(r.Render(white.data(), c.pw * 4), VideoStatus::Ok);
        int cw = 0, ch = 0;
        const std::vector<u32> seen = w.Read(&cw, &ch);
        const RECT box = LitBox(seen, cw, ch);
        EXPECT_EQ(box.left, c.box.left);
        EXPECT_EQ(box.top, c.box.top);
        EXPECT_EQ(box.right, c.box.right);
        EXPECT_EQ(box.bottom, c.box.bottom);
        // The box only gives the outermost lit pixels, so two opposite corners are also checked to
        // be fully white. Right and bottom are exclusive, hence the - 1 in the second check.
        EXPECT_EQ(seen[std::size_t(c.box.top) * cw + c.box.left], 0xFFFFFFu);
        EXPECT_EQ(seen[std::size_t(c.box.bottom - 1) * cw + c.box.right - 1], 0xFFFFFFu);
    }
    // The log is not cleared between rows, so the first row's line can still be found here.
    EXPECT_TRUE(log.Contains("[RendrSwGdi] update size, r 0, 1280 x 720, 1000 x 1000"));
}

TEST_F(GdiRendererTest, RotationTurnsThePictureAsTheWindowShowsIt) {
    // A 4 x 2 picture of eight colours, in a window of its turned size, so
    // nothing is scaled: every window pixel names the picture pixel it shows.
    const u32 W = 4, H = 2;
    const struct {
        u32 bits;
        i32 rotation;
    } cases[] = {{32, 0}, {32, 90}, {32, 180}, {32, 270}, {16, 0}, {16, 90}, {16, 180}, {16, 270}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, r " << c.rotation);
        Machine().Get<SimScreenSection>().bitsPerPixel = c.bits;
        const bool quarter = c.rotation == 90 || c.rotation == 270;
        // A quarter turn swaps the sides, giving a 2 x 4 window for the 4 x 2 picture.
        HostWindow w(quarter ? H : W, quarter ? W : H);
        CVideoRendererSwGdi r(&owner);
        ASSERT_TRUE(r.Init(w.hwnd, W, H, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        ASSERT_TRUE(r.SetRotation(c.rotation));
        const std::vector<u8> pic = Bgrx(W, H, kEight);
        ASSERT_EQ(r.Render(pic.data(), W * 4), VideoStatus::Ok);
        int cw = 0;
        const std::vector<u32> seen = w.Read(&cw);
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; ++x) {
                // Where source pixel (x, y) lands.
                u32 dx = x, dy = y;
                // A clockwise quarter turn makes the source row, counted from the bottom, the
                // column: (0, 0) lands on (1, 0) and (3, 1) on (0, 3). At 270 the same two land on
                // (0, 3) and (1, 0).
                if (c.rotation == 90) dx = H - 1 - y, dy = x;
                if (c.rotation == 180) dx = W - 1 - x, dy = H - 1 - y;
                if (c.rotation == 270) dx = y, dy = W - 1 - x;
                // The window is cw pixels wide, 2 after a quarter turn, while the picture still
                // has W = 4 a row, so the two indices use different strides.
                EXPECT_EQ(seen[std::size_t(dy) * cw + dx], kEight[y * W + x]) << x << "," << y;
            }
    }
}

TEST_F(GdiRendererTest, AnglesOtherThanRightAnglesAreRefused) {
    HostWindow w(8, 8);
    CVideoRendererSwGdi r(&owner);
    ASSERT_TRUE(r.Init(w.hwnd, 8, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    // Starting from 90 shows that a refused angle keeps the previous one and does not fall back to
    // 0.
    ASSERT_TRUE(r.SetRotation(90));
    for (i32 bad : {45, -90, 360, 1}) {
        EXPECT_FALSE(r.SetRotation(bad)) << bad;
        EXPECT_EQ(r.rotation, 90);
    }
}

TEST_F(GdiRendererTest, I420PicturesAreConvertedAtBothDepths) {
    const u32 W = 16, H = 8;
    // I420 stores whole planes one after the other: 128 luma bytes, then 32 of U from byte 128 and
    // 32 of V from byte 160, which is W * H * 5 / 4.
    std::vector<u8> i420(W * H * 3 / 2);
    std::memset(i420.data(), 120, W * H);
    std::memset(i420.data() + W * H, 90, W * H / 4);
    std::memset(i420.data() + W * H * 5 / 4, 200, W * H / 4);
    const DecodedRgb want = DecodedBt601(120, 90, 200);
    for (u32 bits : {32u, 16u}) {
        SCOPED_TRACE(bits);
        log.Clear();
        Machine().Get<SimScreenSection>().bitsPerPixel = bits;
        HostWindow w(W, H);
        CVideoRendererSwGdi r(&owner);
        ASSERT_TRUE(r.Init(w.hwnd, W, H, VideoChroma::Yuv420, VideoPictureFormat::I420));
        EXPECT_TRUE(log.Contains("[RendrSwGdi] Display BitCount " + std::to_string(bits)));
        ASSERT_EQ(r.Render(i420.data(), W), VideoStatus::Ok);
        // Rendered a second time so that the count below can show the colour line is written for
        // the first picture only.
        ASSERT_EQ(r.Render(i420.data(), W), VideoStatus::Ok);
        char line[80];
        // The logged RGB must equal the reference decoding exactly, whereas the pixels themselves
        // are allowed a tolerance further down.
        std::snprintf(line, sizeof line, "[RendrSwGdi][Color] dec Y-785AC8 (%02X%02X%02X)", want.r, want.g, want.b);
        EXPECT_TRUE(log.Contains(line)) << line;
        int once = 0;
        for (const std::string& l : log.Lines()) once += l.find("[Color]") != std::string::npos;
        EXPECT_EQ(once, 1);
        const u32 px = w.At(5, 3);
        // At 16 bits, dropping the low three bits of a channel can alone take 7 off its value, so
        // the tolerance of 3 would be too tight.
        const int tolerance = bits == 16 ? 9 : 3;  // the integer kernels, and 5 or 6 bits a channel
        EXPECT_NEAR(int(px >> 16), want.r, tolerance);
        EXPECT_NEAR(int((px >> 8) & 0xFF), want.g, tolerance);
        EXPECT_NEAR(int(px & 0xFF), want.b, tolerance);
    }
}

TEST_F(GdiRendererTest, WidePitchIsCopiedRowByRowAndANullPictureDrawsNothing) {
    HostWindow w(4, 2);
    CVideoRendererSwGdi r(&owner);
    ASSERT_TRUE(r.Init(w.hwnd, 4, 2, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    // Nothing is stored from an earlier picture to fall back on, and a null picture is an error
    // here, while the Direct3D 11 renderer repeats its last one or answers NotReady.
    EXPECT_EQ(r.Render(nullptr, 16), VideoStatus::RenderFailed);
    EXPECT_EQ(w.Read(), Solid(4, 2, 0)) << "nothing drawn";
    // Each row has 16 bytes of pixels and 8 of padding. Copied as one block, the second row would
    // begin with padding and sit two pixels too far right.
    const std::vector<u8> pic = Bgrx(4, 2, kEight, 24);  // 8 padding bytes a row, 0xAB
    ASSERT_EQ(r.Render(pic.data(), 24), VideoStatus::Ok);
    EXPECT_EQ(w.Read(), kEight);
}

TEST_F(GdiRendererTest, BgrxPicturesOnA16BitDisplayBecomeRgb565WithTheLowBitsDropped) {
    // Assorted byte values in every channel, widths with and without a vector
    // tail, tight and padded rows; two pictures in turn, so nothing of the
    // first is left in the second.
    const struct {
        u32 w, h, pad;  // pad: bytes after each row's pixels
    } cases[] = {{1, 1, 0}, {7, 3, 4}, {37, 5, 0}, {64, 4, 12}, {301, 7, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pad " << c.pad);
        Machine().Get<SimScreenSection>().bitsPerPixel = 16;
        HostWindow w(int(c.w), int(c.h));
        CVideoRendererSwGdi r(&owner);
        ASSERT_TRUE(r.Init(w.hwnd, c.w, c.h, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        // Makes sure the 16-bit conversion is really the one under test.
        ASSERT_EQ(r.bitsPerPixel, 16);
        const u32 pitch = c.w * 4 + c.pad;
        for (u32 seed : {1u, 77u}) {
            std::vector<u32> rgb(std::size_t(c.w) * c.h);
            // The seed shifts the whole pattern, so the second picture differs from the first and
            // stale pixels would show.
            for (std::size_t k = 0; k < rgb.size(); ++k) rgb[k] = u32(k * 2654435761u + seed * 40503u) & 0xFFFFFF;
            std::vector<u8> pic = Bgrx(c.w, c.h, rgb, pitch);
            // Starting at 3 and stepping by 4 hits the unused byte of each pixel in every row,
            // because all the pitches here are multiples of four. Varying it proves that it does
            // not leak into the result.
            for (std::size_t k = 3; k < pic.size(); k += 4) pic[k] = u8(k);  // the fourth byte plays no part
            ASSERT_EQ(r.Render(pic.data(), pitch), VideoStatus::Ok);
            // The converted pixels are read as one unbroken run, so the buffer has to hold rows of
            // w * 2 bytes without gaps, even at odd widths such as 37.
            const u16* got = reinterpret_cast<const u16*>(r.pixels);
            for (std::size_t k = 0; k < rgb.size(); ++k) {
                const u32 red = rgb[k] >> 16, green = (rgb[k] >> 8) & 0xFF, blue = rgb[k] & 0xFF;
                // Red and blue keep five bits and green six, without rounding. The first pixel
                // with seed 1 is 0x009E37: green 158 >> 2 = 39 and blue 55 >> 3 = 6, giving 39 *
                // 32 + 6 = 0x04E6.
                const u16 want = u16(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
                // Asserted, not expected, so that a broken conversion stops at its first wrong
                // pixel and does not report up to 2107 of them.
                ASSERT_EQ(got[k], want) << "pixel " << k << " of picture " << seed;
            }
        }
    }
}

TEST_F(GdiRendererTest, InitFailuresNameTheirStepAndReleaseEverything) {
    const struct {
        const char* fault;  // armed with code 5, or a depth
        u32 bits;
        HWND window;  // 0: the test window
        u32 width;
        int step;
    } cases[] = {
        {nullptr, 32, reinterpret_cast<HWND>(0), 8, 314},
        {"GetDC", 32, nullptr, 8, 321},
        {nullptr, 32, nullptr, 0, 327},
        {"CreateCompatibleDC", 32, nullptr, 8, 334},
        {nullptr, 24, nullptr, 8, 352},
        {nullptr, 8, nullptr, 8, 352},
        {"CreateBitmap", 32, nullptr, 8, 359},
        {"SelectObject", 32, nullptr, 8, 366},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        log.Clear();
        Machine().Get<SimScreenSection>().bitsPerPixel = c.bits;
        HostWindow w(8, 8);
        CVideoRendererSwGdi r(&owner);
        if (c.fault) SimFaults::Arm(c.fault, 1, 5);
        // Rows without a fault log whatever the last error is, so it is cleared before Init to
        // keep a value from earlier calls out.
        SetLastError(0);
        // The row for step 314 is the one that passes no window; the others all use the real one.
        const HWND target = c.step == 314 ? nullptr : w.hwnd;
        EXPECT_FALSE(r.Init(target, c.width, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        const std::string code = c.fault ? "5" : std::to_string(GetLastError());
        EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to init, " + code + ", " + std::to_string(c.step)));
        if (c.step == 352) {
            EXPECT_TRUE(log.Contains("[RendrSwGdi] Unsupport display bitcount " + std::to_string(c.bits)));
        }
        // Checked while the renderer still exists, so it is the failing Init and not the
        // destructor that has to give the handles back.
        EXPECT_EQ(r.windowDc, nullptr);
        EXPECT_EQ(r.pictureDc, nullptr);
        EXPECT_EQ(r.pictureBitmap, nullptr);
        EXPECT_EQ(r.pixels, nullptr);
        // A renderer whose Init failed can still be called: Render reports the failure and does
        // not touch the missing handles.
        EXPECT_EQ(r.Render(nullptr, 0), VideoStatus::RenderFailed);
    }
}

// When creating a memory DC fails during a paint, the renderer drops its window DC, takes a new
// one and tries once more. The first block lets that retry succeed, the second makes it fail as
// well.
TEST_F(GdiRendererTest, AMemoryDcIsRetriedOnAFreshWindowDc) {
    const std::vector<u8> pic = Bgrx(4, 4, Solid(4, 4, 0x00FF00));
    {
        HostWindow w(4, 4);
        CVideoRendererSwGdi r(&owner);
        ASSERT_TRUE(r.Init(w.hwnd, 4, 4, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        const HDC first = r.windowDc;
        SimFaults::Arm("CreateCompatibleDC", 1, 8);  // the back DC of the first paint
        EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::Ok);
        EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to create compatible DC, try to re-create, 185"));
        // The word appears only in the message for a failed retry, so its absence shows that the
        // second attempt worked.
        EXPECT_FALSE(log.Contains("again"));
        EXPECT_NE(r.windowDc, nullptr);
        EXPECT_NE(r.windowDc, first) << "the window's DC was taken anew";
        EXPECT_EQ(w.At(2, 2), 0x00FF00u);
    }
    log.Clear();
    {
        HostWindow w(4, 4);
        CVideoRendererSwGdi r(&owner);
        ASSERT_TRUE(r.Init(w.hwnd, 4, 4, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        // The last argument makes the fault fire twice, for the first attempt and for the retry on
        // the fresh window DC.
        SimFaults::Arm("CreateCompatibleDC", 1, 8, 2);
        EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::RenderFailed);
        EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to create compatible DC again, 191"));
        EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to paint, 192, 8"));
        // The rotation's picture DC has its own codes.
        log.Clear();
        // SetRotation paints at once, with no Render in between, so the two failures armed here
        // are met inside that call.
        SimFaults::Arm("CreateCompatibleDC", 1, 8, 2);
        EXPECT_TRUE(r.SetRotation(90)) << "SetRotation answers true whatever the paint does";
        EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to create compatible DC, try to re-create, 149"));
        EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to create compatible DC again, 155"));
        EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to paint, 156, 8"));
    }
}

// A BitBlt that fails with error code 0 is taken as a sign that the back bitmap no longer suits:
// it is rebuilt and the paint repeated. Any other code fails straight away.
TEST_F(GdiRendererTest, ABlitFailingWithoutACodeRebuildsTheBackBitmapOnce) {
    const std::vector<u8> pic = Bgrx(4, 4, Solid(4, 4, 0x0000FF));
    HostWindow w(4, 4);
    CVideoRendererSwGdi r(&owner);
    ASSERT_TRUE(r.Init(w.hwnd, 4, 4, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    ASSERT_EQ(r.Render(pic.data(), 16), VideoStatus::Ok);
    // Kept to show that recovery made a new bitmap and did not just repeat the blit with the old
    // one.
    const HBITMAP before = r.backBitmap;
    SimFaults::Arm("BitBlt", 1, 0);
    EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[RendrSwGdi] detect bb error, try update size."));
    EXPECT_NE(r.backBitmap, before);
    EXPECT_EQ(w.At(1, 1), 0x0000FFu);

    log.Clear();
    // Two failures also hit the repeated paint. It is not tried a third time, so a blit that keeps
    // failing ends in an error and not in a loop; steps 283 and 96 are both logged.
    SimFaults::Arm("BitBlt", 1, 0, 2);
    EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::RenderFailed);
    EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to paint, 283, 0"));
    EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to paint, 96, 0"));

    log.Clear();
    // With a real error code the bitmap is left alone, and the detection message must not appear.
    SimFaults::Arm("BitBlt", 1, 6);
    EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::RenderFailed);
    EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to paint, 283, 6"));
    EXPECT_FALSE(log.Contains("detect bb error"));
}

// Makes one GDI call at a time fail during the first paint, with code 7, and checks the step
// number logged for it.
TEST_F(GdiRendererTest, OtherPaintFailuresNameTheirStep) {
    const struct {
        const char* fault;
        int step;
    } cases[] = {{"FillRect", 217}, {"SetBitmapBits", 232}, {"StretchBlt", 271}, {"CreateCompatibleBitmap", 199}};
    const std::vector<u8> pic = Bgrx(4, 4, Solid(4, 4, 0x0000FF));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        log.Clear();
        HostWindow w(4, 4);
        CVideoRendererSwGdi r(&owner);
        ASSERT_TRUE(r.Init(w.hwnd, 4, 4, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
        SimFaults::Arm(c.fault, 1, 7);
        EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::RenderFailed);
        EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to paint, " + std::to_string(c.step) + ", 7"));
        // The fault fires only once, so this second picture shows that a paint abandoned halfway
        // leaves the renderer usable without another Init.
        EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::Ok) << "the next picture paints again";
    }
}

// A minimised window has no client area to paint. Render counts that as success, so a caller need
// not treat it as an error, and the back DC is made only by the first real paint.
TEST_F(GdiRendererTest, AnEmptyClientAreaIsNotPaintedAndResizeFollowsTheNewSize) {
    HostWindow w(4, 4);
    CVideoRendererSwGdi r(&owner);
    ASSERT_TRUE(r.Init(w.hwnd, 4, 4, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    const std::vector<u8> pic = Bgrx(4, 4, Solid(4, 4, 0xFF00FF));
    ShowWindow(w.hwnd, SW_MINIMIZE);
    EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::Ok);
    EXPECT_EQ(r.backDc, nullptr) << "nothing was painted";
    ShowWindow(w.hwnd, SW_RESTORE);
    EXPECT_EQ(r.Render(pic.data(), 16), VideoStatus::Ok);
    EXPECT_EQ(w.At(0, 0), 0xFF00FFu);
    // Twice as wide: the picture is centred, the new area black.
    SetWindowPos(w.hwnd, nullptr, 0, 0, 8, 4, SWP_NOMOVE);
    // No Render follows the size change, so the centred picture has to come from Resize painting
    // the stored one again. The height still limits the fit to 4 x 4, which puts the left edge at
    // (8 - 4) / 2 = 2.
    EXPECT_TRUE(r.Resize());
    int cw = 0, ch = 0;
    const std::vector<u32> seen = w.Read(&cw, &ch);
    const RECT box = LitBox(seen, cw, ch);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.bottom, 4);
    EXPECT_TRUE(log.Contains("[RendrSwGdi] update size, r 0, 4 x 4, 8 x 4"));
}

// Both threads paint into the same window, since SetRotation repaints as well. Each Render must
// succeed whatever angle it finds.
TEST_F(GdiRendererTest, RotationAndRenderingFromTwoThreads) {
    HostWindow w(16, 16);
    CVideoRendererSwGdi r(&owner);
    ASSERT_TRUE(r.Init(w.hwnd, 16, 8, VideoChroma::Yuv444, VideoPictureFormat::Bgrx));
    const std::vector<u8> pic = Bgrx(16, 8, Solid(16, 8, 0x808080));
    std::thread turner([&] {
        for (int i = 0; i < 40; ++i) r.SetRotation((i % 4) * 90);
    });
    for (int i = 0; i < 40; ++i) EXPECT_EQ(r.Render(pic.data(), 64), VideoStatus::Ok);
    // The turner captures the renderer by reference and has to finish before it is destroyed. Its
    // last turn has i = 39, and (39 % 4) * 90 = 270 is the angle checked next.
    turner.join();
    EXPECT_EQ(r.rotation, 270);
}

}  // namespace
