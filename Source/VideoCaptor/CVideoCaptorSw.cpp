/*
 * Releases the GDI capture objects and draws the system cursor into the memory DC. Cursor
 * positions arrive in desktop coordinates, are tested against the monitor rectangles and only then
 * made relative to the capture origin. Drawing therefore needs memoryDC, monitorRects and the
 * origin to be set beforehand, and ResetGdi clears all three.
 */
#include "VideoCaptor/CVideoCaptorSw.h"

#include <cstdlib>

#include "Interface/VideoLog.h"
#include "VideoCaptor/CursorDrawing.h"

// A monochrome cursor's mask holds the AND and XOR halves one above the other;
// 0 x 0 when the mask is unreadable.
void CVideoCaptorSw::TakeCursorImageSize(ICONINFO* icon, i32* width, i32* height) {
    BITMAP mask{};
    *width = *height = 0;
    if (GetObjectW(icon->hbmMask, sizeof(mask), &mask)) {
        *width = mask.bmWidth;
        *height = std::abs(mask.bmHeight);
        // Without a colour bitmap a 32 x 64 mask means a 32 x 32 cursor.
        if (!icon->hbmColor) *height /= 2;
    }
    // GetIconInfo creates these bitmaps for its caller, so they must be deleted even when the size
    // could not be read.
    if (icon->hbmColor) DeleteObject(icon->hbmColor);
    if (icon->hbmMask) DeleteObject(icon->hbmMask);
}

CVideoCaptorSw::~CVideoCaptorSw() { ResetGdi(); }

void CVideoCaptorSw::ResetGdi() {
    monitorRects.clear();
    areaLeft = areaTop = 0;
    areaWidth = areaHeight = 0;
    originX = originY = 0;
    srcWidth = srcHeight = dstWidth = dstHeight = 0;
    // The DC goes first, since a bitmap still selected into a DC cannot be deleted.
    if (memoryDC) DeleteDC(memoryDC);
    memoryDC = nullptr;
    if (captureBitmap) DeleteObject(captureBitmap);
    captureBitmap = nullptr;
    if (scaleDC) DeleteDC(scaleDC);
    scaleDC = nullptr;
    if (scaleBitmap) DeleteObject(scaleBitmap);
    scaleBitmap = nullptr;
    if (desktopDC) ReleaseDC(desktopWindow, desktopDC);
    desktopDC = nullptr;
    desktopWindow = nullptr;
}

void CVideoCaptorSw::DrawCursorGdi() {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof(cursor);
    if (!GetCursorInfo(&cursor) || cursor.flags != CURSOR_SHOWING) return;
    ICONINFO icon{};
    if (!GetIconInfo(cursor.hCursor, &icon)) {
        VideoLog(owner, "CaptSw", "failed to get cursor icon info");
        return;
    }
    RefreshCursorScale(CursorDrawKind::Gdi, &cursorScale);
    // The hotspot grows with the cursor: at x 500 with hotspot 10 and scale 1.5 the left edge is
    // 485.
    const i32 px = static_cast<i32>(static_cast<float>(cursor.ptScreenPos.x) -
                                    static_cast<float>(icon.xHotspot) * cursorScale);
    const i32 py = static_cast<i32>(static_cast<float>(cursor.ptScreenPos.y) -
                                    static_cast<float>(icon.yHotspot) * cursorScale);
    bool inside = false;
    for (const RECT& r : monitorRects) {
        if (r.left <= px && px <= r.right && r.top <= py && py <= r.bottom) {
            inside = true;
            break;
        }
    }
    // Comes before the test of inside because this call also frees the icon's bitmaps.
    i32 width = 0, height = 0;
    TakeCursorImageSize(&icon, &width, &height);
    if (!inside) return;
    DrawIconEx(memoryDC, px - originX, py - originY, cursor.hCursor,
               static_cast<int>(static_cast<float>(width) * cursorScale),
               static_cast<int>(static_cast<float>(height) * cursorScale), 0, nullptr, DI_NORMAL);
}
