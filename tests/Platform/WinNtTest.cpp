/*
 * Checks that RtlGetVersion reports the simulated machine's version and writes no further than the
 * record size the caller states. Guard bytes behind the record reveal an overrun, and unsupported
 * sizes, a null pointer and an armed fault must give a failure status.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SimMachineTest.h"
#include "WinNt.h"

class WinNtTest : public SimMachineTest {};

TEST_F(WinNtTest, FillsTheExtendedRecordExactly) {
    Machine().os = {6, 3, 9600, 2, u"SP", 1, 2};
    struct {
        RTL_OSVERSIONINFOEXW info;
        unsigned char after[16];
    } buffer;
    std::memset(&buffer, 0xAB, sizeof(buffer));
    // The size goes in after the fill, which would overwrite it, because it tells the call which
    // of the two records it was given.
    buffer.info.dwOSVersionInfoSize = sizeof(RTL_OSVERSIONINFOEXW);
    ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&buffer.info)), STATUS_SUCCESS);
    EXPECT_EQ(buffer.info.dwMajorVersion, 6u);
    EXPECT_EQ(buffer.info.dwMinorVersion, 3u);
    EXPECT_EQ(buffer.info.dwBuildNumber, 9600u);
    EXPECT_EQ(std::u16string(buffer.info.szCSDVersion), u"SP");
    EXPECT_EQ(buffer.info.wServicePackMajor, 1);
    EXPECT_EQ(buffer.info.wServicePackMinor, 2);
    for (unsigned char c : buffer.after) EXPECT_EQ(c, 0xAB);
}

TEST_F(WinNtTest, TheBasicRecordGetsItsSizeOnly) {
    struct {
        RTL_OSVERSIONINFOW info;
        unsigned char after[8];
    } buffer;
    std::memset(&buffer, 0xCD, sizeof(buffer));
    buffer.info.dwOSVersionInfoSize = sizeof(RTL_OSVERSIONINFOW);
    ASSERT_EQ(RtlGetVersion(&buffer.info), STATUS_SUCCESS);
    // No version is set in this test, so 10 is what the fixture's machine starts with.
    EXPECT_EQ(buffer.info.dwMajorVersion, 10u);
    for (unsigned char c : buffer.after) EXPECT_EQ(c, 0xCD);
}

TEST_F(WinNtTest, OtherSizesAndArmedFaultsFail) {
    RTL_OSVERSIONINFOEXW info{};
    // 280 lies between the basic record's 276 bytes and the extended record's 284, so it matches
    // neither and the record must stay untouched.
    info.dwOSVersionInfoSize = 280;
    EXPECT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(info.dwMajorVersion, 0u);
    EXPECT_EQ(RtlGetVersion(nullptr), STATUS_INVALID_PARAMETER);
    info.dwOSVersionInfoSize = sizeof(info);
    // The size is now valid, so the failure can come only from the fault.
    SimFaults::Arm("RtlGetVersion", 1, static_cast<std::int32_t>(0xC0000001u));
    EXPECT_NE(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_SUCCESS);
}
