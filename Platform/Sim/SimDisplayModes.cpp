/*
 * Answers which mode an output is in by laying run-time changes over the machine description. A
 * change is a whole SimOutputMode kept in one state slot under (adapter, output), so an output
 * without an entry shows its described mode. Described is the bounds check shared by mode reads,
 * changes, monitor handles and output names.
 */
#include "SimDisplayModes.h"

#include <map>
#include <utility>

#include "SimMachine.h"
#include "SimState.h"

namespace {

using Key = std::pair<int, int>;
SimStateSlot<std::map<Key, SimOutputMode>> g_changed("display modes");

// Null for an index out of range; otherwise a pointer into the machine description, which the
// caller does not own.
const SimOutput* Described(int adapter, int output) {
    const auto& adapters = SimMachine::Description().gpu.adapters;
    if (adapter < 0 || output < 0 || static_cast<std::size_t>(adapter) >= adapters.size() ||
        static_cast<std::size_t>(output) >= adapters[adapter].outputs.size())
        return nullptr;
    return &adapters[adapter].outputs[output];
}

}  // namespace

bool SimDisplayModes::Current(int adapter, int output, SimOutputMode* mode) {
    const SimOutput* o = Described(adapter, output);
    if (!o || !mode) return false;
    *mode = SimOutputMode{o->left, o->top, o->width, o->height, o->rotation, o->refreshRate};
    g_changed.Read([&](const std::map<Key, SimOutputMode>& changed) {
        auto it = changed.find(Key{adapter, output});
        if (it != changed.end()) *mode = it->second;
    });
    return true;
}

bool SimDisplayModes::Change(int adapter, int output, const SimOutputMode& mode) {
    // Rotation counts quarter turns, 0 to 3; a refused change leaves the slot untouched.
    if (!Described(adapter, output) || mode.rotation > 3) return false;
    g_changed.Change("adapter " + std::to_string(adapter) + " output " + std::to_string(output),
                     [&](std::map<Key, SimOutputMode>& changed) { changed[Key{adapter, output}] = mode; });
    return true;
}

std::uint64_t SimDisplayModes::Generation() { return g_changed.Generation(); }

HMONITOR SimMonitorHandle(int adapter, int output) {
    // Adapter 0, output 1 gives 0x4D0102. Adding 1 keeps both low bytes nonzero, and indices up to
    // 254 fit their byte.
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>((0x4D << 16) | ((adapter + 1) << 8) | (output + 1)));
}

bool SimMonitorOutput(HMONITOR monitor, int* adapter, int* output) {
    const auto value = reinterpret_cast<std::uintptr_t>(monitor);
    if ((value >> 16) != 0x4D) return false;
    *adapter = static_cast<int>((value >> 8) & 0xFF) - 1;
    *output = static_cast<int>(value & 0xFF) - 1;
    // A zero byte decodes to -1, which Described rejects; by then both results have been written.
    return Described(*adapter, *output) != nullptr;
}

std::string SimInstanceName(int adapter) { return "adapter " + std::to_string(adapter); }

std::string SimInstanceName(int adapter, int output) {
    const SimOutput* o = Described(adapter, output);
    std::string name;
    // An undescribed output yields an empty name, while the adapter overload formats any number
    // unchecked.
    if (!o) return name;
    for (char16_t c : o->deviceName) {  // device names are ASCII
        name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return name;
}
