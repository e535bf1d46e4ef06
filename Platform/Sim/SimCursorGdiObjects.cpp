// GetObjectW and DeleteObject for the bitmaps GetIconInfo hands out, until
// the GDI drawing core provides them for every GDI object: these weak
// definitions give way to its own.
#include "SimGdiTable.h"
#include "WinCursor.h"
#include "WinKernel.h"

__attribute__((weak)) int GetObjectW(HANDLE object, int size, LPVOID out) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* b = SimGdi().Find(object, SimGdiObject::Kind::Bitmap);
    if (!b || !b->surface) return 0;
    if (!out) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmWidth = static_cast<LONG>(b->surface->Width());
    bm.bmHeight = static_cast<LONG>(b->surface->Height());
    bm.bmWidthBytes = static_cast<LONG>(b->surface->Pitch());
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(8 * SimSurface::PixelBytes(b->surface->Format()));
    *static_cast<BITMAP*>(out) = bm;
    return static_cast<int>(sizeof(BITMAP));
}

__attribute__((weak)) BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    if (!SimGdi().Find(object, SimGdiObject::Kind::Bitmap)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SimGdi().objects.erase(reinterpret_cast<std::uintptr_t>(object));
    return TRUE;
}
