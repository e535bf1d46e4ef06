#pragma once
// The outside libraries the engine loads by file name lie in the folder of the
// host's executable; each is loaded by its full path there.
#include <string>

#include "WinLoader.h"

// "<executable path up to its last backslash>\<fileName>" (the whole path when
// it has none) into *path. False when the executable's path cannot be read
// whole within 260 characters: a cut path would name another folder.
bool PathBesideExecutable(const WCHAR* fileName, std::u16string* path);

// LoadLibraryW of that path; null when the path is not available
// (*pathAvailable false) or the load fails.
HMODULE LoadLibraryBesideExecutable(const WCHAR* fileName, bool* pathAvailable);

// Looks the entry point up by name into *entry; false when it is missing.
template <typename Fn>
bool BindEntryPoint(HMODULE module, const char* name, Fn* entry) {
    *entry = reinterpret_cast<Fn>(GetProcAddress(module, name));
    return *entry != nullptr;
}
