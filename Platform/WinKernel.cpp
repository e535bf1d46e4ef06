/*
 * Sleeping, address waits, event objects, clock readings and UTF-16 conversion all run here on the
 * simulated clock. A waiting thread blocks in SimClock::WaitFor with a predicate over atomic
 * state; SetEvent stores new state and then calls SimClock::Notify, and the wake calls only
 * notify, so waiters test their own predicates again. Events sit in one mutex-guarded table under
 * invented handles, and a lookup copies out a shared_ptr so that no wait holds the table lock.
 * Failure reasons travel through a last-error value kept per thread.
 */
#include "WinKernel.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SimClock.h"
#include "SimFaults.h"
#include "SimKernelEvents.h"
#include "SimMeter.h"

namespace {
// Successful calls here leave the old value in place, so it says something only right after a call
// that reported failure.
thread_local DWORD t_lastError = 0;

// Appends the UTF-8 form of the code point to out (when there is room) and
// answers its byte count.
int PutUtf8(char32_t cp, char* out, int room) {
    // The bytes are built aside first, so a sequence that does not fit writes nothing and the
    // caller sees a count larger than its room. For example U+20AC takes the three-byte branch and
    // becomes E2 82 AC.
    char b[4];
    int n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (cp >> 18));
        b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (out && room >= n)
        for (int i = 0; i < n; ++i) out[i] = b[i];
    return n;
}
// The watched value, read as the atomic the waker writes (zero-extended).
std::uint64_t LoadWatched(volatile void* address, SIZE_T size) {
    void* p = const_cast<void*>(address);
    switch (size) {
        case 1: return __atomic_load_n(static_cast<std::uint8_t*>(p), __ATOMIC_ACQUIRE);
        case 2: return __atomic_load_n(static_cast<std::uint16_t*>(p), __ATOMIC_ACQUIRE);
        case 4: return __atomic_load_n(static_cast<std::uint32_t*>(p), __ATOMIC_ACQUIRE);
        // Only size 8 gets here, because WaitOnAddress refuses every size but 1, 2, 4 and 8 before
        // it calls this.
        default: return __atomic_load_n(static_cast<std::uint64_t*>(p), __ATOMIC_ACQUIRE);
    }
}
// A timeout of the kernel services in clock ticks; INFINITE never passes.
std::int64_t TimeoutTicks(DWORD milliseconds) {
    // INFINITE is the largest DWORD; without this case it would turn into a finite wait of about
    // 49.7 days.
    if (milliseconds == INFINITE) return SimClock::kForever;
    // Widened before the multiplication, so that long timeouts do not overflow 32 bits.
    return static_cast<std::int64_t>(milliseconds) * SimClock::kTicksPerMillisecond;
}

