/*
 * Fills the operating system part of the machine description from the "os" object, one key per
 * field, and registers that parser during static initialisation. Keys left out keep the values
 * already in the section.
 */
#include "SimOsSection.h"

#include "SimJsonSection.h"
#include "SimMachine.h"

// "os": {"major": 6, "minor": 3, "build": 9600, "platformId": 2, "servicePack": "",
//        "servicePackMajor": 0, "servicePackMinor": 0}
bool ParseOsSection(const SimJson& value, SimOsSection& out, std::string* error) {
    SimJsonSection s(value, "os");
    s.U32("major", out.major);
    s.U32("minor", out.minor);
    s.U32("build", out.build);
    s.U32("platformId", out.platformId);
    s.U16String("servicePack", out.servicePack);
    // Values above 65535 are refused here, not cut to 16 bits.
    s.U16("servicePackMajor", out.servicePackMajor);
    s.U16("servicePackMinor", out.servicePackMinor);
    return s.Finish(error);
}

namespace {
const SimSectionRegistration kSection("os", [](const SimJson& v, SimMachineConfig& m, std::string* e) {
    return ParseOsSection(v, m.os, e);
});
}  // namespace
