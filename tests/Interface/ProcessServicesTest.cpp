/*
 * Runs the module's process-level helpers against the simulated machine: the Windows version
 * level, the module's version text, embedded resource loading and two string helpers. A test
 * shapes the machine, or arms a fault under a function's name, then calls the helper and checks
 * the result it leaves. Where a helper loads resources or libraries, the loader's counts must be
 * back at zero afterwards, on failure as well as on success.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Interface/ModuleEntry.h"
#include "Interface/ModuleVersion.h"
#include "Interface/ResourceData.h"
#include "Interface/StringUtils.h"
#include "Interface/VersionBlock.h"
#include "Interface/WindowsVersion.h"
#include "SimMachineTest.h"
#include "Version.h"
#include "WinKernel.h"
#include "WinNt.h"
#include "WinVersion.h"

class ProcessServicesTest : public SimMachineTest {};

// Versions 6.0 to 6.3 map to levels 1 to 4, and 10.0 and 11.2 both give 5. The neighbours 5.1 and
// 6.4 must give 0 and not the nearest level.
TEST_F(ProcessServicesTest, WindowsVersionLevelFollowsTheReportedVersion) {
    const struct {
        uint32_t major, minor;
        int level;
    } cases[] = {{10, 0, 5}, {11, 2, 5}, {6, 3, 4}, {6, 2, 3}, {6, 1, 2}, {6, 0, 1}, {5, 1, 0}, {6, 4, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        Machine().os.major = c.major;
        Machine().os.minor = c.minor;
        EXPECT_EQ(GetWindowsVersionLevel(), c.level) << c.major << "." << c.minor;
    }
}

// The record passed is the extended one, so the size its first field gives is
// the size the function may fill.
TEST_F(ProcessServicesTest, WindowsVersionLevelAsksWithTheExtendedRecord) {
    GetWindowsVersionLevel();
    // The extended record is 284 bytes: 276 for the plain one (five 32-bit fields and 128 UTF-16
    // units) plus 8 for the service pack, suite and product fields.
    EXPECT_EQ(SimLastVersionRecordSize(), 284u);
}

TEST_F(ProcessServicesTest, WindowsVersionLevelIsUnknownWhenItCannotBeRead) {
    SimFaults::Arm("RtlGetVersion", 1, static_cast<int32_t>(0xC0000001u));
    EXPECT_EQ(GetWindowsVersionLevel(), WindowsVersionLevel::Unknown);
    EXPECT_EQ(GetWindowsVersionLevel(), WindowsVersionLevel::Win10);  // read anew each call
    Machine().modules.RemoveFunction("ntdll.dll", "RtlGetVersion");
    EXPECT_EQ(GetWindowsVersionLevel(), WindowsVersionLevel::Unknown);
    // Brings the removed function back, so the last check fails for the missing module alone.
    SimMachine::Reset();
    Machine().modules.RemoveModule("ntdll.dll");
    EXPECT_EQ(GetWindowsVersionLevel(), WindowsVersionLevel::Unknown);
}

TEST_F(ProcessServicesTest, ModuleVersionIsTheBuildsVersion) {
    std::string v;
    GetModuleVersionString(&v);
    EXPECT_EQ(v, std::to_string(VC_VERSION_MAJOR) + "." + std::to_string(VC_VERSION_MINOR) + "." +
                     std::to_string(VC_VERSION_BUILD) + "." + std::to_string(VC_VERSION_REVISION));
    EXPECT_EQ(SimLoader::LoadedResources(), 0) << "the version resource is freed";
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0) << "VERSION.dll is freed";
}

TEST_F(ProcessServicesTest, ModuleVersionOfAnotherBlock) {
    static VersionBlock block = g_versionBlock;
    block.value.dwFileVersionMS = 0x00030001;
    block.value.dwFileVersionLS = 0x00010000;
    SimLoader::DetachResources(g_moduleHandle);
    SimLoader::AttachResource(g_moduleHandle, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), &block, sizeof(block));
    std::string v;
    GetModuleVersionString(&v);
    EXPECT_EQ(v, "3.1.1.0");
    SimLoader::DetachResources(g_moduleHandle);
    GetModuleVersionString(&v);
    EXPECT_EQ(v, "?.?.?.?") << "no version resource";
    // Gives the module its own resources back, since the handle is global and outlives this test.
    SimLoader::ReadResourceSection(g_moduleHandle);
}

TEST_F(ProcessServicesTest, ModuleVersionIsUnknownWhenAnyStepFails) {
    const char* steps[] = {"LoadLibrary", "GetProcAddress", "FindResource", "SizeofResource",
                           "LoadResource", "LockResource", "VerQueryValueW"};
    for (const char* step : steps) {
        SimMachine::Reset();
        SimFaults::Arm(step, 1, 5);
        // Old text in the string shows that a failure overwrites it. The later a step fails, the
        // more the helper has already acquired and must release.
        std::string v = "stale";
        GetModuleVersionString(&v);
        EXPECT_EQ(v, "?.?.?.?") << step;
        EXPECT_EQ(SimLoader::LoadedResources(), 0) << step;
        EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0) << step;
    }
    SimMachine::Reset();
    Machine().modules.RemoveModule("VERSION.dll");
    std::string v;
    EXPECT_EQ(*GetModuleVersionString(&v), "?.?.?.?");
}

TEST_F(ProcessServicesTest, LoadResourceDataCopiesAnEmbeddedStream) {
    u8* data = nullptr;
    u32 size = 0;
    ASSERT_TRUE(LoadResourceData(102, &data, "H264", &size));
    // Also keeps the five-byte comparison below inside the buffer.
    ASSERT_GT(size, 5u);
    const u8 head[] = {0, 0, 0, 1, 0x67};
    EXPECT_EQ(std::memcmp(data, head, 5), 0);
    // The caller owns the copy and frees it with delete[].
    delete[] data;
    EXPECT_EQ(SimLoader::LoadedResources(), 0);

    // Non-zero starting values prove that a failed load clears both outputs.
    data = reinterpret_cast<u8*>(1);
    size = 9;
    EXPECT_FALSE(LoadResourceData(111, &data, "H264", &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    // Resource 102 loaded under "H264" above, so the type must match as well as the number.
    EXPECT_FALSE(LoadResourceData(102, &data, "H265", &size));
    SimFaults::Arm("LockResource", 1, 0);
    EXPECT_FALSE(LoadResourceData(105, &data, "H265", &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(SimLoader::LoadedResources(), 0) << "a failed lock frees the loaded resource";
    EXPECT_FALSE(LoadResourceData(105, nullptr, "H265", &size));
}

TEST_F(ProcessServicesTest, StringFormatCutsVeryLongText) {
    std::string out = "old";
    EXPECT_EQ(StringFormat(&out, "%u.%u", 3u, 1u), &out);
    EXPECT_EQ(out, "3.1");
    const std::string big(200000, 'z');
    StringFormat(&out, "%s", big.c_str());
    // 200000 characters exceed the limit, so exactly kStringFormatMax remain.
    EXPECT_EQ(out.size(), static_cast<size_t>(kStringFormatMax));
}

TEST_F(ProcessServicesTest, WideToAnsiConvertsOrGivesEmpty) {
    std::string out = "old";
    WideToAnsi(&out, u"\\\\.\\DISPLAY1");
    EXPECT_EQ(out, "\\\\.\\DISPLAY1");
    WideToAnsi(&out, u"Grafikkarte \u00c4");
    // U+00C4 becomes the two UTF-8 bytes C3 84.
    EXPECT_EQ(out, "Grafikkarte \xc3\x84");
    SimFaults::Arm("WideCharToMultiByte", 1, 8);
    WideToAnsi(&out, u"lost");
    EXPECT_EQ(out, "");
    // Refills the string, which the failed conversion left empty, so the null case has something
    // to clear.
    out.assign(1, 'x');  // not a literal: GCC 12 warns falsely on assigning one at -O3
    WideToAnsi(&out, nullptr);
    EXPECT_EQ(out, "");
}
