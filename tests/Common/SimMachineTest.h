#pragma once
// Fixture of every test that drives the simulated machine: each test starts on
// the default machine (Windows 10, every system library present, real clock, no
// faults armed, counters at 0) and changes it through Machine().
#include <gtest/gtest.h>

#include "ComBase.h"
#include "SimClock.h"
#include "SimDebugLayer.h"
#include "SimDisplayModes.h"
#include "SimFaults.h"
#include "SimLoader.h"
#include "SimMachine.h"
#include "SimSession.h"
#include "SimState.h"
#include "SimVersionRecord.h"
#include "SimVideoProcessor.h"

class SimMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimMachine::Reset();
        liveComObjects_ = ComLiveObjects();
    }
    void TearDown() override {
        for (const std::string& v : SimDebugLayer::Violations()) ADD_FAILURE() << "platform debug layer: " << v;
        SimMachine::Reset();
        if (checkComObjects_) {
            EXPECT_EQ(ComLiveObjects(), liveComObjects_) << "a platform object reference was not released";
        }
    }
    static SimMachineConfig& Machine() { return SimMachine::Config(); }
    // Tests that keep platform objects beyond the test body switch the check off.
    void KeepComObjects() { checkComObjects_ = false; }

private:
    long liveComObjects_ = 0;
    bool checkComObjects_ = true;
};
