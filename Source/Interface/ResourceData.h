#pragma once
// The library's embedded resources: the test streams ("H264" 102-104, "H265"
// 105-110) and the version block.
#include <string>

#include "Interface/VcTypes.h"

// A copy (new[]; the caller delete[]s it) of the resource of that type name and
// id. False with *data null and *size 0 when it is missing, empty or cannot be loaded.
bool LoadResourceData(u16 id, u8** data, std::string type, u32* size);
