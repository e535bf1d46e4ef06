#pragma once
// The simulated machine: one process-wide model of the PC the engine runs on,
// read by every stand-in of the platform layer.
//
// It is made of sections, one struct each in its own files (SimOsSection,
// SimModulesSection, ...). A new section is a new pair of files plus three small
// edits: a member of SimMachineConfig, a line in SimMachine::LoadJson's table
// and, for run-time state, a line in SimMachine::Reset.
//
// Tests reset and configure it through Config() (tests/Common's SimMachineTest
// fixture does the reset); configure it while no engine thread runs. Any host
// can describe a machine in a JSON file named by the environment variable
// VC_MACHINE, whose top-level keys are the section names; it is read when the
// machine is first used. Without it the machine is the default one: Windows 10,
// every system library present.
#include <string>

#include "SimDisplaysSection.h"
#include "SimGpuSection.h"
#include "SimModulesSection.h"
#include "SimOsSection.h"
#include "SimRegistrySection.h"
#include "SimSessionSection.h"

struct SimMachineConfig {
    SimOsSection os;
    SimModulesSection modules;
    SimGpuSection gpu;            // "adapters"
    SimDisplaysSection displays;  // "displays"
    SimSessionSection session;    // "session"
    SimRegistrySection registry;  // "registry"
};

class SimMachine {
public:
    // The machine every stand-in reads.
    static SimMachineConfig& Config();
    // Back to the default machine (VC_MACHINE is not read again), with every
    // stand-in's counters, the manual clock and the armed faults cleared.
    static void Reset();
    // Replaces the machine by the default one changed by the description's sections.
    // On failure the machine is left as it was and *error tells why.
    static bool LoadJson(const std::string& text, std::string* error);
    static bool LoadFile(const std::string& path, std::string* error);
};
