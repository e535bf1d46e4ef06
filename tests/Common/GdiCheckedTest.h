#pragma once
// A fixture on the simulated machine with an owner whose log lines are
// captured (registered under Key), and a check that every GDI object a test
// made is gone at its end.
#include <gtest/gtest.h>

#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimGdi.h"
#include "SimMachineTest.h"

template <u32 Key>
class GdiCheckedTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = Key;
    void SetUp() override {
        SimMachineTest::SetUp();
        gdiObjects_ = SimGdiObjects();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        VcUnregisterCallbacks(kKey);
        EXPECT_EQ(SimGdiObjects(), gdiObjects_) << "a GDI object was not deleted";
        SimMachineTest::TearDown();
    }

    CVideoObject owner{kKey};
    LogCapture log;

private:
    int gdiObjects_ = 0;
};
