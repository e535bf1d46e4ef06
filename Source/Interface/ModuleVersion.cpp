/*
 * Reads the module's own version resource and formats its four numbers. The placeholder is stored
 * first, so any step that fails just leaves it in place.
 */
#include "Interface/ModuleVersion.h"

#include <cstring>
#include <memory>
#include <new>

#include "Interface/ModuleEntry.h"
#include "Interface/StringUtils.h"
#include "WinLoader.h"
#include "WinVersion.h"

std::string* GetModuleVersionString(std::string* out) {
    *out = "?.?.?.?";
    HMODULE versionDll = LoadLibraryW(u"VERSION.dll");
    if (!versionDll) return out;
    auto query = reinterpret_cast<VerQueryValueWFn>(GetProcAddress(versionDll, "VerQueryValueW"));
    // From here each step runs only if the one before it gave a result, so one failure carries
    // through to a null copy.
    HRSRC found = query ? FindResourceW(g_moduleHandle, MAKEINTRESOURCEW(1), RT_VERSION) : nullptr;
    const DWORD size = found ? SizeofResource(g_moduleHandle, found) : 0;
    HGLOBAL loaded = size ? LoadResource(g_moduleHandle, found) : nullptr;
    const void* locked = loaded ? LockResource(loaded) : nullptr;
    // The query is made on a writable copy of the block, as the platform wants.
    std::unique_ptr<BYTE[]> copy(locked ? new (std::nothrow) BYTE[size] : nullptr);
    if (copy) {
        std::memcpy(copy.get(), locked, size);
        void* value = nullptr;
        UINT length = 0;
        if (query(copy.get(), u"\\", &value, &length) && value && length >= sizeof(VS_FIXEDFILEINFO)) {
            VS_FIXEDFILEINFO info;
            std::memcpy(&info, value, sizeof(info));
            // Each DWORD packs two 16-bit numbers, high half first: 0x00020003 gives "2.3".
            StringFormat(out, "%u.%u.%u.%u", info.dwFileVersionMS >> 16, info.dwFileVersionMS & 0xFFFF,
                         info.dwFileVersionLS >> 16, info.dwFileVersionLS & 0xFFFF);
        }
    }
    copy.reset();
    if (loaded) FreeResource(loaded);
    // Unloaded last, because query points into this library.
    FreeLibrary(versionDll);
    return out;
}
