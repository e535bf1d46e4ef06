#pragma once
// Version resources (VERSION.dll). The engine reaches VerQueryValueW through
// GetProcAddress; it is declared here for the loader stand-in.
//
// A version block is laid out as on the platform: a VS_VERSIONINFO node
// {WORD wLength, WORD wValueLength, WORD wType, WCHAR szKey[] "VS_VERSION_INFO",
// padding to 4 bytes, VS_FIXEDFILEINFO Value, padding, children}.
#include "WinTypes.h"

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

using VerQueryValueWFn = BOOL (*)(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

// Only the root block ("\\"), the fixed file-information record, is answered.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
