#pragma once
// The shipped library as a host loads it (dlopen of VC_LIBRARY_PATH), for
// tests that drive the function table exactly as a host does.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "DoZevivArerAz.h"

class ShippedLibrary {
public:
    // A new table of the library, which stays loaded for the whole test program.
    static VcInterface* NewTable() {
        static void* library = dlopen(VC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            ADD_FAILURE() << dlerror();
            return nullptr;
        }
        auto get = reinterpret_cast<QvvcGetInterfaceFn>(dlsym(library, "QvvcGetInterface"));
        return get ? get() : nullptr;
    }
};
