#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "ProcessTempDir.h"
#include "SimMachine.h"

// The machine a host describes in VC_MACHINE is read at the machine's first
// use. Each case runs this program again with the variable set; the child
// checks what it sees.
TEST(SimMachineEnvironment, TheDescriptionNamedByVcMachineIsTheMachine) {
    if (const char* expect = std::getenv("VC_EXPECT_OS_MAJOR")) {
        EXPECT_EQ(SimMachine::Config().os.major, static_cast<uint32_t>(std::atoi(expect)));
        return;
    }
    const std::string good = ProcessTempDir() + "/machine_good.json";
    const std::string bad = ProcessTempDir() + "/machine_bad.json";
    FILE* f = std::fopen(good.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(R"({"os": {"major": 6, "minor": 1}})", f);
    std::fclose(f);
    f = std::fopen(bad.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(R"({"os": {"major": "six"}})", f);
    std::fclose(f);

    const struct {
        std::string machine;
        int major;
    } cases[] = {{good, 6}, {bad, 10}, {good + ".missing", 10}};
    for (const auto& c : cases) {
        const std::string command = "VC_MACHINE='" + c.machine + "' VC_EXPECT_OS_MAJOR=" + std::to_string(c.major) +
                                    " /proc/" + std::to_string(getpid()) +
                                    "/exe --gtest_filter=SimMachineEnvironment.* > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << c.machine;
    }
}
