#pragma once
// GDI as far as the engine and its hosts use it: device contexts of windows and
// memory, device-dependent bitmaps, solid brushes and the blits between them,
// over the simulated machine's surfaces (SimSurface).
//
// The display's colour depth is the machine's "screen" section (32 bits unless
// a description says 16 or 24): window DCs draw in it and bitmaps compatible
// with them take it. Functions that fail answer 0, null or FALSE and set
// GetLastError. Calls with a fault point ask it first under the function's
// name; a code fault makes the call fail with that code as its last error
// (a code of 0 fails it without one).
#include "WinTypes.h"

using HBRUSH = struct HBRUSH__*;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF{r} | (COLORREF{g} << 8) | (COLORREF{b} << 16); }

// GetDeviceCaps indexes.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;

// Raster operations of the blits: SRCCOPY alone (CAPTUREBLT may be added; the
// simulated desktop has no layered windows, so it changes nothing).
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD CAPTUREBLT = 0x40000000;

// Stretch modes.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // > 0: rows bottom-up; < 0: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// "GetDC": the device context of a window's client area, until ReleaseDC.
// It draws into the client area as it is at each call (also after a resize);
// a destroyed window's DC draws nothing.
HDC GetDC(HWND window);
// 1 when the DC was the window's and is now released, else 0.
int ReleaseDC(HWND window, HDC dc);
// "CreateCompatibleDC": a memory DC of dc's depth (null: the display's),
// holding a stock 1 x 1 bitmap until another is selected.
HDC CreateCompatibleDC(HDC dc);
// "CreateCompatibleBitmap": a width x height bitmap of dc's depth, black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// "CreateBitmap": planes 1 and 16, 24 or 32 bits a pixel; bits (may be null)
// holds rows of width pixels, each row padded to 2 bytes.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap into a memory DC (answers the one it replaces; null when the bitmap
// is selected into another DC or the DC is not a memory DC).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Bitmaps and brushes; FALSE for a bitmap still selected into a DC.
BOOL DeleteObject(HGDIOBJ object);
// Memory DCs (their bitmap is kept, no longer selected).
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
// "SetBitmapBits": count bytes of rows padded to 2 bytes into the bitmap, from
// the top row; answers the bytes taken (0 on failure).
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits);
// "GetBitmapBits": the same layout out of the bitmap.
LONG GetBitmapBits(HBITMAP bitmap, LONG count, LPVOID bits);
// A bitmap's BITMAP (bmBits null); answers the bytes written, 0 on failure.
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
// "CreateSolidBrush"
HBRUSH CreateSolidBrush(COLORREF color);
// "FillRect": the rectangle (clipped to what the DC draws into) in the brush's colour; 0 on failure.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Answers the previous mode, 0 on failure.
int SetStretchBltMode(HDC dc, int mode);
// "BitBlt": width x height from (xSrc, ySrc) of src to (x, y) of dst, clipped
// to both; the depths may differ.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
// "StretchBlt": srcWidth x srcHeight of src onto width x height of dst; under
// HALFTONE each destination pixel is the average of the source pixels it
// covers, otherwise the nearest one. Sizes must be positive.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop);
// "GetDIBits": lines rows from row start (counted from the bottom for a
// bottom-up request) of the bitmap as a DIB of 24 or 32 bits (BI_RGB), rows
// padded to 4 bytes; with null bits it fills in the header's size fields.
// Answers the rows copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);
