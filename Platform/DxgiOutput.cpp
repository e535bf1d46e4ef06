/*
 * Fills a DXGI output description from the simulated machine's configuration, which is looked up
 * by adapter and output index on each call.
 */
#include "DxgiOutput.h"

#include "SimFaults.h"
#include "SimMachine.h"
#include "SimText.h"
#include "UserDisplay.h"

HRESULT SimDxgiOutput::GetDesc(DXGI_OUTPUT_DESC* desc) {
    HRESULT hr;
    if (SimFaults::Check("IDXGIOutput::GetDesc", &hr)) return hr;
    if (!desc) return E_INVALIDARG;
    const auto& adapters = SimMachine::Config().gpu.adapters;
    // Both indices are checked against the current configuration before they are used to reach the
    // output.
    if (static_cast<std::size_t>(adapter_) >= adapters.size() ||
        static_cast<std::size_t>(output_) >= adapters[adapter_].outputs.size())
        return DXGI_ERROR_INVALID_CALL;
    const SimOutput& o = adapters[adapter_].outputs[output_];
    *desc = DXGI_OUTPUT_DESC{};
    SimCopyText(desc->DeviceName, o.deviceName);
    // DXGI wants edges rather than sizes: left 1920 with width 1920 gives right 3840.
    desc->DesktopCoordinates = RECT{o.left, o.top, static_cast<LONG>(o.left + static_cast<std::int64_t>(o.width)),
                                    static_cast<LONG>(o.top + static_cast<std::int64_t>(o.height))};
    desc->AttachedToDesktop = TRUE;
    // DXGI's identity value is 1, so an o.rotation of 0 means unrotated and 1 becomes ROTATE90.
    desc->Rotation = static_cast<DXGI_MODE_ROTATION>(DXGI_MODE_ROTATION_IDENTITY + o.rotation);
    desc->Monitor = SimMonitorHandle(adapter_, output_);
    return S_OK;
}
