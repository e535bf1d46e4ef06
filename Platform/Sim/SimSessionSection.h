#pragma once
// The console session of the simulated machine and the user of the process.
#include <cstdint>
#include <string>

#include "SimJsonSection.h"

struct SimSessionSection {
    bool consoleActive = true;        // WTSGetActiveConsoleSessionId finds a session
    std::uint32_t consoleSessionId = 1;
    std::u16string consoleUser = u"User";  // WTSUserName of the console session
    bool userToken = true;            // WTSQueryUserToken succeeds (the process may ask)
    bool profileLoads = true;         // LoadUserProfileW succeeds for the console user
    std::u16string processUser = u"User";  // whose registry HKEY_CURRENT_USER opens
};

// "session": {"consoleActive": true, "consoleSessionId": 1, "consoleUser": "Alice",
//             "userToken": true, "profileLoads": true, "processUser": "SYSTEM"}
bool ParseSessionSection(const SimJson& value, SimSessionSection& out, std::string* error);
