/*
 * Keeps the host's callbacks and delivers the reports of sources and players to them. The register
 * entries store a function and context under a key; each Fire function looks up its object's key
 * in the matching registry and calls what it finds, passing the stored context last.
 */
#include "Interface/HostCallbacks.h"

#include "Interface/EntryGuard.h"
#include "VideoPlayer/CVideoPlayer.h"
#include "VideoSource/CVideoSource.h"

CallbackRegistry<LogCallback> g_logCallbacks;
CallbackRegistry<SourceDataCallback> g_sourceDataCallbacks;
CallbackRegistry<PlayerRawCallback> g_playerRawCallbacks;
CallbackRegistry<SourceEventCallback> g_sourceEventCallbacks;
CallbackRegistry<CaptorEventCallback> g_captorEventCallbacks;

// Registering has no failure a host could see; out of memory leaves the registry as it was.
void VcRegisterLogCallback(u32 key, LogCallback fn, void* ctx) {
    GuardEntry([&] { g_logCallbacks.Register(key, fn, ctx); });
}

void VcRegisterSourceDataCallback(u32 key, SourceDataCallback fn, void* ctx) {
    GuardEntry([&] { g_sourceDataCallbacks.Register(key, fn, ctx); });
}

void VcRegisterPlayerRawCallback(u32 key, PlayerRawCallback fn, void* ctx) {
    GuardEntry([&] { g_playerRawCallbacks.Register(key, fn, ctx); });
}

void VcRegisterSourceEventCallback(u32 key, SourceEventCallback fn, void* ctx) {
    GuardEntry([&] { g_sourceEventCallbacks.Register(key, fn, ctx); });
}

void VcUnregisterCallbacks(u32 key) {
    // Each Remove takes its own registry's lock, so the five removals are not one step. A report
    // on another thread that has already copied its entry can still call the callback, with its
    // context, after this returns.
    GuardEntry([key] {
        g_logCallbacks.Remove(key);
        g_sourceDataCallbacks.Remove(key);
        g_playerRawCallbacks.Remove(key);
        g_sourceEventCallbacks.Remove(key);
        g_captorEventCallbacks.Remove(key);
    });
}

void FireSourceDataCallback(CVideoSource* source, const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp) {
    CallbackEntry<SourceDataCallback> e;
    // The null test must come before the key is read. The fn test is needed as well, because a
    // registration with a null function is still found by Lookup.
    if (source && g_sourceDataCallbacks.Lookup(source->key, &e) && e.fn)
        e.fn(source, data, size, tStart, tInput, qp, e.ctx);
}

void FirePlayerRawCallback(CVideoPlayer* player, u32 mode, u32 window, const u8* data, u32 stride, u32 width,
                           u32 height) {
    CallbackEntry<PlayerRawCallback> e;
    if (player && g_playerRawCallbacks.Lookup(player->key, &e) && e.fn)
        e.fn(player, mode, window, data, stride, width, height, e.ctx);
}

void FireSourceEventCallback(CVideoSource* source, i32 code) {
    CallbackEntry<SourceEventCallback> e;
    if (source && g_sourceEventCallbacks.Lookup(source->key, &e) && e.fn) e.fn(source, code, e.ctx);
}

bool FireCaptorEventCallback(CVideoSource* source, i32 code) {
    CallbackEntry<CaptorEventCallback> e;
    // The callback's answer goes back to the source, unlike in the other reports.
    if (source && g_captorEventCallbacks.Lookup(source->key, &e) && e.fn) return e.fn(source, code, e.ctx);
    return false;
}
