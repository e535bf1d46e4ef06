/*
 * Maps PCI vendor identifiers to the VendorKind codes, finding an adapter by its record's index
 * field because its position in the list may differ from its DXGI number.
 */
#include "Helper/VendorKind.h"

u32 VendorKindOfVendorId(u32 vendorId) {
    switch (vendorId) {
    case 0x10DE:
        return VendorKind::Nvidia;
    case 0x1002:
        return VendorKind::Amd;
    case 0x8086:
        return VendorKind::Intel;
    default:
        return VendorKind::Other;
    }
}

u32 VendorKindOfAdapter(const std::vector<VideoAdapterInfo>& adapters, u32 adapterIndex) {
    for (const VideoAdapterInfo& a : adapters)
        if (a.index == adapterIndex) return VendorKindOfVendorId(a.vendorId);
    return VendorKind::Other;
}
