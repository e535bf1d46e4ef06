#pragma once
// An event that stays signalled until it is reset. Its waits are the
// platform's, so they run on the machine's clock.
#include <atomic>

#include "Interface/VcTypes.h"

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled) : signalled_(signalled ? 1u : 0u) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was or became signalled within timeoutMs.
    bool Wait(u32 timeoutMs);

private:
    std::atomic<u32> signalled_;
};
