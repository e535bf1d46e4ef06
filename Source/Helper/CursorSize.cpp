/*
 * Looks up the cursor size in the registry hive of the user at the active console session. Session
 * name, user token and profile are acquired in nested steps, and if one fails the root stays
 * HKEY_CURRENT_USER. There is a single exit, which releases whatever was acquired.
 */
#include "Helper/CursorSize.h"

#include "Registry.h"
#include "WinKernel.h"
#include "WtsSession.h"

namespace {
constexpr i32 kSmallest = 1;
constexpr i32 kLargest = 15;
}  // namespace

i32 GetCursorSizeSetting() {
    LPWSTR userName = nullptr;
    HANDLE token = nullptr;
    PROFILEINFOW profile{};
    bool profileLoaded = false;
    HKEY root = HKEY_CURRENT_USER;

    const DWORD session = WTSGetActiveConsoleSessionId();
    DWORD bytes = 0;
    if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &userName, &bytes)) {
        if (WTSQueryUserToken(session, &token)) {
            profile.dwSize = sizeof profile;
            profile.dwFlags = PI_NOUI;
            profile.lpUserName = userName;
            if (LoadUserProfileW(token, &profile)) {
                profileLoaded = true;
                // A profile loaded without a hive handle keeps the default root, yet is still
                // unloaded below.
                if (profile.hProfile) root = static_cast<HKEY>(profile.hProfile);
            }
        }
    }

    i32 size = kSmallest;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, u"SOFTWARE\\Microsoft\\Accessibility", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        i32 value = 0;
        DWORD valueSize = sizeof value;
        if (RegQueryValueExW(key, u"CursorSize", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &valueSize) ==
            ERROR_SUCCESS) {
            // Clamped at both ends: a stored 0 gives 1, and 40 gives 15.
            size = value > kLargest ? kLargest : value < kSmallest ? kSmallest : value;
        }
        RegCloseKey(key);
    }
    // The key inside the hive is closed by now; the token goes last because unloading needs it.
    if (profileLoaded) UnloadUserProfileW(token, profile.hProfile);
    if (userName) WTSFreeMemory(userName);
    if (token) CloseHandle(token);
    return size;
}
