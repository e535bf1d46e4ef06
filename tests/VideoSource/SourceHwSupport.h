#pragma once
// What the hardware source's tests share: the example machines, a record that
// captures chosen outputs, captured log lines, and the flags of failed codec
// configurations reset around each test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interface/HostCallbacks.h"
#include "Interface/RecordDefaults.h"
#include "LogCapture.h"
#include "SimCodecRecord.h"
#include "SimDesktop.h"
#include "SimMachineTest.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "VideoSource/CVideoSourceHw.h"

class SourceHwTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0x48575352;

    void SetUp() override {
        SimMachineTest::SetUp();
        ResetHwCodecUsable();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        VcUnregisterCallbacks(kKey);
        ResetHwCodecUsable();
        SimMachineTest::TearDown();
    }

    // One of Resources/machines, in place of the current machine.
    static void Load(const std::string& name) {
        std::string error;
        ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/" + name, &error)) << error;
    }

    struct Slot {
        u32 adapter, output;
    };
    // A record for the hardware source on adapterId capturing the given outputs
    // (slots in this order from the first), the 4K test off unless asked.
    static VideoSourceParams Params(u32 adapterId, std::vector<Slot> slots = {{0, 0}}) {
        VideoSourceParams p = DefaultVideoSourceParams();
        p.adapterId = adapterId;
        p.test4K = 0;
        for (size_t i = 0; i < slots.size(); ++i) {
            p.outputs[i].adapterIndex = slots[i].adapter;
            p.outputs[i].outputIndex = slots[i].output;
        }
        return p;
    }

    int LinesWith(const std::string& text) const {
        int n = 0;
        for (const std::string& l : log.Lines()) n += l.find(text) != std::string::npos;
        return n;
    }
    std::string AllLines() const {
        std::string all;
        for (const std::string& l : log.Lines()) all += l + "\n";
        return all;
    }

    // The records of the NVIDIA encode sessions opened since the last reset, oldest first.
    static std::vector<std::shared_ptr<SimCodecRecord>> NvSessions() {
        std::vector<std::shared_ptr<SimCodecRecord>> out;
        for (auto& r : SimCodecRecords::All())
            if (r->Vendor() == "NVIDIA" && r->Kind() == "encode") out.push_back(r);
        return out;
    }

    LogCapture log;
};
