// The adapter list and the opening of an adapter on simulated machines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GpuMachine.h"
#include "Helper/ComRef.h"
#include "Helper/FeatureLevelName.h"
#include "Helper/VendorKind.h"
#include "Helper/VideoAdapters.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimMachineTest.h"

namespace {

// Lists adapters with EnumVideoAdapters and opens them with GetAdapterByIndex on simulated
// machines, then checks the feature level names and vendor kinds, which need no machine. The
// fixture registers a log capture under kKey and gives owner the same key, so failures reported
// for owner end up in log. A test changes Machine() or arms a fault first and lists afterwards, as
// each listing reads the machine anew.
constexpr u32 kKey = 7104;

class VideoAdaptersTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    // The callback holds a pointer to the log member, so it is unregistered before the fixture and
    // its log go away.
    void TearDown() override {
        VcUnregisterCallbacks(kKey);
        SimMachineTest::TearDown();
    }

    // Besides returning the list, it checks on each call that the result is true exactly when at
    // least one adapter was found.
    std::vector<VideoAdapterInfo> List(bool probe = true, bool* result = nullptr) {
        std::vector<VideoAdapterInfo> list;
        const bool ok = EnumVideoAdapters(&list, probe);
        if (result) *result = ok;
        EXPECT_EQ(ok, !list.empty());
        return list;
    }

    CVideoObject owner{kKey};
    LogCapture log;
};

