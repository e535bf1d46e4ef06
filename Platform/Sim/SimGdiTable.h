#pragma once
// The object table behind the GDI handles (SimGdi.h, WinGdi.h). Whoever needs
// the run-time state's lock (SimState::Lock) too takes it before this one.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "SimSurface.h"
#include "WinTypes.h"

struct SimGdiObject {
    enum class Kind { Dc, Bitmap, Brush } kind = Kind::Dc;
    std::shared_ptr<SimSurface> surface;  // a bitmap's pixels; what a surface DC draws into
    bool memory = false;                  // a DC of CreateCompatibleDC: it draws into its bitmap
    HBITMAP selected = nullptr;           // memory DC: the bitmap selected into it
    std::uint32_t format = SimFormat::B8G8R8A8;  // the pixel layout bitmaps compatible with a DC get
    // A DC over something that changes while it lives (a window's client area,
    // the virtual screen): what it draws into now, asked with the run-time
    // state's lock held, and where that surface's top-left pixel lies in the
    // DC's coordinates (*origin, (0, 0) unless the source says otherwise).
    std::function<std::shared_ptr<SimSurface>(POINT* origin)> live;
    HWND window = nullptr;   // a window's DC: its window
    bool stock = false;      // a stock object: never deleted, not counted
    bool inDc = false;       // a bitmap selected into a memory DC
    std::uint32_t color = 0; // a brush: its COLORREF
    int stretchMode = 1;     // a DC: SetStretchBltMode's mode (BLACKONWHITE at first)
};

struct SimGdiTable {
    std::mutex lock;
    std::map<std::uintptr_t, SimGdiObject> objects;
    std::uintptr_t next = 1;

    // Lock held by the caller for all of these.
    std::uintptr_t Add(SimGdiObject object);
    SimGdiObject* Find(const void* handle, SimGdiObject::Kind kind);
    // origin (optional): the DC coordinates of the surface's top-left pixel.
    std::shared_ptr<SimSurface> SurfaceOf(const void* dc, POINT* origin = nullptr);
};

SimGdiTable& SimGdi();
