#pragma once
// Time of the sources: the performance counter and intervals in microseconds.
#include "Interface/VcTypes.h"

u64 CounterNow();
i64 CounterFrequency();
// ticks x 1,000,000 / frequency without passing 64 bits on the way (truncated
// toward zero, as the plain product would be); 0 for a frequency that is not
// positive; saturated where the result itself leaves 64 bits.
i64 TicksToMicroseconds(i64 ticks, i64 frequency);
