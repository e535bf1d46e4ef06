#pragma once
// The library's file version from its version resource, read anew at every call.
#include <string>

// "%u.%u.%u.%u", or "?.?.?.?" when it cannot be read.
std::string* GetModuleVersionString(std::string* out);
