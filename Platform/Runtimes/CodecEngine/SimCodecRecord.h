#pragma once
// What a runtime's session was told, kept for tests: every setting the caller
// made (configuration fields, properties by name, video parameters) as a name
// and its value in the order they were made, and counts of what went through.
//
//   auto record = SimCodecRecords::Open("NVIDIA", "encode");
//   record->Set("rcParams.averageBitRate", 10000000u);
//   ... SimCodecRecords::Last("NVIDIA", "encode")->Value("rcParams.averageBitRate") == "10000000"
//
// Records outlive their sessions until the simulated machine is reset.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SimCodecRecord {
public:
    SimCodecRecord(std::string vendor, std::string kind, std::uint64_t id)
        : vendor_(std::move(vendor)), kind_(std::move(kind)), id_(id) {}

    const std::string& Vendor() const { return vendor_; }
    const std::string& Kind() const { return kind_; }
    std::uint64_t Id() const { return id_; }

    void Set(const std::string& name, const std::string& value);
    void Set(const std::string& name, const char* value) { Set(name, std::string(value)); }
    template <class T>
    void Set(const std::string& name, T value) {
        Set(name, std::to_string(value));
    }

    std::vector<std::pair<std::string, std::string>> Entries() const;
    // The last value set under name.
    std::optional<std::string> Value(const std::string& name) const;
    // The names in the order they were first set.
    std::vector<std::string> Names() const;

    // Counters of the session's traffic.
    void CountPicture() { Add(&pictures_); }
    void CountPacket(bool idr) {
        Add(&packets_);
        if (idr) Add(&idrPackets_);
    }
    std::uint64_t Pictures() const { return Read(pictures_); }
    std::uint64_t Packets() const { return Read(packets_); }
    std::uint64_t IdrPackets() const { return Read(idrPackets_); }
    void SetClosed() { Add(&closed_); }
    bool Closed() const { return Read(closed_) != 0; }

private:
    void Add(std::uint64_t* counter) {
        std::lock_guard<std::mutex> hold(lock_);
        ++*counter;
    }
    std::uint64_t Read(const std::uint64_t& counter) const {
        std::lock_guard<std::mutex> hold(lock_);
        return counter;
    }

    const std::string vendor_;
    const std::string kind_;
    const std::uint64_t id_;
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> entries_;
    std::uint64_t pictures_ = 0;
    std::uint64_t packets_ = 0;
    std::uint64_t idrPackets_ = 0;
    std::uint64_t closed_ = 0;
};

namespace SimCodecRecords {
// A new record, listed from now on.
std::shared_ptr<SimCodecRecord> Open(const std::string& vendor, const std::string& kind);
// Every record since the last reset, oldest first.
std::vector<std::shared_ptr<SimCodecRecord>> All();
// The newest record of vendor and kind (empty strings match any); null when none.
std::shared_ptr<SimCodecRecord> Last(const std::string& vendor = {}, const std::string& kind = {});
// Records of vendor and kind that are not closed.
std::size_t OpenCount(const std::string& vendor = {}, const std::string& kind = {});
void Clear();
}  // namespace SimCodecRecords
