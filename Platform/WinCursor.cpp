/*
 * Answers the cursor, icon and input desktop calls from the simulated cursor and desktop. Each
 * call checks its fault point first, and a fault sets the last error and ends the call before
 * anything else happens. GetCursorInfo gives out a handle made from the shape's id; GetIconInfo
 * and DrawIconEx turn such a handle back into the shape, to export it as bitmaps or paint it on a
 * device context's surface.
 */
#include "WinCursor.h"

#include <cmath>

#include "SimCursor.h"
#include "SimDesktop.h"
#include "SimFaults.h"
#include "SimGdi.h"
#include "WinKernel.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kGetCursorInfo("GetCursorInfo");
const SimFaultPoint kGetIconInfo("GetIconInfo");
const SimFaultPoint kDrawIconEx("DrawIconEx");
const SimFaultPoint kOpenInputDesktop("OpenInputDesktop");
const SimFaultPoint kSetThreadDesktop("SetThreadDesktop");

// True means the caller must return its failure value at once; the last error is already set.
bool Faulted(const SimFaultPoint& point) {
    std::int32_t code;
    if (!point.Check(&code)) return false;
    SetLastError(static_cast<DWORD>(code));
    return true;
}

// A surface of the shape's image or mask as GDI hands it out in a bitmap.
std::shared_ptr<SimSurface> ImageSurface(const SimCursorShape& s) {
    std::shared_ptr<SimSurface> out = SimSurface::Create(SimFormat::B8G8R8A8, s.width, s.height);
    if (!out) return nullptr;
    // Written through Row for each line, so nothing is assumed about how the surface spaces its
    // rows.
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x)
            reinterpret_cast<std::uint32_t*>(out->Row(y))[x] = s.image[static_cast<std::size_t>(y) * s.width + x];
    return out;
}

std::shared_ptr<SimSurface> MaskSurface(const SimCursorShape& s) {
    const bool mono = s.type == SimCursorShape::Type::Monochrome;
    // A monochrome shape has no colour bitmap, so its mask is twice as high: the AND mask on top,
    // the XOR mask below.
    std::shared_ptr<SimSurface> out = SimSurface::Create(SimFormat::B8G8R8A8, s.width, mono ? 2 * s.height : s.height);
    if (!out) return nullptr;
    for (std::uint32_t y = 0; y < out->Height(); ++y)
        for (std::uint32_t x = 0; x < s.width; ++x) {
            const bool xorHalf = y >= s.height;
            // For a 32x32 monochrome shape, row 40 lies in the lower half and reads row 8 of the
            // XOR mask, from index 256. Other shapes never reach that half.
            const std::size_t i = static_cast<std::size_t>(xorHalf ? y - s.height : y) * s.width + x;
            const bool set = xorHalf ? s.xorMask[i] : s.andMask[i];
            // Mask bits become opaque white or black pixels, as the surface has 32 bits per pixel.
            reinterpret_cast<std::uint32_t*>(out->Row(y))[x] = set ? 0xFFFFFFFFu : 0xFF000000u;
        }
    return out;
}
}  // namespace

BOOL GetCursorInfo(CURSORINFO* info) {
    if (Faulted(kGetCursorInfo)) return FALSE;
    if (!info || info->cbSize != sizeof(CURSORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SimCursorState c = SimCursor::Get();
    // A hidden cursor reports 0 and a null handle; a suppressed one still has its handle. The
    // position is filled in either way.
    info->flags = !c.showing ? 0 : c.suppressed ? CURSOR_SUPPRESSED : CURSOR_SHOWING;
    info->hCursor = c.showing ? reinterpret_cast<HCURSOR>(SimCursor::HandleOf(c.shapeId)) : nullptr;
    info->ptScreenPos = POINT{c.x, c.y};
    return TRUE;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    if (Faulted(kGetIconInfo)) return FALSE;
    SimCursorShape shape;
    if (!info || !SimCursor::ShapeOf(icon, &shape)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *info = ICONINFO{};
    // FALSE marks a cursor, not an icon, as the hotspot belongs to it.
    info->fIcon = FALSE;
    info->xHotspot = shape.hotX;
    info->yHotspot = shape.hotY;
    info->hbmMask = SimGdiBitmap(MaskSurface(shape));
    // For a monochrome shape hbmColor stays null, which tells the caller that the mask holds both
    // halves.
    if (shape.type != SimCursorShape::Type::Monochrome) info->hbmColor = SimGdiBitmap(ImageSurface(shape));
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flickerFreeBrush,
                UINT flags) {
    (void)step;
    (void)flickerFreeBrush;
    if (Faulted(kDrawIconEx)) return FALSE;
    SimCursorShape shape;
    std::shared_ptr<SimSurface> surface = SimGdiSurfaceOf(dc);
    // At least one of the mask and image bits must be set, or there would be nothing to draw.
    if (!surface || !SimCursor::ShapeOf(icon, &shape) || (flags & DI_NORMAL) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Keeps others that take the surface's mutex away from the pixels until the cursor is fully
    // painted.
    std::lock_guard<std::mutex> hold(surface->Mutex());
    SimCursor::Paint(*surface, x, y, shape, width, height, flags & DI_NORMAL);
    return TRUE;
}

HDESK OpenInputDesktop(DWORD flags, BOOL inherit, DWORD desiredAccess) {
    (void)flags;
    (void)inherit;
    (void)desiredAccess;
    if (Faulted(kOpenInputDesktop)) return nullptr;
    return static_cast<HDESK>(SimOpenInputDesktopHandle());
}

BOOL SetThreadDesktop(HDESK desktop) {
    if (Faulted(kSetThreadDesktop)) return FALSE;
    // A refused handle is reported as ERROR_INVALID_HANDLE, while a fault above keeps its own
    // code.
    if (!SimSetThreadDesktopHandle(desktop)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
