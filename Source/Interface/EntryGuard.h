#pragma once
// No exception reaches the host: an entry whose work throws (out of memory
// included) answers its failure value instead.
#include <utility>

template <class Result, class Work>
Result GuardEntry(Result failure, Work&& work) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        return failure;
    }
}

template <class Work>
void GuardEntry(Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
    } catch (...) {
    }
}
