#pragma once
// The desktop window: the window that covers the whole virtual screen. Its
// device context (GetDC, WinGdi.h) draws from every output's desktop.
//
// "GetDesktopWindow" asks the fault injection first (a fault makes it answer null).
#include "WinTypes.h"

HWND GetDesktopWindow();
