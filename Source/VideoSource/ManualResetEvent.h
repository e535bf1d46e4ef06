#pragma once
// An event that stays signalled until it is reset.
#include <condition_variable>
#include <mutex>

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled) : signalled_(signalled) {}
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was or became signalled within timeoutMs.
    bool Wait(unsigned timeoutMs);

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_;
};
