/*
 * Keeps one process-wide table of declared fault points, call counts and armed faults, guarded by
 * a single mutex. Points declare themselves when constructed, Arm turns a relative call number
 * into an absolute one, and Hit counts each call and looks for an armed fault whose range covers
 * it. Delay and Hold are carried out inside Hit; the other kinds go back to the caller to apply. A
 * point must be declared before a fault can be armed on it.
 */
#include "SimFaults.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "SimRegister.h"
#include "WinKernel.h"

namespace {

// Declare adds these two to the kinds of each point, because Hit applies them without the caller's
// help.
constexpr unsigned kAlways = SimFaultKind::Delay | SimFaultKind::Hold;

// An armed fault with its start fixed as an absolute call number. With 3 calls already made, n = 2
// gives first = 5.
struct Armed {
    SimFault fault;
    int first;  // in the count of its point, or of its instance when it names one
};

// The mutex guards each member. releases is a generation number that held calls watch for a
// change; held counts the calls waiting now, per point.
struct FaultTable {
    std::mutex lock;
    std::condition_variable released;
    std::uint64_t releases = 0;
    std::map<std::string, unsigned, std::less<>> declared;  // point -> kinds
    std::map<std::string, int, std::less<>> calls;
    std::map<std::pair<std::string, std::string>, int> instanceCalls;
    std::map<std::string, int, std::less<>> held;
    std::vector<Armed> armed;
};

// Never destroyed, like the rest of the simulated machine: engine threads and
// unloading images may still ask it during static destruction.
FaultTable& Table() {
    // Built at first use, so fault points at namespace scope in other source files can declare
    // themselves whatever the order of static initialization.
    static FaultTable* table = new FaultTable;
    return *table;
}

const SimResetRegistration kReset("faults", [] { SimFaults::Reset(); });

SimFault Make(std::string point, SimFaultKind kind) {
    SimFault f;
    f.point = std::move(point);
    f.kind = kind;
    return f;
}

}  // namespace

SimFault SimFault::Code(std::string point, std::int32_t code) {
    SimFault f = Make(std::move(point), SimFaultKind::Code);
    f.code = code;
    return f;
}
SimFault SimFault::Short(std::string point, std::uint32_t fewer) {
    SimFault f = Make(std::move(point), SimFaultKind::Short);
    f.amount = fewer;
    return f;
}
SimFault SimFault::ChangeByte(std::string point, std::uint32_t offset, std::uint8_t mask) {
    SimFault f = Make(std::move(point), SimFaultKind::ChangeByte);
    f.amount = offset;
    f.mask = mask;
    return f;
}
SimFault SimFault::Delay(std::string point, std::uint32_t milliseconds) {
    SimFault f = Make(std::move(point), SimFaultKind::Delay);
    f.amount = milliseconds;
    return f;
}
SimFault SimFault::Hold(std::string point) { return Make(std::move(point), SimFaultKind::Hold); }

std::uint32_t SimFaultHit::Shorten(std::uint32_t n) const {
    if (kind != SimFaultKind::Short) return n;
    // Compared before subtracting because the unsigned result would wrap: 10 less 3 gives 7, but 2
    // less 3 gives 0.
    return n > amount ? n - amount : 0;
}

void SimFaultHit::ChangeBytes(void* bytes, std::size_t size) const {
    if (kind == SimFaultKind::ChangeByte && bytes && amount < size) static_cast<std::uint8_t*>(bytes)[amount] ^= mask;
}

// Only the pointer is kept, so name must outlive the point; a string literal does.
SimFaultPoint::SimFaultPoint(const char* name, unsigned kinds) : name_(name) { SimFaults::Declare(name, kinds); }

SimFaultHit SimFaultPoint::Hit(const std::string& instance) const { return SimFaults::Hit(name_, instance); }

bool SimFaultPoint::Check(std::int32_t* code, const std::string& instance) const {
    const SimFaultHit hit = Hit(instance);
    // A Short or ChangeByte hit is dropped here although the call has been counted. Points with
    // those kinds need Hit.
    if (hit.kind != SimFaultKind::Code) return false;
    if (code) *code = hit.code;
    return true;
}

void SimFaults::Declare(const char* point, unsigned kinds) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    // Kinds are merged, so declaring a name twice widens what it accepts.
    t.declared[point] |= kinds | kAlways;
}

bool SimFaults::Declared(const std::string& point) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.declared.count(point) != 0;
}

