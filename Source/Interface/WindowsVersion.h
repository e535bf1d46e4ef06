#pragma once
// How new the operating system is, by which the engine decides what the
// machine can do: enumerations need Win7, the hardware pipelines Win81.
namespace WindowsVersionLevel {
enum : int { Unknown = 0, Vista = 1, Win7 = 2, Win8 = 3, Win81 = 4, Win10 = 5 };
}

// Read anew at every call from RtlGetVersion of the loaded ntdll.dll;
// Unknown when the function is missing or fails.
int GetWindowsVersionLevel();
