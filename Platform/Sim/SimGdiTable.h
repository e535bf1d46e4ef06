#pragma once
// The object table behind the GDI handles (SimGdi.h, WinGdi.h).
#include <cstdint>
#include <memory>
#include <mutex>

#include "SimHandles.h"
#include "SimSurface.h"
#include "WinTypes.h"

struct SimGdiObject {
    enum class Kind { Dc, Bitmap } kind = Kind::Dc;
    std::shared_ptr<SimSurface> surface;  // a bitmap's pixels; what a surface DC draws into
    bool memory = false;                  // a DC of CreateCompatibleDC: it draws into its bitmap
    HBITMAP selected = nullptr;           // memory DC: the bitmap selected into it
    std::uint32_t format = SimFormat::B8G8R8A8;  // the pixel layout bitmaps compatible with a DC get
};

struct SimGdiTable {
    std::mutex lock;
    SimHandles<SimGdiObject> dcs{0x01};
    SimHandles<SimGdiObject> bitmaps{0x05};

    // Lock held by the caller for all of these.
    std::uintptr_t Add(SimGdiObject object);
    SimGdiObject* Find(const void* handle, SimGdiObject::Kind kind);
    bool Remove(const void* handle);
    std::shared_ptr<SimSurface> SurfaceOf(const void* dc);
};

SimGdiTable& SimGdi();
