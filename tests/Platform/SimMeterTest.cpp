// The stand-in work meter: what it counts (outermost guards only, each thread
// on its own), what it leaves alone (nothing while off), and that the
// stand-ins themselves open guards of their kind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "SimMachineTest.h"
#include "SimMeter.h"
#include "WinGdi.h"
#include "WinKernel.h"

namespace {

// Work the compiler cannot drop, so a guard has CPU time to count.
void Spin(unsigned rounds) {
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < rounds; ++i) sink = sink * 31u + i;
}

}  // namespace

class SimMeterTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        SimMeter::Clear();
        SimMeter::Enable(true);
    }
    void TearDown() override {
        SimMeter::Enable(false);
        SimMeter::Clear();
        SimMachineTest::TearDown();
    }
};

TEST_F(SimMeterTest, OnlyTheOutermostGuardOfAThreadCounts) {
    {
        const SimMeterGuard outer(SimMeterKind::Present);
        Spin(100000);
        const SimMeterGuard inner(SimMeterKind::Gdi);  // a stand-in called by another
        Spin(100000);
    }
    const SimMeterReading r = SimMeter::Read();
    EXPECT_EQ(r[SimMeterKind::Present].calls, 1u);
    EXPECT_GT(r[SimMeterKind::Present].cpuNs, 0u);
    EXPECT_EQ(r[SimMeterKind::Gdi].calls, 0u) << "the inner guard must not count twice";
    EXPECT_EQ(r.Total().cpuNs, r[SimMeterKind::Present].cpuNs);

    // Once the outer guard closed, the next guard is outermost again.
    { const SimMeterGuard again(SimMeterKind::Gdi); }
    EXPECT_EQ(SimMeter::Read()[SimMeterKind::Gdi].calls, 1u);
}

// A stand-in that waits (duplication waiting for the next desktop frame)
// spends wall time, not CPU time: the two figures are kept apart.
TEST_F(SimMeterTest, AWaitCountsAsWallTimeNotCpuTime) {
    {
        const SimMeterGuard waiting(SimMeterKind::Capture);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const SimMeterFigures f = SimMeter::Read()[SimMeterKind::Capture];
    EXPECT_EQ(f.calls, 1u);
    EXPECT_GE(f.wallNs, 5000000u);
    EXPECT_LT(f.cpuNs, f.wallNs / 2);
}

TEST_F(SimMeterTest, NothingIsCountedWhileOffAndClearStartsOver) {
    SimMeter::Enable(false);
    {
        const SimMeterGuard g(SimMeterKind::CodecEncode);
        Spin(10000);
    }
    EXPECT_EQ(SimMeter::Read().Total().calls, 0u);

    SimMeter::Enable(true);
    const SimMeterReading before = SimMeter::Read();
    { const SimMeterGuard g(SimMeterKind::CodecEncode); }
    { const SimMeterGuard g(SimMeterKind::CodecDecode); }
    const SimMeterReading since = SimMeter::Read().Since(before);
    EXPECT_EQ(since[SimMeterKind::CodecEncode].calls, 1u);
    EXPECT_EQ(since[SimMeterKind::CodecDecode].calls, 1u);
    EXPECT_EQ(since.Total().calls, 2u);
    SimMeter::Clear();
    EXPECT_EQ(SimMeter::Read().Total().calls, 0u);
    EXPECT_EQ(SimMeter::Read().Total().cpuNs, 0u);
}

// One thread's open guard does not hide another thread's: the nesting depth
// belongs to each thread.
TEST_F(SimMeterTest, ThreadsCountApartAndTogether) {
    constexpr int kThreads = 4, kGuards = 200;
    std::vector<std::thread> threads;
    {
        const SimMeterGuard held(SimMeterKind::Capture);  // open on this thread throughout
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < kGuards; ++i) {
                    const SimMeterGuard g(SimMeterKind::VideoProcessor);
                    const SimMeterGuard nested(SimMeterKind::D3dCopy);
                    Spin(100);
                }
            });
        for (std::thread& t : threads) t.join();
    }
    const SimMeterReading r = SimMeter::Read();
    EXPECT_EQ(r[SimMeterKind::VideoProcessor].calls, static_cast<std::uint64_t>(kThreads * kGuards));
    EXPECT_EQ(r[SimMeterKind::D3dCopy].calls, 0u);
    EXPECT_EQ(r[SimMeterKind::Capture].calls, 1u);
    // The CPU time of the workers is theirs, not the waiting thread's.
    EXPECT_GT(r[SimMeterKind::VideoProcessor].cpuNs, 0u);
}