// Used on fixed-size text fields to show that the bytes from the terminator to the end are zero,
// so no stale data travels in a record.
bool AllZero(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

TEST_F(VideoAdaptersTest, BasicRenderDriverAloneIsNoAdapter) {
    bool ok = true;
    // The default machine has the Basic Render Driver and nothing else. It is left out, and a list
    // that ends up empty counts as failure.
    EXPECT_TRUE(List(true, &ok).empty());
    EXPECT_FALSE(ok);

    ComRef<IDXGIAdapter1> adapter;
    EXPECT_FALSE(GetAdapterByIndex(&owner, 0, adapter.Out()));
    EXPECT_NE(adapter.Get(), nullptr) << "the refused adapter stays with the caller";
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[Helper] not support microsoft basic renderer"});
}

TEST_F(VideoAdaptersTest, BasicRenderDriverKeepsItsNumber) {
    UseGpuMachine(Machine());
    const auto list = List();
    ASSERT_EQ(list.size(), 1u);
    // The skipped driver at 0 still counts, so the index can be passed straight to
    // GetAdapterByIndex, as below.
    EXPECT_EQ(list[0].index, 1u);

    ComRef<IDXGIAdapter1> adapter;
    EXPECT_TRUE(GetAdapterByIndex(&owner, list[0].index, adapter.Out()));
    EXPECT_NE(adapter.Get(), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(VideoAdaptersTest, RecordFields) {
    SimAdapter gpu = MakeGpu(0x1002, 0x73DF, u"AMD Radeon\u2122 RX 6700 XT");
    gpu.dedicatedVideoMemory = 0x300000000ull;       // 12 GiB: saturates
    gpu.dedicatedSystemMemory = 0x100000001ull;      // just above 4 GiB: saturates, does not wrap to 1
    gpu.sharedSystemMemory = 0xFFFFFFFFull;          // fits
    gpu.driverVersion = 0xFFFF800000010002ull;       // parts above 32767 print unsigned
    Machine().gpu.adapters = {gpu};
    const auto list = List();
    ASSERT_EQ(list.size(), 1u);
    const VideoAdapterInfo& a = list[0];
    EXPECT_EQ(a.index, 0u);
    // The trademark sign U+2122 becomes the three UTF-8 bytes E2 84 A2.
    EXPECT_STREQ(a.description, "AMD Radeon\xE2\x84\xA2 RX 6700 XT");
    EXPECT_TRUE(AllZero(a.description + std::strlen(a.description), sizeof a.description - std::strlen(a.description)));
    EXPECT_EQ(a.vendorId, 0x1002u);
    EXPECT_EQ(a.deviceId, 0x73DFu);
    EXPECT_EQ(a.dedicatedVideoMemory, 0xFFFFFFFFu);
    EXPECT_EQ(a.dedicatedSystemMemory, 0xFFFFFFFFu);
    EXPECT_EQ(a.sharedSystemMemory, 0xFFFFFFFFu);
    // The version is four 16-bit parts from the top down: FFFF is 65535, 8000 is 32768, then 1 and
    // 2.
    EXPECT_STREQ(a.driverVersion, "65535.32768.1.2");
    EXPECT_TRUE(AllZero(a.driverVersion + std::strlen(a.driverVersion),
                        sizeof a.driverVersion - std::strlen(a.driverVersion)));

    // 256 MiB fits in 32 bits and comes through unchanged.
    Machine().gpu.adapters[0].dedicatedVideoMemory = 0x10000000ull;
    // Split the same way: 001F is 31, 0000 is 0, 000F is 15 and 0E27 is 3623.
    Machine().gpu.adapters[0].driverVersion = 0x001F0000000F0E27ull;
    const auto again = List();
    EXPECT_EQ(again[0].dedicatedVideoMemory, 0x10000000u);
    EXPECT_STREQ(again[0].driverVersion, "31.0.15.3623");
}

TEST_F(VideoAdaptersTest, MissingDriverVersionLeavesTheFieldZero) {
    SimAdapter gpu = MakeGpu(0x8086, 0x3E92, u"Intel(R) UHD Graphics 630");
    gpu.hasDriverVersion = false;
    Machine().gpu.adapters = {gpu};
    const auto list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(AllZero(list[0].driverVersion, sizeof list[0].driverVersion));

    // A failing question is the same as no answer.
    Machine().gpu.adapters[0].hasDriverVersion = true;
    // The fault counts calls from the moment it is armed, so the listing above doesn't use it up.
    // The adapter stays in the list; only its version is missing.
    SimFaults::Arm("IDXGIAdapter::CheckInterfaceSupport", 1, E_FAIL);
    const auto failed = List();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(AllZero(failed[0].driverVersion, sizeof failed[0].driverVersion));
}

TEST_F(VideoAdaptersTest, DescriptionOfTheLongestLength) {
    // DXGI descriptions have room for 128 characters, so 127 and the terminator fill the field
    // exactly. None may be lost.
    const std::u16string name(127, u'x');
    Machine().gpu.adapters = {MakeGpu(0x10DE, 1, name)};
    const auto list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::string(list[0].description), std::string(127, 'x'));
}

TEST_F(VideoAdaptersTest, DeviceProbe) {
    SimAdapter noDevice = MakeGpu(0x10DE, 1, u"first");
    noDevice.canCreateDevice = false;
    Machine().gpu.adapters = {noDevice, MakeGpu(0x1002, 2, u"second")};

    // Listed whether or not a device can be made on it.
    const auto probed = List(true);
    ASSERT_EQ(probed.size(), 2u);
    // One attempt for each adapter: the failure on the first doesn't stop the probe of the second.
    EXPECT_EQ(SimFaults::Calls("D3D11CreateDevice"), 2);

    // Also sets the call counts back, so the 0 below belongs to the unprobed listing alone.
    SimFaults::Reset();
    const auto unprobed = List(false);
    EXPECT_EQ(unprobed.size(), 2u);
    EXPECT_EQ(SimFaults::Calls("D3D11CreateDevice"), 0);
}

TEST_F(VideoAdaptersTest, UnreadableAdapterIsSkippedAndTheWalkGoesOn) {
    Machine().gpu.adapters = {MakeGpu(0x10DE, 1, u"a"), MakeGpu(0x1002, 2, u"b"), MakeGpu(0x8086, 3, u"c")};
    // The listing asks each adapter for its description in order, so the second call is the one
    // for b. Adapter c keeps index 2 although it is now second in the list.
    SimFaults::Arm("IDXGIAdapter::GetDesc", 2, E_FAIL);
    const auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index, 0u);
    EXPECT_EQ(list[1].index, 2u);
    EXPECT_STREQ(list[1].description, "c");
}

TEST_F(VideoAdaptersTest, RefusalsGiveAnEmptyList) {
    UseGpuMachine(Machine());
    SimFaults::Arm("CreateDXGIFactory1", 1, E_FAIL);
    EXPECT_TRUE(List().empty());

    // Before Windows 7 nothing is asked at all.
    SimFaults::Reset();
    // Version 6.0 is Windows Vista and 6.1 is Windows 7, so raising the minor number alone brings
    // the list back.
    Machine().os.major = 6;
    Machine().os.minor = 0;
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(SimFaults::Calls("CreateDXGIFactory1"), 0);
    Machine().os.minor = 1;
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(VideoAdaptersTest, GetAdapterByIndexFailures) {
    UseGpuMachine(Machine());
    // The cases follow the steps of the call: factory, adapter, description, kind of adapter.
    // keepsAdapter turns true once the adapter has been fetched, since a later refusal leaves it
    // with the caller. The armed faults log E_FAIL, 0x80004005, while index 5 gives DXGI's own
    // not-found code, 0x887A0002.
    struct Case {
        const char* fault;  // null: none
        u32 index;
        const char* line;
        bool keepsAdapter;
    };
    const Case cases[] = {
        {"CreateDXGIFactory1", 1, "[Helper] failed to call CreateDXGIFactory1, 0x80004005", false},
        {"IDXGIFactory1::EnumAdapters1", 1, "[Helper] failed to enum adapter 1, 0x80004005", false},
        {nullptr, 5, "[Helper] failed to enum adapter 5, 0x887A0002", false},
        {"IDXGIAdapter::GetDesc", 1, "[Helper] failed to get adapter desc, 0x80004005", true},
        {nullptr, 0, "[Helper] not support microsoft basic renderer", true},
    };
    for (const Case& c : cases) {
        SimFaults::Reset();
        log.Clear();
        if (c.fault) SimFaults::Arm(c.fault, 1, E_FAIL);
        // The inner block ends the life of adapter before the count is compared, so a difference
        // would mean that the failing call kept a reference of its own.
        const long before = ComLiveObjects();
        {
            ComRef<IDXGIAdapter1> adapter;
            EXPECT_FALSE(GetAdapterByIndex(&owner, c.index, adapter.Out())) << c.line;
            EXPECT_EQ(adapter.Get() != nullptr, c.keepsAdapter) << c.line;
            EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        }
        EXPECT_EQ(ComLiveObjects(), before) << c.line;

        // Without an owner the same failure logs nothing.
        SimFaults::Reset();
        log.Clear();
        if (c.fault) SimFaults::Arm(c.fault, 1, E_FAIL);
        ComRef<IDXGIAdapter1> quiet;
        EXPECT_FALSE(GetAdapterByIndex(nullptr, c.index, quiet.Out()));
        EXPECT_TRUE(log.Lines().empty());
    }
}

// Unlisted levels are printed in hex with at least four digits: 0 gives 0x0000, while 0x12345 is
// shown in full.
TEST(FeatureLevelName, Names) {
    struct Case {
        UINT level;
        const char* name;
    };
    const Case cases[] = {{0x1000, "1_0_CORE"}, {0x9100, "9_1"},   {0x9200, "9_2"},   {0x9300, "9_3"},
                          {0xA000, "10_0"},     {0xA100, "10_1"},  {0xB000, "11_0"},  {0xB100, "11_1"},
                          {0xC000, "12_0"},     {0xC100, "12_1"},  {0xC200, "12_2"},  {0x1234, "Unknown (0x1234)"},
                          {0x0, "Unknown (0x0000)"}, {0x12345, "Unknown (0x12345)"}};
    for (const Case& c : cases) {
        const auto level = static_cast<D3D_FEATURE_LEVEL>(c.level);
        // Old text must be replaced, not appended to. The function returns the pointer it was
        // given, so the result can be used in the same expression, as in the null check at the
        // end.
        std::string text = "old";
        EXPECT_EQ(FeatureLevelName(&text, &level), &text);
        EXPECT_EQ(text, c.name);
    }
    std::string text;
    EXPECT_EQ(*FeatureLevelName(&text, nullptr), "NULL");
}

TEST(VendorKind, ByVendorIdOfTheListedAdapter) {
    EXPECT_EQ(VendorKindOfVendorId(0x10DE), VendorKind::Nvidia);
    EXPECT_EQ(VendorKindOfVendorId(0x1002), VendorKind::Amd);
    EXPECT_EQ(VendorKindOfVendorId(0x8086), VendorKind::Intel);
    EXPECT_EQ(VendorKindOfVendorId(0x1414), VendorKind::Other);
    EXPECT_EQ(VendorKindOfVendorId(0), VendorKind::Other);

    // The index fields differ from the positions on purpose. Index 3 lies beyond this two-entry
    // list and index 1 sits at position 0, so a lookup by position would fail or find the wrong
    // vendor.
    std::vector<VideoAdapterInfo> list(2);
    list[0].index = 1;
    list[0].vendorId = 0x8086;
    list[1].index = 3;
    list[1].vendorId = 0x10DE;
    EXPECT_EQ(VendorKindOfAdapter(list, 3), VendorKind::Nvidia);
    EXPECT_EQ(VendorKindOfAdapter(list, 1), VendorKind::Intel);
    EXPECT_EQ(VendorKindOfAdapter(list, 0), VendorKind::Other);  // not listed
    EXPECT_EQ(VendorKindOfAdapter({}, 0), VendorKind::Other);
}
