/*
 * Describes displays from two sources in the same record type. The DXGI path starts from one
 * adapter, takes each output's desktop rectangle and asks GDI for the refresh rate of the monitor
 * behind it. The GDI path walks the display devices without an adapter and takes position, size,
 * rate and orientation from the current mode. The DXGI path appends to the list, while the GDI
 * path clears it first.
 */
#include "Helper/VideoOutputs.h"

#include <cstring>

#include "Dxgi.h"
#include "Helper/AnsiField.h"
#include "Helper/ComRef.h"
#include "Interface/WindowsVersion.h"
#include "UserDisplay.h"

namespace {

VideoOutputInfo ZeroedRecord() { return VideoOutputInfo{}; }  // every field zero

// The current mode of a display device, read into a zeroed record of the
// platform's size.
bool CurrentMode(const WCHAR* deviceName, DEVMODEW* mode) {
    std::memset(mode, 0, sizeof *mode);
    // EnumDisplaySettingsW reads dmSize to learn which layout the caller uses, so it must be set
    // after the clearing and before the call.
    mode->dmSize = sizeof *mode;
    return EnumDisplaySettingsW(deviceName, ENUM_CURRENT_SETTINGS, mode) != FALSE;
}

// The subtraction is done in 64 bits, as far-apart coordinates could overflow a LONG. An output
// from -1920 to 0 gives 1920.
u32 Extent(LONG from, LONG to) { return static_cast<u32>(static_cast<i64>(to) - static_cast<i64>(from)); }

}  // namespace

bool EnumVideoOutputs(u32 adapterIndex, std::vector<VideoOutputInfo>* list) {
    if (!list || GetWindowsVersionLevel() < WindowsVersionLevel::Win7) return false;
    ComRef<IDXGIFactory2> factory;
    if (FAILED(CreateDXGIFactory1(IidOf<IDXGIFactory2>(), factory.OutVoid()))) return false;
    ComRef<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(adapterIndex, adapter.Out()))) return false;
    for (u32 index = 0;; ++index) {
        ComRef<IDXGIOutput> output;
        // Failure here means that there are no more outputs; a failed description below only skips
        // one, and later outputs keep their DXGI numbers.
        if (FAILED(adapter->EnumOutputs(index, output.Out()))) break;
        DXGI_OUTPUT_DESC desc{};
        if (FAILED(output->GetDesc(&desc))) continue;
        desc.DeviceName[31] = 0;

        VideoOutputInfo info = ZeroedRecord();
        info.adapterIndex = adapterIndex;
        info.outputIndex = index;
        CopyAnsiField(info.deviceName, desc.DeviceName);
        const RECT& r = desc.DesktopCoordinates;
        info.left = r.left;
        info.top = r.top;
        info.width = Extent(r.left, r.right);
        info.height = Extent(r.top, r.bottom);

        MONITORINFOEXW monitor;
        // cbSize tells GetMonitorInfoW that this is the extended structure, which is what makes it
        // fill in szDevice.
        std::memset(&monitor, 0, sizeof monitor);
        monitor.cbSize = sizeof monitor;
        DEVMODEW mode;
        // If the monitor or its mode cannot be read, the output is still listed with refresh rate
        // 0. Orientation is not filled in on this path and stays 0.
        if (GetMonitorInfoW(desc.Monitor, &monitor)) {
            monitor.szDevice[CCHDEVICENAME - 1] = 0;
            if (CurrentMode(monitor.szDevice, &mode)) info.refreshRate = mode.dmDisplayFrequency;
        }
        list->push_back(info);
    }
    return !list->empty();
}

bool EnumDisplaysGdi(std::vector<VideoOutputInfo>* list) {
    if (!list) return false;
    // Clearing comes before the first query, so a false answer for a valid pointer leaves an empty
    // list.
    list->clear();
    for (DWORD i = 0;; ++i) {
        DISPLAY_DEVICEW device;
        std::memset(&device, 0, sizeof device);
        device.cb = sizeof device;
        if (!EnumDisplayDevicesW(nullptr, i, &device, 0)) break;
        device.DeviceName[31] = 0;
        DEVMODEW mode;
        if (!CurrentMode(device.DeviceName, &mode)) continue;  // not part of the desktop

        VideoOutputInfo info = ZeroedRecord();
        // These records belong to no DXGI adapter, so a reserved index marks them instead of a
        // real adapter number.
        info.adapterIndex = SpecialAdapterId::Software;
        // Skipped devices still count: if device 1 has no current mode, devices 0 and 2 are listed
        // as outputs 1 and 3.
        info.outputIndex = i + 1;
        CopyAnsiField(info.deviceName, device.DeviceName);
        info.left = mode.dmPosition.x;
        info.top = mode.dmPosition.y;
        info.width = mode.dmPelsWidth;
        info.height = mode.dmPelsHeight;
        info.refreshRate = mode.dmDisplayFrequency;
        info.orientation = mode.dmDisplayOrientation;
        list->push_back(info);
    }
    return !list->empty();
}
