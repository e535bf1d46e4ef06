// The simulated windows and the GDI drawing core, used as a host and the
// renderers use them: windows made, moved, shown and read back; bitmaps,
// memory DCs, brushes and the blits between depths.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../VideoRenderer/HostWindow.h"
#include "SimDesktop.h"
#include "SimGdi.h"
#include "SimMachineTest.h"
#include "SimScreenSection.h"
#include "SimWindows.h"
#include "WinDesktopWindow.h"
#include "WinKernel.h"

namespace {

// Every test here is also a leak check: the GDI objects counted after it must equal those counted
// before it, so a test has to select its bitmaps out and delete its bitmaps, brushes and memory
// DCs even when the deletion is not what it checks.
class WindowsGdiTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // Counted after the base class has set up, so objects that exist by then are not held
        // against the test.
        gdiObjects_ = SimGdiObjects();
    }
    void TearDown() override {
        // The test's locals are gone by now, so a Memory has already given its objects back. The
        // count is compared before the base class tears down, while the state the test left is
        // still there.
        EXPECT_EQ(SimGdiObjects(), gdiObjects_) << "a GDI object was not deleted";
        SimMachineTest::TearDown();
    }
    // A bitmap of w x h 32-bit pixels in a memory DC compatible with the display.
    struct Memory {
        HDC dc;
        HBITMAP bitmap;
        HGDIOBJ old;
        Memory(int w, int h, const std::vector<std::uint32_t>& bgrx) {
            // A null DC gives the depth of the display. The bitmap below is 32 bits deep and would
            // not go into a DC of another depth, so this helper needs a display of 32 bits.
            dc = CreateCompatibleDC(nullptr);
            bitmap = CreateBitmap(w, h, 1, 32, bgrx.data());
            // The bitmap the DC was made with is kept, because the destructor needs something to
            // select in its place.
            old = SelectObject(dc, bitmap);
        }
        ~Memory() {
            // The order matters: a bitmap still selected into a DC is not deleted, so DeleteObject
            // would fail here and the bitmap could outlive the test.
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
    };

private:
    int gdiObjects_ = 0;
};

