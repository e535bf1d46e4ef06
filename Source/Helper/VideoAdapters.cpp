/*
 * Opens one DXGI adapter by number or lists the usable ones as plain records. Both paths walk the
 * same DXGI numbering and refuse the same software adapter, so an index taken from a listed record
 * can be passed to GetAdapterByIndex while the set of adapters stays unchanged. Opening reports
 * each DXGI failure to the log, while listing skips what it cannot describe and goes on.
 */
#include "Helper/VideoAdapters.h"

#include <cstdio>

#include "Helper/AnsiField.h"
#include "Helper/ComRef.h"
#include "Helper/D3d11DeviceCreate.h"
#include "Interface/VideoLog.h"
#include "Interface/WindowsVersion.h"

namespace {

constexpr const char* kTag = "Helper";
constexpr u32 kBasicRenderVendor = 0x1414;
constexpr u32 kBasicRenderDevice = 0x8C;

// Both identifiers must match, so another device of the same vendor is still accepted.
bool IsBasicRenderDriver(const DXGI_ADAPTER_DESC& desc) {
    return desc.VendorId == kBasicRenderVendor && desc.DeviceId == kBasicRenderDevice;
}

// Sizes beyond what a 32-bit field holds read as its largest value.
u32 Saturate(u64 bytes) { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(bytes); }

// "%lld.%lld.%lld.%lld", most significant 16-bit part first.
void FormatDriverVersion(char (&field)[256], u64 version) {
    // Each part is masked to 16 bits: 0x001F000F000B1234 becomes "31.15.11.4660".
    std::snprintf(field, sizeof field, "%lld.%lld.%lld.%lld", static_cast<long long>((version >> 48) & 0xFFFF),
                  static_cast<long long>((version >> 32) & 0xFFFF), static_cast<long long>((version >> 16) & 0xFFFF),
                  static_cast<long long>(version & 0xFFFF));
}

}  // namespace

bool GetAdapterByIndex(const CVideoObject* owner, u32 index, IDXGIAdapter1** adapter) {
    if (!adapter) return false;
    ComRef<IDXGIFactory2> factory;
    HRESULT hr = CreateDXGIFactory1(IidOf<IDXGIFactory2>(), factory.OutVoid());
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to call CreateDXGIFactory1, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    // On success DXGI stores a referenced adapter in the caller's pointer, and the checks below do
    // not release it when they refuse.
    hr = factory->EnumAdapters1(index, adapter);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to enum adapter %u, 0x%08X", index, static_cast<unsigned>(hr));
        return false;
    }
    DXGI_ADAPTER_DESC desc{};
    hr = (*adapter)->GetDesc(&desc);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get adapter desc, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    if (IsBasicRenderDriver(desc)) {
        VideoLog(owner, kTag, "not support microsoft basic renderer");
        return false;
    }
    return true;
}

bool EnumVideoAdapters(std::vector<VideoAdapterInfo>* list, bool probeDevice) {
    if (!list || GetWindowsVersionLevel() < WindowsVersionLevel::Win7) return false;
    ComRef<IDXGIFactory2> factory;
    // IDXGIFactory2 belongs to DXGI 1.2, so a system that has only DXGI 1.1 ends here although it
    // passed the version test.
    if (FAILED(CreateDXGIFactory1(IidOf<IDXGIFactory2>(), factory.OutVoid()))) return false;
    for (u32 index = 0;; ++index) {
        ComRef<IDXGIAdapter1> adapter;
        // EnumAdapters1 fails once index is past the last adapter, which is what ends the loop.
        if (FAILED(factory->EnumAdapters1(index, adapter.Out()))) break;
        DXGI_ADAPTER_DESC desc{};
        // A skipped adapter still uses up its number: if adapter 1 is refused, the records carry
        // indexes 0 and 2.
        if (FAILED(adapter->GetDesc(&desc)) || IsBasicRenderDriver(desc)) continue;

        VideoAdapterInfo info{};  // every field zero
        info.index = index;
        // Forces an end to the text in case the name fills all 128 characters, before it is
        // converted.
        desc.Description[127] = 0;
        CopyAnsiField(info.description, desc.Description);
        info.vendorId = desc.VendorId;
        info.deviceId = desc.DeviceId;
        // The record's fields are 32 bits wide, so a card with 8 GiB shows 0xFFFFFFFF rather than
        // the 0 that plain truncation would give.
        info.dedicatedVideoMemory = Saturate(desc.DedicatedVideoMemory);
        info.dedicatedSystemMemory = Saturate(desc.DedicatedSystemMemory);
        info.sharedSystemMemory = Saturate(desc.SharedSystemMemory);

        if (probeDevice) {
            // Whether a device can be made changes nothing in the list.
            ComRef<ID3D11Device> device;
            ComRef<ID3D11DeviceContext> context;
            CreateD3d11Device(adapter.Get(), device.Out(), context.Out());
        }
        LARGE_INTEGER version{};
        // When the query fails, the version text stays empty from the zeroed record and the
        // adapter is still listed.
        if (SUCCEEDED(adapter->CheckInterfaceSupport(IidOf<IDXGIDevice>(), &version)))
            FormatDriverVersion(info.driverVersion, static_cast<u64>(version.QuadPart));
        list->push_back(info);
    }
    // Records the caller already had in the list count too, so true does not prove that this call
    // added one.
    return !list->empty();
}
