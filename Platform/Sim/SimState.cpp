/*
 * Keeps the bookkeeping shared by the state slots: a recursive lock, a generation counter, a
 * bounded event log, the slots' reset functions and the listeners. A slot's change calls Record
 * while holding the lock and Notify after releasing it. Reset runs the slot resets and empties the
 * log, but leaves the generation and the listeners alone.
 */
#include "SimState.h"

#include <deque>
#include <map>

#include "SimRegister.h"

namespace {

constexpr std::size_t kKeptEvents = 256;

// Never destroyed, like the rest of the machine.
struct Runtime {
    std::recursive_mutex lock;
    std::atomic<std::uint64_t> generation{0};
    std::deque<std::string> events;
    std::vector<std::function<void()>> slotResets;
    std::mutex listenerLock;
    std::map<int, SimState::Listener> listeners;
    int nextListener = 1;
};
Runtime& State() {
    // Built on first use, so static slots in other source files can register whatever the order of
    // initialisation.
    static Runtime* state = new Runtime;
    return *state;
}

const SimResetRegistration kReset("run-time state", [] { SimState::Reset(); });

}  // namespace

std::uint64_t SimState::Generation() { return State().generation.load(); }

std::vector<std::string> SimState::Events() {
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    return {State().events.begin(), State().events.end()};
}

int SimState::AddListener(Listener listener) {
    std::lock_guard<std::mutex> hold(State().listenerLock);
    const int id = State().nextListener++;
    State().listeners[id] = std::move(listener);
    return id;
}

void SimState::RemoveListener(int id) {
    std::lock_guard<std::mutex> hold(State().listenerLock);
    State().listeners.erase(id);
}

std::recursive_mutex& SimState::Lock() { return State().lock; }

void SimState::Reset() {
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    for (const auto& reset : State().slotResets) reset();
    State().events.clear();
}

void SimState::AddSlot(std::function<void()> reset) {
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    State().slotResets.push_back(std::move(reset));
}

std::uint64_t SimState::Record(const std::string& event) {
    Runtime& s = State();
    s.events.push_back(event);
    // The 257th event pushes out the oldest; the generation counts on regardless.
    if (s.events.size() > kKeptEvents) s.events.pop_front();
    return ++s.generation;
}

void SimState::Notify(const std::string& event, std::uint64_t generation) {
    // Listeners run from a copy with listenerLock released, so one may add or remove listeners
    // without deadlock.
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> hold(State().listenerLock);
        for (const auto& [id, l] : State().listeners) listeners.push_back(l);
    }
    for (const Listener& l : listeners) l(event, generation);
}
