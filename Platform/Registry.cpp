/*
 * Answers read-only registry calls from the simulated machine's hives. Opening a key joins the
 * parent's path with the subkey, checks that the result exists and hands out a heap-allocated
 * handle that holds just the user and the path; a query looks the value up again from these two.
 * The set g_open, guarded by g_lock, lists the live handles, and a handle must be found there
 * before it is dereferenced. Hive roots and ordinary keys share the set but are closed by
 * different functions.
 */
#include "Registry.h"

#include <mutex>
#include <set>

#include "SimFaults.h"
#include "SimMachine.h"
#include "SimSession.h"
#include "SimText.h"
#include "WinKernel.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kRegOpenKeyExW("RegOpenKeyExW");
const SimFaultPoint kRegQueryValueExW("RegQueryValueExW");
}  // namespace

struct HKEY__ {
    std::u16string user;
    std::u16string path;  // below the hive root, without leading or trailing backslashes
    // Set for handles from SimRegistryOpenHive; it decides which of the two close functions
    // accepts the handle.
    bool hiveRoot = false;
};

namespace {

std::mutex g_lock;
std::set<HKEY> g_open;

bool Failed(const char* function, LSTATUS* code) {
    std::int32_t c;
    if (!SimFaults::Check(function, &c)) return false;
    *code = c;
    return true;
}

// Outer backslashes of sub are dropped, so "Software" and "\A\" give "Software\A"; an empty side
// adds no separator.
std::u16string Join(const std::u16string& base, std::u16string sub) {
    while (!sub.empty() && sub.front() == u'\\') sub.erase(sub.begin());
    while (!sub.empty() && sub.back() == u'\\') sub.pop_back();
    if (base.empty()) return sub;
    if (sub.empty()) return base;
    return base + u"\\" + sub;
}

// A key exists when it holds values or lies on the path of one that does.
bool KeyExists(const std::u16string& user, const std::u16string& path) {
    const auto& hives = SimMachine::Description().registry.hives;
    auto hive = hives.find(user);
    if (hive == hives.end()) return false;
    if (path.empty()) return true;
    SimNoCaseLess less;
    for (const auto& [keyPath, key] : hive->second) {
        (void)key;
        // The comparer offers no equality, so two paths count as equal when neither sorts before
        // the other.
        if (!less(keyPath, path) && !less(path, keyPath)) return true;
        // Asking for a backslash right after the prefix keeps partial names out: "Soft\A" matches
        // "Soft\A\B" but not "Soft\AB".
        if (keyPath.size() > path.size() && keyPath[path.size()] == u'\\') {
            const std::u16string head = keyPath.substr(0, path.size());
            if (!less(head, path) && !less(path, head)) return true;
        }
    }
    return false;
}

// The user and path of a predefined or open key; false for anything else.
bool Resolve(HKEY key, std::u16string* user, std::u16string* path) {
    // This handle is a constant and not a pointer to an HKEY__, so it must be handled before
    // anything is dereferenced.
    if (key == HKEY_CURRENT_USER) {
        *user = SimMachine::Description().session.processUser;
        path->clear();
        return true;
    }
    // The strings are copied under the lock, so the caller can go on using them even if another
    // thread closes the key.
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_open.count(key)) return false;
    *user = key->user;
    *path = key->path;
    return true;
}

HKEY Track(HKEY key) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_open.insert(key);
    return key;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    LSTATUS code;
    if (Failed("RegOpenKeyExW", &code)) return code;
    (void)options;
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::u16string user, path;
    if (!Resolve(key, &user, &path)) return ERROR_INVALID_HANDLE;
    if ((desired & KEY_QUERY_VALUE) == 0) return ERROR_INVALID_PARAMETER;
    path = Join(path, SimTextOf(subKey));
    if (!KeyExists(user, path)) return ERROR_FILE_NOT_FOUND;
    *result = Track(new HKEY__{user, path, false});
    SimSession::Record("RegOpenKeyExW");
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
    LSTATUS code;
    if (Failed("RegQueryValueExW", &code)) return code;
    if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    std::u16string user, path;
    if (!Resolve(key, &user, &path)) return ERROR_INVALID_HANDLE;
    const auto& hives = SimMachine::Description().registry.hives;
    auto hive = hives.find(user);
    if (hive == hives.end()) return ERROR_FILE_NOT_FOUND;
    // A key that merely lies on the way to another one can be opened but has no entry here, so its
    // values are not found.
    auto k = hive->second.find(path);
    if (k == hive->second.end()) return ERROR_FILE_NOT_FOUND;
    auto v = k->second.find(SimTextOf(valueName));
    if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
    const DWORD size = static_cast<DWORD>(v->second.data.size());
    if (type) *type = v->second.type;
    // Without data this is a size query that still succeeds. A 4-byte buffer for an 8-byte value
    // gets ERROR_MORE_DATA, the size 8 and no bytes.
    if (data) {
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        std::copy(v->second.data.begin(), v->second.data.end(), data);
    }
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    SimSession::Record("RegCloseKey");
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_lock);
    // The set is asked first, so an unknown or already closed handle is not dereferenced.
    if (!g_open.count(key) || key->hiveRoot) return ERROR_INVALID_HANDLE;
    g_open.erase(key);
    delete key;
    return ERROR_SUCCESS;
}

HKEY SimRegistryOpenHive(const std::u16string& user) { return Track(new HKEY__{user, u"", true}); }

bool SimRegistryCloseHive(HKEY hive) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_open.count(hive) || !hive->hiveRoot) return false;
    g_open.erase(hive);
    delete hive;
    return true;
}

int SimRegistryOpenKeys() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_open.size());
}
