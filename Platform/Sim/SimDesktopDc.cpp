// The desktop window and its device context: GetDC(GetDesktopWindow()) reads
// the virtual screen as it is at each use (SimDesktop::Screen), in the display's
// colour depth (SimScreenSection). Its coordinates are the desktop's: (0, 0) is
// the primary monitor's top-left corner, so a monitor left of or above it is
// read at negative coordinates.
#include "SimDesktop.h"
#include "SimFaults.h"
#include "SimGdiDraw.h"
#include "SimScreenSection.h"
#include "WinDesktopWindow.h"

namespace {

const SimFaultPoint kGetDesktopWindow("GetDesktopWindow");

// A handle the simulated windows never get (theirs step by 0x10).
HWND DesktopWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x0001000C)); }

const SimWindowDcRegistration kDesktopDc([](HWND window) -> HDC {
    if (window != DesktopWindow()) return nullptr;
    return SimGdiLiveDc(
        [](POINT* origin) {
            RECT bounds{};
            std::shared_ptr<SimSurface> screen = SimDesktop::Screen(&bounds);
            *origin = POINT{bounds.left, bounds.top};
            return screen;
        },
        window, SimScreenFormat());
});

}  // namespace

HWND GetDesktopWindow() {
    std::int32_t code;
    if (kGetDesktopWindow.Check(&code)) return nullptr;
    return DesktopWindow();
}
