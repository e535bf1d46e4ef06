/*
 * Owns the process-wide machine description and fills it from JSON. Parse hands each top-level
 * value to the parser registered under its key, and all of them write into one fresh default
 * configuration. That configuration replaces the live one only after the last section succeeded.
 * Nothing here locks, so replacing the description while another thread reads it is a data race.
 */
#include "SimMachine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "SimClock.h"

namespace {

// The clock keeps its own files; it is put back with the machine.
const SimResetRegistration kClockReset("clock", [] { SimClock::Reset(); });

bool Parse(const std::string& text, SimMachineConfig* out, std::string* error) {
    // The arguments pass no callback, turn exceptions off, so bad text gives a discarded value,
    // and allow comments in the text.
    SimJson doc = SimJson::parse(text, nullptr, false, true);
    if (doc.is_discarded()) {
        if (error) *error = "not valid JSON";
        return false;
    }
    if (!doc.is_object()) {
        if (error) *error = "the description must be an object";
        return false;
    }
    // Built aside so that a failure in a later section leaves *out untouched, even though earlier
    // sections were already parsed.
    SimMachineConfig config;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const SimRegistered::Section* section = SimRegistered::FindSection(it.key());
        if (!section) {
            if (error) *error = "unknown section \"" + it.key() + "\"";
            return false;
        }
        if (!section->parse(it.value(), config, error)) return false;
    }
    *out = std::move(config);
    return true;
}

// The machine of VC_MACHINE when it names a readable, valid description, else the default.
SimMachineConfig LoadInitial() {
    SimMachineConfig config;
    const char* path = std::getenv("VC_MACHINE");
    if (!path || !*path) return config;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Stands when the file cannot be read; Parse overwrites it when the content is at fault.
    std::string error = "cannot read the file";
    if (!in || !Parse(text.str(), &config, &error)) {
        std::fprintf(stderr, "VC_MACHINE=%s: %s; using the default machine\n", path, error.c_str());
        config = SimMachineConfig{};
    }
    return config;
}

// Never destroyed: engine threads and unloading images may still read it during static destruction.
SimMachineConfig& Machine() {
    // The environment variable is read once, by whichever call gets here first; initialising a
    // local static is thread-safe.
    static SimMachineConfig* machine = new SimMachineConfig(LoadInitial());
    return *machine;
}

}  // namespace

SimMachineConfig& SimMachine::Config() { return Machine(); }

void SimMachine::Reset() {
    // Assigned in place, so references from Config() stay valid, while those from Get<T>() dangle
    // because their map is replaced. The resets run afterwards and already see the default
    // description.
    Machine() = SimMachineConfig{};
    for (const SimRegistered::Reset& r : SimRegistered::Resets()) r.reset();
}

// Does not run the registered resets: run-time state and counters stay until Reset is called.
bool SimMachine::LoadJson(const std::string& text, std::string* error) {
    SimMachineConfig config;
    if (!Parse(text, &config, error)) return false;
    Machine() = std::move(config);
    return true;
}

bool SimMachine::LoadFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return LoadJson(text.str(), error);
}
