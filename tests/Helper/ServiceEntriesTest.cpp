// Slots 3, 9 and 10 of the function table: the probe and the list protocol of
// the adapter and output lists. The in-process table sees the test's simulated
// machine; the shipped library sees the default machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "GpuMachine.h"
#include "Interface/FunctionTable.h"
#include "Interface/ResourceData.h"
#include "ShippedLibrary.h"
#include "SimMachineTest.h"

namespace {

// Every test gets its own function table, built after the base fixture has set up the machine and
// freed before that fixture is torn down. Tests change the machine through Machine() and then call
// the table, which sees the change at once.
class ServiceEntriesTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        vc = VcBuildInterface();
        ASSERT_NE(vc, nullptr);
    }
    void TearDown() override {
        vc->VcFreeInterface(vc);
        SimMachineTest::TearDown();
    }
    // Three GPUs after the Basic Render Driver; the second has two outputs.
    void UseThreeGpus() {
        // Leaves the Basic Render Driver at position 0 and the first GPU at 1, so the two pushes
        // below land at 2 and 3. These positions are the adapter indexes the tests ask for.
        UseGpuMachine(Machine());
        Machine().gpu.adapters.push_back(MakeGpu(0x1002, 0x73DF, u"second"));
        Machine().gpu.adapters.push_back(MakeGpu(0x8086, 0x3E92, u"third"));
        Machine().gpu.adapters[2].outputs = {MakeOutput(u"\\\\.\\DISPLAY2", -1280, 0, 1280, 720),
                                             MakeOutput(u"\\\\.\\DISPLAY3", 1920, 0, 1280, 1024)};
        // MakeGpu gives each adapter an output called DISPLAY1; the new name keeps the display
        // names distinct across the machine.
        Machine().gpu.adapters[3].outputs[0].deviceName = u"\\\\.\\DISPLAY4";
    }

    VcInterface* vc = nullptr;
};

}  // namespace

TEST_F(ServiceEntriesTest, AdapterListProtocol) {
    UseThreeGpus();
    u32 count = 99;
    EXPECT_EQ(vc->VcEnumAdapters(nullptr, nullptr), VideoStatus::InvalidArgument);
    // A null buffer asks for the size: the status is BufferTooSmall and count becomes the number
    // needed. The stale 99 is not taken as a capacity.
    EXPECT_EQ(vc->VcEnumAdapters(nullptr, &count), VideoStatus::BufferTooSmall);
    EXPECT_EQ(count, 3u);

    std::vector<VideoAdapterInfo> buf(5);
    // The fill marks the records, so that one the call leaves alone can be told from one it wrote.
    // The capacity passed is the 3 from the query above, although the buffer has room for 5.
    std::memset(buf.data(), 0xAB, buf.size() * sizeof(VideoAdapterInfo));
    EXPECT_EQ(vc->VcEnumAdapters(buf.data(), &count), VideoStatus::Ok);
    EXPECT_EQ(count, 3u);
    // The Basic Render Driver is left out of the list, but the GPUs keep their machine positions,
    // so the first entry has index 1 and not 0.
    EXPECT_EQ(buf[0].index, 1u);
    EXPECT_EQ(buf[1].index, 2u);
    EXPECT_EQ(buf[2].index, 3u);
    EXPECT_STREQ(buf[2].description, "third");
    // Whole records: the tail of each text field is zero.
    EXPECT_EQ(buf[2].description[255], 0);
    EXPECT_EQ(buf[3].index, 0xABABABABu) << "nothing beyond the list is written";

    // On entry count is the capacity, on return the length of the list: 5 goes in and 3 comes out.
    count = 5;
    EXPECT_EQ(vc->VcEnumAdapters(buf.data(), &count), VideoStatus::Ok);
    EXPECT_EQ(count, 3u);

    // With too little room the call fails and count gives the size to retry with, here 3 for a
    // capacity of 2.
    count = 2;
    EXPECT_EQ(vc->VcEnumAdapters(buf.data(), &count), VideoStatus::BufferTooSmall);
    EXPECT_EQ(count, 3u);
}

