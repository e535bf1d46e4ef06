#pragma once
// The system libraries of the simulated machine. Every library and function the
// loader stand-in knows is present unless a test or a machine description
// removes it. Names compare without regard to case.
#include <set>
#include <string>

#include "SimJsonSection.h"

struct SimModulesSection {
    std::set<std::string> removedModules;    // e.g. "ntdll.dll"
    std::set<std::string> removedFunctions;  // "module!function", e.g. "VERSION.dll!VerQueryValueW"

    void RemoveModule(const std::string& module);
    void RemoveFunction(const std::string& module, const std::string& function);
    bool HasModule(const std::string& module) const;
    bool HasFunction(const std::string& module, const std::string& function) const;
};

bool ParseModulesSection(const SimJson& value, SimModulesSection& out, std::string* error);
