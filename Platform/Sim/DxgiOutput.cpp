/*
 * Describes one simulated output by joining its current display mode with the device name from the
 * machine description.
 */
#include "DxgiOutput.h"

#include "SimDisplayModes.h"
#include "SimFaults.h"
#include "SimMachine.h"
#include "SimText.h"

// The fault points of these stand-ins.
namespace {
// Instances: the output's device name, e.g. "\\\\.\\DISPLAY2".
const SimFaultPoint kIDXGIOutputGetDesc("IDXGIOutput::GetDesc");
}  // namespace

HRESULT SimDxgiOutput::GetDesc(DXGI_OUTPUT_DESC* desc) {
    HRESULT hr;
    if (kIDXGIOutputGetDesc.Check(&hr, SimInstanceName(adapter_, output_))) return hr;
    if (!desc) return E_INVALIDARG;
    SimOutputMode m;
    // An output without a current mode fails before *desc is touched, so a description that is
    // returned is always of an attached output.
    if (!SimDisplayModes::Current(adapter_, output_, &m)) return DXGI_ERROR_INVALID_CALL;
    *desc = DXGI_OUTPUT_DESC{};
    SimCopyText(desc->DeviceName, SimMachine::Description().gpu.adapters[adapter_].outputs[output_].deviceName);
    // Right and bottom are exclusive. Adding in 64 bits keeps negative positions signed: left
    // -1920 and width 1920 give right 0.
    desc->DesktopCoordinates = RECT{m.left, m.top, static_cast<LONG>(m.left + static_cast<std::int64_t>(m.width)),
                                    static_cast<LONG>(m.top + static_cast<std::int64_t>(m.height))};
    desc->AttachedToDesktop = TRUE;
    desc->Rotation = static_cast<DXGI_MODE_ROTATION>(DXGI_MODE_ROTATION_IDENTITY + m.rotation);
    desc->Monitor = SimMonitorHandle(adapter_, output_);
    return S_OK;
}
