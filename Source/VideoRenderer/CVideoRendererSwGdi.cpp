/*
 * Draws decoded pictures in a window with GDI alone. Render converts each picture into pixels, a
 * tightly packed buffer in the display's 16- or 32-bit depth. Paint turns it if needed, loads it
 * into pictureBitmap, stretches that into an off-screen bitmap with black bars and copies the
 * result to the window. Resize and SetRotation use the same Paint, which draws again from the kept
 * pixels. These three operations hold the mutex throughout, so Paint and its helpers rely on it
 * and do not lock.
 */
#include "VideoRenderer/CVideoRendererSwGdi.h"

#include <cstring>
#include <new>

#include "Convert/PixConvert.h"
#include "Interface/VideoLog.h"
#include "Rotate/PixRotate.h"
#include "VideoRenderer/DecodedColour.h"
#include "WinKernel.h"
#include "WinUser.h"

namespace {

constexpr const char* kTag = "RendrSwGdi";

bool RightAngle(i32 degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

bool Quarter(i32 degrees) { return degrees == 90 || degrees == 270; }

// 2-byte pixels turned by a right angle (the rotation primitive takes 4-byte
// pixels only), with the mapping the 4-byte turn uses: a quarter turn
// clockwise for 90, counter-clockwise for 270.
void TurnU16(const u16* src, u32 w, u32 h, u16* dst, i32 rotation) {
    const u32 rw = Quarter(rotation) ? h : w;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            // For w = 3, h = 2 and 90 degrees, rw is 2: pixel (0, 0) goes to (1, 0), index 1, and
            // pixel (2, 1) to (0, 2), index 4.
            u32 dx = x, dy = y;
            if (rotation == 90) dx = h - 1 - y, dy = x;
            if (rotation == 180) dx = w - 1 - x, dy = h - 1 - y;
            if (rotation == 270) dx = y, dy = w - 1 - x;
            dst[u64{dy} * rw + dx] = src[u64{y} * w + x];
        }
}

}  // namespace

CVideoRendererSwGdi::CVideoRendererSwGdi(const CVideoObject* owner) : CVideoRenderer(RendererType::Gdi, owner) {}

CVideoRendererSwGdi::~CVideoRendererSwGdi() { Release(); }

// Rows have no padding. A quarter turn swaps the sides but not the product, so this size also fits
// rotatedPixels.
u64 CVideoRendererSwGdi::PictureBytes() const { return u64(bitsPerPixel / 8) * height * width; }

// A bitmap cannot be deleted while it is selected into a DC, so the DC's original object goes back
// in first, and callers delete their bitmap afterwards. Both handles are nulled, which makes a
// second call do nothing.
void CVideoRendererSwGdi::Unselect(HDC& dc, HGDIOBJ& oldObject) {
    if (dc) {
        if (oldObject) SelectObject(dc, oldObject);
        DeleteDC(dc);
    }
    dc = nullptr;
    oldObject = nullptr;
}

void CVideoRendererSwGdi::Release() {
    std::lock_guard<std::mutex> hold(mutex);
    Unselect(backDc, backDcOldObject);
    if (backBitmap) DeleteObject(backBitmap);
    backBitmap = nullptr;
    Unselect(pictureDc, pictureDcOldObject);
    if (pictureBitmap) DeleteObject(pictureBitmap);
    pictureBitmap = nullptr;
    // window must still be the one this DC came from; Init therefore calls Release before it
    // stores the new handle.
    if (windowDc) ReleaseDC(window, windowDc);
    windowDc = nullptr;
    delete[] pixels;
    pixels = nullptr;
    delete[] rotatedPixels;
    rotatedPixels = nullptr;
    delete[] bgrRow;
    bgrRow = nullptr;
}

