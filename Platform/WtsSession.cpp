/*
 * Plays the console session of the simulated machine: its id, its user's name, a token for that
 * user and the user's registry hive as a loaded profile. The answers come from the session section
 * of the machine description. A token from WTSQueryUserToken is needed both to load and to unload
 * a profile, so the profile has to be unloaded before CloseHandle ends the token. Name buffers,
 * tokens and profiles stay in maps until they are released, and SimSession reports how many are
 * left along with the calls recorded.
 */
#include "WtsSession.h"

#include "SimDesktop.h"

#include <map>
#include <mutex>

#include "SimFaults.h"
#include "SimKernelEvents.h"
#include "SimMachine.h"
#include "SimRegister.h"
#include "SimSession.h"
#include "SimText.h"
#include "WinKernel.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kWTSQuerySessionInformationW("WTSQuerySessionInformationW");
const SimFaultPoint kWTSQueryUserToken("WTSQueryUserToken");
const SimFaultPoint kLoadUserProfileW("LoadUserProfileW");
}  // namespace

namespace {

struct Token {
    std::u16string user;
};

// Guards the call list, the three maps and g_nextToken.
std::mutex g_lock;
std::vector<std::string> g_calls;
std::map<HANDLE, Token> g_tokens;
std::map<HANDLE, HKEY> g_profiles;  // profile hive -> the hive key
// Name buffers handed out and not yet freed; only the keys matter, the value is always true.
std::map<WCHAR*, bool> g_buffers;
// Counts up under g_lock, so the value of a closed token is not given out again.
std::uintptr_t g_nextToken = 0x7100;

const SimResetRegistration kReset("session", [] { SimSession::ResetCounters(); });

// True when a fault is set for the function; its code then becomes the last error and the caller
// only has to return FALSE.
bool Failed(const char* function) {
    std::int32_t code;
    if (!SimFaults::Check(function, &code)) return false;
    SetLastError(static_cast<DWORD>(code));
    return true;
}

// False for every id while no console is active, even for the configured one.
bool ConsoleSession(DWORD id) {
    const SimSessionSection& s = SimMachine::Description().session;
    return s.consoleActive && id == s.consoleSessionId;
}

}  // namespace

// Takes g_lock itself. Functions here that already hold the lock append to g_calls directly, as
// std::mutex must not be locked twice by one thread.
void SimSession::Record(const char* call) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.emplace_back(call);
}

std::vector<std::string> SimSession::Calls() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_calls;
}

int SimSession::OpenTokens() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_tokens.size());
}

int SimSession::LoadedProfiles() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_profiles.size());
}

int SimSession::SessionBuffers() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_buffers.size());
}

// Empties only the call list; open tokens, loaded profiles and buffers stay counted until they are
// released.
void SimSession::ResetCounters() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.clear();
}

DWORD WTSGetActiveConsoleSessionId() {
    const SimSessionSection& s = SimMachine::Description().session;
    return s.consoleActive ? s.consoleSessionId : WTS_NO_ACTIVE_CONSOLE_SESSION;
}

// Answers only WTSUserName for the active console session on the current server. The call is
// recorded only when it succeeds. The buffer belongs to the caller until WTSFreeMemory.
BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                 DWORD* bytesReturned) {
    if (Failed("WTSQuerySessionInformationW")) return FALSE;
    if (!buffer || !bytesReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *buffer = nullptr;
    *bytesReturned = 0;
    if (server != WTS_CURRENT_SERVER_HANDLE || !ConsoleSession(sessionId) || infoClass != WTSUserName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string& user = SimMachine::Description().session.consoleUser;
    auto* text = new WCHAR[user.size() + 1];
    std::copy(user.begin(), user.end(), text);
    text[user.size()] = 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_buffers[text] = true;
        g_calls.emplace_back("WTSQuerySessionInformationW");
    }
    *buffer = text;
    *bytesReturned = static_cast<DWORD>((user.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

// Frees only pointers found in g_buffers, so null, a foreign pointer or a second free is recorded
// but otherwise ignored.
void WTSFreeMemory(PVOID memory) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.emplace_back("WTSFreeMemory");
    auto it = g_buffers.find(static_cast<WCHAR*>(memory));
    if (it == g_buffers.end()) return;
    delete[] it->first;
    g_buffers.erase(it);
}

BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token) {
    if (Failed("WTSQueryUserToken")) return FALSE;
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    if (!ConsoleSession(sessionId) || !SimMachine::Description().session.userToken) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    HANDLE h = reinterpret_cast<HANDLE>(g_nextToken++);
    g_tokens[h] = Token{SimMachine::Description().session.consoleUser};
    g_calls.emplace_back("WTSQueryUserToken");
    *token = h;
    return TRUE;
}

// Opens the hive of the token's user and returns it in hProfile. The name in the profile must
// match that user, and the description must let profiles load.
BOOL LoadUserProfileW(HANDLE token, PROFILEINFOW* profile) {
    if (Failed("LoadUserProfileW")) return FALSE;
    if (!profile || profile->dwSize != sizeof(PROFILEINFOW) || !profile->lpUserName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string user;
    {
        // The name is copied out because the entry may be erased by another thread once the lock
        // is released.
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_tokens.find(token);
        if (it == g_tokens.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        user = it->second.user;
    }
    if (!SimSameText(user, SimTextOf(profile->lpUserName)) || !SimMachine::Description().session.profileLoads) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HKEY hive = SimRegistryOpenHive(user);
    std::lock_guard<std::mutex> lock(g_lock);
    // The hive key itself serves as the profile handle, which is how UnloadUserProfileW finds it
    // again.
    g_profiles[static_cast<HANDLE>(hive)] = hive;
    g_calls.emplace_back("LoadUserProfileW");
    profile->hProfile = static_cast<HANDLE>(hive);
    return TRUE;
}

// Recorded even when it fails. The token must still be open, otherwise the hive stays loaded.
BOOL UnloadUserProfileW(HANDLE token, HANDLE profile) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.emplace_back("UnloadUserProfileW");
    auto it = g_profiles.find(profile);
    if (!g_tokens.count(token) || it == g_profiles.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Runs with g_lock held, so closing a hive must not call back into functions here that take
    // the lock.
    SimRegistryCloseHive(it->second);
    g_profiles.erase(it);
    return TRUE;
}

// Desktops and events are tried first, before the lock is taken, and closing one is not recorded
// here. What remains must be an open token: closing it twice fails with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle) {
    if (SimCloseDesktopHandle(handle)) return TRUE;  // desktops of OpenInputDesktop
    if (SimCloseEventHandle(handle)) return TRUE;    // events of CreateEventW
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.emplace_back("CloseHandle");
    if (g_tokens.erase(handle) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
