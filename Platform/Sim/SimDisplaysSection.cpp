/*
 * Builds the machine's list of GDI display devices, either from a given list or from the current
 * modes of the adapters' outputs, and parses that list from the "displays" section. The
 * registration at the end connects the parser to the machine description's displays member.
 * SimEffectiveDisplays computes a fresh copy at each call, so a mode change shows in the next
 * derived list but does not alter a given one.
 */
#include "SimDisplaysSection.h"

#include <nlohmann/json.hpp>

#include "SimDisplayModes.h"
#include "SimJsonSection.h"
#include "SimMachine.h"

std::vector<SimDisplay> SimEffectiveDisplays(const SimMachineConfig& machine) {
    // The flag decides, not the list's size: a given empty list means a machine without display
    // devices.
    if (machine.displays.given) return machine.displays.list;
    std::vector<SimDisplay> list;
    for (std::size_t a = 0; a < machine.gpu.adapters.size(); ++a) {
        const SimAdapter& adapter = machine.gpu.adapters[a];
        for (std::size_t o = 0; o < adapter.outputs.size(); ++o) {
            SimOutputMode mode;
            // An output without a current mode is left out, so list positions can differ from
            // output numbers.
            if (!SimDisplayModes::Current(static_cast<int>(a), static_cast<int>(o), &mode)) continue;
            SimDisplay d;
            d.deviceName = adapter.outputs[o].deviceName;
            d.deviceString = adapter.description;
            d.left = mode.left;
            d.top = mode.top;
            d.width = mode.width;
            d.height = mode.height;
            d.refreshRate = mode.refreshRate;
            d.orientation = mode.rotation;
            list.push_back(d);
        }
    }
    return list;
}

bool ParseDisplaysSection(const SimJson& value, SimDisplaysSection& out, std::string* error) {
    if (!value.is_array()) {
        if (error) *error = "displays: must be an array";
        return false;
    }
    // Entries gather in a local list, so a bad entry leaves out as it was.
    std::vector<SimDisplay> list;
    for (std::size_t i = 0; i < value.size(); ++i) {
        SimJsonSection s(value[i], "displays[" + std::to_string(i) + "]");
        SimDisplay d;
        s.U16String("deviceName", d.deviceName);
        s.U16String("deviceString", d.deviceString);
        s.Bool("active", d.active);
        s.I32("left", d.left);
        s.I32("top", d.top);
        s.U32("width", d.width);
        s.U32("height", d.height);
        s.U32("refreshRate", d.refreshRate);
        s.U32("orientation", d.orientation);
        if (d.orientation > 3) s.Fail("orientation must be 0 to 3");
        if (!s.Finish(error)) return false;
        list.push_back(d);
    }
    out.Set(std::move(list));
    return true;
}

namespace {
const SimSectionRegistration kSection("displays", [](const SimJson& v, SimMachineConfig& m, std::string* e) {
    return ParseDisplaysSection(v, m.displays, e);
});
}  // namespace
