#include "VideoSource/SourceTime.h"

#include <cstdint>

#include "WinKernel.h"

u64 CounterNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<u64>(now.QuadPart);
}

i64 CounterFrequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

i64 TicksToMicroseconds(i64 ticks, i64 frequency) {
    if (frequency <= 0) return 0;
    // Whole seconds and the rest apart: the rest is below the frequency, so its
    // product with 1,000,000 stays small. Both parts truncate toward zero.
    const i64 seconds = ticks / frequency;
    const i64 rest = ticks % frequency;
    constexpr i64 kMaxSeconds = INT64_MAX / 1'000'000 - 1;  // room for the rest's part too
    if (seconds > kMaxSeconds) return INT64_MAX;
    if (seconds < -kMaxSeconds) return INT64_MIN;
    return seconds * 1'000'000 + rest * 1'000'000 / frequency;
}
