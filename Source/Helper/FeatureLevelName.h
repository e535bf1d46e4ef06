#pragma once
// The name of a Direct3D feature level for log lines: "11_0", "NULL" for a null
// pointer, "Unknown (0x%04X)" for a value without a name.
#include <string>

#include "D3d11.h"

std::string* FeatureLevelName(std::string* out, const D3D_FEATURE_LEVEL* level);