bool CVideoRendererSwGdi::Init(HWND hwnd, u32 w, u32 h, u32 c, u32 format) {
    Release();
    // Stays 0 on success. A failure stores its code and leaves the lambda, so all failures share
    // the log line and the Release below, which needs the mutex free.
    int step = 0;
    {
        std::lock_guard<std::mutex> hold(mutex);
        width = w;
        height = h;
        chroma = c;
        window = hwnd;
        inputFormat = format;
        // Differs from any non-empty client area, so the first Paint treats the size as changed.
        clientRect = RECT{};
        [&] {
            if (!hwnd) return void(step = 314);
            windowDc = GetDC(hwnd);
            if (!windowDc) return void(step = 321);
            if (w == 0 || h == 0) return void(step = 327);
            pictureDc = CreateCompatibleDC(windowDc);
            if (!pictureDc) return void(step = 334);
            bitsPerPixel = GetDeviceCaps(windowDc, BITSPIXEL);
            VideoLog(owner, kTag, "Display BitCount %d", bitsPerPixel);
            // The conversions and the turn exist for 2- and 4-byte pixels only.
            if (bitsPerPixel != 16 && bitsPerPixel != 32) {
                VideoLog(owner, kTag, "Unsupport display bitcount %d", bitsPerPixel);
                return void(step = 352);
            }
            // Zeroed, so a Paint before the first picture shows black.
            pixels = new (std::nothrow) u8[PictureBytes()]();
            if (!pixels) return void(step = 359);
            if (bitsPerPixel == 16 && format == VideoPictureFormat::Bgrx) {
                bgrRow = new (std::nothrow) u8[u64{w} * 3];
                if (!bgrRow) return void(step = 359);
            }
            pictureBitmap = CreateBitmap(int(w), int(h), 1, UINT(bitsPerPixel), pixels);
            if (!pictureBitmap) return void(step = 359);
            pictureDcOldObject = SelectObject(pictureDc, pictureBitmap);
            if (!pictureDcOldObject) return void(step = 366);
        }();
    }
    if (step == 0) return true;
    // The error code is read before Release, whose own calls could change it.
    VideoLog(owner, kTag, "failed to init, %d, %d", static_cast<int>(GetLastError()), step);
    Release();
    return false;
}

int CVideoRendererSwGdi::Render(const u8* picture, u32 pitch) {
    std::lock_guard<std::mutex> hold(mutex);
    if (!picture || !pixels) return VideoStatus::RenderFailed;
    const i32 w = static_cast<i32>(width), h = static_cast<i32>(height);
    if (inputFormat == VideoPictureFormat::I420) {
        // U and V follow the luma, each with half its pitch and half its rows, so a quarter of its
        // bytes. With pitch 640 and height 480, luma is 307200: U starts there and V at 384000.
        const u64 luma = u64{pitch} * height;
        if (logDecodedColour) {
            logDecodedColour = 0;
            LogDecodedYuv(owner, kTag, picture[0], picture[luma], picture[luma * 5 / 4]);
        }
        const u8* planes[3] = {picture, picture + luma, picture + luma + luma / 4};
        const i32 steps[3] = {static_cast<i32>(pitch), static_cast<i32>(pitch / 2), static_cast<i32>(pitch / 2)};
        const bool wide = bitsPerPixel == 32;
        const PixStatus s = wide ? PixI420ToBgra(planes, steps, pixels, w * 4, w, h, 0)
                                 : PixI420ToRgb565(planes, steps, reinterpret_cast<u16*>(pixels), w * 2, w, h);
        if (s != PixStatus::Ok) {
            VideoLog(owner, kTag, "failed to csc, %d", wide ? 418 : 426);
            return VideoStatus::RenderFailed;
        }
    } else if (inputFormat == VideoPictureFormat::Bgrx) {
        if (bitsPerPixel == 32) {
            // Rows in pixels are exactly width x 4 bytes. A picture with that pitch is copied in
            // one go; otherwise the padding of each row is left out.
            if (pitch == width * 4) {
                std::memcpy(pixels, picture, u64{pitch} * height);
            } else {
                for (u32 y = 0; y < height; ++y) std::memcpy(pixels + u64{y} * width * 4, picture + u64{y} * pitch, u64{width} * 4);
            }
        } else {
            // Each row's B, G, R bytes are gathered into one row buffer, made at
            // Init, and converted while they are in the cache: the bytes of a
            // whole-picture B, G, R pass, without its width x height x 3 buffer.
            // Locals: the byte stores could alias the members otherwise.
            u8* const row = bgrRow;
            u16* const out = reinterpret_cast<u16*>(pixels);
            const u32 n = width;
            for (u32 y = 0; y < height; ++y) {
                const u8* src = picture + u64{y} * pitch;
                // Four bytes a pixel moved, the fourth overwritten by the next
                // pixel's first; the last pixel's three alone.
                for (u32 x = 0; x + 1 < n; ++x) std::memcpy(row + 3 * x, src + 4 * x, 4);
                // Moving four bytes here would write one past the end of the row buffer. Init
                // refuses width 0, so n - 1 does not wrap.
                std::memcpy(row + 3 * (n - 1), src + 4 * (n - 1), 3);
                if (PixBgr24ToRgb565(row, w * 3, out + u64{y} * n, w * 2, w, 1) != PixStatus::Ok) {
                    VideoLog(owner, kTag, "failed to csc, %d", 457);
                    return VideoStatus::RenderFailed;
                }
            }
        }
    } else {
        return VideoStatus::RenderFailed;
    }
    // Neither flag is needed: Paint compares the client area itself and notices a new window size
    // on its own.
    return Paint(false, false) ? VideoStatus::Ok : VideoStatus::RenderFailed;
}

