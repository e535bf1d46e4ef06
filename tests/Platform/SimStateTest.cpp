#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Dxgi.h"
#include "Helper/ComRef.h"
#include "SimMachineTest.h"
#include "SimRegister.h"
#include "UserDisplay.h"
#include "WinLoader.h"

namespace {

// A part of the run-time state and a section of the description that only this
// program adds: the way a new stand-in adds its own.
struct LampState {
    bool on = false;
    int switches = 0;
};
// The slot's name becomes the prefix of its events: a change described as "switched on" is
// reported as "lamp: switched on".
SimStateSlot<LampState> g_lamp("lamp");

struct LampSection {
    // Applies as long as the loaded description has no "lamp" section, and again after a reset.
    std::uint32_t watts = 40;
};
// Reads the one key this section knows. Finish then fails on a key that was not asked for and
// names it in the error, which is how "volts" gets refused below.
bool ParseLamp(const SimJson& value, LampSection& out, std::string* error) {
    SimJsonSection s(value, "lamp");
    s.U32("watts", out.watts);
    return s.Finish(error);
}
const SimSection<LampSection> kLampSection("lamp", &ParseLamp);

int g_lampResets = 0;
// Other tests reset the machine too, so the counter is only meaningful as a difference between two
// readings.
const SimResetRegistration kLampReset("lamp counters", [] { ++g_lampResets; });

int LampSwitch() { return 7; }
const SimExportRegistration kLampExport("lamp.dll", "LampSwitch", SIM_EXPORT(&LampSwitch));

// A mode and the same output turned a quarter: a reader must see one or the other, never a mix.
const SimOutputMode kWide{0, 0, 1920, 1080, 0, 60};
// Both modes sit at the origin, so right and bottom of the desktop rectangle equal width and
// height, which the torn-read check relies on.
const SimOutputMode kTall{0, 0, 1080, 1920, 1, 60};

// The first output of the first adapter; empty when the stand-ins fail.
ComRef<IDXGIOutput> FirstOutput() {
    // The references to the factory and adapter are dropped on return; the output holds its own.
    // If a step fails the result stays empty, so callers assert on it first.
    ComRef<IDXGIFactory1> factory;
    ComRef<IDXGIAdapter1> adapter;
    ComRef<IDXGIOutput> output;
    if (CreateDXGIFactory1(IidOf<IDXGIFactory1>(), factory.OutVoid()) == S_OK &&
        factory->EnumAdapters1(0, adapter.Out()) == S_OK)
        adapter->EnumOutputs(0, output.Out());
    return output;
}

}  // namespace

class SimStateTest : public SimMachineTest {};

TEST_F(SimStateTest, ModeChangesReachEveryReaderOfTheOutput) {
    ComRef<IDXGIOutput> output = FirstOutput();
    ASSERT_TRUE(output);

    const std::uint64_t before = SimState::Generation();
    // Left of the origin and turned a quarter: right is -1080 + 1080 = 0 and bottom is 200 + 1920
    // = 2120, the figures expected from each reader below.
    ASSERT_TRUE(SimDisplayModes::Change(0, 0, SimOutputMode{-1080, 200, 1080, 1920, 1, 75}));
    EXPECT_GT(SimState::Generation(), before);
    // The display modes were the last thing to change, so their own generation is the overall one.
    EXPECT_EQ(SimDisplayModes::Generation(), SimState::Generation());

    DXGI_OUTPUT_DESC desc{};
    ASSERT_EQ(output->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.DesktopCoordinates.left, -1080);
    EXPECT_EQ(desc.DesktopCoordinates.top, 200);
    EXPECT_EQ(desc.DesktopCoordinates.right, 0);
    EXPECT_EQ(desc.DesktopCoordinates.bottom, 2120);
    EXPECT_EQ(desc.Rotation, DXGI_MODE_ROTATION_ROTATE90);

    MONITORINFO info{sizeof(MONITORINFO), {}, {}, 0};
    ASSERT_TRUE(GetMonitorInfoW(desc.Monitor, &info));
    EXPECT_EQ(info.rcMonitor.right, 0);
    EXPECT_EQ(info.dwFlags, 0u) << "no longer at the origin, so no longer primary";

    DEVMODEW mode{};
    mode.dmSize = sizeof(DEVMODEW);
    ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1080u);
    EXPECT_EQ(mode.dmPelsHeight, 1920u);
    EXPECT_EQ(mode.dmDisplayOrientation, DMDO_90);
    EXPECT_EQ(mode.dmDisplayFrequency, 75u);

    // The description is untouched; a reset brings its mode back.
    EXPECT_EQ(Machine().gpu.adapters[0].outputs[0].width, 1920u);
    // The output object was fetched before both the change and the reset, and still reports the
    // current mode: it looks the mode up per call instead of keeping a copy.
    SimMachine::Reset();
    ASSERT_EQ(output->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.DesktopCoordinates.right, 1920);
    EXPECT_EQ(desc.Rotation, DXGI_MODE_ROTATION_IDENTITY);
}

