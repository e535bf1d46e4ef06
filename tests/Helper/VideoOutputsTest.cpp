// The DXGI outputs of an adapter and the GDI display list on simulated machines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GpuMachine.h"
#include "Helper/VideoOutputs.h"
#include "SimMachineTest.h"

namespace {

// Compares the two ways of listing screens: EnumVideoOutputs walks the DXGI outputs of one
// adapter, and EnumDisplaysGdi walks the display devices of the whole machine. Tests shape
// Machine() or arm a fault, fetch a list through Dxgi or Gdi, and compare records with
// ExpectRecord. Both wrappers also check that the result is true exactly when the list has
// entries.
class VideoOutputsTest : public SimMachineTest {
protected:
    // A GPU at index 1 with two outputs, the second turned a quarter.
    void UseTwoOutputs() {
        // Has to come first, as it sets up the adapter at index 1 whose outputs are replaced next.
        // The second output is given its size as turned, 1080 wide and 1920 high.
        UseGpuMachine(Machine());
        Machine().gpu.adapters[1].outputs = {MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 60),
                                             MakeOutput(u"\\\\.\\DISPLAY2", 1920, -420, 1080, 1920, 75, 1)};
    }
    std::vector<VideoOutputInfo> Dxgi(u32 adapter, bool* result = nullptr) {
        std::vector<VideoOutputInfo> list;
        const bool ok = EnumVideoOutputs(adapter, &list);
        if (result) *result = ok;
        EXPECT_EQ(ok, !list.empty());
        return list;
    }
    std::vector<VideoOutputInfo> Gdi() {
        // The blank record must be gone afterwards. EnumVideoOutputs differs here: it keeps what
        // the list already holds.
        std::vector<VideoOutputInfo> list(1);  // emptied first
        const bool ok = EnumDisplaysGdi(&list);
        EXPECT_EQ(ok, !list.empty());
        return list;
    }
};

// The order of the fields matters, because the tests fill this with plain brace lists.
struct Expected {
    u32 adapterIndex, outputIndex;
    const char* name;
    i32 left, top;
    u32 width, height, refreshRate, orientation;
};

void ExpectRecord(const VideoOutputInfo& o, const Expected& e) {
    EXPECT_EQ(o.adapterIndex, e.adapterIndex) << e.name;
    EXPECT_EQ(o.outputIndex, e.outputIndex) << e.name;
    EXPECT_STREQ(o.deviceName, e.name);
    // The rest of the name field must be zero as well.
    for (std::size_t i = std::strlen(o.deviceName); i < sizeof o.deviceName; ++i) ASSERT_EQ(o.deviceName[i], 0);
    EXPECT_EQ(o.left, e.left) << e.name;
    EXPECT_EQ(o.top, e.top) << e.name;
    EXPECT_EQ(o.width, e.width) << e.name;
    EXPECT_EQ(o.height, e.height) << e.name;
    EXPECT_EQ(o.refreshRate, e.refreshRate) << e.name;
    EXPECT_EQ(o.orientation, e.orientation) << e.name;
}

}  // namespace

