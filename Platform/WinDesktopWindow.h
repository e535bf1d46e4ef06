#pragma once
// The desktop window: the window that covers the whole virtual screen. Its
// device context (GetDC, WinGdi.h) draws from every output's desktop, in desktop
// coordinates: (0, 0) is the primary monitor's top-left corner, and a monitor
// left of or above it lies at negative coordinates.
//
// "GetDesktopWindow" asks the fault injection first (a fault makes it answer null).
#include "WinTypes.h"

HWND GetDesktopWindow();
