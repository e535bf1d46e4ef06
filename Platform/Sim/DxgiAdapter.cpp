/*
 * Answers DXGI adapter queries from the simulated machine's description, which is looked up by
 * index on each call and not kept in the object. Every query asks its fault point first, so a
 * simulated failure comes back before arguments are checked or outputs written. An index with no
 * adapter behind it becomes an error code.
 */
#include "DxgiAdapter.h"

#include "DxgiOutput.h"
#include "SimDisplayModes.h"
#include "SimFaults.h"
#include "SimMachine.h"
#include "SimText.h"

// The fault points of these stand-ins.
namespace {
// Instances: "adapter N", N its number in DXGI order.
const SimFaultPoint kIDXGIAdapterEnumOutputs("IDXGIAdapter::EnumOutputs");
const SimFaultPoint kIDXGIAdapterGetDesc("IDXGIAdapter::GetDesc");
const SimFaultPoint kIDXGIAdapterCheckInterfaceSupport("IDXGIAdapter::CheckInterfaceSupport");
}  // namespace

namespace {
// The sign is tested before the cast, which would turn -1 into a huge unsigned value. The result
// points into the machine description, so the caller does not own it.
const SimAdapter* Adapter(int index) {
    const auto& adapters = SimMachine::Description().gpu.adapters;
    return index >= 0 && static_cast<std::size_t>(index) < adapters.size() ? &adapters[index] : nullptr;
}
}  // namespace

HRESULT SimDxgiAdapter::EnumOutputs(UINT output, IDXGIOutput** out) {
    HRESULT hr;
    if (kIDXGIAdapterEnumOutputs.Check(&hr, SimInstanceName(index_))) return hr;
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    const SimAdapter* a = Adapter(index_);
    // Callers can count up from 0 until this code ends the enumeration; *out is already null by
    // then.
    if (!a || output >= a->outputs.size()) return DXGI_ERROR_NOT_FOUND;
    *out = new SimDxgiOutput(index_, static_cast<int>(output));
    return S_OK;
}

HRESULT SimDxgiAdapter::GetDesc(DXGI_ADAPTER_DESC* desc) {
    HRESULT hr;
    if (kIDXGIAdapterGetDesc.Check(&hr, SimInstanceName(index_))) return hr;
    if (!desc) return E_INVALIDARG;
    const SimAdapter* a = Adapter(index_);
    if (!a) return DXGI_ERROR_INVALID_CALL;
    *desc = DXGI_ADAPTER_DESC{};
    SimCopyText(desc->Description, a->description);
    desc->VendorId = a->vendorId;
    desc->DeviceId = a->deviceId;
    desc->SubSysId = a->subSysId;
    desc->Revision = a->revision;
    desc->DedicatedVideoMemory = static_cast<SIZE_T>(a->dedicatedVideoMemory);
    desc->DedicatedSystemMemory = static_cast<SIZE_T>(a->dedicatedSystemMemory);
    desc->SharedSystemMemory = static_cast<SIZE_T>(a->sharedSystemMemory);
    // Built from the index so that each adapter has its own value: adapter 2 gets low part 0x1002.
    desc->AdapterLuid = LUID{static_cast<DWORD>(0x1000 + index_), 0};
    return S_OK;
}

HRESULT SimDxgiAdapter::CheckInterfaceSupport(REFGUID interfaceName, LARGE_INTEGER* umdVersion) {
    HRESULT hr;
    if (kIDXGIAdapterCheckInterfaceSupport.Check(&hr, SimInstanceName(index_))) return hr;
    const SimAdapter* a = Adapter(index_);
    // Only IDXGIDevice is supported, and only on an adapter that has a driver version. A null
    // umdVersion is allowed and asks just for the yes or no.
    if (!a || !(interfaceName == IidOf<IDXGIDevice>()) || !a->hasDriverVersion) return DXGI_ERROR_UNSUPPORTED;
    if (umdVersion) umdVersion->QuadPart = static_cast<LONGLONG>(a->driverVersion);
    return S_OK;
}
