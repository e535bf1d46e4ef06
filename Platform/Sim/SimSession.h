#pragma once
// Hooks of the session and registry stand-ins (WtsSession.h, Registry.h) for tests.
#include <string>
#include <vector>

#include "Registry.h"

// What the session and registry stand-ins were asked.
class SimSession {
public:
    static void Record(const char* call);
    // The calls, in order, of the stand-ins that open or release something.
    static std::vector<std::string> Calls();
    static int OpenTokens();
    static int LoadedProfiles();
    static int SessionBuffers();  // WTSQuerySessionInformationW buffers not freed
    static void ResetCounters();
};

// For the profile stand-in: the root of a user's hive as a loaded profile
// hands it out, and its release.
HKEY SimRegistryOpenHive(const std::u16string& user);
bool SimRegistryCloseHive(HKEY hive);
// Keys open now (RegOpenKeyExW and loaded hives minus their closes).
int SimRegistryOpenKeys();
