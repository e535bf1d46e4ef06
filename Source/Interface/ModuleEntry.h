#pragma once
// The library's entry point and its own module handle.
#include "WinLoader.h"

// Stored by the entry point at load; finds the library's resources and version block.
extern HMODULE g_moduleHandle;

// For the process-attach notification stores module in g_moduleHandle; always TRUE.
BOOL DllMain(HMODULE module, DWORD reason, LPVOID reserved);

// The library's resources, as its resource section lists them for the loader:
// the embedded streams and the version block.
const IMAGE_RESOURCE_RECORD* ListModuleResources(DWORD* count);
