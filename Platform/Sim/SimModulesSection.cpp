/*
 * Keeps only what was removed from the machine; whatever is in neither set counts as present.
 * Module names are lower-cased both when stored and when looked up, while function names keep
 * their case and must match exactly. The JSON parser goes through the same Remove methods as other
 * callers, so entries take one form. Code that fills the public sets directly must lower-case the
 * module part itself.
 */
#include "SimModulesSection.h"

#include <algorithm>
#include <cctype>

#include "SimJsonSection.h"
#include "SimMachine.h"

namespace {
std::string Lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

void SimModulesSection::RemoveModule(const std::string& module) { removedModules.insert(Lower(module)); }

void SimModulesSection::RemoveFunction(const std::string& module, const std::string& function) {
    // "VERSION.dll" and "VerQueryValueW" are stored as "version.dll!VerQueryValueW".
    removedFunctions.insert(Lower(module) + "!" + function);
}

bool SimModulesSection::HasModule(const std::string& module) const {
    return removedModules.count(Lower(module)) == 0;
}

bool SimModulesSection::HasFunction(const std::string& module, const std::string& function) const {
    // Removing a module takes its functions with it, without entries of their own.
    return HasModule(module) && removedFunctions.count(Lower(module) + "!" + function) == 0;
}

// "modules": {"removed": ["ntdll.dll"], "removedFunctions": ["VERSION.dll!VerQueryValueW"]}
bool ParseModulesSection(const SimJson& value, SimModulesSection& out, std::string* error) {
    SimJsonSection s(value, "modules");
    std::vector<std::string> modules, functions;
    s.StringList("removed", modules);
    s.StringList("removedFunctions", functions);
    for (const std::string& m : modules) out.RemoveModule(m);
    for (const std::string& f : functions) {
        // The first '!' separates module from function; an entry without one stops the loop and
        // makes Finish fail.
        const auto bang = f.find('!');
        if (bang == std::string::npos) {
            s.Fail("removedFunctions: \"" + f + "\" is not module!function");
            break;
        }
        out.RemoveFunction(f.substr(0, bang), f.substr(bang + 1));
    }
    return s.Finish(error);
}

namespace {
const SimSectionRegistration kSection("modules", [](const SimJson& v, SimMachineConfig& m, std::string* e) {
    return ParseModulesSection(v, m.modules, e);
});
}  // namespace
