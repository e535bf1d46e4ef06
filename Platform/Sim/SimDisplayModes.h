#pragma once
// The current modes of the simulated outputs: run-time state (SimState.h).
// An output starts in the mode its description gives (SimOutput) and keeps
// it until a mode change, an event any thread may cause while the engine runs
// (what a display-settings change or a rotation does on the platform). Every
// stand-in that reports an output's place, size, rotation or refresh rate
// reads it here.
#include <cstdint>
#include <string>

#include "WinTypes.h"

struct SimOutputMode {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;   // of the desktop, i.e. already turned by the rotation
    std::uint32_t height = 0;
    std::uint32_t rotation = 0;  // quarter turns clockwise, 0 to 3
    std::uint32_t refreshRate = 0;

    bool operator==(const SimOutputMode&) const = default;
};

class SimDisplayModes {
public:
    // The mode of output number output of adapter number adapter; false when
    // the machine has no such output.
    static bool Current(int adapter, int output, SimOutputMode* mode);
    // The mode changes; false (and nothing changes) for an output the machine
    // lacks or a rotation above 3.
    static bool Change(int adapter, int output, const SimOutputMode& mode);
    // The generation of the last mode change (0: none since the reset).
    static std::uint64_t Generation();
};

// The monitor of a simulated output, as IDXGIOutput::GetDesc hands it out,
// and the output behind a monitor handle (false for anything else).
HMONITOR SimMonitorHandle(int adapter, int output);
bool SimMonitorOutput(HMONITOR monitor, int* adapter, int* output);

// How fault injection names instances (SimFaults.h): an adapter "adapter N",
// an output by its device name in UTF-8 ("\\.\DISPLAY2").
std::string SimInstanceName(int adapter);
std::string SimInstanceName(int adapter, int output);
