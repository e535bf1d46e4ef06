#pragma once
// The function table: a new heap block of 47 entries per call.
#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

// What QvvcGetInterface answers; null when out of memory.
VcInterface* VcBuildInterface() noexcept;

void VcFreeInterface(void* table);
// 0: gives up the rest of the time slice; otherwise sleeps with the timer resolution raised to 1 ms.
void VcSleep(u32 milliseconds);