void SimFaults::Arm(const SimFault& fault) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto declared = t.declared.find(fault.point);
    if (declared == t.declared.end())
        throw std::invalid_argument("no stand-in declares the fault point \"" + fault.point + "\"");
    if ((declared->second & static_cast<unsigned>(fault.kind)) == 0 || fault.kind == SimFaultKind::None)
        throw std::invalid_argument("the fault point \"" + fault.point + "\" takes no fault of that kind");
    if (fault.n < 1 || fault.count == 0 || fault.count < -1)
        throw std::invalid_argument("a fault needs a call number from 1 and a count of calls");
    // The start counts from the calls made so far: those of the named instance, or those of the
    // whole point. Hit compares against the same counter.
    int made = 0;
    if (fault.instance.empty()) {
        auto it = t.calls.find(fault.point);
        made = it == t.calls.end() ? 0 : it->second;
    } else {
        auto it = t.instanceCalls.find({fault.point, fault.instance});
        made = it == t.instanceCalls.end() ? 0 : it->second;
    }
    t.armed.push_back(Armed{fault, made + fault.n});
}

void SimFaults::Arm(const std::string& point, int n, std::int32_t code, int count) {
    Arm(SimFault::Code(point, code).At(n).Times(count));
}

// An undeclared name is still counted, but nothing can be armed on it, so the answer stays false.
bool SimFaults::Check(const char* point, std::int32_t* code) {
    const SimFaultHit hit = Hit(point, {});
    if (hit.kind != SimFaultKind::Code) return false;
    if (code) *code = hit.code;
    return true;
}

SimFaultHit SimFaults::Hit(const char* point, const std::string& instance) {
    FaultTable& t = Table();
    std::unique_lock<std::mutex> hold(t.lock);
    // Counting comes before matching, so the first call after a reset is number 1. A call with an
    // instance advances both counters.
    const int call = ++t.calls[point];
    const int instanceCall = instance.empty() ? 0 : ++t.instanceCalls[{point, instance}];
    const SimFault* hit = nullptr;
    for (const Armed& a : t.armed) {
        if (a.fault.point != point) continue;
        int n = call;
        if (!a.fault.instance.empty()) {
            if (a.fault.instance != instance) continue;
            n = instanceCall;
        }
        // The range is first up to, but not including, first + count: first = 5 with count = 2
        // hits calls 5 and 6. The earliest armed match wins and hides later ones.
        if (n >= a.first && (a.fault.count < 0 || n < a.first + a.fault.count)) {
            hit = &a.fault;
            break;
        }
    }
    if (!hit) return {};
    // Copied because the Delay path reads it after unlocking, when another thread may clear or
    // grow armed.
    const SimFault f = *hit;
    if (f.kind == SimFaultKind::Hold) {
        ++t.held[point];
        // The generation is read under the lock, so only a later release lets this call go. The
        // wait gives up the mutex meanwhile, and a spurious wake-up finds the number unchanged and
        // waits on.
        const std::uint64_t seen = t.releases;
        t.released.wait(hold, [&] { return t.releases != seen; });
        --t.held[point];
        return {};
    }
    if (f.kind == SimFaultKind::Delay) {
        // Sleeping with the lock held would stall the other threads that ask a fault point.
        hold.unlock();
        Sleep(f.amount);
        return {};
    }
    return SimFaultHit{f.kind, f.code, f.amount, f.mask};
}

int SimFaults::Calls(const std::string& point) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.calls.find(point);
    return it == t.calls.end() ? 0 : it->second;
}

int SimFaults::Calls(const std::string& point, const std::string& instance) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.instanceCalls.find({point, instance});
    return it == t.instanceCalls.end() ? 0 : it->second;
}

int SimFaults::Held(const std::string& point) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.held.find(point);
    return it == t.held.end() ? 0 : it->second;
}

void SimFaults::ReleaseHeld() {
    FaultTable& t = Table();
    {
        std::lock_guard<std::mutex> hold(t.lock);
        // One step of the generation frees the calls waiting now; a call held afterwards needs
        // another release.
        ++t.releases;
    }
    t.released.notify_all();
}

// Declarations stay, since the points are constructed only once. held stays too: each released
// call takes itself off that count as it wakes.
void SimFaults::Reset() {
    FaultTable& t = Table();
    {
        std::lock_guard<std::mutex> hold(t.lock);
        t.calls.clear();
        t.instanceCalls.clear();
        t.armed.clear();
        ++t.releases;
    }
    t.released.notify_all();
}
