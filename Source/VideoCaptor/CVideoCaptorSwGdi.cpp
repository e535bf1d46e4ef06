/*
 * Takes the desktop picture with GDI by blitting the monitors from the desktop DC into one memory
 * bitmap, then reads its bits out as 32-bit pixels. InitFromOutputs has to succeed first: it
 * creates the DCs and bitmaps and works out the origin that maps desktop coordinates to bitmap
 * coordinates. Capture uses them for each picture: blits, cursor, optional scaling, then
 * ReadPicture for the copy and the depth conversion. The raster operation for the blits is settled
 * once, in the constructor, from the requested mode, the Windows version and the composition
 * state. Failures are logged or returned as status codes, and a failed initialisation drops what
 * it had built.
 */
#include "VideoCaptor/CVideoCaptorSwGdi.h"

#include <cstdint>

#include "Convert/PixConvert.h"
#include "Interface/VideoLog.h"
#include "Interface/WindowsVersion.h"
#include "Rotate/PictureOps.h"
#include "WinGdi.h"
#include "WinLoader.h"
#include "WinDesktopWindow.h"

namespace {

constexpr const char* kTag = "CaptSwGdi";

using DwmIsCompositionEnabledFn = HRESULT (*)(BOOL* enabled);

// Whether the monitor blits take layered windows along (CAPTUREBLT): asked
// for, or on systems before Windows 7 and on Windows 7 without composition,
// where they would be missing from the picture otherwise.
bool UseCaptureBlt(const CVideoObject* owner, u32 mode) {
    // On and Off settle the matter without looking at the system. The trailing number in the log
    // line tells the cases apart: 1 for forced on, 2 for forced off, 0 for decided from the
    // system.
    if (mode == CaptureBltMode::On) {
        VideoLog(owner, kTag, "enable capblt, 1");
        return true;
    }
    if (mode == CaptureBltMode::Off) {
        VideoLog(owner, kTag, "disable capblt, 2");
        return false;
    }
    const int level = GetWindowsVersionLevel();
    // The composition query runs only on Windows 7 itself; older levels short-circuit to true and
    // newer ones to false without loading the library.
    const bool enable = level < WindowsVersionLevel::Win7 ||
                        (level == WindowsVersionLevel::Win7 && !DesktopCompositionEnabled());
    VideoLog(owner, kTag, enable ? "enable capblt, 0" : "disable capblt, 0");
    return enable;
}

}  // namespace

bool DesktopCompositionEnabled() {
    HMODULE dwm = LoadLibraryA("Dwmapi.dll");
    if (!dwm) return false;
    // Starts as FALSE so that a missing export gives the same answer as composition being off; a
    // failed call is set back to FALSE as well.
    BOOL enabled = FALSE;
    if (auto fn = reinterpret_cast<DwmIsCompositionEnabledFn>(GetProcAddress(dwm, "DwmIsCompositionEnabled"))) {
        if (FAILED(fn(&enabled))) enabled = FALSE;
    }
    FreeLibrary(dwm);
    return enabled != FALSE;
}

CVideoCaptorSwGdi::CVideoCaptorSwGdi(CVideoObject* owner, u32 mode) : CVideoCaptorSw(CaptorType::Gdi, owner) {
    // CAPTUREBLT is added to the raster operation inherited from the base class, so it affects the
    // monitor blits in Capture but not the scaling blit, which passes plain SRCCOPY.
    if (UseCaptureBlt(owner, mode)) rasterOp |= CAPTUREBLT;
}

CVideoCaptorSwGdi::~CVideoCaptorSwGdi() { delete[] convBuffer; }

// Shared exit for the failing steps of InitFromOutputs: it releases whatever was created before
// the failure, so no half-built set of DCs and bitmaps stays behind for Capture to use.
i32 CVideoCaptorSwGdi::FailInit(const char* message) {
    VideoLog(owner, kTag, "%s", message);
    ResetGdi();
    return VideoStatus::CaptureFailed;
}

