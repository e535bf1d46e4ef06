// The simulated windows and the window functions of WinUser.h over them.
#include "SimWindows.h"

#include <algorithm>
#include <map>

#include "SimFaults.h"
#include "SimGdi.h"
#include "SimScreenSection.h"
#include "SimState.h"
#include "WinGdi.h"
#include "WinKernel.h"
#include "WinUser.h"

namespace {

// Keeps the simulated windows in one table and answers the window calls from it. State changes go
// through g_windows.Change with a text naming the event, while queries and painting go through
// g_windows.Read. A window is addressed by a 32-bit number carried in its HWND, and that number is
// looked up before an entry is touched. The client surface is replaced when the stored size
// changes, so drawing code fetches it anew and uses it under the state lock.
struct SimWindow {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    bool visible = false;
    // Minimising leaves width, height and client alone, so a restored window has its old size and
    // picture.
    bool minimised = false;
    bool occluded = false;
    std::shared_ptr<SimSurface> client;  // null while the size is empty
};

struct SimWindowsTable {
    std::map<std::uint32_t, SimWindow> windows;
    std::uint32_t next = 0x00010010;  // handles step by 0x10 below 2^32, as the platform's look
};

SimStateSlot<SimWindowsTable> g_windows("windows");

const SimFaultPoint kCreateWindowExW("CreateWindowExW");

// Drops the upper half of a 64-bit handle, so callers first check that the value fits in 32 bits.
std::uint32_t NumberOf(HWND window) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)); }
HWND HandleOf(std::uint32_t number) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number)); }

bool Known(HWND window) {
    const auto n = reinterpret_cast<std::uintptr_t>(window);
    // Without the upper bound, NumberOf would cut 0x100010010 down to 0x00010010 and a foreign
    // handle would match a real window.
    if (n == 0 || n > 0xFFFFFFFFu) return false;
    return g_windows.Read([&](const SimWindowsTable& t) { return t.windows.count(NumberOf(window)) != 0; });
}

// Returns false, which converts to FALSE, so a BOOL function can set the error and leave in one
// statement.
bool NotAWindow() {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

// Negative sizes become 0 and large ones stop at kMaxSize: -5 gives 0.
std::uint32_t Size(int v) { return v < 0 ? 0u : std::min<std::uint32_t>(static_cast<std::uint32_t>(v), SimSurface::kMaxSize); }

// A client surface of the new size with what the old one showed where both reach.
std::shared_ptr<SimSurface> Resized(const std::shared_ptr<SimSurface>& old, std::uint32_t w, std::uint32_t h) {
    // An empty size drops the surface, so a window that later grows again starts without its old
    // picture and in the screen's format.
    if (w == 0 || h == 0) return nullptr;
    auto s = SimSurface::Create(old ? old->Format() : SimScreenFormat(), w, h);
    if (old && s) {
        // Going from 800x600 to 1024x400 copies the 800x400 pixels both surfaces have.
        const SimRect box{0, 0, std::min(w, old->Width()), std::min(h, old->Height())};
        SimCopyRect(*s, 0, 0, *old, box);
    }
    return s;
}

}  // namespace

HWND CreateWindowExW(DWORD, LPCWSTR, LPCWSTR, DWORD style, int x, int y, int width, int height, HWND, HMENU,
                     HINSTANCE, LPVOID) {
    std::int32_t code;
    // An armed fault ends the call before a number is taken, with its code as the last error.
    if (kCreateWindowExW.Check(&code)) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    std::uint32_t number = 0;
    g_windows.Change("created", [&](SimWindowsTable& t) {
        // After a wrap the counter can meet numbers of windows still alive, and the loop passes
        // over them.
        do {
            number = t.next;
            // 0xFFFFFFF0 is the last number handed out; adding 0x10 to it would overflow to 0, the
            // null handle.
            t.next = t.next >= 0xFFFFFFF0u ? 0x00010010 : t.next + 0x10;
        } while (t.windows.count(number));
        SimWindow w;
        w.x = x;
        w.y = y;
        w.width = Size(width);
        w.height = Size(height);
        w.visible = (style & WS_VISIBLE) != 0;
        w.minimised = (style & WS_MINIMIZE) != 0;
        w.client = Resized(nullptr, w.width, w.height);
        t.windows.emplace(number, std::move(w));
    });
    return HandleOf(number);
}