// SetSignalled and the waits touch the flag without the table lock, which is why it is atomic; the
// reset mode is fixed for the event's life and needs no guard.
struct KernelEvent {
    explicit KernelEvent(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
    const bool manualReset;
    std::atomic<bool> signalled;
};

// Open events by handle: a kind tag in the top byte of 32 bits and a number
// handed out in turn, so a closed handle is not soon given to a new event. A
// wait holds its event, so closing a handle that a thread waits on is safe.
constexpr std::uintptr_t kEventTag = 0x45000000;
// This is both the mask of a handle's number part and the limit on events open at once.
constexpr std::uintptr_t kEventNumbers = 0x00FFFFFF;
struct EventTable {
    std::mutex lock;
    std::map<HANDLE, std::shared_ptr<KernelEvent>> open;
    std::uintptr_t next = 1;
};
EventTable& Events() {
    static auto* table = new EventTable;  // outlives every static object that may close a handle
    return *table;
}
// The table lock ends with this call, so a thread that then waits on the event does not hold up
// others that create or close events.
std::shared_ptr<KernelEvent> FindEvent(HANDLE handle) {
    EventTable& t = Events();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.open.find(handle);
    return it == t.open.end() ? nullptr : it->second;
}
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

void Sleep(DWORD milliseconds) {
    const SimMeterGuard meter(SimMeterKind::Wait);
    // Counted before the zero test, so Sleep(0) is counted as well.
    SimClock::CountSleep(milliseconds);
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    const std::int64_t ticks = TimeoutTicks(milliseconds);
    // The predicate stays false, so a notification meant for another waiter cannot end the sleep
    // early; only the passing of time does.
    SimClock::WaitFor(ticks, [] { return false; });
}

BOOL WaitOnAddress(volatile void* address, PVOID compareAddress, SIZE_T addressSize, DWORD milliseconds) {
    // The size is checked before the remainder is taken, so a size of 0 never divides. The atomic
    // load needs natural alignment: an address ending in 2 with size 4 leaves remainder 2 and is
    // refused.
    if (!address || !compareAddress || (addressSize != 1 && addressSize != 2 && addressSize != 4 && addressSize != 8) ||
        reinterpret_cast<std::uintptr_t>(address) % addressSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SimMeterGuard meter(SimMeterKind::Wait);
    // Zeroed first so that a copy of fewer than 8 bytes equals the zero-extended value LoadWatched
    // returns: the two bytes 34 12 give 0x1234 on a little-endian machine. It is a snapshot, so
    // later changes at compareAddress do not affect the wait.
    std::uint64_t expected = 0;
    std::memcpy(&expected, compareAddress, addressSize);
    const auto differs = [address, addressSize, expected] { return LoadWatched(address, addressSize) != expected; };
    const std::int64_t ticks = TimeoutTicks(milliseconds);
    if (SimClock::WaitFor(ticks, differs)) return TRUE;
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
}

// Every waiter looks at its own address again, so one wake serves both.
void WakeByAddressSingle(PVOID) { SimClock::Notify(); }
void WakeByAddressAll(PVOID) { SimClock::Notify(); }

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    std::int32_t code;
    if (SimFaults::Check("CreateEventW", &code)) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    if (attributes || name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    EventTable& t = Events();
    std::lock_guard<std::mutex> hold(t.lock);
    // With every number taken, the search below for a free one would not end.
    if (t.open.size() >= kEventNumbers) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE handle;
    do {
        handle = reinterpret_cast<HANDLE>(kEventTag | t.next);
        // Keeps the number within 1 to kEventNumbers, so it never spills into the tag: 5 becomes
        // 6, and 0xFFFFFF becomes 0 + 1 = 1.
        t.next = t.next % kEventNumbers + 1;
    } while (t.open.count(handle));
    t.open.emplace(handle, std::make_shared<KernelEvent>(manualReset != FALSE, initialState != FALSE));
    return handle;
}

namespace {
BOOL SetSignalled(HANDLE event, bool signalled) {
    const std::shared_ptr<KernelEvent> e = FindEvent(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The store comes before the notification so that a woken waiter finds the new state. Setting
    // an event that is already set changes nothing, so two SetEvent calls before any wait let just
    // one waiter through an auto-reset event.
    e->signalled.store(signalled, std::memory_order_release);
    if (signalled) SimClock::Notify();  // waits look again
    return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE event) { return SetSignalled(event, true); }
BOOL ResetEvent(HANDLE event) { return SetSignalled(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::int32_t code;
    if (SimFaults::Check("WaitForSingleObject", &code)) {
        SetLastError(static_cast<DWORD>(code));
        return WAIT_FAILED;
    }
    const std::shared_ptr<KernelEvent> e = FindEvent(handle);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const SimMeterGuard meter(SimMeterKind::Wait);
    // An auto-reset event is taken by the one waiter that turns it off.
    KernelEvent* event = e.get();
    // For an auto-reset event this test has a side effect: answering true uses up the signal. A
    // true result must therefore reach the caller as success, and the test must not be repeated
    // after it.
    const auto taken = [event] {
        if (event->manualReset) return event->signalled.load(std::memory_order_acquire);
        bool expected = true;
        // If two waiters see the signal together, only one exchange from true to false succeeds;
        // the other keeps waiting.
        return event->signalled.compare_exchange_strong(expected, false, std::memory_order_acq_rel);
    };
    // Tried before the timeout is looked at, so a call with 0 milliseconds works as a poll and can
    // still take a signal.
    if (taken()) return WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    return SimClock::WaitFor(TimeoutTicks(milliseconds), taken) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool SimCloseEventHandle(HANDLE handle) {
    // Tells event handles from other kinds without a lookup: 0x45000007 with its number masked off
    // leaves the tag. False also comes back for an event closed before.
    if ((reinterpret_cast<std::uintptr_t>(handle) & ~kEventNumbers) != kEventTag) return false;
    EventTable& t = Events();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.open.erase(handle) != 0;
}

int SimOpenEventCount() {
    EventTable& t = Events();
    std::lock_guard<std::mutex> hold(t.lock);
    return static_cast<int>(t.open.size());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    // The ticks are those of SimClock, so dividing a difference of two counts by
    // QueryPerformanceFrequency's answer gives seconds.
    count->QuadPart = SimClock::Now();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = SimClock::kFrequency;
    return TRUE;
}

MMRESULT timeBeginPeriod(UINT period) {
    std::int32_t code;
    // A refused request is not counted, so callers should pair timeEndPeriod only with a call that
    // answered TIMERR_NOERROR.
    if (period == 0 || SimFaults::Check("timeBeginPeriod", &code)) return TIMERR_NOCANDO;
    SimClock::CountPeriod(true);
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
    if (period == 0) return TIMERR_NOCANDO;
    SimClock::CountPeriod(false);
    return TIMERR_NOERROR;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR out, int outSize,
                        LPCCH defaultChar, LPBOOL usedDefaultChar) {
    std::int32_t code;
    if (SimFaults::Check("WideCharToMultiByte", &code)) {
        SetLastError(static_cast<DWORD>(code));
        return 0;
    }
    // UTF-8 takes neither a default character nor flags.
    if ((codePage != CP_ACP && codePage != CP_UTF8) || flags != 0 || defaultChar || usedDefaultChar ||
        !wide || wideLength == 0 || wideLength < -1 || outSize < 0 || (outSize > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A size query and a real conversion share the loop below; with outSize 0 it only adds up byte
    // counts.
    std::size_t length = 0;
    if (wideLength == -1) {
        while (wide[length] != 0) ++length;
        ++length;  // the terminating zero is converted too
    } else {
        length = static_cast<std::size_t>(wideLength);
    }
    long long needed = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, and the second unit is skipped.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        const long long room = outSize > 0 ? outSize - needed : 0;
        // No sequence is longer than 4 bytes, so capping the room there loses nothing and keeps
        // the cast to int in range.
        const int n = PutUtf8(cp, outSize > 0 ? out + needed : nullptr, room > 4 ? 4 : static_cast<int>(room));
        // Characters converted before this one stay in the buffer, so after a failure its content
        // is partial.
        if (outSize > 0 && n > room) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        needed += n;
        // The answer is an int, so a total it cannot hold is refused.
        if (needed > 0x7FFFFFFF) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return static_cast<int>(needed);
}
