#include "Interface/ModuleEntry.h"

#include "Interface/EmbeddedResources.h"
#include "Interface/VersionBlock.h"

HMODULE g_moduleHandle = nullptr;

BOOL DllMain(HMODULE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) g_moduleHandle = module;
    return TRUE;
}

void AttachModuleResources(HMODULE image) {
    for (unsigned i = 0; i < g_embeddedResourceCount; ++i) {
        const EmbeddedResource& r = g_embeddedResources[i];
        SimLoader::AttachResource(image, r.type, MAKEINTRESOURCEA(r.id), r.data, r.size);
    }
    SimLoader::AttachResource(image, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), &g_versionBlock,
                              sizeof(g_versionBlock));
}

namespace {

// What the platform's loader does when it maps and unmaps the library: the
// image gets its resources, then the entry point runs with the image's handle.
__attribute__((constructor)) void OnLoad() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&g_moduleHandle), &self);
    AttachModuleResources(self);
    DllMain(self, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void OnUnload() {
    HMODULE self = g_moduleHandle;
    DllMain(self, DLL_PROCESS_DETACH, nullptr);
    SimLoader::DetachResources(self);
}

}  // namespace