TEST_F(WindowsGdiTest, WindowsKeepTheirStateAndHandlesFitIn32Bits) {
    // The second window's style is WS_POPUP alone, without WS_VISIBLE, so it starts hidden while
    // the first one starts visible.
    HostWindow a(320, 200), b(64, 48, WS_POPUP);
    ASSERT_NE(a.hwnd, nullptr);
    ASSERT_NE(b.hwnd, nullptr);
    EXPECT_NE(a.hwnd, b.hwnd);
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(a.hwnd), 0xFFFFFFFFu);
    RECT r{};
    ASSERT_TRUE(GetClientRect(a.hwnd, &r));
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);
    EXPECT_TRUE(SimWindowShowing(a.hwnd));
    EXPECT_FALSE(SimWindowShowing(b.hwnd)) << "made without WS_VISIBLE";
    // ShowWindow answers whether the window was visible before the call, not whether the call
    // worked: FALSE the first time, TRUE the second.
    EXPECT_FALSE(ShowWindow(b.hwnd, SW_SHOW));
    EXPECT_TRUE(ShowWindow(b.hwnd, SW_SHOW));
    EXPECT_TRUE(SimWindowShowing(b.hwnd));

    // Minimising takes the window out of view without destroying it. Its client area shrinks to 0
    // x 0 until SW_RESTORE, so code that sizes buffers from GetClientRect meets an empty box in
    // between.
    ShowWindow(a.hwnd, SW_MINIMIZE);
    ASSERT_TRUE(GetClientRect(a.hwnd, &r));
    EXPECT_EQ(r.right, 0) << "a minimised window has an empty client area";
    EXPECT_EQ(r.bottom, 0);
    EXPECT_FALSE(SimWindowShowing(a.hwnd));
    ShowWindow(a.hwnd, SW_RESTORE);
    EXPECT_TRUE(SimWindowShowing(a.hwnd));
    // Being covered is a state of its own beside visible and minimised: the window stops showing
    // although no ShowWindow call hid it.
    SimSetWindowOccluded(a.hwnd, true);
    EXPECT_FALSE(SimWindowShowing(a.hwnd));
    EXPECT_TRUE(SimWindowState(a.hwnd).occluded);

    // The size becomes the client area's, 100 x 50. The position 0, 0 passed here is ignored
    // because of SWP_NOMOVE, so x is still the 10 the window was made with.
    ASSERT_TRUE(SetWindowPos(a.hwnd, nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(GetClientRect(a.hwnd, &r));
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 50);
    EXPECT_EQ(SimWindowState(a.hwnd).x, 10) << "SWP_NOMOVE keeps the place";

    // The handle is copied first so that it can be tried again after the window is gone, and
    // b.hwnd is cleared so that b no longer refers to a destroyed window.
    const HWND gone = b.hwnd;
    EXPECT_TRUE(DestroyWindow(gone));
    b.hwnd = nullptr;
    // Cleared first, so the error read below can only come from GetClientRect.
    SetLastError(0);
    EXPECT_FALSE(GetClientRect(gone, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(DestroyWindow(gone));
    EXPECT_EQ(SimWindowCount(), 1);
}

TEST_F(WindowsGdiTest, WhatIsBlittedToTheWindowDcIsWhatTheHostReadsBack) {
    HostWindow w(8, 6);
    std::vector<std::uint32_t> px(4 * 3);
    // Each pixel gets a value of its own, from 0x102030 up to 0x1B2B3B in steps of 0x010101, so a
    // pixel that lands in the wrong place is noticed.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0x00102030u + std::uint32_t(i) * 0x010101u;
    Memory m(4, 3, px);
    HDC wdc = GetDC(w.hwnd);
    ASSERT_NE(wdc, nullptr);
    EXPECT_EQ(GetDeviceCaps(wdc, BITSPIXEL), 32);
    // Placed at (6, 4): only 2 x 2 of the 4 x 3 fit into the client area.
    EXPECT_TRUE(BitBlt(wdc, 6, 4, 4, 3, m.dc, 0, 0, SRCCOPY));
    int width = 0, height = 0;
    const std::vector<std::uint32_t> seen = w.Read(&width, &height);
    ASSERT_EQ(width, 8);
    ASSERT_EQ(height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 6 && y >= 4;
            // The source pixel is the window position less the (6, 4) offset: window (7, 5) shows
            // source (1, 1), which is px[5], 0x152535. The top byte carries no colour and is
            // masked off; everything outside the blit is still black.
            const std::uint32_t want = inside ? (px[std::size_t(y - 4) * 4 + (x - 6)] & 0xFFFFFF) : 0;
            EXPECT_EQ(seen[std::size_t(y) * 8 + x], want) << x << "," << y;
        }
    // A source box reaching left of the bitmap: those columns keep what they showed.
    EXPECT_TRUE(BitBlt(wdc, 0, 0, 4, 1, m.dc, -2, 0, SRCCOPY));
    // With the source starting at -2, window columns 0 and 1 would come from columns -2 and -1,
    // which do not exist. Columns 2 and 3 get source columns 0 and 1; the picture is not shifted
    // to fill the gap.
    EXPECT_EQ(w.At(0, 0), 0u);
    EXPECT_EQ(w.At(1, 0), 0u);
    EXPECT_EQ(w.At(2, 0), px[0] & 0xFFFFFF);
    EXPECT_EQ(w.At(3, 0), px[1] & 0xFFFFFF);
    // A new size keeps what overlaps.
    SetWindowPos(w.hwnd, nullptr, 0, 0, 7, 5, SWP_NOMOVE);
    // Going from 8 x 6 to 7 x 5 cuts the last column and row. Pixel (6, 4), the first one blitted,
    // is now the bottom right corner and must have survived.
    EXPECT_EQ(w.At(6, 4), px[0] & 0xFFFFFF);
    EXPECT_EQ(ReleaseDC(w.hwnd, wdc), 1);
    // A DC can be given back once; the second release answers 0.
    EXPECT_EQ(ReleaseDC(w.hwnd, wdc), 0);
}

TEST_F(WindowsGdiTest, BlitsConvertToADisplayOf16Bits) {
    // Set before the window and its DC are made, so that both DCs below report 16 bits.
    Machine().Get<SimScreenSection>().bitsPerPixel = 16;
    HostWindow w(2, 1);
    HDC wdc = GetDC(w.hwnd);
    EXPECT_EQ(GetDeviceCaps(wdc, BITSPIXEL), 16);
    HDC mem = CreateCompatibleDC(wdc);
    EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 16);
    // In 5-6-5 order the top five bits are red and the middle six green. A channel with all its
    // bits set reads back as a full 0xFF, not as 0xF8 or 0xFC.
    const std::uint16_t rgb565[2] = {0xF800, 0x07E0};  // red, green
    HBITMAP bmp = CreateBitmap(2, 1, 1, 16, rgb565);
    HBITMAP wrongDepth = CreateBitmap(2, 1, 1, 32, nullptr);
    // The refusal leaves the DC with its own bitmap, which is why the next SelectObject still has
    // a bitmap to return.
    EXPECT_EQ(SelectObject(mem, wrongDepth), nullptr) << "a bitmap of another depth does not go into the DC";
    HGDIOBJ old = SelectObject(mem, bmp);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(BitBlt(wdc, 0, 0, 2, 1, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(w.At(0, 0), 0xFF0000u);
    EXPECT_EQ(w.At(1, 0), 0x00FF00u);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteObject(wrongDepth);
    DeleteDC(mem);
    ReleaseDC(w.hwnd, wdc);
}

TEST_F(WindowsGdiTest, DeviceCapsFollowTheDisplayDepth) {
    // A depth of 8 is reported like the others, although CreateBitmap refuses to make a bitmap of
    // that depth.
    for (std::uint32_t depth : {16u, 24u, 32u, 8u}) {
        Machine().Get<SimScreenSection>().bitsPerPixel = depth;
        HostWindow w(4, 4);
        HDC wdc = GetDC(w.hwnd);
        EXPECT_EQ(GetDeviceCaps(wdc, BITSPIXEL), int(depth));
        EXPECT_EQ(GetDeviceCaps(wdc, PLANES), 1);
        // The DC of a window answers with that window's width, here 4.
        EXPECT_EQ(GetDeviceCaps(wdc, HORZRES), 4);
        ReleaseDC(w.hwnd, wdc);
    }
}

TEST_F(WindowsGdiTest, AMachineDescriptionGivesTheDisplayDepth) {
    std::string error;
    // Loaded before the window is made, so the DC taken from it sees the depth of the description.
    ASSERT_TRUE(SimMachine::LoadJson(R"({"screen": {"bitsPerPixel": 16}})", &error)) << error;
    HostWindow w(4, 4);
    HDC wdc = GetDC(w.hwnd);
    EXPECT_EQ(GetDeviceCaps(wdc, BITSPIXEL), 16);
    ReleaseDC(w.hwnd, wdc);
    // A depth that is not a number makes the whole load fail instead of falling back to a default.
    EXPECT_FALSE(SimMachine::LoadJson(R"({"screen": {"bitsPerPixel": "deep"}})", &error));
}

TEST_F(WindowsGdiTest, BitmapBitsUseRowsPaddedToTwoBytes) {
    // 3 pixels of 24 bits: 9 bytes, padded to 10.
    std::vector<std::uint8_t> in(20);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::uint8_t(i + 1);
    HBITMAP bmp = CreateBitmap(3, 2, 1, 24, nullptr);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(SetBitmapBits(bmp, 20, in.data()), 20);
    std::vector<std::uint8_t> out(20, 0xEE);
    EXPECT_EQ(GetBitmapBits(bmp, 20, out.data()), 20);
    // Only the nine pixel bytes of each row are compared. The tenth is padding, and its content is
    // not part of what is checked.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 9; ++i) EXPECT_EQ(out[row * 10 + i], in[row * 10 + i]);
    // The source holds 20 bytes although 100 are announced, so the cap at the bitmap's own size, 2
    // rows of 10 bytes, also keeps the copy from reading past the end of the vector.
    EXPECT_EQ(SetBitmapBits(bmp, 100, in.data()), 20) << "never more than the bitmap holds";
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(bmp, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmWidthBytes, 10);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // Three refusals: a depth of 8 bits, more than one plane, and a width of zero. Each gives
    // null, so there is nothing to delete.
    EXPECT_EQ(CreateBitmap(3, 2, 1, 8, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(3, 2, 2, 32, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(0, 2, 1, 32, nullptr), nullptr);
    EXPECT_TRUE(DeleteObject(bmp));
}

TEST_F(WindowsGdiTest, SelectionOwnsTheBitmapUntilItIsSelectedOut) {
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(a, 4, 4);
    HGDIOBJ stockA = SelectObject(a, bmp);
    EXPECT_NE(stockA, nullptr) << "a memory DC starts with a bitmap of its own";
    EXPECT_EQ(SelectObject(b, bmp), nullptr) << "one DC at a time";
    EXPECT_FALSE(DeleteObject(bmp)) << "a selected bitmap is not deleted";
    // SelectObject returns the bitmap that leaves the DC. From here on bmp is free again and can
    // go into the other DC.
    EXPECT_EQ(SelectObject(a, stockA), bmp);
    EXPECT_NE(SelectObject(b, bmp), nullptr);
    // The DC is deleted with bmp still in it and without its own first bitmap put back. Afterwards
    // bmp can be deleted, and the fixture's count must still come out even.
    EXPECT_TRUE(DeleteDC(b)) << "deleting the DC frees its bitmap";
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_FALSE(DeleteDC(a));
}

TEST_F(WindowsGdiTest, FillRectIsClippedAndTakesTheBrushColour) {
    HostWindow w(4, 3);
    HDC wdc = GetDC(w.hwnd);
    // RGB puts red into the lowest byte, so the brush colour is the number 0x563412, while the
    // host reads pixels with red on top. The fill has to swap the two to give 0x123456.
    HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    // Right and bottom are exclusive, and the box reaches out of the 4 x 3 window on three sides.
    // What is left is columns 0 and 1 of rows 1 and 2.
    const RECT r{-5, 1, 2, 99};
    EXPECT_EQ(FillRect(wdc, &r, brush), 1);
    int width = 0;
    const std::vector<std::uint32_t> p = w.Read(&width);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(p[y * 4 + x], (x < 2 && y >= 1) ? 0x123456u : 0u) << x << "," << y;
    EXPECT_TRUE(DeleteObject(brush));
    ReleaseDC(w.hwnd, wdc);
}

TEST_F(WindowsGdiTest, StretchAveragesUnderHalftoneAndPicksTheNearestOtherwise) {
    // Two columns, black and white, onto one pixel; then 2 x 2 onto 4 x 4.
    const struct {
        // Shrinking tells the modes apart: HALFTONE gives the mean of 0x00 and 0xFE, 0x7F, while
        // COLORONCOLOR takes one source column unchanged, the right one. Doubling gives the same
        // in both, each source pixel as a 2 x 2 block.
        int mode;
        std::vector<std::uint32_t> src;
        int sw, sh, dw, dh;
        std::vector<std::uint32_t> want;
    } cases[] = {
        {HALFTONE, {0x000000, 0xFEFEFE}, 2, 1, 1, 1, {0x7F7F7F}},
        {COLORONCOLOR, {0x000000, 0xFEFEFE}, 2, 1, 1, 1, {0xFEFEFE}},
        {HALFTONE, {1, 2, 3, 4}, 2, 2, 4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
        {COLORONCOLOR, {1, 2, 3, 4}, 2, 2, 4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Memory from(c.sw, c.sh, c.src);
        HostWindow w(c.dw, c.dh);
        HDC wdc = GetDC(w.hwnd);
        // The call returns the mode before it, and a new window's DC starts with BLACKONWHITE. The
        // window is made anew for each case, so no mode carries over.
        EXPECT_EQ(SetStretchBltMode(wdc, c.mode), BLACKONWHITE);
        EXPECT_TRUE(StretchBlt(wdc, 0, 0, c.dw, c.dh, from.dc, 0, 0, c.sw, c.sh, SRCCOPY));
        EXPECT_EQ(w.Read(), c.want);
        ReleaseDC(w.hwnd, wdc);
    }
}

TEST_F(WindowsGdiTest, FailuresReportTheirLastError) {
    HostWindow w(4, 4);
    HDC wdc = GetDC(w.hwnd);
    HDC mem = CreateCompatibleDC(wdc);
    HBITMAP bmp = CreateCompatibleBitmap(wdc, 4, 4);
    HGDIOBJ old = SelectObject(mem, bmp);
    SimFaults::Arm("BitBlt", 1, 0);
    // A value other than zero is set first, so that reading 0 afterwards proves the failed call
    // wrote it.
    SetLastError(5);
    EXPECT_FALSE(BitBlt(wdc, 0, 0, 4, 4, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(GetLastError(), 0u) << "a fault of code 0 fails without an error";
    // The fault was armed for one call, so the same blit now works.
    EXPECT_TRUE(BitBlt(wdc, 0, 0, 4, 4, mem, 0, 0, SRCCOPY));
    // SRCPAINT would combine source and destination; this raster operation is refused.
    EXPECT_FALSE(BitBlt(wdc, 0, 0, 4, 4, mem, 0, 0, 0x00EE0086 /* SRCPAINT */));
    SimFaults::Arm("CreateCompatibleDC", 1, 8);
    EXPECT_EQ(CreateCompatibleDC(wdc), nullptr);
    EXPECT_EQ(GetLastError(), 8u);
    // A destroyed window's DC draws nothing.
    const HWND gone = w.hwnd;
    // The DC handle outlives its window. Drawing to it reports an invalid handle, whereas asking
    // for a new DC reports an invalid window, so the two errors tell which handle is stale.
    DestroyWindow(w.hwnd);
    EXPECT_FALSE(BitBlt(wdc, 0, 0, 4, 4, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetDC(w.hwnd), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    w.hwnd = nullptr;
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    EXPECT_EQ(ReleaseDC(nullptr, wdc), 0) << "not that window's DC";
    // The DC still has to be given back, and the handle of the destroyed window is what identifies
    // its owner. The failed release above did not use it up.
    EXPECT_EQ(ReleaseDC(gone, wdc), 1);
}

// The desktop DC is in desktop coordinates: (0, 0) is the primary monitor's
// top-left corner, so a monitor left of or above it is read at negative
// coordinates, through BitBlt and StretchBlt alike.
TEST_F(WindowsGdiTest, TheDesktopDcReadsEachMonitorAtItsDesktopPlace) {
    struct Monitor {
        LONG left, top, width, height;
    };
    const struct {
        // Just one of the two is filled in: an empty file name means the description is loaded
        // instead.
        std::string file, json;  // a machine of Resources/machines, or a description
        std::vector<Monitor> monitors;
    } machines[] = {
        // The second output above the first one's top, turned a quarter.
        {"two-outputs.json", "", {{0, 0, 1920, 1080}, {1920, -420, 1080, 1920}}},
        {"", R"({"adapters": [{"description": "GPU", "vendorId": "0x10DE", "outputs": [
            {"deviceName": "\\\\.\\DISPLAY1", "width": 640, "height": 360},
            {"deviceName": "\\\\.\\DISPLAY2", "left": -1280, "top": 0, "width": 1280, "height": 720},
            {"deviceName": "\\\\.\\DISPLAY3", "left": 0, "top": -200, "width": 320, "height": 200}]}]})",
         {{0, 0, 640, 360}, {-1280, 0, 1280, 720}, {0, -200, 320, 200}}},
    };
    for (const auto& m : machines) {
        std::string error;
        ASSERT_TRUE(m.file.empty() ? SimMachine::LoadJson(m.json, &error)
                                   : SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/" + m.file, &error))
            << error;
        SimClock::UseManualClock(true);  // the test pictures hold still
        HDC desktop = GetDC(GetDesktopWindow());
        ASSERT_NE(desktop, nullptr);
        for (std::size_t i = 0; i < m.monitors.size(); ++i) {
            const Monitor& r = m.monitors[i];
            // Output i of adapter 0 is monitor i of the table, so the table must list the monitors
            // in the order of the outputs.
            const std::shared_ptr<SimSurface> want = SimDesktop::Picture(0, static_cast<int>(i));
            ASSERT_TRUE(want);
            ASSERT_EQ(want->Width(), static_cast<std::uint32_t>(r.width));
            // Source and destination have the same size, so StretchBlt has nothing to scale and
            // must match the picture exactly, as BitBlt does. Each round uses a new bitmap, so the
            // second cannot pass on pixels left by the first.
            for (const bool stretch : {false, true}) {
                HDC mem = CreateCompatibleDC(desktop);
                HBITMAP bmp = CreateCompatibleBitmap(desktop, r.width, r.height);
                HGDIOBJ old = SelectObject(mem, bmp);
                EXPECT_TRUE(stretch ? StretchBlt(mem, 0, 0, r.width, r.height, desktop, r.left, r.top, r.width,
                                                 r.height, SRCCOPY)
                                    : BitBlt(mem, 0, 0, r.width, r.height, desktop, r.left, r.top, SRCCOPY));
                std::vector<std::uint32_t> got(static_cast<std::size_t>(r.width) * r.height);
                EXPECT_EQ(GetBitmapBits(bmp, static_cast<LONG>(got.size() * 4), got.data()),
                          static_cast<LONG>(got.size() * 4));
                // Mismatches are counted and checked once per monitor. A 1920 x 1080 picture has
                // over two million pixels, and a check for each could bury the result in messages.
                std::size_t wrong = 0;
                for (std::uint32_t y = 0; y < want->Height(); ++y)
                    for (std::uint32_t x = 0; x < want->Width(); ++x) {
                        std::uint32_t p;
                        std::memcpy(&p, want->Row(y) + x * 4, 4);
                        wrong += (got[y * want->Width() + x] & 0xFFFFFF) != (p & 0xFFFFFF);
                    }
                EXPECT_EQ(wrong, 0u) << m.file << " monitor " << i << (stretch ? " StretchBlt" : " BitBlt");
                SelectObject(mem, old);
                DeleteObject(bmp);
                DeleteDC(mem);
            }
        }
        EXPECT_EQ(ReleaseDC(GetDesktopWindow(), desktop), 1);
    }
}

// Left of the virtual screen there is nothing to read: the destination keeps
// what it held there, and the first column inside is the leftmost monitor's.
TEST_F(WindowsGdiTest, TheDesktopDcEndsAtTheVirtualScreensEdge) {
    std::string error;
    // The virtual screen starts at x = -48, where the second monitor begins. That monitor covers
    // rows 8 to 23 in one plain colour, so any pixel read from it is 0x102030.
    ASSERT_TRUE(SimMachine::LoadJson(R"({"adapters": [{"description": "GPU", "vendorId": "0x10DE", "outputs": [
        {"deviceName": "\\\\.\\DISPLAY1", "width": 64, "height": 32},
        {"deviceName": "\\\\.\\DISPLAY2", "left": -48, "top": 8, "width": 48, "height": 16}]}],
        "desktops": [{"deviceName": "\\\\.\\DISPLAY2", "picture": "solid", "colour": "0x102030"}]})",
                                     &error))
        << error;
    HDC desktop = GetDC(GetDesktopWindow());
    // Filled with a colour that the second monitor does not show, so untouched pixels can be told
    // from copied ones.
    Memory m(4, 1, {0x00AAAAAA, 0x00AAAAAA, 0x00AAAAAA, 0x00AAAAAA});
    // Columns -50 and -49 lie outside and leave the first two pixels alone; -48 and -47 are the
    // monitor's first two columns. Row 10 is within its rows.
    EXPECT_TRUE(BitBlt(m.dc, 0, 0, 4, 1, desktop, -50, 10, SRCCOPY));
    std::uint32_t got[4] = {};
    EXPECT_EQ(GetBitmapBits(m.bitmap, sizeof got, got), static_cast<LONG>(sizeof got));
    const std::uint32_t want[4] = {0xAAAAAA, 0xAAAAAA, 0x102030, 0x102030};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(got[x] & 0xFFFFFF, want[x]) << x;
    EXPECT_EQ(ReleaseDC(GetDesktopWindow(), desktop), 1);
}

}  // namespace
