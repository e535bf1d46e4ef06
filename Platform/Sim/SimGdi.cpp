/*
 * Stores device contexts, bitmaps and brushes in one table keyed by handle, and finds the surface
 * a device context draws into at the moment of asking. SimGdiTable's own methods take no lock, so
 * their callers hold the table's mutex; the free functions here take it themselves. Objects share
 * ownership of their surfaces, so erasing an entry drops only the table's reference.
 */
#include "SimGdi.h"

#include "SimGdiTable.h"
#include "SimRegister.h"
#include "SimState.h"

namespace {
// Handles: a kind tag in bits 24 to 31, a number below; all below 2^32.
constexpr std::uintptr_t kTagDc = 0x01000000;
constexpr std::uintptr_t kTagBitmap = 0x05000000;
constexpr std::uintptr_t kTagBrush = 0x10000000;
constexpr std::uintptr_t kNumbers = 0x00FFFFFF;
}  // namespace

std::uintptr_t SimGdiTable::Add(SimGdiObject object) {
    const std::uintptr_t tag = object.kind == SimGdiObject::Kind::Dc       ? kTagDc
                               : object.kind == SimGdiObject::Kind::Bitmap ? kTagBitmap
                                                                           : kTagBrush;
    // Fewer objects than numbers means that some number is free for this tag, so the loop below
    // ends.
    if (objects.size() >= kNumbers) return 0;
    std::uintptr_t handle;
    do {
        handle = tag | next;
        // Runs from 1 to kNumbers and back to 1, never 0. Moving on at each try delays the reuse
        // of a freed handle.
        next = next % kNumbers + 1;
    } while (objects.count(handle));
    objects.emplace(handle, std::move(object));
    return handle;
}

// A handle of another kind counts as unknown. The pointer is valid until its object is erased.
SimGdiObject* SimGdiTable::Find(const void* handle, SimGdiObject::Kind kind) {
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects.end() || it->second.kind != kind ? nullptr : &it->second;
}

std::shared_ptr<SimSurface> SimGdiTable::SurfaceOf(const void* dc, POINT* origin) {
    POINT unused{};
    if (!origin) origin = &unused;
    *origin = POINT{0, 0};
    SimGdiObject* d = Find(dc, SimGdiObject::Kind::Dc);
    if (!d) return nullptr;
    // A live context asks its callback at each use, and the callback may set origin. The others
    // leave it at (0, 0).
    if (d->live) return d->live(origin);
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
    // Read through dc.surface because surface is empty after the move.
    dc.format = dc.surface->Format();
    return reinterpret_cast<HDC>(SimGdi().Add(std::move(dc)));
}

void SimGdiDropSurfaceDc(HDC dc) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    // Memory contexts are left alone: their selected bitmap is marked as in use, and DeleteDC
    // clears that mark.
    if (SimGdiObject* d = SimGdi().Find(dc, SimGdiObject::Kind::Dc); d && !d->memory)
        SimGdi().objects.erase(reinterpret_cast<std::uintptr_t>(dc));
}

std::shared_ptr<SimSurface> SimGdiSurfaceOf(HDC dc) {
    // The state lock comes before the table lock, since a live context's callback may ask for
    // window state. Taking them the other way round could deadlock with a drawing call.
    std::lock_guard<std::recursive_mutex> state(SimState::Lock());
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

int SimGdiObjects() {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    int alive = 0;
    for (const auto& [handle, object] : SimGdi().objects) alive += object.stock ? 0 : 1;
    return alive;
}
