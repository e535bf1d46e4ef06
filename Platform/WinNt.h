#pragma once
// The version records of RtlGetVersion (ntdll.dll). The engine reaches the
// function through GetProcAddress; it is declared here for the loader stand-in.
#include "WinTypes.h"

struct RTL_OSVERSIONINFOW {
    ULONG dwOSVersionInfoSize;
    ULONG dwMajorVersion;
    ULONG dwMinorVersion;
    ULONG dwBuildNumber;
    ULONG dwPlatformId;
    WCHAR szCSDVersion[128];
};
static_assert(sizeof(RTL_OSVERSIONINFOW) == 276);

// The extended record: the basic one followed by the service-pack and product fields.
struct RTL_OSVERSIONINFOEXW {
    ULONG dwOSVersionInfoSize;
    ULONG dwMajorVersion;
    ULONG dwMinorVersion;
    ULONG dwBuildNumber;
    ULONG dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(RTL_OSVERSIONINFOEXW) == 284);

using PRTL_OSVERSIONINFOW = RTL_OSVERSIONINFOW*;
using RtlGetVersionFn = NTSTATUS (*)(PRTL_OSVERSIONINFOW info);

// Fills the record whose size its first field gives: 276 (basic) or 284
// (extended) bytes, exactly that many; any other size is refused.
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info);
