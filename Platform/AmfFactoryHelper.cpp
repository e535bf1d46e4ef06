/*
 * Loads the AMD runtime on the first Init, shares its one factory among nested Init calls, and
 * unloads it at the last matching Terminate or on destruction.
 */
#include "AmfFactoryHelper.h"

AMFFactoryHelper::~AMFFactoryHelper() {
    if (library_) FreeLibrary(library_);
}

AMF_RESULT AMFFactoryHelper::Init() {
    if (library_) {
        ++refCount_;
        return AMF_OK;
    }
    HMODULE library = LoadLibraryA(AMF_DLL_NAMEA);
    if (!library) return AMF_FAIL;
    auto init = reinterpret_cast<AMFInit_Fn>(GetProcAddress(library, AMF_INIT_FUNCTION_NAME));
    if (!init) {
        FreeLibrary(library);
        return AMF_FAIL;
    }
    AMFFactory* factory = nullptr;
    const AMF_RESULT result = init(AMF_FULL_VERSION, &factory);
    if (result != AMF_OK || !factory) {
        FreeLibrary(library);
        return result != AMF_OK ? result : AMF_FAIL;
    }
    // Stored only after full success, so a failed Init leaves the helper unloaded and can be
    // retried.
    library_ = library;
    factory_ = factory;
    ++refCount_;
    return AMF_OK;
}

AMF_RESULT AMFFactoryHelper::Terminate() {
    if (!library_) return AMF_OK;
    // After two Init calls, the first Terminate only lowers the count.
    if (--refCount_ > 0) return AMF_OK;
    refCount_ = 0;
    factory_ = nullptr;
    FreeLibrary(library_);
    library_ = nullptr;
    return AMF_OK;
}
