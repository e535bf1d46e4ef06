#pragma once
// The machine's graphics adapters in DXGI order, without the Microsoft Basic
// Render Driver but with DXGI's numbering, and the opening of one by index.
#include <vector>

#include "DoZevivArerAz.h"
#include "Dxgi.h"
#include "Interface/CVideoObject.h"

// Opens adapter number index. The reference DXGI handed out stays in *adapter
// also after a false answer (adapter refused or its description unreadable):
// the caller sets *adapter to null before and releases what it finds after.
// Logs its failures on behalf of owner (tag "Helper"); a null owner logs nothing.
bool GetAdapterByIndex(const CVideoObject* owner, u32 index, IDXGIAdapter1** adapter);

// Appends one record per adapter to list; with probeDevice a Direct3D 11
// device is also created and dropped on each. True when list holds a record.
// Logs nothing; false below Windows 7.
bool EnumVideoAdapters(std::vector<VideoAdapterInfo>* list, bool probeDevice);
