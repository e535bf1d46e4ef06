#include <gtest/gtest.h>

#include "SimFaults.h"
#include "SimMachineTest.h"

class SimFaultsTest : public SimMachineTest {};

TEST_F(SimFaultsTest, TheArmedCallFailsAndNoOther) {
    SimFaults::Arm("Open", 2, -7);
    std::int32_t code = 0;
    EXPECT_FALSE(SimFaults::Check("Open", &code));
    EXPECT_TRUE(SimFaults::Check("Open", &code));
    EXPECT_EQ(code, -7);
    EXPECT_FALSE(SimFaults::Check("Open", &code));
    EXPECT_FALSE(SimFaults::Check("Close", &code));
    EXPECT_EQ(SimFaults::Calls("Open"), 3);
    EXPECT_EQ(SimFaults::Calls("Close"), 1);
}

TEST_F(SimFaultsTest, CountsAndOpenEndedRuns) {
    SimFaults::Arm("A", 2, 1, 2);   // calls 2 and 3
    SimFaults::Arm("B", 3, 9, -1);  // calls 3 on
    std::int32_t code;
    std::vector<bool> a, b;
    for (int i = 0; i < 5; ++i) {
        a.push_back(SimFaults::Check("A", &code));
        b.push_back(SimFaults::Check("B", &code));
    }
    EXPECT_EQ(a, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_EQ(b, (std::vector<bool>{false, false, true, true, true}));
}

TEST_F(SimFaultsTest, ResetDisarmsAndRestartsTheCount) {
    SimFaults::Arm("A", 1, 1);
    SimFaults::Reset();
    std::int32_t code;
    EXPECT_FALSE(SimFaults::Check("A", &code));
    EXPECT_EQ(SimFaults::Calls("A"), 1);
}
