#include "SimGdi.h"

#include "SimGdiTable.h"
#include "SimRegister.h"

std::uintptr_t SimGdiTable::Add(SimGdiObject object) {
    return object.kind == SimGdiObject::Kind::Dc ? dcs.Add(std::move(object)) : bitmaps.Add(std::move(object));
}

SimGdiObject* SimGdiTable::Find(const void* handle, SimGdiObject::Kind kind) {
    return (kind == SimGdiObject::Kind::Dc ? dcs : bitmaps).Find(reinterpret_cast<std::uintptr_t>(handle));
}

bool SimGdiTable::Remove(const void* handle) {
    const auto h = reinterpret_cast<std::uintptr_t>(handle);
    return dcs.Remove(h) || bitmaps.Remove(h);
}

std::shared_ptr<SimSurface> SimGdiTable::SurfaceOf(const void* dc) {
    SimGdiObject* d = Find(dc, SimGdiObject::Kind::Dc);
    if (!d) return nullptr;
    if (!d->memory) return d->surface;
    SimGdiObject* b = Find(d->selected, SimGdiObject::Kind::Bitmap);
    return b ? b->surface : nullptr;
}

SimGdiTable& SimGdi() {
    static SimGdiTable* table = new SimGdiTable;  // never destroyed, like the rest of the machine
    return *table;
}

HDC SimGdiSurfaceDc(std::shared_ptr<SimSurface> surface) {
    if (!surface) return nullptr;
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject dc;
    dc.surface = std::move(surface);
    dc.format = dc.surface->Format();
    return reinterpret_cast<HDC>(SimGdi().Add(std::move(dc)));
}

void SimGdiDropSurfaceDc(HDC dc) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    if (SimGdiObject* d = SimGdi().Find(dc, SimGdiObject::Kind::Dc); d && !d->memory)
        SimGdi().Remove(dc);
}

std::shared_ptr<SimSurface> SimGdiSurfaceOf(HDC dc) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    return SimGdi().SurfaceOf(dc);
}

HBITMAP SimGdiBitmap(std::shared_ptr<SimSurface> surface) {
    if (!surface) return nullptr;
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject b;
    b.kind = SimGdiObject::Kind::Bitmap;
    b.format = surface->Format();
    b.surface = std::move(surface);
    return reinterpret_cast<HBITMAP>(SimGdi().Add(std::move(b)));
}

std::shared_ptr<SimSurface> SimGdiBitmapSurface(HBITMAP bitmap) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* b = SimGdi().Find(bitmap, SimGdiObject::Kind::Bitmap);
    return b ? b->surface : nullptr;
}

bool SimGdiDeleteBitmap(HBITMAP bitmap) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    return SimGdi().bitmaps.Remove(reinterpret_cast<std::uintptr_t>(bitmap));
}

int SimGdiObjects() {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    return static_cast<int>(SimGdi().dcs.Count() + SimGdi().bitmaps.Count());
}
