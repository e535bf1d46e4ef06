#pragma once
// Family of the captors that deliver the desktop as 32-bit B, G, R, x pixels in
// system memory, already at the source's output size. The base holds the GDI
// objects the GDI captor uses and the cursor state every member draws with.
#include <atomic>
#include <vector>

#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "VideoSource/StopFlag.h"
#include "WinGdi.h"
#include "WinTypes.h"
#include "WinCursor.h"

class CVideoCaptorSw {
public:
        CVideoCaptorSw(u32 type, CVideoObject* owner) : owner(owner), type(type) {}
    CVideoCaptorSw(const CVideoCaptorSw&) = delete;
    CVideoCaptorSw& operator=(const CVideoCaptorSw&) = delete;
    // Gives back every GDI object (ResetGdi).
    virtual ~CVideoCaptorSw();

    // One output (the DXGI captor); the family answers Failed.
    virtual i32 InitFromOutput(VideoOutputInfo, RECT /*captureRect*/, u32 /*srcWidth*/, u32 /*srcHeight*/,
                               u32 /*dstWidth*/, u32 /*dstHeight*/, bool /*detectBlackScreen*/) {
        return VideoStatus::Failed;
    }
    // Several outputs within bounds (GDI and mirror captors); the family answers Failed.
    virtual i32 InitFromOutputs(const std::vector<VideoOutputInfo>&, RECT /*bounds*/, u32 /*srcWidth*/,
                                u32 /*srcHeight*/, u32 /*dstWidth*/, u32 /*dstHeight*/) {
        return VideoStatus::Failed;
    }
    // dst holds dstWidth x dstHeight BGRx pixels, rows of dstWidth x 4 bytes.
    // Ok with a new picture, NoNewFrame with dst untouched, or a negative code.
    virtual i32 Capture(u8* dst, const StopFlag* stop) = 0;

    // Empties the monitor list, zeroes the area, origin and sizes, deletes the
    // memory DCs and bitmaps and gives the desktop DC back to its window.
    void ResetGdi();
    // Draws the system cursor into memoryDC at its place relative to the
    // capture origin, when it is showing and its top-left lies on a monitor.
    void DrawCursorGdi();

protected:
    // The cursor image's size from its mask bitmap; deletes the icon's bitmaps.
    static void TakeCursorImageSize(ICONINFO* icon, i32* width, i32* height);

public:
    CVideoObject* const owner;
    const u32 type;  // CaptorType
    std::vector<RECT> monitorRects;  // desktop coordinates, in the order given at Init
    i32 areaLeft = 0;
    i32 areaTop = 0;
    i32 areaWidth = 0;
    i32 areaHeight = 0;
    i32 originX = 0;  // the desktop point at the capture bitmap's (0, 0)
    i32 originY = 0;
    u32 srcWidth = 0;  // capture bitmap
    u32 srcHeight = 0;
    u32 dstWidth = 0;  // delivered picture
    u32 dstHeight = 0;
    HWND desktopWindow = nullptr;
    HDC desktopDC = nullptr;
    HDC memoryDC = nullptr;
    u32 rasterOp = SRCCOPY;  // of the monitor blits
    HBITMAP captureBitmap = nullptr;
    HDC scaleDC = nullptr;           // only when scaling
    HBITMAP scaleBitmap = nullptr;   // only when scaling
    // Written by the source's ShowCursor on the host's thread, read while capturing.
    std::atomic<bool> drawCursor{false};
    u8 cursorVisible = 0;
    i32 cursorScreenX = 0;
    i32 cursorScreenY = 0;
    i32 pointerX = 0;
    i32 pointerY = 0;
    float cursorScale = 1.0f;
};
