#pragma once
// The simulated machine's windows: run-time state (SimState.h), a table of
// handles below 2^32, each window with its place, client size, shown, minimised
// and occluded states and its client area, a surface of the display's depth
// (SimScreenSection). Hosts reach them through WinUser.h; swap chains and GDI
// draw into the client areas; tests cover a window with SimSetWindowOccluded.
//
// The client surfaces are guarded by the run-time state's lock: whoever writes
// or reads their pixels does it inside SimPaintWindow. State changes are
// events ("windows: ..."); painting is not.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SimSurface.h"
#include "WinTypes.h"

struct SimWindowInfo {
    bool exists = false;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;  // of the client area when not minimised
    bool visible = false;
    bool minimised = false;
    bool occluded = false;  // covered by other windows
};

SimWindowInfo SimWindowState(HWND window);
// Windows alive now.
int SimWindowCount();
// A window is covered (what it is sent is not shown) or uncovered.
bool SimSetWindowOccluded(HWND window, bool occluded);
// paint(client) under the state lock; false when the window does not exist or
// has an empty client area. The surface may be larger than a minimised
// window's (empty) client rectangle: it keeps the last picture.
bool SimPaintWindow(HWND window, const std::function<void(SimSurface& client)>& paint);
// The client surface as it is now (null: none); for device contexts that
// resolve it at each use, with the state lock held for as long as they use it.
std::shared_ptr<SimSurface> SimWindowClient(HWND window);
// Whether what is sent to the window now would be shown: it exists, is shown,
// not minimised, not covered and has a non-empty client area.
bool SimWindowShowing(HWND window);
// How fault injection names a window: its handle number in decimal.
std::string SimWindowName(HWND window);