// A stand-in that splits its work over helper threads hands their CPU time
// to its own guard: it joins the kind of the thread's outermost open guard
// (not an inner one's), adds no call and no wall time, and counts nowhere
// while no guard of the thread is counting.
TEST_F(SimMeterTest, HelperCpuGoesToTheOutermostOpenGuard) {
    SimMeter::AddHelperCpu(1000);  // no guard open
    EXPECT_EQ(SimMeter::Read().Total().cpuNs, 0u);
    {
        const SimMeterGuard outer(SimMeterKind::VideoProcessor);
        const SimMeterGuard inner(SimMeterKind::D3dCopy);
        SimMeter::AddHelperCpu(5'000'000'000u);  // more than the guard's own time could be
    }
    SimMeter::AddHelperCpu(1000);  // closed again
    SimMeterReading r = SimMeter::Read();
    EXPECT_EQ(r[SimMeterKind::VideoProcessor].calls, 1u);
    EXPECT_GE(r[SimMeterKind::VideoProcessor].cpuNs, 5'000'000'000u);
    EXPECT_LT(r[SimMeterKind::VideoProcessor].wallNs, 5'000'000'000u);
    EXPECT_EQ(r[SimMeterKind::D3dCopy].cpuNs, 0u);
    EXPECT_EQ(r.Total().cpuNs, r[SimMeterKind::VideoProcessor].cpuNs);

    // A guard opened while the meter was off does not count, nor what it is handed.
    SimMeter::Clear();
    SimMeter::Enable(false);
    {
        const SimMeterGuard g(SimMeterKind::Present);
        SimMeter::Enable(true);
        SimMeter::AddHelperCpu(1000);
    }
    r = SimMeter::Read();
    EXPECT_EQ(r.Total().calls, 0u);
    EXPECT_EQ(r.Total().cpuNs, 0u);
}

// The GDI stand-ins are metered as GDI: a bitmap made with bits, its bits set
// and read back, a blit between two memory DCs.
TEST_F(SimMeterTest, GdiStandInsOpenGdiGuards) {
    std::vector<std::uint8_t> bits(64 * 32 * 4, 0x5A);
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    HBITMAP ba = CreateBitmap(64, 32, 1, 32, bits.data());
    HBITMAP bb = CreateBitmap(64, 32, 1, 32, nullptr);
    ASSERT_TRUE(a && b && ba && bb);
    HGDIOBJ oa = SelectObject(a, ba);
    HGDIOBJ ob = SelectObject(b, bb);
    SimMeter::Clear();
    EXPECT_EQ(SetBitmapBits(ba, static_cast<DWORD>(bits.size()), bits.data()), static_cast<LONG>(bits.size()));
    EXPECT_TRUE(BitBlt(b, 0, 0, 64, 32, a, 0, 0, SRCCOPY));
    EXPECT_EQ(GetBitmapBits(bb, static_cast<LONG>(bits.size()), bits.data()), static_cast<LONG>(bits.size()));
    const SimMeterReading r = SimMeter::Read();
    EXPECT_EQ(r[SimMeterKind::Gdi].calls, 3u);
    EXPECT_EQ(r.Total().calls, 3u);
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteObject(ba);
    DeleteObject(bb);
    DeleteDC(a);
    DeleteDC(b);
}

// The kernel's timed waits are metered as waits, so a benchmark takes a
// thread's idle steps out of the engine's share; a refused call waits for
// nothing and counts nothing.
TEST_F(SimMeterTest, TimedWaitsOpenWaitGuards) {
    LONG value = 0, other = 1;
    SimMeter::Clear();
    Sleep(1);
    EXPECT_FALSE(WaitOnAddress(&value, &value, sizeof value, 1));  // unchanged: times out
    EXPECT_TRUE(WaitOnAddress(&value, &other, sizeof value, 1));   // already differs
    EXPECT_FALSE(WaitOnAddress(&value, &value, 3, 1));             // size refused
    const SimMeterReading r = SimMeter::Read();
    EXPECT_EQ(r[SimMeterKind::Wait].calls, 3u);
    EXPECT_EQ(r.Total().calls, 3u);
    EXPECT_GE(r[SimMeterKind::Wait].wallNs, 2'000'000u);
}

TEST(SimMeterNames, EveryKindHasItsOwnName) {
    std::vector<std::string> names;
    for (unsigned k = 0; k < static_cast<unsigned>(SimMeterKind::Count); ++k) {
        const std::string n = SimMeter::Name(static_cast<SimMeterKind>(k));
        EXPECT_NE(n, "?");
        for (const std::string& other : names) EXPECT_NE(n, other);
        names.push_back(n);
    }
}