i32 CVideoCaptorSwGdi::InitFromOutputs(const std::vector<VideoOutputInfo>& outputs, RECT bounds, u32 srcW,
                                       u32 srcH, u32 dstW, u32 dstH) {
    // Drops the objects of an earlier initialisation before the handles below are overwritten.
    ResetGdi();
    desktopWindow = GetDesktopWindow();
    if (!desktopWindow) return FailInit("failed to get desktop wnd");
    desktopDC = GetDC(desktopWindow);
    if (!desktopDC) return FailInit("failed to get desktop dc");
    memoryDC = CreateCompatibleDC(desktopDC);
    if (!memoryDC) return FailInit("failed to create compatible dc");
    // Made compatible with the desktop DC, not with memoryDC: a fresh memory DC holds a 1 x 1
    // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
    captureBitmap = CreateCompatibleBitmap(desktopDC, static_cast<int>(srcW), static_cast<int>(srcH));
    if (!captureBitmap) return FailInit("failed to create compatible bitmap");
    if (dstW != srcW) {
        scaleDC = CreateCompatibleDC(desktopDC);
        if (!scaleDC) return FailInit("failed to create compatible dc for scale");
        scaleBitmap = CreateCompatibleBitmap(desktopDC, static_cast<int>(dstW), static_cast<int>(dstH));
        if (!scaleBitmap) return FailInit("failed to create compatible bitmap for scale");
    }
    // Starts at the largest 32-bit value so that the first monitor lowers it. With monitors at
    // left -1920 and left 0, originX ends at -1920, and Capture places them at x = 0 and x = 1920
    // in the bitmap.
    originX = originY = 0x7FFFFFFF;
    for (const VideoOutputInfo& o : outputs) {
        const RECT r{o.left, o.top, static_cast<LONG>(o.left + static_cast<i32>(o.width)),
                     static_cast<LONG>(o.top + static_cast<i32>(o.height))};
        monitorRects.push_back(r);
        if (r.left < originX) originX = r.left;
        if (r.top < originY) originY = r.top;
    }
    areaLeft = bounds.left;
    areaTop = bounds.top;
    areaWidth = bounds.right - bounds.left;
    areaHeight = bounds.bottom - bounds.top;
    srcWidth = srcW;
    srcHeight = srcH;
    dstWidth = dstW;
    dstHeight = dstH;
    return VideoStatus::Ok;
}

i32 CVideoCaptorSwGdi::Capture(u8* dst, const StopFlag* /*stop*/) {
    if (!dst || !memoryDC || !captureBitmap) return VideoStatus::CaptureFailed;
    // The previous object is kept because it has to be selected back on every way out: a bitmap
    // can be selected into only one DC at a time.
    HGDIOBJ replaced = SelectObject(memoryDC, captureBitmap);
    for (const RECT& r : monitorRects) {
        const int w = r.right - r.left, h = r.bottom - r.top;
        // Source and destination have the same size, so this is a plain copy. The source uses
        // desktop coordinates, which may be negative; the destination subtracts the origin so that
        // it starts at 0.
        if (!StretchBlt(memoryDC, r.left - originX, r.top - originY, w, h, desktopDC, r.left, r.top, w, h,
                        rasterOp)) {
            // The picture would miss a monitor: no frame rather than a partial one.
            VideoLog(owner, kTag, "failed to capture monitor at (%d, %d)", static_cast<int>(r.left),
                     static_cast<int>(r.top));
            SelectObject(memoryDC, replaced);
            return VideoStatus::CaptureFailed;
        }
    }
    // Comes after the blits, which would paint over the cursor, and before the scaling, so the
    // cursor shrinks or grows with the picture.
    if (drawCursor.load()) DrawCursorGdi();
    HBITMAP picture = captureBitmap;
    if (dstWidth != srcWidth) {
        HGDIOBJ replacedScale = SelectObject(scaleDC, scaleBitmap);
        // HALFTONE averages source pixels when shrinking, where the default mode would drop whole
        // rows and columns.
        SetStretchBltMode(scaleDC, HALFTONE);
        if (!StretchBlt(scaleDC, 0, 0, static_cast<int>(dstWidth), static_cast<int>(dstHeight), memoryDC, 0, 0,
                        static_cast<int>(srcWidth), static_cast<int>(srcHeight), SRCCOPY)) {
            SelectObject(scaleDC, replacedScale);
            SelectObject(memoryDC, replaced);
            return VideoStatus::CaptureFailed;
        }
        SelectObject(scaleDC, replacedScale);
        picture = scaleBitmap;
    }
    SelectObject(memoryDC, replaced);
    return ReadPicture(picture, dst);
}

