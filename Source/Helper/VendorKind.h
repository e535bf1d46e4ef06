#pragma once
// The maker of an adapter, by the PCI vendor identifier of its adapter-list record.
#include <vector>

#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

namespace VendorKind {
enum : u32 { Other = 0, Nvidia = 1, Amd = 2, Intel = 3 };
}

u32 VendorKindOfVendorId(u32 vendorId);
// The kind of the adapter whose index is in the list; Other when it is not listed.
u32 VendorKindOfAdapter(const std::vector<VideoAdapterInfo>& adapters, u32 adapterIndex);