TEST_F(ServiceEntriesTest, NoAdaptersIsAListOfNone) {
    u32 count = 7;
    // A null buffer gives BufferTooSmall even when nothing is needed, so a caller must look at
    // count and not at the status alone.
    EXPECT_EQ(vc->VcEnumAdapters(nullptr, &count), VideoStatus::BufferTooSmall);
    EXPECT_EQ(count, 0u);
    VideoAdapterInfo one{};
    count = 1;
    EXPECT_EQ(vc->VcEnumAdapters(&one, &count), VideoStatus::Ok);
    EXPECT_EQ(count, 0u);
    count = 0;
    // A capacity of 0 is enough for a list of 0 as long as the buffer pointer is not null.
    EXPECT_EQ(vc->VcEnumAdapters(&one, &count), VideoStatus::Ok);

    // A failed enumeration is a list of none too.
    SimFaults::Arm("CreateDXGIFactory1", 1, E_FAIL);
    count = 1;
    // The status is the same as for a machine without GPUs, so a caller cannot tell the two apart.
    EXPECT_EQ(vc->VcEnumAdapters(&one, &count), VideoStatus::Ok);
    EXPECT_EQ(count, 0u);
}

TEST_F(ServiceEntriesTest, OutputListProtocol) {
    UseThreeGpus();
    u32 count = 0;
    EXPECT_EQ(vc->VcEnumOutputs(2, nullptr, nullptr), VideoStatus::InvalidArgument);
    EXPECT_EQ(vc->VcEnumOutputs(2, nullptr, &count), VideoStatus::BufferTooSmall);
    EXPECT_EQ(count, 2u);
    std::vector<VideoOutputInfo> buf(2);
    EXPECT_EQ(vc->VcEnumOutputs(2, buf.data(), &count), VideoStatus::Ok);
    EXPECT_EQ(count, 2u);
    // Each record repeats the adapter index that was asked for; outputIndex counts from 0 within
    // that adapter, so DISPLAY3 is 1.
    EXPECT_EQ(buf[1].adapterIndex, 2u);
    EXPECT_EQ(buf[1].outputIndex, 1u);
    EXPECT_STREQ(buf[1].deviceName, "\\\\.\\DISPLAY3");
    EXPECT_EQ(buf[1].left, 1920);

    // All displays through GDI, across adapters.
    std::vector<VideoOutputInfo> gdi(8);
    count = 8;
    EXPECT_EQ(vc->VcEnumOutputs(0xFFFD, gdi.data(), &count), VideoStatus::Ok);
    // One display of the first GPU, two of the second and one of the third make 4.
    ASSERT_EQ(count, 4u);
    // Records from the GDI list carry the identifier in place of an adapter index, and the fourth
    // has outputIndex 4, where an adapter's own list would count from 0.
    EXPECT_EQ(gdi[0].adapterIndex, 0xFFFDu);
    EXPECT_EQ(gdi[3].outputIndex, 4u);
    EXPECT_EQ(gdi[2].width, 1280u);
}

TEST_F(ServiceEntriesTest, OutputListRefusals) {
    UseThreeGpus();
    std::vector<VideoOutputInfo> buf(4);
    u32 count = 4;
    // Neither an adapter index nor the software identifier: an empty list.
    for (u32 id : {0xF000u, 0xFFFEu, 0xFFFFu}) {
        // Set again for each identifier, because the calls below overwrite count with 0.
        count = 4;
        EXPECT_EQ(vc->VcEnumOutputs(id, buf.data(), &count), VideoStatus::Ok) << id;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(vc->VcEnumOutputs(id, nullptr, &count), VideoStatus::BufferTooSmall) << id;
        EXPECT_EQ(count, 0u);
    }
    // An index with no adapter, or an adapter without outputs: failure before the protocol.
    count = 4;
    // The machine has adapters 0 to 3, so 4 is the first index past the end. The failed call
    // leaves count at the caller's 4.
    EXPECT_EQ(vc->VcEnumOutputs(4, buf.data(), &count), VideoStatus::Failed);
    EXPECT_EQ(count, 4u);
    Machine().gpu.adapters[3].outputs.clear();
    EXPECT_EQ(vc->VcEnumOutputs(3, nullptr, &count), VideoStatus::Failed);
    // No display at all through GDI.
    Machine().displays.Set({});
    EXPECT_EQ(vc->VcEnumOutputs(0xFFFD, buf.data(), &count), VideoStatus::Failed);
}

