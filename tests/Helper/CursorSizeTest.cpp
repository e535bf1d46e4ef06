// The console user's cursor size from the registry of the simulated machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Helper/CursorSize.h"
#include "SimMachineTest.h"
#include "WtsSession.h"

namespace {

// The tests in this file write and look up the size under this one key; only the user whose hive
// holds it changes.
const std::u16string kKeyPath = u"SOFTWARE\\Microsoft\\Accessibility";

// Each test starts with an emptied registry and two distinct users. It ends by checking that the
// call under test gave back its keys, profiles, tokens and buffers.
class CursorSizeTest : public SimMachineTest {
protected:
    // The console user "Alice" in a service running as "SYSTEM".
    void SetUp() override {
        SimMachineTest::SetUp();
        Machine().session.consoleUser = u"Alice";
        Machine().session.processUser = u"SYSTEM";
        Machine().registry.hives.clear();
    }
    void TearDown() override {
        // Runs before the base teardown, so the counts are those the test itself left behind.
        ExpectEverythingReleased();
        SimMachineTest::TearDown();
    }
    void SetSize(const std::u16string& user, std::uint32_t value) {
        Machine().registry.Set(user, kKeyPath, u"CursorSize", SimRegistryValue::Dword(value));
    }
    // Also called inside the fallback loop, so that a leak shows up in the case that caused it and
    // not only at the end of the test.
    static void ExpectEverythingReleased() {
        EXPECT_EQ(SimRegistryOpenKeys(), 0);
        EXPECT_EQ(SimSession::LoadedProfiles(), 0);
        EXPECT_EQ(SimSession::OpenTokens(), 0);
        EXPECT_EQ(SimSession::SessionBuffers(), 0);
    }
};

}  // namespace

TEST_F(CursorSizeTest, DefaultMachine) {
    // Discards the users and the emptied registry that SetUp arranged, so the size is read from
    // the machine as it comes.
    SimMachine::Reset();
    EXPECT_EQ(GetCursorSizeSetting(), 1);
}

TEST_F(CursorSizeTest, ValuesAreKeptWithinOneToFifteen) {
    struct Case {
        std::int64_t stored;
        i32 expected;
    };
    // The registry holds the low 32 bits: -3 is stored as 0xFFFFFFFD. The expected 1 shows that
    // the value is taken as signed before it is limited; an unsigned reading would give 15.
    const Case cases[] = {{1, 1}, {7, 7}, {15, 15}, {16, 15}, {20, 15}, {0, 1}, {-3, 1}, {0x7FFFFFFF, 15},
                          {static_cast<std::int64_t>(0x80000000u), 1}};
    for (const Case& c : cases) {
        SetSize(u"Alice", static_cast<std::uint32_t>(c.stored));
        EXPECT_EQ(GetCursorSizeSetting(), c.expected) << c.stored;
    }
}

TEST_F(CursorSizeTest, MissingValueOrKeyGivesOne) {
    Machine().registry.Set(u"Alice", kKeyPath, u"Other", SimRegistryValue::Dword(9));
    EXPECT_EQ(GetCursorSizeSetting(), 1);
    Machine().registry.hives.clear();
    EXPECT_EQ(GetCursorSizeSetting(), 1);

    // A value that does not fit four bytes cannot be read.
    SimRegistryValue wide;
    wide.type = REG_BINARY;
    // The first four bytes alone would read as 9, so a result of 1 shows that the value is refused
    // and not cut short.
    wide.data = {9, 0, 0, 0, 0, 0, 0, 0};
    Machine().registry.Set(u"Alice", kKeyPath, u"CursorSize", wide);
    EXPECT_EQ(GetCursorSizeSetting(), 1);
}

TEST_F(CursorSizeTest, ShorterValuesAndOtherTypesAreReadAsTheyAre) {
    // The type is not checked, and the bytes a shorter value leaves are zero.
    SimRegistryValue two;
    two.type = REG_BINARY;
    two.data = {5, 0};
    Machine().registry.Set(u"Alice", kKeyPath, u"CursorSize", two);
    EXPECT_EQ(GetCursorSizeSetting(), 5);
}

TEST_F(CursorSizeTest, ReadsTheConsoleUsersProfileElseTheProcessUser) {
    // Two different sizes tell whose hive was read: 4 is Alice's and 9 is the process user's.
    SetSize(u"Alice", 4);
    SetSize(u"SYSTEM", 9);
    EXPECT_EQ(GetCursorSizeSetting(), 4);

    struct Case {
        const char* what;
        void (*change)(SimMachineConfig&);
        const char* fault;
    };
    const Case cases[] = {
        {"no console session", [](SimMachineConfig& m) { m.session.consoleActive = false; }, nullptr},
        {"no user token", [](SimMachineConfig& m) { m.session.userToken = false; }, nullptr},
        {"profile does not load", [](SimMachineConfig& m) { m.session.profileLoads = false; }, nullptr},
        {"session query fails", nullptr, "WTSQuerySessionInformationW"},
        {"token query fails", nullptr, "WTSQueryUserToken"},
        {"profile load fails", nullptr, "LoadUserProfileW"},
    };
    for (const Case& c : cases) {
        // Each case starts from the same session: the copy is put back after the check, so one
        // case's change does not carry into the next.
        const SimSessionSection session = Machine().session;
        if (c.change) c.change(Machine());
        if (c.fault) SimFaults::Arm(c.fault, 1, 5);
        EXPECT_EQ(GetCursorSizeSetting(), 9) << c.what;
        ExpectEverythingReleased();
        Machine().session = session;
        SimFaults::Reset();
    }
    // A key that cannot be opened or a value that cannot be read gives 1.
    SimFaults::Arm("RegOpenKeyExW", 1, 5);
    // Both hives still hold a size here, so 1 shows that a failed key open ends in the default and
    // not in the process user's 9.
    EXPECT_EQ(GetCursorSizeSetting(), 1);
    SimFaults::Arm("RegQueryValueExW", 1, 5);
    EXPECT_EQ(GetCursorSizeSetting(), 1);
}

TEST_F(CursorSizeTest, ReleasesInOrder) {
    SetSize(u"Alice", 3);
    // Starts the call list empty, so that it holds just what the one read below does.
    SimSession::ResetCounters();
    ASSERT_EQ(GetCursorSizeSetting(), 3);
    // The key lies in the user's hive and must be closed before the profile is unloaded. Unloading
    // needs the token, so the token's handle is closed last.
    EXPECT_EQ(SimSession::Calls(),
              (std::vector<std::string>{"WTSQuerySessionInformationW", "WTSQueryUserToken", "LoadUserProfileW",
                                        "RegOpenKeyExW", "RegCloseKey", "UnloadUserProfileW", "WTSFreeMemory",
                                        "CloseHandle"}));
}
