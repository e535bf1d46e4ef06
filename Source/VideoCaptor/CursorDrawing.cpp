/*
 * Holds the cursor work that several captors share: how large to draw the cursor, whether it moved
 * or left the output, and how to paint it onto a Direct3D texture with GDI. The scale is throttled
 * by process-wide stamps, while the tracking fields and the pointer shape belong to the caller and
 * are updated through pointers. CheckCursorChange and RefreshPointerShape work on the frame just
 * acquired, so they belong between its acquisition and its release.
 */
#include "VideoCaptor/CursorDrawing.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "Helper/ComRef.h"
#include "Helper/CursorSize.h"
#include "Interface/VideoLog.h"
#include "WinCursor.h"
#include "WinKernel.h"

namespace {

// One stamp per kind of drawing. "Never read" is a state of its own rather
// than a counter value of 0, which the counter may well show.
struct RefreshStamp {
    std::atomic<bool> taken{false};
    std::atomic<i64> at{0};
};
// Indexed by the CursorDrawKind value, so a new kind needs another element here.
RefreshStamp g_stamps[3];

constexpr i32 kCursorLeftDistance = 16;

}  // namespace

// A setting of 1 gives a scale of 1.0 and a setting of 3 gives 2.0.
void RefreshCursorScale(CursorDrawKind kind, float* scale) {
    RefreshStamp& stamp = g_stamps[static_cast<int>(kind)];
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    bool due = !stamp.taken.load();
    if (!due && frequency.QuadPart > 0) {
        // Ticks become microseconds: at 10000000 ticks per second, 15000000 ticks are 1500000,
        // which is due.
        const i64 elapsed = (now.QuadPart - stamp.at.load()) * 1000000 / frequency.QuadPart;
        // The unsigned cast turns a negative difference, as when another thread has just stored a
        // later stamp, into a huge value that also counts as due.
        due = static_cast<u64>(elapsed) > 1000000;
    }
    if (!due) return;
    *scale = static_cast<float>(GetCursorSizeSetting() - 1) * 0.5f + 1.0f;
    // The time is stored before the flag, so a thread that sees the flag set also finds a valid
    // time.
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
        // The screen position above is stored even when the pointer has not moved, as it is the
        // reference for the distance test below.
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
        // Widened to 64 bits so that the subtraction cannot overflow. A cursor last seen at x =
        // 1910 and now at 1926 is 16 away and still counts as here; at 1927 it has left.
        const i64 dy = std::llabs(static_cast<i64>(ci.ptScreenPos.y) - *track.screenY);
        if (dx > kCursorLeftDistance || dy > kCursorLeftDistance) {
            *track.visible = 0;
            return true;
        }
    }
    return false;
}

void DrawCursorThroughTexture(const CVideoObject* owner, const char* tag, ID3D11DeviceContext* context,
                              ID3D11Texture2D* cursorTexture, ID3D11Texture2D* dst, HCURSOR cursor, i32 cw, i32 ch,
                              u32 dx, u32 dy, u32 w, u32 h) {
    const D3D11_BOX under{dx, dy, 0, dx + w, dy + h, 1};
    context->CopySubresourceRegion(cursorTexture, 0, 0, 0, 0, dst, 0, &under);
    ComRef<IDXGISurface1> surface;
    if (const HRESULT hr = cursorTexture->QueryInterface(IID_PPV_ARGS(surface.Out())); FAILED(hr)) {
        VideoLog(owner, tag, "failed to get surface for cursor texture, 0x%08X", static_cast<u32>(hr));
        return;
    }
    HDC dc = nullptr;
    // FALSE asks GDI to keep the texture's contents; otherwise the background just copied in could
    // be lost and the cursor drawn over undefined pixels.
    if (const HRESULT hr = surface->GetDC(FALSE, &dc); FAILED(hr)) {
        VideoLog(owner, tag, "failed to get surface dc, 0x%08X", static_cast<u32>(hr));
        return;
    }
    DrawIconEx(dc, 0, 0, cursor, cw, ch, 0, nullptr, DI_NORMAL);
    // The DC has to be released before Direct3D may use the texture again, so this precedes the
    // copy back.
    surface->ReleaseDC(nullptr);
    surface.Reset();
    // The icon is drawn at its full cw x ch size, but only the w x h part that fits on the output
    // goes back.
    const D3D11_BOX drawn{0, 0, 0, w, h, 1};
    context->CopySubresourceRegion(dst, 0, dx, dy, 0, cursorTexture, 0, &drawn);
}

void RefreshPointerShape(IDXGIOutputDuplication* duplication, UINT bufferSize, DXGI_OUTDUPL_POINTER_SHAPE_INFO** shape) {
    // Zero means that the shape did not change with this frame, so the one already held stays
    // valid.
    if (bufferSize == 0) return;
    if (!*shape) *shape = new DXGI_OUTDUPL_POINTER_SHAPE_INFO{};
    // The call needs room for the shape's pixels, but only the description, with its hot spot, is
    // kept.
    std::vector<u8> buffer(bufferSize, 0);
    UINT required = 0;
    DXGI_OUTDUPL_POINTER_SHAPE_INFO info{};
    if (SUCCEEDED(duplication->GetFramePointerShape(bufferSize, buffer.data(), &required, &info))) {
        **shape = info;
    } else {
        delete *shape;
        *shape = nullptr;
    }
}
