#include "SimFaults.h"

#include <map>
#include <mutex>
#include <vector>

#include "SimRegister.h"

namespace {

struct Fault {
    int first;
    int count;  // -1: no end
    std::int32_t code;
};

struct FaultTable {
    std::mutex lock;
    std::map<std::string, int, std::less<>> calls;
    std::map<std::string, std::vector<Fault>, std::less<>> faults;
};

// Never destroyed, like the rest of the simulated machine: engine threads and
// unloading images may still ask it during static destruction.
FaultTable& Table() {
    static FaultTable* table = new FaultTable;
    return *table;
}

const SimResetRegistration kReset("faults", [] { SimFaults::Reset(); });

}  // namespace

void SimFaults::Arm(const std::string& function, int n, std::int32_t code, int count) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto calls = t.calls.find(function);
    const int made = calls == t.calls.end() ? 0 : calls->second;
    t.faults[function].push_back(Fault{made + n, count, code});
}

bool SimFaults::Check(const char* function, std::int32_t* code) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto calls = t.calls.find(function);
    if (calls == t.calls.end()) calls = t.calls.emplace(function, 0).first;
    const int call = ++calls->second;
    auto armed = t.faults.find(function);
    if (armed == t.faults.end()) return false;
    for (const Fault& f : armed->second) {
        if (call >= f.first && (f.count < 0 || call < f.first + f.count)) {
            if (code) *code = f.code;
            return true;
        }
    }
    return false;
}

int SimFaults::Calls(const std::string& function) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.calls.find(function);
    return it == t.calls.end() ? 0 : it->second;
}

void SimFaults::Reset() {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    t.calls.clear();
    t.faults.clear();
}
