/*
 * Keeps the process-wide list of session records and the settings each one logs. Open files a
 * record under the registry's lock and hands back shared ownership, so the list and the session
 * hold the same object. Each record guards its own entries and counters with a second lock, which
 * lets a test read while a session still writes.
 */
#include "SimCodecRecord.h"

#include "SimRegister.h"

void SimCodecRecord::Set(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.emplace_back(name, value);
}

// Returns a copy, so the caller can walk it without the lock while Set goes on appending.
std::vector<std::pair<std::string, std::string>> SimCodecRecord::Entries() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
}

std::optional<std::string> SimCodecRecord::Value(const std::string& name) const {
    std::lock_guard<std::mutex> hold(lock_);
    // Set appends and never overwrites, so searching from the back finds the latest value: after
    // a=1, b=5, a=2 the answer for a is 2.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

std::vector<std::string> SimCodecRecord::Names() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> names;
    for (const auto& e : entries_) {
        // Keeps first-set order, which sorting would lose: a, b, a gives a, b.
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == e.first;
        if (!seen) names.push_back(e.first);
    }
    return names;
}

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<SimCodecRecord>> records;
    std::uint64_t next = 1;
};
// Never destroyed: sessions of unloading runtimes may still close records.
Registry& R() {
    static auto* registry = new Registry;
    return *registry;
}

bool Matches(const SimCodecRecord& r, const std::string& vendor, const std::string& kind) {
    // An empty filter matches everything, so "NVIDIA" with an empty kind accepts that vendor's
    // records of every kind.
    return (vendor.empty() || r.Vendor() == vendor) && (kind.empty() || r.Kind() == kind);
}

const SimResetRegistration kReset("codec records", [] { SimCodecRecords::Clear(); });

}  // namespace

namespace SimCodecRecords {

std::shared_ptr<SimCodecRecord> Open(const std::string& vendor, const std::string& kind) {
    std::lock_guard<std::mutex> hold(R().lock);
    // The id is taken under the lock, so no two records share one. Clear leaves the counter alone:
    // after ids 1 to 3 and a Clear, the next record gets 4.
    auto record = std::make_shared<SimCodecRecord>(vendor, kind, R().next++);
    R().records.push_back(record);
    return record;
}

std::vector<std::shared_ptr<SimCodecRecord>> All() {
    std::lock_guard<std::mutex> hold(R().lock);
    return R().records;
}

std::shared_ptr<SimCodecRecord> Last(const std::string& vendor, const std::string& kind) {
    std::lock_guard<std::mutex> hold(R().lock);
    for (auto it = R().records.rbegin(); it != R().records.rend(); ++it)
        if (Matches(**it, vendor, kind)) return *it;
    return nullptr;
}

std::size_t OpenCount(const std::string& vendor, const std::string& kind) {
    std::lock_guard<std::mutex> hold(R().lock);
    std::size_t n = 0;
    for (const auto& r : R().records)
        if (Matches(*r, vendor, kind) && !r->Closed()) ++n;
    return n;
}

void Clear() {
    std::lock_guard<std::mutex> hold(R().lock);
    // Drops only the list's references; a session that still holds its record can go on writing to
    // it.
    R().records.clear();
}

}  // namespace SimCodecRecords
