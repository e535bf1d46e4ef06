#pragma once
// The module loader and resources of the platform that the engine calls.
//
// Modules are of three kinds:
// - system libraries of the simulated machine ("ntdll.dll", "VERSION.dll", ...),
//   whose functions are the stand-ins of this layer; a test or a machine
//   description can remove a library or one of its functions (SimModulesSection);
// - images: the executable and the shared objects of the process, found by an
//   address inside them (GetModuleHandleExW with the from-address flag); they
//   carry the resources their resource section lists (IMAGE_RESOURCE_SECTION);
// - libraries loaded by a file name the system does not know: dlopen of that
//   file name in the executable's folder, GetProcAddress is dlsym. A full path
//   loads only from the executable's folder (any other fails with
//   ERROR_MOD_NOT_FOUND).
//
// Paths of the platform name the real files: drive C: is the root of the file
// system and backslashes separate the folders, so the real file /a/b/c is
// "C:\a\b\c" (a full path may also be given in the real form).
#include "WinTypes.h"

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
#define RT_VERSION MAKEINTRESOURCEW(16)

HMODULE GetModuleHandleW(LPCWSTR name);  // null: the executable
HMODULE GetModuleHandleA(LPCSTR name);
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
// The file of a module (null: the executable) as a path of the platform. The
// length without the zero; size when the path was cut to size - 1 characters
// (ERROR_INSUFFICIENT_BUFFER); 0 on failure (ERROR_MOD_NOT_FOUND for a system
// library, whose file is not a real one).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR name, DWORD size);
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// Type and name are strings or MAKEINTRESOURCE numbers; string names compare
// without regard to case. module null: the executable.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
BOOL FreeResource(HGLOBAL loaded);

// How an image of this layer carries its resources (the part of the image
// format the loader reads, as it reads the resource section of a platform
// image): the image's ".rsrc" section holds addresses of functions, each
// listing resources whose bytes stay valid while the image is mapped. Type and
// name are strings or MAKEINTRESOURCEA numbers.
//
//   const IMAGE_RESOURCE_RECORD* ListResources(DWORD* count);
//   IMAGE_RESOURCE_SECTION IMAGE_RESOURCE_LIST g_resources = &ListResources;
struct IMAGE_RESOURCE_RECORD {
    LPCSTR type;
    LPCSTR name;
    const void* data;
    DWORD size;
};
using IMAGE_RESOURCE_LIST = const IMAGE_RESOURCE_RECORD* (*)(DWORD* count);
#define IMAGE_RESOURCE_SECTION __attribute__((section(".rsrc"), used))

// Notifications of a library's entry point.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
