/*
 * Opens the built library with dlopen and checks that QvvcGetInterface resolves.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>

TEST(SharedLibrary, LoadsByFileName) {
    void* lib = dlopen(VC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "QvvcGetInterface"), nullptr);
    dlclose(lib);
}
