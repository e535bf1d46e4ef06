/*
 * Checks the callback registries, in which a host registers a function and a context pointer under
 * a numeric key. A test registers, reports through VideoLog or a Fire function with an object that
 * carries the key, and then reads what arrived in the context. The first tests cover replacement,
 * silencing, removal and key separation on one thread; the later ones change the registries from
 * inside a callback and from other threads while reports run. Registrations are not tied to a test
 * object, so they last until they are replaced or removed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeObjects.h"
#include "Interface/HostCallbacks.h"
#include "Interface/VideoLog.h"
#include "LogCapture.h"

class CallbackRegistryTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The contexts live on the stack of the finished test, so a registration left behind would
        // hand a later report a dangling pointer. A test that uses another key must add it here;
        // keys without a registration do no harm.
        for (u32 k : {7u, 8u, 9u, 1u, 2u}) VcUnregisterCallbacks(k);
    }
};

TEST_F(CallbackRegistryTest, ALaterRegistrationReplacesTheEarlierOne) {
    LogCapture first, second;
    VcRegisterLogCallback(7, &LogCapture::Callback, &first);
    VcRegisterLogCallback(7, &LogCapture::Callback, &second);
    CVideoObject owner(7);
    VideoLog(&owner, "T", "line");
    EXPECT_TRUE(first.Lines().empty());
    EXPECT_EQ(second.Lines(), std::vector<std::string>{"[T] line"});
}

TEST_F(CallbackRegistryTest, ANullRegistrationSilencesOnlyItsKind) {
    LogCapture log;
    int events = 0;
    VcRegisterLogCallback(7, &LogCapture::Callback, &log);
    VcRegisterSourceEventCallback(7, [](CVideoSource*, int32_t, void* ctx) { ++*static_cast<int*>(ctx); }, &events);
    // The context stays the same, so it is the null function alone that ends the source events.
    VcRegisterSourceEventCallback(7, nullptr, &events);
    FakeSource source(7, true);
    FireSourceEventCallback(&source, -200);
    VideoLog(&source, "T", "still here");
    EXPECT_EQ(events, 0);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(CallbackRegistryTest, UnregisterRemovesEveryKindAndIgnoresUnknownKeys) {
    VcUnregisterCallbacks(12345);  // never registered
    LogCapture log;
    int frames = 0, raws = 0, events = 0;
    VcRegisterLogCallback(8, &LogCapture::Callback, &log);
    VcRegisterSourceDataCallback(
        8, [](CVideoSource*, const uint8_t*, uint32_t, uint64_t, uint64_t, int32_t, void* c) { ++*static_cast<int*>(c); },
        &frames);
    VcRegisterPlayerRawCallback(
        8,
        [](CVideoPlayer*, uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, void* c) {
            ++*static_cast<int*>(c);
        },
        &raws);
    VcRegisterSourceEventCallback(8, [](CVideoSource*, int32_t, void* c) { ++*static_cast<int*>(c); }, &events);
    FakeSource source(8, false);
    FakePlayer player(8, false);
    const uint8_t byte = 0;
    FireSourceDataCallback(&source, &byte, 1, 2, 3, -1);
    FirePlayerRawCallback(&player, 0, 0, &byte, 1, 1, 1);
    FireSourceEventCallback(&source, -201);
    // One report of each kind gives 1 + 1 + 1. The same sum is checked after the removal, where a
    // kind that was still registered would raise it to at least 4.
    EXPECT_EQ(frames + raws + events, 3);
    VcUnregisterCallbacks(8);
    FireSourceDataCallback(&source, &byte, 1, 2, 3, -1);
    FirePlayerRawCallback(&player, 0, 0, &byte, 1, 1, 1);
    FireSourceEventCallback(&source, -201);
    // Key 8 never had a captor callback here; without one the call answers false.
    EXPECT_FALSE(FireCaptorEventCallback(&source, -100));
    EXPECT_EQ(frames + raws + events, 3);
    VideoLog(&source, "T", "dropped");
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CallbackRegistryTest, DataReachesTheSourcesCallbackWithItsArguments) {
    struct Seen {
        CVideoSource* source;
        const uint8_t* data;
        uint32_t size;
        uint64_t tStart, tInput;
        int32_t qp;
    } seen{};
    FakeSource source(9, false);
    const uint8_t frame[5] = {};
    FireSourceDataCallback(&source, frame, 5, 10, 20, 30);  // registered only afterwards: dropped
    VcRegisterSourceDataCallback(
        9,
        [](CVideoSource* s, const uint8_t* d, uint32_t n, uint64_t a, uint64_t b, int32_t q, void* ctx) {
            *static_cast<Seen*>(ctx) = Seen{s, d, n, a, b, q};
        },
        &seen);
    // The two times differ, so swapped arguments would show, and -1 checks that a negative qp
    // arrives with its sign.
    FireSourceDataCallback(&source, frame, 5, 10, 20, -1);
    EXPECT_EQ(seen.source, &source);
    // Compares addresses, not contents: the callback must receive the caller's own buffer and not
    // a copy.
    EXPECT_EQ(seen.data, frame);
    EXPECT_EQ(seen.size, 5u);
    EXPECT_EQ(seen.tStart, 10u);
    EXPECT_EQ(seen.tInput, 20u);
    EXPECT_EQ(seen.qp, -1);
}

TEST_F(CallbackRegistryTest, EachKeyReceivesOnlyItsOwnObjectsReports) {
    LogCapture one, two;
    VcRegisterLogCallback(1, &LogCapture::Callback, &one);
    VcRegisterLogCallback(2, &LogCapture::Callback, &two);
    // Both callbacks are registered before either object reports, so a lookup that ignored the key
    // would put a line into the wrong log.
    CVideoObject a(1), b(2);
    VideoLog(&a, "A", "a");
    VideoLog(&b, "B", "b");
    EXPECT_EQ(one.Lines(), std::vector<std::string>{"[A] a"});
    EXPECT_EQ(two.Lines(), std::vector<std::string>{"[B] b"});
}

// A callback may register, replace and remove callbacks from inside itself.
TEST_F(CallbackRegistryTest, CallbacksMayChangeTheRegistriesThemselves) {
    struct Ctx {
        int calls = 0;
        LogCapture log;
    } ctx;
    VcRegisterLogCallback(
        7,
        [](const char* line, void* c) {
            auto* self = static_cast<Ctx*>(c);
            ++self->calls;
            LogCapture::Callback(line, &self->log);
            // Changes a second registry while a log callback is running; a plain lock held across
            // the callback could deadlock in these nested calls.
            VcRegisterSourceEventCallback(7, nullptr, nullptr);
            CVideoObject other(8);
            VideoLog(&other, "X", "nested");  // key 8 has no callback
            // Function and context have to change together, because the new function expects a
            // LogCapture where this one expects a Ctx. The second report then bypasses this
            // lambda: calls stays at 1 while the log grows to two lines.
            VcRegisterLogCallback(7, &LogCapture::Callback, &self->log);  // replaces itself
        },
        &ctx);
    CVideoObject owner(7);
    VideoLog(&owner, "T", "first");
    VideoLog(&owner, "T", "second");
    EXPECT_EQ(ctx.calls, 1);
    EXPECT_EQ(ctx.log.Lines(), (std::vector<std::string>{"[T] first", "[T] second"}));
}

TEST_F(CallbackRegistryTest, RegistrationsOnManyThreadsWhileOthersReport) {
    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0};
    auto count = [](const char*, void* c) { ++*static_cast<std::atomic<long>*>(c); };
    std::vector<std::thread> reporters;
    for (int t = 0; t < 3; ++t) {
        reporters.emplace_back([&] {
            CVideoObject owner(7);
            while (!stop) VideoLog(&owner, "T", "%d", 1);
        });
    }
    std::thread changer([&] {
        for (int i = 0; i < 2000; ++i) {
            VcRegisterLogCallback(7, count, &delivered);
            // Rounds 0, 3, 6 and so on leave key 7 empty until the next registration. Lines
            // reported in that gap are dropped, so this test cannot expect an exact count.
            if (i % 3 == 0) VcUnregisterCallbacks(7);
        }
        // Makes sure a callback is in place whatever the number of rounds. With 1999 rounds the
        // last would be 1998, a multiple of 3, and would end on a removal; the wait below would
        // then never finish.
        VcRegisterLogCallback(7, count, &delivered);
    });
    changer.join();
    // Read after the changer has ended but while the reporters still run, so further lines are
    // bound to come. Setting stop before the wait could leave it spinning for ever.
    const long before = delivered;
    while (delivered == before) std::this_thread::yield();  // the last registration is seen
    stop = true;
    for (auto& r : reporters) r.join();
    EXPECT_GT(delivered.load(), 0);
}

// A replacement is one change: a report that runs meanwhile finds the old entry
// or the new one, never none, so no line is lost while a host re-registers.
TEST_F(CallbackRegistryTest, AReplacementNeverLosesAReport) {
    std::atomic<long> first{0}, second{0};
    auto count = [](const char*, void* c) { ++*static_cast<std::atomic<long>*>(c); };
    // Registered before a thread starts, so even the first report finds an entry; otherwise the
    // exact count at the end could not hold.
    VcRegisterLogCallback(7, count, &first);
    constexpr int kLines = 20000;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        // Even rounds register second and odd rounds first, so the context really changes each
        // time.
        for (int i = 0; !done; ++i) VcRegisterLogCallback(7, count, i % 2 ? &first : &second);
    });
    std::vector<std::thread> reporters;
    for (int t = 0; t < 2; ++t) {
        reporters.emplace_back([] {
            CVideoObject owner(7);
            for (int i = 0; i < kLines; ++i) VideoLog(&owner, "T", "%d", i);
        });
    }
    for (auto& r : reporters) r.join();
    // Set only after the reporters have finished, so that replacements go on during all of their
    // reports.
    done = true;
    changer.join();
    // Two reporters with 20000 lines each make 40000. How they split between the counters depends
    // on timing; only the sum is fixed.
    EXPECT_EQ(first + second, 2L * kLines);
}

// The host's callback runs after the lookup's exclusion has ended: while one
// thread's callback is still running, another thread can change the same
// registry and look it up. (Were the lookup still held, the other thread would
// block and the callback would give up waiting for it.)
TEST_F(CallbackRegistryTest, ARunningCallbackHoldsUpNoOtherThread) {
    // The lock guards the flags, and one condition variable serves both directions: inside tells
    // the changer that the callback has begun, othersDone tells the callback that the changer has
    // finished.
    struct Ctx {
        std::mutex lock;
        std::condition_variable changed;
        bool inside = false;
        bool othersDone = false;
        bool sawOthersDone = false;
    } ctx;
    VcRegisterLogCallback(
        7,
        [](const char*, void* c) {
            auto* self = static_cast<Ctx*>(c);
            std::unique_lock<std::mutex> hold(self->lock);
            self->inside = true;
            self->changed.notify_all();
            // Waiting releases the test's own lock, so the changer can take it and set the flag.
            // After ten seconds without the flag the result is false, which makes the test fail
            // instead of hanging.
            self->sawOthersDone =
                self->changed.wait_for(hold, std::chrono::seconds(10), [self] { return self->othersDone; });
        },
        &ctx);
    std::thread reporter([] {
        CVideoObject owner(7);
        VideoLog(&owner, "T", "slow");
    });
    LogCapture other;
    std::thread changer([&] {
        {
            // Only once the reporter is inside its callback.
            std::unique_lock<std::mutex> hold(ctx.lock);
            // The condition also covers a callback that began, and notified, before this thread
            // started to wait.
            ctx.changed.wait(hold, [&] { return ctx.inside; });
        }
        VcRegisterLogCallback(9, &LogCapture::Callback, &other);  // a change of the log registry
        CVideoObject owner(9);
        VideoLog(&owner, "T", "meanwhile");  // a lookup in it
        VcUnregisterCallbacks(8);            // a change of every registry
        std::lock_guard<std::mutex> hold(ctx.lock);
        // Set only after the registration, the report and the removal have all returned, so the
        // flag proves that none of them was blocked by the running callback.
        ctx.othersDone = true;
        ctx.changed.notify_all();
    });
    changer.join();
    reporter.join();
    EXPECT_TRUE(ctx.sawOthersDone);
    EXPECT_EQ(other.Lines(), std::vector<std::string>{"[T] meanwhile"});
}
