/*
 * Holds the process-wide lists of sections, resets and exports that registration objects append to
 * during static initialisation. Objects in different source files run in no fixed order, so the
 * order of a list must not matter to its users. The lists are not locked.
 */
#include "SimRegister.h"

#include <algorithm>
#include <cctype>

namespace {

// Never destroyed: registrations run during static initialisation in any order,
// and the machine is still read during static destruction.
struct Registry {
    std::vector<SimRegistered::Section> sections;
    std::vector<SimRegistered::Reset> resets;
    std::vector<SimRegistered::Export> exports;
};
Registry& R() {
    // Created by the first registration that needs it, so it exists however early that one runs.
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

SimSectionRegistration::SimSectionRegistration(const char* key, SimSectionParser parse) {
    R().sections.push_back({key, std::move(parse)});
}

SimResetRegistration::SimResetRegistration(const char* name, std::function<void()> reset) {
    R().resets.push_back({name, std::move(reset)});
}

SimExportRegistration::SimExportRegistration(const char* module, const char* function, FARPROC address) {
    // Lower-cased once here; whoever searches the exports must lower-case the module name too.
    std::string lower = module;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    R().exports.push_back({lower, function, address});
}

namespace SimRegistered {
const std::vector<Section>& Sections() { return R().sections; }
const std::vector<Reset>& Resets() { return R().resets; }
const std::vector<Export>& Exports() { return R().exports; }
// The first of two sections with the same key wins. The pointer leads into the vector, so a later
// section registration can invalidate it.
const Section* FindSection(const std::string& key) {
    for (const Section& s : R().sections)
        if (s.key == key) return &s;
    return nullptr;
}
}  // namespace SimRegistered
