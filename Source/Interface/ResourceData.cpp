/*
 * Copies an embedded resource into a heap array the caller owns. The Windows calls depend on each
 * other: find gives the handle that the size and load steps need, and lock gives the bytes to
 * copy.
 */
#include "Interface/ResourceData.h"

#include <cstring>
#include <new>

#include "Interface/ModuleEntry.h"
#include "WinLoader.h"

bool LoadResourceData(u16 id, u8** data, std::string type, u32* size) {
    if (!data || !size) return false;
    *data = nullptr;
    *size = 0;
    HRSRC found = FindResourceA(g_moduleHandle, MAKEINTRESOURCEA(id), type.c_str());
    if (!found) return false;
    const DWORD bytes = SizeofResource(g_moduleHandle, found);
    if (bytes == 0) return false;
    HGLOBAL loaded = LoadResource(g_moduleHandle, found);
    if (!loaded) return false;
    const void* locked = LockResource(loaded);
    // The nothrow form turns a failed allocation into a false answer.
    u8* copy = locked ? new (std::nothrow) u8[bytes] : nullptr;
    if (copy) {
        std::memcpy(copy, locked, bytes);
        *data = copy;
        *size = bytes;
    }
    // Comes after the copy, because locked points into the loaded resource.
    FreeResource(loaded);
    return copy != nullptr;
}
