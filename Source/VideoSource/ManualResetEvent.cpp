/*
 * Keeps one 32-bit word, 1 for signalled and 0 for clear: Set stores 1 and wakes the threads that
 * Wait has put to sleep on the word's address.
 */
#include "VideoSource/ManualResetEvent.h"

#include "WinKernel.h"

static_assert(sizeof(std::atomic<u32>) == sizeof(u32), "the watched word is a plain 32-bit value");

void ManualResetEvent::Set() {
    signalled_.store(1, std::memory_order_release);
    WakeByAddressAll(&signalled_);
}

void ManualResetEvent::Reset() { signalled_.store(0, std::memory_order_release); }

bool ManualResetEvent::IsSet() const { return signalled_.load(std::memory_order_acquire) != 0; }

bool ManualResetEvent::Wait(u32 timeoutMs) {
    if (IsSet()) return true;
    LARGE_INTEGER frequency{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const i64 ticksPerMs = frequency.QuadPart / 1000;
    const i64 deadline = now.QuadPart + static_cast<i64>(timeoutMs) * ticksPerMs;
    for (;;) {
        // A wake may come early (or for another event): wait out what is left.
        const i64 left = deadline - now.QuadPart;
        if (left <= 0) return IsSet();
        // The sleep starts only while the word still equals clear, so a Set just after the last
        // check is not missed.
        u32 clear = 0;
        // Rounded up: at 10,000 ticks per ms, 1 tick left sleeps 1 ms; a 0 would spin until the
        // deadline.
        const DWORD ms = static_cast<DWORD>((left + ticksPerMs - 1) / ticksPerMs);
        WaitOnAddress(&signalled_, &clear, sizeof clear, ms);
        if (IsSet()) return true;
        QueryPerformanceCounter(&now);
    }
}
