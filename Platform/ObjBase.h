#pragma once
// The COM task allocator: memory that one module allocates and another frees,
// such as the strings that the AMD media runtime hands out in its variants.
#include <cstddef>
#include <cstdlib>

inline void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
inline void CoTaskMemFree(void* memory) { std::free(memory); }
