#pragma once
// The simulated machine: one process-wide model of the PC the engine runs on.
//
// Two halves:
// - the description (SimMachineConfig): what a JSON file or a test fixture
//   says the machine is. Tests set it through Config() while no engine thread
//   runs; stand-ins read it through Description() and never write it.
// - the run-time state (SimState.h): what changes while the engine runs
//   (output modes, desktops, cursor, windows), locked and changed by events.
//
// The description is made of sections. The first ones are members below; a
// new stand-in keeps its section in its own files without touching this one:
//
//   struct SimCursorSection { std::uint32_t size = 32; };           // its header
//   bool ParseCursorSection(const SimJson&, SimCursorSection&, std::string*);
//   const SimSection<SimCursorSection> kCursor("cursor", &ParseCursorSection);   // its source
//   ... SimMachine::Description().Get<SimCursorSection>().size ...   // stand-ins
//   ... Machine().Get<SimCursorSection>().size = 48;                 // tests
//
// Any host can describe a machine in a JSON file named by the environment
// variable VC_MACHINE, whose top-level keys are the section names; it is read
// when the machine is first used. Without it the machine is the default one:
// Windows 10, every system library present.
#include <any>
#include <map>
#include <string>
#include <typeindex>

#include "SimDisplaysSection.h"
#include "SimGpuSection.h"
#include "SimModulesSection.h"
#include "SimOsSection.h"
#include "SimRegister.h"
#include "SimRegistrySection.h"
#include "SimSessionSection.h"

struct SimMachineConfig {
    SimOsSection os;
    SimModulesSection modules;
    SimGpuSection gpu;            // "adapters"
    SimDisplaysSection displays;  // "displays"
    SimSessionSection session;    // "session"
    SimRegistrySection registry;  // "registry"

    // A section a stand-in registered with SimSection<T>; T{} until set.
    template <class T>
    T& Get() {
        std::any& slot = more_[std::type_index(typeid(T))];
        if (!slot.has_value()) slot = T{};
        return *std::any_cast<T>(&slot);
    }
    template <class T>
    const T& Get() const {
        static const T kDefault{};
        auto it = more_.find(std::type_index(typeid(T)));
        return it == more_.end() ? kDefault : *std::any_cast<T>(&it->second);
    }

private:
    std::map<std::type_index, std::any> more_;
};

// Registers a section kept in SimMachineConfig::Get<T>() under a JSON key.
template <class T>
struct SimSection {
    using Parser = bool (*)(const SimJson& value, T& out, std::string* error);
    SimSection(const char* key, Parser parse)
        : registration_(key, [parse](const SimJson& v, SimMachineConfig& m, std::string* e) {
              return parse(v, m.Get<T>(), e);
          }) {}

private:
    SimSectionRegistration registration_;
};

class SimMachine {
public:
    // The description, for tests and fixtures to set while no engine thread runs.
    static SimMachineConfig& Config();
    // The description as the stand-ins read it.
    static const SimMachineConfig& Description() { return Config(); }
    // Back to the default machine (VC_MACHINE is not read again), then every
    // registered reset: run-time state, counters, the manual clock, armed faults.
    static void Reset();
    // Replaces the machine by the default one changed by the description's sections.
    // On failure the machine is left as it was and *error tells why.
    static bool LoadJson(const std::string& text, std::string* error);
    static bool LoadFile(const std::string& path, std::string* error);
};
