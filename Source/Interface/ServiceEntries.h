#pragma once
// Slots 2, 3, 9 and 10 of the function table: the video-processor colour
// self-test, the access-unit probe and the adapter and output lists.
#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

void VcTestVideoProcessor(u32 key, u32 adapterIndex, u8 r, u8 g, u8 b, u32* results);
i32 VcProbeAccessUnit(u32 codec, const u8* data, u32 size, AccessUnitInfo* info);
i32 VcEnumAdapters(VideoAdapterInfo* buf, u32* count);
i32 VcEnumOutputs(u32 adapterId, VideoOutputInfo* buf, u32* count);