BOOL DestroyWindow(HWND window) {
    if (!Known(window)) return NotAWindow();
    // Erasing releases only the table's reference: a surface obtained from SimWindowClient lives
    // on until its holder lets go.
    g_windows.Change("destroyed " + SimWindowName(window),
                     [&](SimWindowsTable& t) { t.windows.erase(NumberOf(window)); });
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    if (!Known(window)) return NotAWindow();
    g_windows.Change("placed " + SimWindowName(window), [&](SimWindowsTable& t) {
        SimWindow& w = t.windows.at(NumberOf(window));
        if (!(flags & SWP_NOMOVE)) {
            w.x = x;
            w.y = y;
        }
        // Compares the clamped sizes, so repeating an oversized request does not replace the
        // surface.
        if (!(flags & SWP_NOSIZE) && (Size(width) != w.width || Size(height) != w.height)) {
            w.width = Size(width);
            w.height = Size(height);
            w.client = Resized(w.client, w.width, w.height);
        }
        if (flags & SWP_SHOWWINDOW) w.visible = true;
        // Applied after SWP_SHOWWINDOW, so hiding wins when both flags are given.
        if (flags & SWP_HIDEWINDOW) w.visible = false;
    });
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    if (!Known(window)) return NotAWindow();
    bool was = false;
    g_windows.Change("shown " + SimWindowName(window) + " " + std::to_string(command), [&](SimWindowsTable& t) {
        SimWindow& w = t.windows.at(NumberOf(window));
        // Taken before the switch, because the result tells whether the window was visible
        // earlier, not whether the call succeeded.
        was = w.visible;
        switch (command) {
        case SW_HIDE: w.visible = false; break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            w.visible = true;
            w.minimised = true;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            w.visible = true;
            w.minimised = false;
            break;
        // Other commands show the window but keep its minimised state.
        default: w.visible = true; break;
        }
    });
    return was ? TRUE : FALSE;
}

BOOL IsWindow(HWND window) { return Known(window) ? TRUE : FALSE; }

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One snapshot supplies existence, size and minimised state, so the rectangle cannot mix two
    // moments.
    const SimWindowInfo w = SimWindowState(window);
    if (!w.exists) return NotAWindow();
    *rect = w.minimised ? RECT{0, 0, 0, 0}
                        : RECT{0, 0, static_cast<LONG>(w.width), static_cast<LONG>(w.height)};
    return TRUE;
}

BOOL PrintWindow(HWND window, HDC dc, UINT) {
    if (!Known(window)) return NotAWindow();
    // Held from finding the target to the end of the copy, so both surfaces stay put; the lock is
    // recursive because SimPaintWindow takes it again.
    std::lock_guard<std::recursive_mutex> state(SimState::Lock());
    std::shared_ptr<SimSurface> target = SimGdiSurfaceOf(dc);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // With an empty client area the callback does not run, and the call still answers TRUE.
    SimPaintWindow(window, [&](SimSurface& client) {
        const SimRect box{0, 0, std::min(client.Width(), target->Width()), std::min(client.Height(), target->Height())};
        SimConvertRect(*target, 0, 0, client, box);
    });
    return TRUE;
}

SimWindowInfo SimWindowState(HWND window) {
    SimWindowInfo info;
    const auto n = reinterpret_cast<std::uintptr_t>(window);
    if (n == 0 || n > 0xFFFFFFFFu) return info;
    g_windows.Read([&](const SimWindowsTable& t) {
        auto it = t.windows.find(NumberOf(window));
        if (it == t.windows.end()) return 0;
        const SimWindow& w = it->second;
        // Filled by position, so the order must follow the fields of SimWindowInfo. The answer
        // travels through info; the returned 0 carries nothing.
        info = SimWindowInfo{true, w.x, w.y, w.width, w.height, w.visible, w.minimised, w.occluded};
        return 0;
    });
    return info;
}

int SimWindowCount() {
    return g_windows.Read([](const SimWindowsTable& t) { return static_cast<int>(t.windows.size()); });
}

bool SimSetWindowOccluded(HWND window, bool occluded) {
    if (!Known(window)) return false;
    g_windows.Change((occluded ? "covered " : "uncovered ") + SimWindowName(window),
                     [&](SimWindowsTable& t) { t.windows.at(NumberOf(window)).occluded = occluded; });
    return true;
}

bool SimPaintWindow(HWND window, const std::function<void(SimSurface& client)>& paint) {
    const auto n = reinterpret_cast<std::uintptr_t>(window);
    if (n == 0 || n > 0xFFFFFFFFu) return false;
    return g_windows.Read([&](const SimWindowsTable& t) {
        auto it = t.windows.find(NumberOf(window));
        if (it == t.windows.end() || !it->second.client) return false;
        // The table is const here but the surface behind the pointer is not, so painting changes
        // pixels without recording a state change.
        paint(*it->second.client);
        return true;
    });
}

std::shared_ptr<SimSurface> SimWindowClient(HWND window) {
    const auto n = reinterpret_cast<std::uintptr_t>(window);
    if (n == 0 || n > 0xFFFFFFFFu) return nullptr;
    return g_windows.Read([&](const SimWindowsTable& t) -> std::shared_ptr<SimSurface> {
        auto it = t.windows.find(NumberOf(window));
        return it == t.windows.end() ? nullptr : it->second.client;
    });
}

bool SimWindowShowing(HWND window) {
    // Works on a copy, so the conditions all describe the same moment.
    const SimWindowInfo w = SimWindowState(window);
    return w.exists && w.visible && !w.minimised && !w.occluded && w.width > 0 && w.height > 0;
}

// The first handle, 0x00010010, is named "65552".
std::string SimWindowName(HWND window) { return std::to_string(reinterpret_cast<std::uintptr_t>(window)); }
