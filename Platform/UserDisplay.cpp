/*
 * Answers the monitor and display device queries from the simulated machine's description. Each
 * function first asks for an injected fault, then checks the caller's structure size, and only
 * then looks up the output or display and fills the structure. The functions keep no state of
 * their own, so a changed description shows in the next call.
 */
#include "UserDisplay.h"

#include <cstdint>

#include "SimDisplayModes.h"
#include "SimFaults.h"
#include "SimMachine.h"
#include "SimText.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kGetMonitorInfoW("GetMonitorInfoW");
const SimFaultPoint kEnumDisplaySettingsW("EnumDisplaySettingsW");
const SimFaultPoint kEnumDisplayDevicesW("EnumDisplayDevicesW");
}  // namespace

namespace {

// The fault's code is dropped: callers answer FALSE and set no last error.
bool Failed(const char* function) {
    std::int32_t code;
    return SimFaults::Check(function, &code);
}

}  // namespace

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    if (Failed("GetMonitorInfoW")) return FALSE;
    // The size tells which structure the caller passed, 40 bytes or 104 with the device name; the
    // cast further down relies on it.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) return FALSE;
    int adapter = -1, output = -1;
    SimOutputMode mode;
    // Both lookups must succeed before adapter and output, which start at -1, are used as indexes.
    if (!SimMonitorOutput(monitor, &adapter, &output) || !SimDisplayModes::Current(adapter, output, &mode))
        return FALSE;
    const SimOutput& o = SimMachine::Description().gpu.adapters[adapter].outputs[output];
    if (!o.hasMonitor) return FALSE;
    // Right and bottom are exclusive and summed in 64 bits: left -1920 with width 1920 gives right
    // 0.
    const RECT r{mode.left, mode.top, static_cast<LONG>(mode.left + static_cast<std::int64_t>(mode.width)),
                 static_cast<LONG>(mode.top + static_cast<std::int64_t>(mode.height))};
    info->rcMonitor = r;
    // The work area equals the whole monitor, with no space taken off for a taskbar.
    info->rcWork = r;
    info->dwFlags = (mode.left == 0 && mode.top == 0) ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW))
        SimCopyText(static_cast<MONITORINFOEXW*>(info)->szDevice, o.deviceName);
    return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* mode) {
    if (Failed("EnumDisplaySettingsW")) return FALSE;
    if (!mode || mode->dmSize != sizeof(DEVMODEW) || !deviceName || modeNum != ENUM_CURRENT_SETTINGS) return FALSE;
    for (const SimDisplay& d : SimEffectiveDisplays(SimMachine::Description())) {
        if (!SimSameText(d.deviceName, deviceName)) continue;
        // The name was found, so the search ends here: a display that is not active has no current
        // mode.
        if (!d.active) return FALSE;
        SimCopyText(mode->dmDeviceName, d.deviceName);
        // Names the fields filled below; the others keep what the caller put there.
        mode->dmFields = DM_POSITION | DM_DISPLAYORIENTATION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT |
                         DM_DISPLAYFREQUENCY;
        mode->dmPosition = POINTL{d.left, d.top};
        mode->dmDisplayOrientation = d.orientation;
        mode->dmBitsPerPel = 32;
        mode->dmPelsWidth = d.width;
        mode->dmPelsHeight = d.height;
        mode->dmDisplayFrequency = d.refreshRate;
        return TRUE;
    }
    return FALSE;
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD devNum, DISPLAY_DEVICEW* displayDevice, DWORD flags) {
    if (Failed("EnumDisplayDevicesW")) return FALSE;
    (void)flags;
    if (device || !displayDevice || displayDevice->cb != sizeof(DISPLAY_DEVICEW)) return FALSE;
    const std::vector<SimDisplay> displays = SimEffectiveDisplays(SimMachine::Description());
    // An index past the end ends the caller's enumeration: with two displays, 0 and 1 are answered
    // and 2 gives FALSE. Inactive displays count too.
    if (devNum >= displays.size()) return FALSE;
    const SimDisplay& d = displays[devNum];
    SimCopyText(displayDevice->DeviceName, d.deviceName);
    SimCopyText(displayDevice->DeviceString, d.deviceString);
    // An active display at the origin ends up with 0x5, an active one elsewhere with 0x1 and an
    // inactive one with 0.
    displayDevice->StateFlags = 0;
    if (d.active) {
        displayDevice->StateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
        if (d.left == 0 && d.top == 0) displayDevice->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    }
    // The same for every display, so only DeviceName and DeviceString can tell them apart.
    SimCopyText(displayDevice->DeviceID, u"PCI\\VEN_SIM&DEV_DISPLAY");
    SimCopyText(displayDevice->DeviceKey, u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video");
    return TRUE;
}
