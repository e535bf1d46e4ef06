#pragma once
// Hooks of the GDI drawing core (WinGdi.h) for other stand-ins.
//
//   // a DC whose surface is looked up at each use (under the state lock); the
//   // source may move the DC's coordinates: *origin is where its top-left pixel lies
//   HDC dc = SimGdiLiveDc([](POINT* origin) { return DesktopSurface(origin); }, desktopWindow, SimScreenFormat());
//   // GetDC of handles that are not simulated windows (the desktop window, null)
//   const SimWindowDcRegistration kDesktopDc([](HWND w) -> HDC { ... null when not yours ... });
#include <cstdint>
#include <functional>
#include <memory>

#include "SimSurface.h"
#include "WinTypes.h"

// A DC that draws into whatever source answers at each use, its top-left pixel
// at *origin of the DC's coordinates (the source finds (0, 0) there and may
// change it); BitBlt and StretchBlt honour the origin. ReleaseDC(window, dc) drops it.
HDC SimGdiLiveDc(std::function<std::shared_ptr<SimSurface>(POINT* origin)> source, HWND window, std::uint32_t format);

struct SimWindowDcRegistration {
    explicit SimWindowDcRegistration(std::function<HDC(HWND)> provider);
};

// w x h at (x, y) of dst from sw x sh at (xs, ys) of src, between packed RGB
// formats, clipped to both: averaging the source pixels each destination pixel
// covers, or the nearest one. Destination pixels without a source stay. The
// owner of both surfaces makes sure no one else touches them meanwhile.
bool SimStretchRect(SimSurface& dst, int x, int y, int w, int h, const SimSurface& src, int xs, int ys, int sw, int sh,
                    bool average);