bool CVideoRendererSwGdi::Resize() {
    std::lock_guard<std::mutex> hold(mutex);
    // The result is dropped, as Paint logs its own failures; without a window DC there is nothing
    // to paint.
    if (windowDc) Paint(true, false);
    return true;
}

bool CVideoRendererSwGdi::SetRotation(i32 degrees) {
    if (!RightAngle(degrees)) {
        VideoLog(owner, kTag, "unsupport rotation %d", degrees);
        return false;
    }
    std::lock_guard<std::mutex> hold(mutex);
    rotation = degrees;
    if (windowDc) Paint(false, true);
    return true;
}

// If the window DC no longer yields a compatible DC, it is replaced once by a fresh one, so
// windowDc may change in this call. The caller owns the returned DC and has to handle null.
HDC CVideoRendererSwGdi::CompatibleDc(int firstCode, int secondCode) {
    HDC dc = CreateCompatibleDC(windowDc);
    if (dc) return dc;
    VideoLog(owner, kTag, "failed to create compatible DC, try to re-create, %d", firstCode);
    ReleaseDC(window, windowDc);
    windowDc = GetDC(window);
    dc = CreateCompatibleDC(windowDc);
    if (!dc) VideoLog(owner, kTag, "failed to create compatible DC again, %d", secondCode);
    return dc;
}

void CVideoRendererSwGdi::Turn() {
    const u32 rw = Quarter(rotation) ? height : width, rh = Quarter(rotation) ? width : height;
    if (bitsPerPixel == 32) {
        const i32 w = static_cast<i32>(width), h = static_cast<i32>(height);
        // The shifts move the turned picture back to start at (0, 0). At 90 degrees source pixel
        // (x, y) has to land on (h - 1 - y, x), hence an x shift of h - 1.
        double angle = 0, xShift = 0, yShift = 0;
        if (rotation == 90) angle = 270.0, xShift = h - 1;
        if (rotation == 180) angle = 180.0, xShift = w - 1, yShift = h - 1;
        if (rotation == 270) angle = 90.0, yShift = w - 1;
        PixRotate_8u_C4(pixels, PixSize{w, h}, w * 4, PixRect{0, 0, w, h}, rotatedPixels, static_cast<i32>(rw) * 4,
                        PixRect{0, 0, static_cast<i32>(rw), static_cast<i32>(rh)}, angle, xShift, yShift,
                        PixInterp::Nearest);
    } else {
        TurnU16(reinterpret_cast<const u16*>(pixels), width, height, reinterpret_cast<u16*>(rotatedPixels), rotation);
    }
}

