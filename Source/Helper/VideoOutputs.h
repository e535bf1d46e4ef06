#pragma once
// The display outputs of an adapter (DXGI) and all displays of the desktop (GDI).
#include <vector>

#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

// Appends one record per DXGI output of adapter adapterIndex, in EnumOutputs
// order; true when list then holds a record. False below Windows 7 or when
// the adapter cannot be had. Logs nothing.
bool EnumVideoOutputs(u32 adapterIndex, std::vector<VideoOutputInfo>* list);

// Empties list, then one record per display device whose current mode can be
// read (adapter index 0xFFFD, output index = device number + 1); true when
// list holds a record.
bool EnumDisplaysGdi(std::vector<VideoOutputInfo>* list);
