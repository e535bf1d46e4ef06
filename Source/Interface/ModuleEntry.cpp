#include "Interface/ModuleEntry.h"

#include <vector>

#include "Interface/EmbeddedResources.h"
#include "Interface/VersionBlock.h"

HMODULE g_moduleHandle = nullptr;

BOOL DllMain(HMODULE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) g_moduleHandle = module;
    return TRUE;
}

const IMAGE_RESOURCE_RECORD* ListModuleResources(DWORD* count) {
    static const std::vector<IMAGE_RESOURCE_RECORD> records = [] {
        std::vector<IMAGE_RESOURCE_RECORD> list;
        for (unsigned i = 0; i < g_embeddedResourceCount; ++i) {
            const EmbeddedResource& r = g_embeddedResources[i];
            list.push_back({r.type, MAKEINTRESOURCEA(r.id), r.data, r.size});
        }
        list.push_back({MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), &g_versionBlock, sizeof(g_versionBlock)});
        return list;
    }();
    *count = static_cast<DWORD>(records.size());
    return records.data();
}

namespace {

// The image's resource section: the loader finds the library's resources here.
IMAGE_RESOURCE_SECTION IMAGE_RESOURCE_LIST g_resourceList = &ListModuleResources;

// What the platform's loader does when it maps and unmaps the library: the
// entry point runs with the image's handle.
__attribute__((constructor)) void OnLoad() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&g_moduleHandle), &self);
    DllMain(self, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void OnUnload() { DllMain(g_moduleHandle, DLL_PROCESS_DETACH, nullptr); }

}  // namespace
