#pragma once
// Adapters and outputs for the tests of the simulated machine's graphics side.
#include <string>

#include "SimMachine.h"

inline SimOutput MakeOutput(const std::u16string& name, int left, int top, unsigned width, unsigned height,
                            unsigned refreshRate = 60, unsigned rotation = 0) {
    SimOutput o;
    o.deviceName = name;
    o.left = left;
    o.top = top;
    o.width = width;
    o.height = height;
    o.refreshRate = refreshRate;
    o.rotation = rotation;
    return o;
}

inline SimAdapter MakeGpu(unsigned vendorId, unsigned deviceId, const std::u16string& description) {
    SimAdapter a;
    a.description = description;
    a.vendorId = vendorId;
    a.deviceId = deviceId;
    a.dedicatedVideoMemory = 0x200000000ull;  // 8 GiB
    a.dedicatedSystemMemory = 0;
    a.sharedSystemMemory = 0x100000000ull;  // 4 GiB
    a.driverVersion = 0x001F0000000F0E27ull;  // 31.0.15.3623
    a.outputs = {MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 1920, 1080)};
    return a;
}

// A machine with one GPU of the given maker after the Basic Render Driver.
inline void UseGpuMachine(SimMachineConfig& m, unsigned vendorId = 0x10DE) {
    SimAdapter basic = m.gpu.adapters.at(0);
    basic.outputs.clear();
    m.gpu.adapters = {basic, MakeGpu(vendorId, 0x2504, u"Simulated GPU")};
}
