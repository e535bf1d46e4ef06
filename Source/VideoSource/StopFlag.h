#pragma once
// The stop flag of a source's worker threads: written by the host's thread,
// read by the steps of the encode and delivery threads (encoder, captors, the
// hand-off) while they wait.
#include <atomic>

using StopFlag = std::atomic<bool>;

inline bool Stopping(const StopFlag* stop) { return stop && stop->load(std::memory_order_acquire); }
