/*
 * Fills the constant version record from the build's version macros.
 */
#include "Interface/VersionBlock.h"

#include "Version.h"

const VersionBlock g_versionBlock = {
    sizeof(VersionBlock),
    sizeof(VS_FIXEDFILEINFO),
    0,  // binary value
    u"VS_VERSION_INFO",
    0,
    {
        VS_FFI_SIGNATURE,
        VS_FFI_STRUCVERSION,
        (VC_VERSION_MAJOR << 16) | VC_VERSION_MINOR,
        (VC_VERSION_BUILD << 16) | VC_VERSION_REVISION,
        (VC_VERSION_MAJOR << 16) | VC_VERSION_MINOR,
        (VC_VERSION_BUILD << 16) | VC_VERSION_REVISION,
        0x3F,        // flags mask
        0,           // flags
        0x00040004,  // NT, 32-bit Windows
        2,           // a dynamic library
        0,
        0,
        0,
    },
};