TEST_F(VideoOutputsTest, DefaultMachine) {
    // The Basic Render Driver's outputs are listed: this walk does not check the adapter.
    const auto dxgi = Dxgi(0);
    ASSERT_EQ(dxgi.size(), 1u);
    ExpectRecord(dxgi[0], {0, 0, "\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 60, 0});

    const auto gdi = Gdi();
    ASSERT_EQ(gdi.size(), 1u);
    // GDI records carry 0xFFFD in place of an adapter index, and their numbers start at 1 where
    // DXGI outputs start at 0.
    ExpectRecord(gdi[0], {0xFFFD, 1, "\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 60, 0});
}

TEST_F(VideoOutputsTest, TwoOutputs) {
    UseTwoOutputs();
    const auto dxgi = Dxgi(1);
    ASSERT_EQ(dxgi.size(), 2u);
    ExpectRecord(dxgi[0], {1, 0, "\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 60, 0});
    // DXGI records leave the orientation 0 even for a turned output.
    ExpectRecord(dxgi[1], {1, 1, "\\\\.\\DISPLAY2", 1920, -420, 1080, 1920, 75, 0});

    const auto gdi = Gdi();
    ASSERT_EQ(gdi.size(), 2u);
    ExpectRecord(gdi[0], {0xFFFD, 1, "\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 60, 0});
    ExpectRecord(gdi[1], {0xFFFD, 2, "\\\\.\\DISPLAY2", 1920, -420, 1080, 1920, 75, 1});
}

TEST_F(VideoOutputsTest, AppendsToTheCallersList) {
    UseTwoOutputs();
    std::vector<VideoOutputInfo> list;
    ASSERT_TRUE(EnumVideoOutputs(1, &list));
    ASSERT_TRUE(EnumVideoOutputs(0, &list));  // the Basic Render Driver has none: the list stays non-empty
    EXPECT_EQ(list.size(), 2u);
    Machine().gpu.adapters[0].outputs = {MakeOutput(u"\\\\.\\DISPLAY9", -800, 0, 800, 600)};
    // The new output lands behind the two from adapter 1, which stay as they were.
    ASSERT_TRUE(EnumVideoOutputs(0, &list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[2].deviceName, "\\\\.\\DISPLAY9");
}

TEST_F(VideoOutputsTest, UnreadableOutputsAndRefreshRates) {
    UseTwoOutputs();
    // n is the call that fails, counted from arming. secondRate is checked only when two records
    // remain.
    struct Case {
        const char* what;
        const char* fault;
        int n;
        std::size_t count;
        u32 firstRate, secondRate;
    };
    const Case cases[] = {
        {"first description", "IDXGIOutput::GetDesc", 1, 1, 75, 0},
        {"second monitor", "GetMonitorInfoW", 2, 2, 60, 0},
        {"first display mode", "EnumDisplaySettingsW", 1, 2, 0, 75},
    };
    for (const Case& c : cases) {
        SimFaults::Reset();
        // A failed description drops the output, so the remaining record is the 75 Hz one, still
        // numbered 1. A failed monitor or mode query keeps the record and sets only its rate to 0.
        SimFaults::Arm(c.fault, c.n, E_FAIL);
        const auto list = Dxgi(1);
        ASSERT_EQ(list.size(), c.count) << c.what;
        EXPECT_EQ(list[0].refreshRate, c.firstRate) << c.what;
        if (c.count == 2) {
            EXPECT_EQ(list[1].refreshRate, c.secondRate) << c.what;
        } else {
            EXPECT_EQ(list[0].outputIndex, 1u) << c.what;  // its number is kept
        }
    }

    SimFaults::Reset();
    // Without a monitor there is no rate to ask for, but the size comes from the output's
    // description and stays.
    Machine().gpu.adapters[1].outputs[0].hasMonitor = false;
    const auto noMonitor = Dxgi(1);
    ASSERT_EQ(noMonitor.size(), 2u);
    EXPECT_EQ(noMonitor[0].refreshRate, 0u);
    EXPECT_EQ(noMonitor[0].width, 1920u);
}

TEST_F(VideoOutputsTest, RefusalsGiveFalse) {
    UseTwoOutputs();
    bool ok = true;
    EXPECT_TRUE(Dxgi(2, &ok).empty());  // past the last adapter
    EXPECT_FALSE(ok);

    Machine().gpu.adapters[1].outputs.clear();
    EXPECT_TRUE(Dxgi(1).empty());  // an adapter without outputs
    // The outputs are put back so that the empty lists below come from the faults alone.
    UseTwoOutputs();

    // The three faults stop the walk one step later each time: at the factory, at the adapter, at
    // its outputs.
    SimFaults::Arm("CreateDXGIFactory1", 1, E_FAIL);
    EXPECT_TRUE(Dxgi(1).empty());
    SimFaults::Arm("IDXGIFactory1::EnumAdapters1", 1, E_FAIL);
    EXPECT_TRUE(Dxgi(1).empty());
    SimFaults::Arm("IDXGIAdapter::EnumOutputs", 1, E_FAIL);
    EXPECT_TRUE(Dxgi(1).empty());
    SimFaults::Reset();

    // Before Windows 7 the DXGI list is refused and the GDI list still given.
    Machine().os.major = 6;
    Machine().os.minor = 0;
    EXPECT_TRUE(Dxgi(1).empty());
    EXPECT_EQ(Gdi().size(), 2u);
}

TEST_F(VideoOutputsTest, InactiveDisplayDevicesAreSkippedAndKeepTheirNumbers) {
    // Only the name of the first display is set; its expected position, size and 60 Hz are
    // SimDisplay's defaults.
    SimDisplay first, inactive, third;
    first.deviceName = u"\\\\.\\DISPLAY1";
    inactive.deviceName = u"\\\\.\\DISPLAY2";
    inactive.active = false;
    third.deviceName = u"\\\\.\\DISPLAY3";
    third.left = -1280;
    third.top = 100;
    third.width = 1280;
    third.height = 1024;
    third.refreshRate = 50;
    third.orientation = 3;
    // From here the GDI list follows these three displays, not the adapter's outputs.
    Machine().displays.Set({first, inactive, third});

    const auto gdi = Gdi();
    ASSERT_EQ(gdi.size(), 2u);
    ExpectRecord(gdi[0], {0xFFFD, 1, "\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 60, 0});
    // The number is the device's place in the walk, so the inactive second display leaves a gap:
    // 1, then 3.
    ExpectRecord(gdi[1], {0xFFFD, 3, "\\\\.\\DISPLAY3", -1280, 100, 1280, 1024, 50, 3});

    // A mode that cannot be read for another reason is skipped the same way.
    SimFaults::Arm("EnumDisplaySettingsW", 1, E_FAIL);
    const auto skipped = Gdi();
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].outputIndex, 3u);

    // The walk ends at the first refused device.
    SimFaults::Reset();
    // A refused device looks the same as the end of the list, so a failure on the first one hides
    // the two active displays as well. A failed mode costs just its own record.
    SimFaults::Arm("EnumDisplayDevicesW", 1, E_FAIL);
    EXPECT_TRUE(Gdi().empty());
}
