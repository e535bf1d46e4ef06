#pragma once
// The object table of the simulated GDI: device contexts and bitmaps over
// surfaces (SimSurface), with handles below 2^32 as on the platform.
//
// A device context draws into a surface: that of the bitmap selected into it,
// or one it was made over (IDXGISurface1::GetDC, a window's client area, an
// output's desktop). The GDI functions are written once over these surfaces.
#include <memory>

#include "SimSurface.h"
#include "WinTypes.h"

// A device context drawing into surface (null when the table is full).
HDC SimGdiSurfaceDc(std::shared_ptr<SimSurface> surface);
// Forgets a device context of SimGdiSurfaceDc; the surface stays its owner's.
void SimGdiDropSurfaceDc(HDC dc);
// What a device context draws into now; null for an unknown handle or a
// memory device context without a bitmap.
std::shared_ptr<SimSurface> SimGdiSurfaceOf(HDC dc);
// A bitmap over surface, and the surface of a bitmap (null when unknown).
HBITMAP SimGdiBitmap(std::shared_ptr<SimSurface> surface);
std::shared_ptr<SimSurface> SimGdiBitmapSurface(HBITMAP bitmap);
// Forgets a bitmap (what DeleteObject does); false for an unknown handle.
bool SimGdiDeleteBitmap(HBITMAP bitmap);
// Device contexts, bitmaps and brushes alive now (stock objects not counted),
// for tests of who deletes what.
int SimGdiObjects();
