/*
 * Holds the one machine description of the process and replaces it from JSON text or a file. Parse
 * fills a fresh default configuration by handing each top-level key to its parser in kSections,
 * and passes the result on only when all sections succeed. Machine() creates the object on first
 * use through LoadInitial; later loads and Reset assign to that same object, so references from
 * Config() stay valid but see their contents change.
 */
#include "SimMachine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "SimClock.h"
#include "SimFaults.h"
#include "WinLoader.h"
#include "WtsSession.h"

namespace {


// One entry per section: its key in the description and its parser.
using SectionParser = bool (*)(const SimJson&, SimMachineConfig&, std::string*);
struct Section {
    const char* key;
    SectionParser parse;
};
// The lambdas capture nothing and so convert to plain function pointers; each picks the member its
// section fills, for example "adapters" fills gpu.
const Section kSections[] = {
    {"os", [](const SimJson& v, SimMachineConfig& m, std::string* e) { return ParseOsSection(v, m.os, e); }},
    {"modules",
     [](const SimJson& v, SimMachineConfig& m, std::string* e) { return ParseModulesSection(v, m.modules, e); }},
    {"adapters", [](const SimJson& v, SimMachineConfig& m, std::string* e) { return ParseGpuSection(v, m.gpu, e); }},
    {"displays",
     [](const SimJson& v, SimMachineConfig& m, std::string* e) { return ParseDisplaysSection(v, m.displays, e); }},
    {"session",
     [](const SimJson& v, SimMachineConfig& m, std::string* e) { return ParseSessionSection(v, m.session, e); }},
    {"registry",
     [](const SimJson& v, SimMachineConfig& m, std::string* e) { return ParseRegistrySection(v, m.registry, e); }},
};

bool Parse(const std::string& text, SimMachineConfig* out, std::string* error) {
    // Exceptions are switched off, so bad text yields a discarded value, and comments in the
    // description are accepted.
    SimJson doc = SimJson::parse(text, nullptr, false, true);
    if (doc.is_discarded()) {
        if (error) *error = "not valid JSON";
        return false;
    }
    if (!doc.is_object()) {
        if (error) *error = "the description must be an object";
        return false;
    }
    SimMachineConfig config;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const Section* section = nullptr;
        for (const Section& s : kSections)
            if (it.key() == s.key) section = &s;
        // An unknown key fails the whole load, so a misspelt section is reported and not silently
        // ignored.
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
    // Runs inside the initialiser of Machine()'s static, so nothing called from here may use
    // Machine() or Config().
    SimMachineConfig config;
    const char* path = std::getenv("VC_MACHINE");
    if (!path || !*path) return config;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error = "cannot read the file";
    // When the file did not open, Parse is skipped and error keeps its first text.
    if (!in || !Parse(text.str(), &config, &error)) {
        std::fprintf(stderr, "VC_MACHINE=%s: %s; using the default machine\n", path, error.c_str());
        config = SimMachineConfig{};
    }
    return config;
}

// Never destroyed: engine threads and unloading images may still read it during static destruction.
SimMachineConfig& Machine() {
    static SimMachineConfig* machine = new SimMachineConfig(LoadInitial());
    return *machine;
}

}  // namespace

SimMachineConfig& SimMachine::Config() { return Machine(); }

void SimMachine::Reset() {
    // Assigned in place, not reallocated, because callers may hold the reference from Config().
    Machine() = SimMachineConfig{};
    SimClock::Reset();
    SimFaults::Reset();
    SimLoader::ResetCounters();
    SimSession::ResetCounters();
}

bool SimMachine::LoadJson(const std::string& text, std::string* error) {
    SimMachineConfig config;
    if (!Parse(text, &config, error)) return false;
    // Only the description changes here; the clock, faults and counters keep their state, unlike
    // in Reset.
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
