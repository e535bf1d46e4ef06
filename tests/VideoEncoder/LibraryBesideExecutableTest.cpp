// How the software encoders and the RDP decoder find their libraries: the
// executable's path up to its last backslash, then the file name, loaded
// through the platform's loader.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Helper/LibraryBesideExecutable.h"
#include "SimMachineTest.h"
#include "WinKernel.h"

namespace {

// Compares the path the helper builds with one derived independently from the running process,
// then loads a library through it. The loader's reference count must be back at zero at the end of
// both tests, so each successful load is paired with a FreeLibrary. Failure to learn the
// executable's path is simulated by a fault in GetModuleFileNameW.
class LibraryBesideExecutableTest : public SimMachineTest {};

std::u16string ExpectedPath(const char* file) {
    char real[4096];
    // readlink adds no terminator, so the string is built from the returned length. An executable
    // at /build/bin/tests gives C:\build\bin\di264.dll.
    const ssize_t n = readlink("/proc/self/exe", real, sizeof(real) - 1);
    std::string exe(real, n > 0 ? std::size_t(n) : 0);
    exe = "C:" + exe.substr(0, exe.find_last_of('/')) + "/" + file;
    std::u16string out;
    for (char c : exe) out.push_back(c == '/' ? u'\\' : char16_t(c));
    return out;
}

}  // namespace

TEST_F(LibraryBesideExecutableTest, ThePathIsTheExecutablesFolderAndTheName) {
    std::u16string path;
    ASSERT_TRUE(PathBesideExecutable(u"di264.dll", &path));
    EXPECT_TRUE(path == ExpectedPath("di264.dll"));
    bool available = false;
    HMODULE byPath = LoadLibraryBesideExecutable(u"di264.dll", &available);
    EXPECT_TRUE(available);
    ASSERT_NE(byPath, nullptr);
    HMODULE byName = LoadLibraryA("di264.dll");
    EXPECT_EQ(byPath, byName) << "the same file";
    EXPECT_NE(GetProcAddress(byPath, "di264encoder_open_1201"), nullptr);
    FreeLibrary(byName);
    FreeLibrary(byPath);
    EXPECT_EQ(LoadLibraryBesideExecutable(u"no-such-library.dll", &available), nullptr);
    // The flag stays true for a missing library: it tells whether the path could be built, not
    // whether the load succeeded.
    EXPECT_TRUE(available);
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
}

TEST_F(LibraryBesideExecutableTest, NoExecutablePathNoLoad) {
    SimFaults::Arm("GetModuleFileNameW", 1, ERROR_INSUFFICIENT_BUFFER);
    std::u16string path = u"untouched";
    EXPECT_FALSE(PathBesideExecutable(u"di264.dll", &path));
    SimFaults::Arm("GetModuleFileNameW", 1, ERROR_INSUFFICIENT_BUFFER);
    // Starts as true so that the false below must come from the call.
    bool available = true;
    EXPECT_EQ(LoadLibraryBesideExecutable(u"di264.dll", &available), nullptr);
    EXPECT_FALSE(available);
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
}
