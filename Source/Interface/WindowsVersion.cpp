/*
 * Asks ntdll for the system version and maps it to an ordered level.
 */
#include "Interface/WindowsVersion.h"

#include "WinLoader.h"
#include "WinNt.h"

int GetWindowsVersionLevel() {
    // Takes no reference on the module, so there is nothing to release.
    HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
    if (!ntdll) return WindowsVersionLevel::Unknown;
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"));
    if (!rtlGetVersion) return WindowsVersionLevel::Unknown;

    // The size 284 is that of the extended record, so the extended record is what we pass.
    RTL_OSVERSIONINFOEXW info{};
    // The size must be set before the call, as it tells the function which record it receives.
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)) != STATUS_SUCCESS)
        return WindowsVersionLevel::Unknown;

    // Packs major and minor into one number: 6.3 gives 6 * 256 + 3 = 0x0603.
    const unsigned long long v = static_cast<unsigned long long>(info.dwMajorVersion) * 256 + info.dwMinorVersion;
    // Anything from 10.0 upwards counts as Win10, including Windows 11, which reports 10.0.
    if (v >= 0x0A00) return WindowsVersionLevel::Win10;
    switch (v) {
        case 0x0603: return WindowsVersionLevel::Win81;
        case 0x0602: return WindowsVersionLevel::Win8;
        case 0x0601: return WindowsVersionLevel::Win7;
        case 0x0600: return WindowsVersionLevel::Vista;
        default: return WindowsVersionLevel::Unknown;
    }
}
