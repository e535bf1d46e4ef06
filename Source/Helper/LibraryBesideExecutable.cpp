/*
 * Swaps the file name in the running executable's path for the library's name, then loads that
 * full path.
 */
#include "Helper/LibraryBesideExecutable.h"

bool PathBesideExecutable(const WCHAR* fileName, std::u16string* path) {
    constexpr DWORD kCapacity = 260;
    WCHAR exe[kCapacity];
    const DWORD n = GetModuleFileNameW(nullptr, exe, kCapacity);
    // A cut path is reported as the buffer size itself, so 259 characters is the longest path
    // accepted.
    if (n == 0 || n >= kCapacity) return false;
    path->assign(exe, n);
    const std::size_t cut = path->find_last_of(u'\\');
    if (cut != std::u16string::npos) path->resize(cut);
    *path += u'\\';
    *path += fileName;
    return true;
}

HMODULE LoadLibraryBesideExecutable(const WCHAR* fileName, bool* pathAvailable) {
    std::u16string path;
    *pathAvailable = PathBesideExecutable(fileName, &path);
    return *pathAvailable ? LoadLibraryW(path.c_str()) : nullptr;
}
