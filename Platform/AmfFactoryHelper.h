#pragma once
// Loads the AMD media runtime and hands out its factory. Each Init adds a
// reference and each Terminate drops one; the runtime is loaded by the first
// and unloaded when the last is dropped.
#include <atomic>

#include "AmfCore.h"
#include "WinLoader.h"

class AMFFactoryHelper {
public:
    AMFFactoryHelper() = default;
    ~AMFFactoryHelper();
    AMFFactoryHelper(const AMFFactoryHelper&) = delete;
    AMFFactoryHelper& operator=(const AMFFactoryHelper&) = delete;

    // AMF_OK with the runtime loaded; AMF_FAIL when it cannot be found or has
    // no entry point, or the entry point's own answer.
    AMF_RESULT Init();
    AMF_RESULT Terminate();
    // Null while not initialised.
    AMFFactory* GetFactory() const { return factory_; }

private:
    std::atomic<long> refCount_{0};
    HMODULE library_ = nullptr;
    AMFFactory* factory_ = nullptr;
};
