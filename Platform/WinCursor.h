#pragma once
// The USER cursor and desktop functions the engine calls, over the simulated
// machine's cursor and desktops (run-time state): the system cursor's place,
// visibility and image, the drawing of an icon into a device context, and the
// input desktop a thread can switch to.
//
// GetCursorInfo, GetIconInfo, DrawIconEx, OpenInputDesktop and
// SetThreadDesktop ask the fault injection first under their names (a fault
// makes them answer FALSE or null).
#include "WinTypes.h"

using HICON = struct HICON__*;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__*;
using HDESK = struct HDESK__*;

constexpr DWORD CURSOR_SHOWING = 0x1;
constexpr DWORD CURSOR_SUPPRESSED = 0x2;

constexpr UINT DI_MASK = 0x1;
constexpr UINT DI_IMAGE = 0x2;
constexpr UINT DI_NORMAL = 0x3;

constexpr DWORD GENERIC_ALL = 0x10000000;

struct CURSORINFO {
    DWORD cbSize;  // sizeof(CURSORINFO)
    DWORD flags;   // CURSOR_SHOWING, CURSOR_SUPPRESSED or 0 (hidden)
    HCURSOR hCursor;
    POINT ptScreenPos;  // the hot spot, in screen coordinates
};

// The bitmaps belong to the caller, who deletes both with DeleteObject. A
// colour cursor has a colour bitmap and an AND mask of the same size; a
// monochrome one has no colour bitmap and a mask twice as high (AND half on
// top, XOR half below).
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};

BOOL GetCursorInfo(CURSORINFO* info);
BOOL GetIconInfo(HICON icon, ICONINFO* info);
// Draws the icon with its top-left corner at (x, y), scaled to width x height
// (0: the icon's own size), clipped to what the device context draws into.
// DI_NORMAL: colour images blend by their alpha, masks apply AND then XOR.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flickerFreeBrush,
                UINT flags);

// The desktop that receives the user's input now; null (GetLastError tells
// why) when it cannot be opened. The handle is closed with CloseHandle.
HDESK OpenInputDesktop(DWORD flags, BOOL inherit, DWORD desiredAccess);
// The calling thread works on that desktop from now on.
BOOL SetThreadDesktop(HDESK desktop);

// GDI's object calls on the bitmaps GetIconInfo hands out.
#if __has_include("WinGdi.h")
#include "WinGdi.h"
#else
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
int GetObjectW(HANDLE object, int size, LPVOID out);
BOOL DeleteObject(HGDIOBJ object);
#endif
