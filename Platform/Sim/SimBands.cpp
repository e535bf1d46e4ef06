#include "SimBands.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Helper threads that live as long as the process, so a band costs a wake-up
// and not a thread's start and end (whose CPU time no meter guard would see).
class Pool {
public:
    // False when the pool cannot take the job (another caller holds it, a
    // forked child without the helpers, no thread to be had).
    bool Run(std::size_t n, const std::function<void(std::size_t)>& task, std::uint64_t* helperCpu) {
        std::unique_lock<std::mutex> caller(callers_, std::try_to_lock);
        if (!caller.owns_lock() || !Start()) return false;
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            task_ = &task;
            count_ = n;
            pending_ = kHelpers;
            for (std::uint64_t& c : cpu_) c = 0;
            ++generation_;
        }
        wake_.notify_all();
        task(0);
        std::unique_lock<std::mutex> hold(mutex_);
        done_.wait(hold, [this] { return pending_ == 0; });
        task_ = nullptr;
        *helperCpu = 0;
        for (std::uint64_t c : cpu_) *helperCpu += c;
        return true;
    }

private:
    static constexpr std::size_t kHelpers = kSimMaxBands - 1;

    // The helpers, started at the first job of this process (a forked child
    // has none of its parent's threads).
    bool Start() {
        if (owner_ == getpid()) return true;
        if (owner_ != 0) return false;
        std::size_t started = 0;
        try {
            for (; started < kHelpers; ++started) std::thread([this, started] { Help(started + 1); }).detach();
        } catch (const std::system_error&) {
            owner_ = -1;  // never again: the started helpers wait for jobs the pool never gives
            return false;
        }
        owner_ = getpid();
        return true;
    }

    // A job is charged all the helper's CPU time since it reported the last
    // one: its waking and going back to sleep too, which no task would count.
    void Help(std::size_t index) {
        std::uint64_t seen = 0;
        std::uint64_t mark = SimMeter::ThreadCpuNs();
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            wake_.wait(hold, [&] { return generation_ != seen; });
            seen = generation_;
            const std::function<void(std::size_t)>* task = task_;
            const bool mine = index < count_;
            hold.unlock();
            if (mine) (*task)(index);
            const std::uint64_t now = SimMeter::ThreadCpuNs();
            hold.lock();
            cpu_[index - 1] = now - mark;
            mark = now;
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex callers_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t count_ = 0, pending_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t cpu_[kHelpers] = {};
    pid_t owner_ = 0;  // the process whose helpers these are, -1 when they failed; under callers_
};

}  // namespace

std::uint64_t SimRunBands(std::size_t n, const std::function<void(std::size_t)>& task) {
    // Never destroyed: the helpers wait in it until the process ends.
    static Pool* const pool = new Pool;
    std::uint64_t helperCpu = 0;
    if (n > 1 && n <= kSimMaxBands && pool->Run(n, task, &helperCpu)) return helperCpu;
    for (std::size_t i = 0; i < n; ++i) task(i);
    return 0;
}
