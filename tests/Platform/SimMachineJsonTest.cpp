/*
 * Checks how a JSON description changes the simulated machine: named values replace the defaults,
 * a bad description is refused as a whole with a message, and Reset restores the default.
 */
#include <gtest/gtest.h>

#include "ProcessTempDir.h"
#include "SimMachine.h"
#include "SimMachineTest.h"

class SimMachineJsonTest : public SimMachineTest {};

TEST_F(SimMachineJsonTest, DefaultMachineIsWindows10WithEverySystemLibrary) {
    EXPECT_EQ(Machine().os.major, 10u);
    EXPECT_EQ(Machine().os.minor, 0u);
    EXPECT_TRUE(Machine().modules.HasFunction("ntdll.dll", "RtlGetVersion"));
    EXPECT_TRUE(Machine().modules.HasFunction("VERSION.dll", "VerQueryValueW"));
}

TEST_F(SimMachineJsonTest, SectionsChangeOnlyWhatTheyName) {
    std::string error;
    ASSERT_TRUE(SimMachine::LoadJson(R"({
        "os": {"major": 6, "minor": "0x3", "servicePack": "Service Pack 1"},
        "modules": {"removed": ["NTDLL.dll"], "removedFunctions": ["version.dll!VerQueryValueW"]}
    })", &error)) << error;
    EXPECT_EQ(Machine().os.major, 6u);
    EXPECT_EQ(Machine().os.minor, 3u);
    EXPECT_EQ(Machine().os.build, 19045u);  // default kept
    EXPECT_EQ(Machine().os.servicePack, u"Service Pack 1");
    EXPECT_FALSE(Machine().modules.HasModule("ntdll.dll"));
    EXPECT_TRUE(Machine().modules.HasModule("VERSION.dll"));
    EXPECT_FALSE(Machine().modules.HasFunction("VERSION.DLL", "VerQueryValueW"));
}

TEST_F(SimMachineJsonTest, BadDescriptionsAreRefusedAndLeaveTheMachineAlone) {
    // Set away from the default of 10, so that a refused description which reset or half changed
    // the machine would show.
    Machine().os.major = 6;
    const struct {
        const char* json;
        const char* complaint;
    } cases[] = {
        {"{", "JSON"},
        {"[]", "object"},
        {R"({"gpu": {}})", "gpu"},
        {R"({"os": {"majr": 6}})", "majr"},
        {R"({"os": {"major": -1}})", "major"},
        {R"({"os": {"major": "ten"}})", "major"},
        {R"({"os": 5})", "os"},
        {R"({"modules": {"removed": "ntdll.dll"}})", "removed"},
        {R"({"modules": {"removedFunctions": ["RtlGetVersion"]}})", "RtlGetVersion"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a message left from the one before cannot satisfy the
        // search. The message has to name the offending key or value, such as "majr".
        std::string error;
        EXPECT_FALSE(SimMachine::LoadJson(c.json, &error)) << c.json;
        EXPECT_NE(error.find(c.complaint), std::string::npos) << c.json << " -> " << error;
        EXPECT_EQ(Machine().os.major, 6u) << c.json;
    }
}

TEST_F(SimMachineJsonTest, LoadFileReadsADescription) {
    const std::string path = ProcessTempDir() + "/machine.json";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(R"({"os": {"major": 6, "minor": 1}})", f);
    std::fclose(f);
    std::string error;
    ASSERT_TRUE(SimMachine::LoadFile(path, &error)) << error;
    EXPECT_EQ(Machine().os.minor, 1u);
    // A file that cannot be opened is reported by the return value, not by an exception.
    EXPECT_FALSE(SimMachine::LoadFile(path + ".missing", &error));
}

// Both a plain value and a removed module have to come back.
TEST_F(SimMachineJsonTest, ResetReturnsToTheDefaultMachine) {
    Machine().os.major = 5;
    Machine().modules.RemoveModule("ntdll.dll");
    SimMachine::Reset();
    EXPECT_EQ(Machine().os.major, 10u);
    EXPECT_TRUE(Machine().modules.HasModule("ntdll.dll"));
}