TEST_F(ServiceEntriesTest, ProbeTakesTheArgumentsUnchanged) {
    // A four-byte start code, then the header 0x65, whose low five bits give type 5, an IDR slice
    // in H.264. Read as H.265, the type is (0x65 >> 1) & 0x3F = 50, so the same bytes are turned
    // down below.
    const std::uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x80, 0x40};
    AccessUnitInfo info{};
    EXPECT_EQ(vc->VcProbeAccessUnit(0, idr, sizeof idr, &info), 1);
    EXPECT_EQ(info.isIdr, 1u);
    AccessUnitInfo h265{};
    EXPECT_EQ(vc->VcProbeAccessUnit(1, idr, sizeof idr, &h265), 0);  // type 50 for H.265
    // Five bytes end right after the header, with no payload to read.
    EXPECT_EQ(vc->VcProbeAccessUnit(0, idr, 5, &info), 0);
    EXPECT_EQ(vc->VcProbeAccessUnit(0, nullptr, 8, &info), 0);
}

TEST_F(ServiceEntriesTest, ProbeReadsTheEmbeddedTestStreams) {
    struct Case {
        const char* type;
        u16 id;
        u32 codec;
        bool idr;
        u32 width, height, profile, level;
    };
    // Rows without an IDR expect zero for size, profile and level, as these come with the
    // parameter sets. The H.264 IDR row expects a picture size but zero for profile and level.
    const Case cases[] = {
        {"H264", 102, 0, true, 3840, 2160, 0, 0},      {"H264", 103, 0, false, 0, 0, 0, 0},
        {"H264", 104, 0, false, 0, 0, 0, 0},           {"H265", 105, 1, true, 3840, 2160, 1, 153},
        {"H265", 106, 1, false, 0, 0, 0, 0},           {"H265", 107, 1, false, 0, 0, 0, 0},
        {"H265", 108, 1, true, 4096, 2160, 4, 153},    {"H265", 109, 1, false, 0, 0, 0, 0},
        {"H265", 110, 1, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        u8* data = nullptr;
        u32 size = 0;
        ASSERT_TRUE(LoadResourceData(c.id, &data, c.type, &size)) << c.id;
        AccessUnitInfo info{};
        EXPECT_EQ(vc->VcProbeAccessUnit(c.codec, data, size, &info), 1) << c.id;
        // LoadResourceData hands over an array that the caller must delete. The fields checked
        // below are plain numbers, so they outlive the stream.
        delete[] data;
        EXPECT_EQ(info.isIdr, c.idr ? 1u : 0u) << c.id;
        // isSlice is expected only where isIdr is not: an IDR picture is not counted as a slice
        // here.
        EXPECT_EQ(info.isSlice, c.idr ? 0u : 1u) << c.id;
        EXPECT_EQ(info.hasSps, c.idr ? 1u : 0u) << c.id;
        EXPECT_EQ(info.width, c.width) << c.id;
        EXPECT_EQ(info.height, c.height) << c.id;
        EXPECT_EQ(info.profile, c.profile) << c.id;
        EXPECT_EQ(info.level, c.level) << c.id;
    }
}

// Uses no fixture, since changes to the test's machine would not reach the library; the
// expectations are those of its default machine.
TEST(ShippedLibraryServices, DefaultMachine) {
    VcInterface* vc = ShippedLibrary::NewTable();
    ASSERT_NE(vc, nullptr);
    u32 count = 5;
    EXPECT_EQ(vc->VcEnumAdapters(nullptr, &count), VideoStatus::BufferTooSmall);
    EXPECT_EQ(count, 0u);
    VideoOutputInfo outputs[2] = {};
    count = 2;
    EXPECT_EQ(vc->VcEnumOutputs(0xFFFD, outputs, &count), VideoStatus::Ok);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(outputs[0].deviceName, "\\\\.\\DISPLAY1");
    EXPECT_EQ(outputs[0].width, 1920u);
    EXPECT_EQ(outputs[0].refreshRate, 60u);
    count = 2;
    EXPECT_EQ(vc->VcEnumOutputs(0, outputs, &count), VideoStatus::Ok);  // the Basic Render Driver's output
    EXPECT_EQ(count, 1u);
    // Prefilled with ones, so that 196 zeros prove that each entry was written.
    std::vector<u32> results(196, 1);
    vc->VcTestVideoProcessor(3, 0, 1, 2, 3, results.data());
    EXPECT_EQ(std::count(results.begin(), results.end(), 0u), 196);
    vc->VcFreeInterface(vc);
}
