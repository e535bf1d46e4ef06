#pragma once
// Slots 11 and 23: create a source or a player, and slots 22/40: release one.
#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

i32 VcCreateSource(u32 key, const VideoSourceParams* params, CVideoSource** source);
i32 VcCreatePlayer(u32 key, const VideoPlayerParams* params, CVideoPlayer** player);
void VcRelease(CVideoObject* object);
// Slots 19 and 27, for sources and players alike.
i32 VcGetPendingFrames(CVideoObject* object, u32* value);
