/*
 * Drives the simulated Windows loader through the Win32 calls, from finding modules and functions
 * by name to reading resources and version blocks. A test takes a module handle first and then
 * passes it on to the lookups that depend on it. Modules, armed faults and reference counts are
 * state shared behind those calls, so removals and faults are set up before the call they should
 * affect, and references taken by loading are given back before a count is expected to be zero.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SimMachineTest.h"
#include "WinKernel.h"
#include "WinLoader.h"
#include "WinNt.h"
#include "WinVersion.h"

class WinLoaderTest : public SimMachineTest {};

TEST_F(WinLoaderTest, SystemLibrariesAndTheirFunctions) {
    HMODULE ntdll = GetModuleHandleW(u"NTDLL.DLL");
    ASSERT_NE(ntdll, nullptr);
    EXPECT_EQ(GetModuleHandleA("ntdll.dll"), ntdll);
    auto rtl = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"));
    // The simulation hands out the address of its own RtlGetVersion, so a call through the
    // looked-up pointer and a direct call reach the same code.
    EXPECT_EQ(rtl, &RtlGetVersion);
    EXPECT_EQ(GetProcAddress(ntdll, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    HMODULE version = LoadLibraryW(u"VERSION.dll");
    ASSERT_NE(version, nullptr);
    // Loading takes a reference, unlike the GetModuleHandle calls above, which only look a module
    // up.
    EXPECT_EQ(SimLoader::LibraryReferences("version.dll"), 1);
    EXPECT_NE(GetProcAddress(version, "VerQueryValueW"), nullptr);
    EXPECT_TRUE(FreeLibrary(version));
    EXPECT_EQ(SimLoader::LibraryReferences("version.dll"), 0);
    EXPECT_FALSE(FreeLibrary(version));  // no reference left to free
}

TEST_F(WinLoaderTest, RemovedLibrariesAndFunctionsAreMissing) {
    // Removing the whole module makes both lookup and loading fail, while removing one function
    // leaves version.dll loadable and fails just that GetProcAddress.
    Machine().modules.RemoveModule("ntdll.dll");
    Machine().modules.RemoveFunction("VERSION.dll", "VerQueryValueW");
    EXPECT_EQ(GetModuleHandleW(u"ntdll.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("ntdll.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE version = LoadLibraryA("version.dll");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(GetProcAddress(version, "VerQueryValueW"), nullptr);
    FreeLibrary(version);
}

TEST_F(WinLoaderTest, UnknownNamesLoadFromTheExecutablesFolder) {
    // The shipped library lies beside the test programs.
    HMODULE engine = LoadLibraryA("libDoZevivArerAz.so");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(GetModuleHandleA("libDoZevivArerAz.so"), engine);
    EXPECT_NE(GetProcAddress(engine, "QvvcGetInterface"), nullptr);
    EXPECT_EQ(GetProcAddress(engine, "VcCreateSource"), nullptr);  // hidden
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 1);
    EXPECT_TRUE(FreeLibrary(engine));
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
    EXPECT_EQ(LoadLibraryA("no-such-library.dll"), nullptr);
    SimFaults::Arm("LoadLibrary", 1, ERROR_NOT_ENOUGH_MEMORY);
    // version.dll loads in the tests above, so the null here comes from the armed fault.
    EXPECT_EQ(LoadLibraryA("version.dll"), nullptr);
}

namespace {
const unsigned char kBlob[] = {1, 2, 3, 4, 5};
}

TEST_F(WinLoaderTest, ResourcesOfAnImage) {
    HMODULE self = nullptr;
    // With this flag the name argument is read as an address inside the wanted module, here that
    // of kBlob.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&kBlob), &self));
    EXPECT_EQ(self, GetModuleHandleW(nullptr));  // the test program itself
    ASSERT_TRUE(SimLoader::AttachResource(self, "TEST", MAKEINTRESOURCEA(77), kBlob, sizeof(kBlob)));

    // Type names match in any letter case: the resource attached as TEST is found as test and as
    // Test, with the same handle from both.
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(77), "test");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(77), u"Test"), found);
    EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(78), "TEST"), nullptr);
    EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(77), "OTHER"), nullptr);
    EXPECT_EQ(SizeofResource(self, found), sizeof(kBlob));
    HGLOBAL loaded = LoadResource(self, found);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(SimLoader::LoadedResources(), 1);
    EXPECT_EQ(std::memcmp(LockResource(loaded), kBlob, sizeof(kBlob)), 0);
    EXPECT_TRUE(FreeResource(loaded));
    EXPECT_EQ(SimLoader::LoadedResources(), 0);

    SimFaults::Arm("LockResource", 1, 0);
    // The fault is aimed at the lock alone, so the loaded resource is still freed afterwards.
    loaded = LoadResource(self, found);
    EXPECT_EQ(LockResource(loaded), nullptr);
    FreeResource(loaded);
}

TEST_F(WinLoaderTest, VerQueryValueAnswersTheFixedRecordOfAWellFormedBlock) {
    struct {
        // The header must put info on a 4-byte boundary: 6 bytes of WORDs and 32 of key make 38,
        // pad brings it to 40, and the 52-byte record ends at 92.
        WORD length = 92, valueLength = 52, type = 0;
        char16_t key[16] = u"VS_VERSION_INFO";
        WORD pad = 0;
        VS_FIXEDFILEINFO info{VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, 0x00030001, 0x00010000, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    } block;
    static_assert(sizeof(block) == 92);
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(&block, u"\\", &value, &length));
    // The answer points into the caller's block, so it is valid only as long as the block.
    EXPECT_EQ(value, &block.info);
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_FALSE(VerQueryValueW(&block, u"\\StringFileInfo", &value, &length));
    block.info.dwSignature = 0;
    EXPECT_FALSE(VerQueryValueW(&block, u"\\", &value, &length));
}
