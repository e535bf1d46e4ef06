#include "VideoCaptor/CursorDrawing.h"

#include <atomic>
#include <cstdlib>

#include "Helper/CursorSize.h"
#include "WinCursor.h"
#include "WinKernel.h"

namespace {

// One stamp per kind of drawing. "Never read" is a state of its own rather
// than a counter value of 0, which the counter may well show.
struct RefreshStamp {
    std::atomic<bool> taken{false};
    std::atomic<i64> at{0};
};
RefreshStamp g_stamps[3];

constexpr i32 kCursorLeftDistance = 16;

}  // namespace

void RefreshCursorScale(CursorDrawKind kind, float* scale) {
    RefreshStamp& stamp = g_stamps[static_cast<int>(kind)];
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    bool due = !stamp.taken.load();
    if (!due && frequency.QuadPart > 0) {
        const i64 elapsed = (now.QuadPart - stamp.at.load()) * 1000000 / frequency.QuadPart;
        due = static_cast<u64>(elapsed) > 1000000;
    }
    if (!due) return;
    *scale = static_cast<float>(GetCursorSizeSetting() - 1) * 0.5f + 1.0f;
    stamp.at.store(now.QuadPart);
    stamp.taken.store(true);
}

void ResetCursorScaleStamps() {
    for (RefreshStamp& s : g_stamps) s.taken.store(false);
}

bool CheckCursorChange(const DXGI_OUTDUPL_FRAME_INFO& frame, const CursorTrack& track) {
    CURSORINFO ci{};
    ci.cbSize = sizeof(ci);
    GetCursorInfo(&ci);
    const POINT at = frame.PointerPosition.Position;
    if (frame.PointerPosition.Visible) {
        *track.screenX = ci.ptScreenPos.x;
        *track.screenY = ci.ptScreenPos.y;
        if (at.x == *track.pointerX && at.y == *track.pointerY) return false;
        *track.pointerX = at.x;
        *track.pointerY = at.y;
        *track.visible = 1;
        return true;
    }
    if (at.x == 0 && at.y == 0) {
        // No pointer update on this output: once the system cursor is well away
        // from where this output last saw it, it has gone elsewhere.
        const i64 dx = std::llabs(static_cast<i64>(ci.ptScreenPos.x) - *track.screenX);
        const i64 dy = std::llabs(static_cast<i64>(ci.ptScreenPos.y) - *track.screenY);
        if (dx > kCursorLeftDistance || dy > kCursorLeftDistance) {
            *track.visible = 0;
            return true;
        }
    }
    return false;
}
