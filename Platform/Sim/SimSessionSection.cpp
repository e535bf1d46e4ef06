/*
 * Fills the session settings from the "session" object of the machine description.
 */
#include "SimSessionSection.h"

#include "SimJsonSection.h"
#include "SimMachine.h"

bool ParseSessionSection(const SimJson& value, SimSessionSection& out, std::string* error) {
    SimJsonSection s(value, "session");
    s.Bool("consoleActive", out.consoleActive);
    s.U32("consoleSessionId", out.consoleSessionId);
    s.U16String("consoleUser", out.consoleUser);
    s.Bool("userToken", out.userToken);
    s.Bool("profileLoads", out.profileLoads);
    s.U16String("processUser", out.processUser);
    return s.Finish(error);
}

namespace {
// Picks m.session as the parser's target, which gives the parser the signature a registration
// takes; its result and error text pass through unchanged.
const SimSectionRegistration kSection("session", [](const SimJson& v, SimMachineConfig& m, std::string* e) {
    return ParseSessionSection(v, m.session, e);
});
}  // namespace