// Works at the bitmap's own depth, which follows the display. 32-bit pixels go straight into dst;
// 24-bit ones are read into dst and widened there; 16-bit ones pass through convBuffer first. In
// each case dst needs room for dstWidth x dstHeight x 4 bytes.
i32 CVideoCaptorSwGdi::ReadPicture(HBITMAP picture, u8* dst) {
    // Zeroed so that a failed GetObjectW shows a depth of 0 and is refused below.
    BITMAP bm{};
    GetObjectW(picture, sizeof(bm), &bm);
    const u32 bits = bm.bmBitsPixel;
    if (bits != 16 && bits != 24 && bits != 32) {
        VideoLog(owner, kTag, "unsupport color depth : %d, %d", static_cast<int>(bm.bmWidthBytes),
                 static_cast<int>(bm.bmWidth));
        return VideoStatus::CaptureFailed;
    }
    // Widened to 64 bits before multiplying, so that a large size cannot wrap. A 1920 x 1080
    // picture takes 8294400 bytes at 32 bits and 4147200 at 16 bits.
    const u64 expected = static_cast<u64>(dstWidth) * dstHeight * (bits / 8);
    // The output size keeps every picture far below this; a count GDI cannot
    // hand over is refused rather than cut.
    if (expected > static_cast<u64>(INT32_MAX)) return VideoStatus::CaptureFailed;
    const LONG n = static_cast<LONG>(expected);
    u8* target = dst;
    if (bits == 16) {
        // The buffer grows when needed and is kept for later captures, so a steady picture size
        // allocates once.
        if (convBufferSize < static_cast<u32>(n)) {
            delete[] convBuffer;
            convBuffer = new u8[static_cast<size_t>(n)];
            convBufferSize = static_cast<u32>(n);
        }
        target = convBuffer;
    }
    const LONG got = GetBitmapBits(picture, n, target);
    if (got != n) {
        VideoLog(owner, kTag, "%d * %d - %u, copy bytes not %d (%d)", static_cast<int>(dstWidth),
                 static_cast<int>(dstHeight), bits, static_cast<int>(n), static_cast<int>(got));
        return VideoStatus::CaptureFailed;
    }
    const i32 w = static_cast<i32>(dstWidth), h = static_cast<i32>(dstHeight);
    // Strides are in bytes: at a width of 1920 the 16-bit rows take 3840, the 24-bit rows 5760 and
    // the final rows 7680.
    if (bits == 16 && PixRgb565ToBgr24(reinterpret_cast<const u16*>(convBuffer), w * 2, dst, w * 3, w, h) !=
                          PixStatus::Ok) {
        return VideoStatus::ConversionFailed;
    }
    // A 16-bit picture is 24-bit by now, so both depths share this step. Source and destination
    // are the same buffer, with the rows growing from 3 to 4 bytes per pixel.
    if (bits != 32 && !Bgr24ToBgrx(dst, dstWidth * 3, dst, dstWidth * 4, dstWidth, dstHeight)) {
        return VideoStatus::ConversionFailed;
    }
    return VideoStatus::Ok;
}
