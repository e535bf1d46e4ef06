#pragma once
// The GDI display devices of the simulated machine, in EnumDisplayDevicesW order.
//
// Unless a test or a machine description gives the list, it follows the DXGI
// outputs: one active display device per output, adapter by adapter, with the
// output's device name, desktop rectangle, refresh rate and rotation.
#include <cstdint>
#include <string>
#include <vector>

#include "SimJsonSection.h"

struct SimMachineConfig;

struct SimDisplay {
    std::u16string deviceName = u"\\\\.\\DISPLAY1";
    std::u16string deviceString = u"Simulated Display Adapter";
    bool active = true;  // part of the desktop: its current mode can be read
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t refreshRate = 60;
    std::uint32_t orientation = 0;  // DMDO_DEFAULT, DMDO_90, DMDO_180, DMDO_270
};

struct SimDisplaysSection {
    bool given = false;  // list holds the display devices; otherwise they follow the outputs
    std::vector<SimDisplay> list;

    void Set(std::vector<SimDisplay> displays) {
        given = true;
        list = std::move(displays);
    }
};

// The display devices as EnumDisplayDevicesW lists them.
std::vector<SimDisplay> SimEffectiveDisplays(const SimMachineConfig& machine);

// "displays": [{"deviceName": "\\\\.\\DISPLAY1", "deviceString": "...", "active": true,
//   "left": 0, "top": 0, "width": 1920, "height": 1080, "refreshRate": 60, "orientation": 0}]
bool ParseDisplaysSection(const SimJson& value, SimDisplaysSection& out, std::string* error);