// Needs the mutex held. sizeChanged rebuilds the back bitmap, rotationChanged the picture bitmap,
// and either one repaints the bars. False means that a step failed and was logged.
bool CVideoRendererSwGdi::Paint(bool sizeChanged, bool rotationChanged) {
    RECT rc{};
    GetClientRect(window, &rc);
    const u32 cw = rc.right > rc.left ? u32(rc.right - rc.left) : 0;
    const u32 ch = rc.bottom > rc.top ? u32(rc.bottom - rc.top) : 0;
    // A minimised window has an empty client area. Drawing nothing counts as success, and the
    // ratio below would otherwise divide by zero.
    if (cw == 0 || ch == 0) return true;
    if (rc.left != clientRect.left || rc.top != clientRect.top || rc.right != clientRect.right ||
        rc.bottom != clientRect.bottom) {
        clientRect = rc;
        VideoLog(owner, kTag, "update size, r %d, %u x %u, %u x %u", rotation, width, height, cw, ch);
        sizeChanged = true;
    }
    const u32 rw = Quarter(rotation) ? height : width, rh = Quarter(rotation) ? width : height;
    int step = 0;
    [&] {
        // A quarter turn swaps the bitmap's sides, so it is made anew; the old one has to leave
        // its DC before it is deleted.
        if (rotationChanged) {
            Unselect(pictureDc, pictureDcOldObject);
            if (pictureBitmap) DeleteObject(pictureBitmap);
            pictureBitmap = CreateBitmap(int(rw), int(rh), 1, UINT(bitsPerPixel), pixels);
            pictureDc = CompatibleDc(149, 155);
            if (!pictureBitmap || !pictureDc) return void(step = 156);
            pictureDcOldObject = SelectObject(pictureDc, pictureBitmap);
            if (!pictureDcOldObject) return void(step = 156);
        }
        if (sizeChanged || !backDc) {
            if (sizeChanged) Unselect(backDc, backDcOldObject);
            if (backBitmap) DeleteObject(backBitmap);
            backBitmap = nullptr;
            backDc = CompatibleDc(185, 191);
            if (!backDc) return void(step = 192);
            // Made from the window DC, because a fresh memory DC holds a monochrome bitmap and
            // would yield another monochrome one.
            backBitmap = CreateCompatibleBitmap(windowDc, int(cw), int(ch));
            if (!backBitmap) return void(step = 199);
            backDcOldObject = SelectObject(backDc, backBitmap);
            SetStretchBltMode(backDc, HALFTONE);
        }
        // A frame covers only the picture's rectangle. The bars stay in the back bitmap from frame
        // to frame and need painting only when the layout changes.
        if (sizeChanged || rotationChanged) {
            HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
            const RECT all{0, 0, LONG(cw), LONG(ch)};
            const int filled = FillRect(backDc, &all, black);
            if (black) DeleteObject(black);
            if (!filled) return void(step = 217);
        }
        const u64 bytes = PictureBytes();
        // Without a turn the bits come straight from pixels and the turn buffer is freed; the
        // other angles allocate it once and reuse it.
        if (rotation == 0) {
            delete[] rotatedPixels;
            rotatedPixels = nullptr;
            if (SetBitmapBits(pictureBitmap, DWORD(bytes), pixels) == 0) return void(step = 232);
        } else {
            if (!rotatedPixels) rotatedPixels = new (std::nothrow) u8[bytes]();
            if (!rotatedPixels) return void(step = 244);
            Turn();
            if (SetBitmapBits(pictureBitmap, DWORD(bytes), rotatedPixels) == 0) return void(step = 244);
        }
        u32 dw = cw, dh = ch;
        // Keeps the aspect ratio of the turned picture. 1920 x 1080 in 800 x 600 gives dh = 450
        // and bars of 75 above and below; turned by 90 degrees it gives dw = 337 and a left offset
        // of 231.
        if (rw != cw || rh != ch) {
            const float a = float(rw) / float(rh), b = float(cw) / float(ch);
            if (a > b)
                dh = u32(float(cw) / a);
            else
                dw = u32(float(ch) * a);
        }
        if (!StretchBlt(backDc, int((cw - dw) / 2), int((ch - dh) / 2), int(dw), int(dh), pictureDc, 0, 0, int(rw),
                        int(rh), SRCCOPY))
            return void(step = 271);
        // The window receives the finished frame in a single copy, so the black fill and the
        // stretch are never visible on their own.
        if (BitBlt(windowDc, 0, 0, int(cw), int(ch), backDc, 0, 0, SRCCOPY)) return;
        step = 283;
    }();
    if (step == 0) return true;
    const DWORD error = GetLastError();
    // A final copy that fails without an error code is tried once more with a rebuilt back bitmap.
    // The inner call has sizeChanged set and cannot enter this branch, so the recursion is one
    // level deep.
    if (step == 283 && error == 0 && !sizeChanged) {
        VideoLog(owner, kTag, "detect bb error, try update size.");
        if (Paint(true, false)) return true;
        VideoLog(owner, kTag, "failed to paint, %d, %d", 96, static_cast<int>(GetLastError()));
        return false;
    }
    VideoLog(owner, kTag, "failed to paint, %d, %d", step, static_cast<int>(error));
    return false;
}
