#pragma once
// The library's version resource (type 16, id 1), built from the one version
// the build sets.
#include <cstddef>

#include "WinVersion.h"

struct VersionBlock {
    WORD wLength;
    WORD wValueLength;
    WORD wType;
    WCHAR szKey[16];  // "VS_VERSION_INFO"
    WORD padding;
    VS_FIXEDFILEINFO value;
};
static_assert(sizeof(VersionBlock) == 92);
static_assert(offsetof(VersionBlock, value) == 40);

extern const VersionBlock g_versionBlock;
