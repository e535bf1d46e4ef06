#pragma once
// The window functions of the platform that hosts call: making, moving,
// showing and destroying windows, their client size, and a copy of what a
// window shows (PrintWindow into a memory DC, then GetDIBits), over the
// simulated machine's windows.
//
// Simulated windows have no frame and run no window procedure: the client area
// is the whole window. Handles are below 2^32. Calls on a handle that is not a
// window fail with ERROR_INVALID_WINDOW_HANDLE (WinGdi.h).
#include "WinTypes.h"

using HMENU = struct HMENU__*;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_RESTORE = 9;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr UINT PW_CLIENTONLY = 0x1;

// "CreateWindowExW": a window of any class at (x, y) of width x height (negative
// sizes count as 0); WS_VISIBLE shows it, WS_MINIMIZE starts it minimised.
// Its client area starts black.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
// Moves and sizes (SWP_NOMOVE, SWP_NOSIZE), shows or hides. A new size keeps
// what the client area showed where old and new overlap, the rest black.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// Answers whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindow(HWND window);
// {0, 0, width, height} of the client area; all 0 while minimised.
BOOL GetClientRect(HWND window, RECT* rect);
// The window's client area into what dc draws into, at (0, 0), as far as both
// reach; also for hidden, minimised or covered windows (their last picture).
BOOL PrintWindow(HWND window, HDC dc, UINT flags);