TEST_F(SimStateTest, ChangesOfMissingOutputsAndBadRotationsAreRefused) {
    const std::uint64_t before = SimState::Generation();
    // The machine under test has one adapter with one output, so index 1 is missing in either
    // position, and -1 must not be taken as an index.
    EXPECT_FALSE(SimDisplayModes::Change(0, 1, kWide));
    EXPECT_FALSE(SimDisplayModes::Change(1, 0, kWide));
    EXPECT_FALSE(SimDisplayModes::Change(-1, 0, kWide));
    SimOutputMode bad = kWide;
    // Rotation counts quarter turns, as in kTall's 1 for 90 degrees; 4 would be a full turn and is
    // refused.
    bad.rotation = 4;
    EXPECT_FALSE(SimDisplayModes::Change(0, 0, bad));
    EXPECT_EQ(SimState::Generation(), before);
    SimOutputMode mode;
    EXPECT_FALSE(SimDisplayModes::Current(0, 1, &mode));
}

// One thread turns the output back and forth while others read it through
// every stand-in that reports it. Run under ThreadSanitizer this shows that no
// reader touches what the changing thread writes.
TEST_F(SimStateTest, ReadersSeeWholeModesWhileAnotherThreadChangesThem) {
    ComRef<IDXGIOutput> output = FirstOutput();
    ASSERT_TRUE(output);

    constexpr int kChanges = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread changer([&] {
        // Even steps write kWide, odd ones kTall. A reader that gets in before the first change
        // sees the machine's starting mode, so that one has to pass as whole too.
        for (int i = 0; i < kChanges; ++i) SimDisplayModes::Change(0, 0, i % 2 ? kTall : kWide);
        done = true;
    });
    // A mix of the two modes, such as 1920 by 1920 or 1080 by 1920 with rotation 0, fails both
    // halves. Rotation is counted from 0 here, so the DXGI reader subtracts IDENTITY, which is 1.
    auto whole = [](LONG w, LONG h, UINT rotation) {
        return (w == 1920 && h == 1080 && rotation == 0) || (w == 1080 && h == 1920 && rotation == 1);
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        // r is captured by value because the loop moves on while the thread is still running; the
        // rest are locals that outlive the joins below.
        readers.emplace_back([&, r] {
            // Every reader makes some reads, however quickly the changer runs.
            for (int n = 0; n < 200 || !done; ++n) {
                if (r == 0) {
                    DXGI_OUTPUT_DESC desc{};
                    if (output->GetDesc(&desc) != S_OK ||
                        !whole(desc.DesktopCoordinates.right, desc.DesktopCoordinates.bottom,
                               desc.Rotation - DXGI_MODE_ROTATION_IDENTITY))
                        ++torn;
                } else if (r == 1) {
                    DEVMODEW mode{};
                    mode.dmSize = sizeof(DEVMODEW);
                    if (!EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode) ||
                        !whole(static_cast<LONG>(mode.dmPelsWidth), static_cast<LONG>(mode.dmPelsHeight),
                               mode.dmDisplayOrientation))
                        ++torn;
                } else {
                    SimOutputMode m;
                    if (!SimDisplayModes::Current(0, 0, &m) || !(m == kWide || m == kTall)) ++torn;
                }
                ++reads;
            }
        });
    }
    // The changer sets done as its last act, and the readers cannot finish before that, so all
    // threads end and are joined before the locals they refer to go away.
    changer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    // Three readers with at least 200 reads each.
    EXPECT_GE(reads.load(), 600);
    EXPECT_EQ(SimDisplayModes::Generation(), SimState::Generation());
}

