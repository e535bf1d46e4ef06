#pragma once
// Copies a machine text into a fixed WCHAR field of a platform record: at most
// count - 1 characters and a terminating zero, the rest of the field zero.
#include <algorithm>
#include <cstddef>
#include <string>

#include "WinTypes.h"

template <std::size_t N>
void SimCopyText(WCHAR (&field)[N], const std::u16string& text) {
    std::fill(field, field + N, u'\0');
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
}

// A zero-terminated UTF-16 text as a string; empty for null.
inline std::u16string SimTextOf(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

// ASCII letters of either case compare equal, as in the platform's names.
inline char16_t SimLowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

inline bool SimSameText(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (SimLowerAscii(a[i]) != SimLowerAscii(b[i])) return false;
    return true;
}
