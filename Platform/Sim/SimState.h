#pragma once
// The run-time state of the simulated machine: everything that changes while
// the engine runs (modes of the outputs, and later the desktop pictures, the
// cursor, the windows, the input desktop). The machine description
// (SimMachine::Config) is fixed while engine threads run; this state is not.
//
// All of it is owned by one object and guarded by one lock. Each part is a
// SimStateSlot declared by the stand-in that owns it, in its own source file:
//
//   struct SimCursorState { bool visible = true; std::int32_t x = 0, y = 0; };
//   SimStateSlot<SimCursorState> g_cursor("cursor");      // T{} after every reset
//
//   // a reader (any thread): a copy taken under the lock
//   const SimCursorState now = g_cursor.Get();
//   const bool shown = g_cursor.Read([](const SimCursorState& c) { return c.visible; });
//   // a change (any thread): an event under the lock, which bumps the generation
//   g_cursor.Change("cursor moved", [&](SimCursorState& c) { c.x = 10; });
//
// A stand-in never keeps a reference into a slot past Read/Change: it copies
// what it needs. SimState::Generation() grows with every change, so an object
// that remembers the generation it last saw knows cheaply whether anything
// changed since (SimStateSlot::Generation for one part). Listeners hear each
// change after the lock is released, e.g. to set a platform event a waiting
// engine thread blocks on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class SimState {
public:
    // Number of changes since the process started; never goes back, not even at a reset.
    static std::uint64_t Generation();
    // The names of the changes since the last reset, oldest first (at most the last 256).
    static std::vector<std::string> Events();

    using Listener = std::function<void(const std::string& event, std::uint64_t generation)>;
    // Called after each change, outside the lock, on the changing thread.
    static int AddListener(Listener listener);
    static void RemoveListener(int id);

    // The one lock of the run-time state. Slots take it; it may be taken again
    // by the same thread (a change that reads another part).
    static std::recursive_mutex& Lock();

    // Puts every slot back to its default and forgets the events; listeners stay.
    static void Reset();

    // For SimStateSlot: registers a slot's reset; records a change (lock held)
    // and answers the new generation.
    static void AddSlot(std::function<void()> reset);
    static std::uint64_t Record(const std::string& event);
    // For SimStateSlot: tells the listeners (lock not held).
    static void Notify(const std::string& event, std::uint64_t generation);
};

template <class T>
class SimStateSlot {
public:
    explicit SimStateSlot(const char* name) : name_(name), value_(new T{}) {
        SimState::AddSlot([this] {
            *value_ = T{};
            generation_ = 0;
        });
    }
    SimStateSlot(const SimStateSlot&) = delete;
    SimStateSlot& operator=(const SimStateSlot&) = delete;

    // f(const T&) under the lock; answers what f answers.
    template <class F>
    auto Read(F&& f) const {
        std::lock_guard<std::recursive_mutex> hold(SimState::Lock());
        return f(static_cast<const T&>(*value_));
    }
    T Get() const {
        return Read([](const T& v) { return v; });
    }
    // f(T&) under the lock, then the change is recorded under event's name.
    template <class F>
    void Change(const std::string& event, F&& f) {
        std::uint64_t generation;
        {
            std::lock_guard<std::recursive_mutex> hold(SimState::Lock());
            f(*value_);
            generation = SimState::Record(name_ + ": " + event);
            generation_ = generation;
        }
        SimState::Notify(name_ + ": " + event, generation);
    }
    // The generation of this slot's last change (0: none since the reset).
    std::uint64_t Generation() const { return generation_.load(); }

private:
    const std::string name_;
    T* const value_;  // never destroyed: engine threads may read it during static destruction
    std::atomic<std::uint64_t> generation_{0};
};
