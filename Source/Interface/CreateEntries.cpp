/*
 * Creates and releases the host's sources and players and reports their pending frames. Both
 * create entries hand a maker from the current factory and a hook-storing lambda to one template,
 * which does the checks, Init and clean-up. A created object belongs to the host until it passes
 * it to VcRelease.
 */
#include "Interface/CreateEntries.h"

#include <memory>

#include "Interface/EntryGuard.h"
#include "Interface/HostCallbacks.h"
#include "Interface/VideoObjectFactory.h"
#include "VideoPlayer/CVideoPlayer.h"
#include "VideoSource/CVideoSource.h"

namespace {

// The create path shared by sources and players: the class by the adapter
// identifier, a create line, Init, and the hooks only once Init succeeded. An
// object whose Init fails is destroyed (logging its release line) and never
// returned.
template <class Object, class Params, class NewObject, class StoreHooks>
i32 CreateObject(u32 key, const Params* params, Object** out, NewObject newObject, StoreHooks storeHooks) {
    // On this path *out is left untouched, while every later failure leaves it null.
    if (!params || !out) return VideoStatus::InvalidArgument;
    bool isSoftware;
    if (params->adapterId < SpecialAdapterId::FirstSpecial) {
        isSoftware = false;
    } else if (params->adapterId == SpecialAdapterId::Software) {
        isSoftware = true;
    } else {
        *out = nullptr;
        return VideoStatus::Failed;
    }
    *out = nullptr;
    return GuardEntry<i32>(VideoStatus::Failed, [&]() -> i32 {
        // The pointer owns the object until release() below, so an early return or an exception
        // destroys it before the guard answers.
        std::unique_ptr<Object> object(newObject(key, isSoftware));
        if (!object) return VideoStatus::Failed;
        object->LogLifeLine(object->tag, "create");
        const int status = object->Init(params);
        // Init's own status goes back unchanged, so a host can receive codes other than Failed.
        if (status != VideoStatus::Ok) return status;
        storeHooks(*object);
        *out = object.release();
        return VideoStatus::Ok;
    });
}

}  // namespace

i32 VcCreateSource(u32 key, const VideoSourceParams* params, CVideoSource** source) {
    return CreateObject(key, params, source, CurrentVideoObjectFactory().newSource, [](CVideoSource& s) {
        s.dataHook = &FireSourceDataCallback;
        s.eventHook = &FireSourceEventCallback;
        s.captorHook = &FireCaptorEventCallback;
    });
}

i32 VcCreatePlayer(u32 key, const VideoPlayerParams* params, CVideoPlayer** player) {
    return CreateObject(key, params, player, CurrentVideoObjectFactory().newPlayer,
                        [](CVideoPlayer& p) { p.rawHook = &FirePlayerRawCallback; });
}

void VcRelease(CVideoObject* object) {
    // Sources and players can both be deleted through the base because its destructor is virtual;
    // a null object does nothing.
    GuardEntry([&] { delete object; });
}

i32 VcGetPendingFrames(CVideoObject* object, u32* value) {
    if (!object || !value) return VideoStatus::InvalidArgument;
    return GuardEntry<i32>(VideoStatus::Failed, [&] {
        *value = object->GetPendingFrames();
        return VideoStatus::Ok;
    });
}