TEST_F(SimStateTest, AStandInsOwnSlotIsLockedCountedHeardAndReset) {
    std::vector<std::string> heard;
    // The listener compares its argument with the slot's own generation, so the new number must be
    // stored before listeners run, and asking the slot from inside a listener must not deadlock.
    const int id = SimState::AddListener([&](const std::string& event, std::uint64_t generation) {
        heard.push_back(event);
        EXPECT_EQ(generation, g_lamp.Generation());
    });
    EXPECT_EQ(g_lamp.Generation(), 0u);
    g_lamp.Change("switched on", [](LampState& l) {
        l.on = true;
        ++l.switches;
    });
    EXPECT_TRUE(g_lamp.Get().on);
    EXPECT_EQ(g_lamp.Read([](const LampState& l) { return l.switches; }), 1);
    EXPECT_EQ(g_lamp.Generation(), SimState::Generation());
    EXPECT_EQ(heard, (std::vector<std::string>{"lamp: switched on"}));
    EXPECT_EQ(SimState::Events(), heard);
    // The listener refers to the local vector, so it has to be gone before the test returns.
    SimState::RemoveListener(id);

    const std::uint64_t generation = SimState::Generation();
    SimMachine::Reset();
    EXPECT_FALSE(g_lamp.Get().on);
    // Zero marks a slot unchanged since the last reset, even though the overall generation keeps
    // its value.
    EXPECT_EQ(g_lamp.Generation(), 0u);
    EXPECT_TRUE(SimState::Events().empty());
    EXPECT_EQ(SimState::Generation(), generation) << "the generation never goes back";
    g_lamp.Change("switched off", [](LampState& l) { l.on = false; });
    EXPECT_EQ(heard.size(), 1u) << "a removed listener hears nothing";
}

TEST_F(SimStateTest, StandInsRegisterSectionsResetsAndExportsThemselves) {
    EXPECT_EQ(Machine().Get<LampSection>().watts, 40u);
    std::string error;
    ASSERT_TRUE(SimMachine::LoadJson(R"({"lamp": {"watts": 60}, "os": {"major": 6}})", &error)) << error;
    EXPECT_EQ(SimMachine::Description().Get<LampSection>().watts, 60u);
    EXPECT_EQ(Machine().os.major, 6u);
    EXPECT_FALSE(SimMachine::LoadJson(R"({"lamp": {"volts": 60}})", &error));
    EXPECT_NE(error.find("volts"), std::string::npos) << error;

    const int resets = g_lampResets;
    SimMachine::Reset();
    EXPECT_EQ(g_lampResets, resets + 1);
    EXPECT_EQ(Machine().Get<LampSection>().watts, 40u);

    // Registered as "lamp.dll" and loaded in other letter case: module names are matched without
    // regard to case.
    HMODULE lamp = LoadLibraryA("LAMP.dll");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(lamp, "LampSwitch"))(), 7);
    EXPECT_TRUE(FreeLibrary(lamp));
    Machine().modules.RemoveFunction("lamp.dll", "LampSwitch");
    // Removing the function leaves the module loadable; just the lookup of the name now gives
    // null.
    lamp = LoadLibraryA("lamp.dll");
    EXPECT_EQ(GetProcAddress(lamp, "LampSwitch"), nullptr);
    FreeLibrary(lamp);
}
