#pragma once
// The desktop window manager of the simulated machine: whether desktop
// composition is on, as "Dwmapi.dll"'s DwmIsCompositionEnabled answers it.
// The library itself can be removed like any system library (SimModulesSection).
#include <string>

#include "SimJsonSection.h"

struct SimDwmSection {
    bool compositionEnabled = true;
};

// "dwm": {"compositionEnabled": false}
bool ParseDwmSection(const SimJson& value, SimDwmSection& out, std::string* error);
