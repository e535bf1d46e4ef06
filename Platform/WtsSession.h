#pragma once
// Terminal services, user tokens and user profiles as far as the engine uses
// them to read the console user's settings, over SimSessionSection.
//
// WTSQuerySessionInformationW, WTSQueryUserToken and LoadUserProfileW ask the
// fault injection first under their names (a fault answers FALSE).
#include "Registry.h"
#include "WinTypes.h"

#define WTS_CURRENT_SERVER_HANDLE (static_cast<HANDLE>(nullptr))
constexpr DWORD WTS_NO_ACTIVE_CONSOLE_SESSION = 0xFFFFFFFF;

enum WTS_INFO_CLASS : int {
    WTSInitialProgram = 0,
    WTSApplicationName = 1,
    WTSWorkingDirectory = 2,
    WTSOEMId = 3,
    WTSSessionId = 4,
    WTSUserName = 5,
    WTSWinStationName = 6,
    WTSDomainName = 7,
};

constexpr DWORD PI_NOUI = 1;

struct PROFILEINFOW {
    DWORD dwSize;
    DWORD dwFlags;
    LPWSTR lpUserName;
    LPWSTR lpProfilePath;
    LPWSTR lpDefaultPath;
    LPWSTR lpServerName;
    LPWSTR lpPolicyPath;
    HANDLE hProfile;  // the root of the user's hive (an HKEY) once loaded
};

DWORD WTSGetActiveConsoleSessionId();
BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                 DWORD* bytesReturned);
void WTSFreeMemory(PVOID memory);
BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token);
// dwSize must be sizeof(PROFILEINFOW) and lpUserName the token's user.
BOOL LoadUserProfileW(HANDLE token, PROFILEINFOW* profile);
BOOL UnloadUserProfileW(HANDLE token, HANDLE profile);
// Closes a user token (or an input desktop or event of the other stand-ins).
BOOL CloseHandle(HANDLE handle);
