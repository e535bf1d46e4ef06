#pragma once
// Self-registration of the simulated machine's parts. A stand-in declares, in
// its own source file, what it adds to the machine, so a new stand-in touches
// no central file:
//
//   // a section of the machine description, read from the JSON key "cursor"
//   const SimSectionRegistration kCursorSection("cursor", &ParseCursorSection);
//   // what SimMachine::Reset puts back (counters, handles, caches)
//   const SimResetRegistration kCursorReset("cursor", [] { g_cursorCounters = {}; });
//   // a function of a system library that GetProcAddress finds
//   const SimExportRegistration kExport("user32.dll", "GetCursorInfo", SIM_EXPORT(&GetCursorInfo));
//
// The registrations are objects at namespace scope of the platform library; they
// all run before the first test or engine call.
#include <functional>
#include <string>
#include <vector>

#include "SimJsonSection.h"
#include "WinTypes.h"

struct SimMachineConfig;

using SimSectionParser = std::function<bool(const SimJson& value, SimMachineConfig& machine, std::string* error)>;

struct SimSectionRegistration {
    SimSectionRegistration(const char* key, SimSectionParser parse);
};

struct SimResetRegistration {
    SimResetRegistration(const char* name, std::function<void()> reset);
};

struct SimExportRegistration {
    // module is compared without regard to case; function exactly.
    SimExportRegistration(const char* module, const char* function, FARPROC address);
};
#define SIM_EXPORT(address) reinterpret_cast<FARPROC>(address)

// What was registered, for the machine and the loader.
namespace SimRegistered {
struct Section {
    std::string key;
    SimSectionParser parse;
};
struct Reset {
    std::string name;
    std::function<void()> reset;
};
struct Export {
    std::string module;  // lower case
    std::string function;
    FARPROC address;
};
const std::vector<Section>& Sections();
const std::vector<Reset>& Resets();
const std::vector<Export>& Exports();
// The section registered under key; null when none is.
const Section* FindSection(const std::string& key);
}  // namespace SimRegistered
