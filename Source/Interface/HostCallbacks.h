#pragma once
// The five process-wide registries of host callbacks, the table entries that
// fill them (slots 4 to 8) and the hooks through which sources and players
// reach them. Every report looks its key up anew, so a registration takes
// effect with an object's next report.
#include "DoZevivArerAz.h"
#include "Interface/CallbackRegistry.h"

extern CallbackRegistry<LogCallback> g_logCallbacks;
extern CallbackRegistry<SourceDataCallback> g_sourceDataCallbacks;
extern CallbackRegistry<PlayerRawCallback> g_playerRawCallbacks;
extern CallbackRegistry<SourceEventCallback> g_sourceEventCallbacks;
extern CallbackRegistry<CaptorEventCallback> g_captorEventCallbacks;  // no entry fills it

void VcRegisterLogCallback(u32 key, LogCallback fn, void* ctx);
void VcRegisterSourceDataCallback(u32 key, SourceDataCallback fn, void* ctx);
void VcRegisterPlayerRawCallback(u32 key, PlayerRawCallback fn, void* ctx);
void VcRegisterSourceEventCallback(u32 key, SourceEventCallback fn, void* ctx);
void VcUnregisterCallbacks(u32 key);

// The hooks that the create entries store in an object after its Init succeeded.
void FireSourceDataCallback(CVideoSource* source, const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp);
void FirePlayerRawCallback(CVideoPlayer* player, u32 mode, u32 window, const u8* data, u32 stride, u32 width,
                           u32 height);
void FireSourceEventCallback(CVideoSource* source, i32 code);
bool FireCaptorEventCallback(CVideoSource* source, i32 code);  // false when nothing was called
