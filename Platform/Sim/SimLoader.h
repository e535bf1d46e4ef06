#pragma once
// Hooks of the loader stand-in (WinLoader.h) for tests: what the platform's
// image loader would do, and counters.
#include <functional>
#include <string>

#include "WinLoader.h"

class SimLoader {
public:
    // Gives the image module a resource besides those of its resource section
    // (the bytes stay the caller's and must outlive the image). type and name
    // are strings or MAKEINTRESOURCEA numbers.
    static bool AttachResource(HMODULE image, LPCSTR type, LPCSTR name, const void* data, DWORD size);
    // Drops every resource of the image, those of its section too, until
    // ReadResourceSection; the handle stays known.
    static void DetachResources(HMODULE image);
    // Drops the image's resources and reads its resource section again.
    static void ReadResourceSection(HMODULE image);

    static int LoadedResources();                           // LoadResource minus FreeResource
    static int LibraryReferences(const std::string& name);  // references LoadLibrary handed out
    static int OpenLibraryReferences();                     // the sum over every library
    static void ResetCounters();

    static std::string ExecutableFolder();
    // A real path as the platform names it: "/a/b" reads "C:\a\b".
    static std::string PlatformPath(const std::string& realPath);
};

// A library that LoadLibrary finds only while present() answers true, as a GPU
// maker's runtime is there only on machines with that maker's adapter.
// Declared at namespace scope of the platform library:
//
//   const SimLibraryGate kCuda("nvcuda.dll", [] { return SimHasCodecRuntime(0x10DE); });
struct SimLibraryGate {
    SimLibraryGate(const char* fileName, std::function<bool()> present);
};
