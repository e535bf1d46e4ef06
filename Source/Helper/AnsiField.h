#pragma once
// Fills a fixed text field of a host record from a wide text: converted to the
// ANSI code page, at most N - 1 bytes (never half a character), zero-terminated,
// the rest of the field zero.
#include <cstddef>
#include <cstring>
#include <string>

#include "Interface/StringUtils.h"

template <std::size_t N>
void CopyAnsiField(char (&field)[N], const WCHAR* text) {
    std::string ansi;
    WideToAnsi(&ansi, text);
    std::size_t n = ansi.size() < N - 1 ? ansi.size() : N - 1;
    if (n < ansi.size()) {
        // Cut before a multibyte character that does not fit whole.
        while (n > 0 && (static_cast<unsigned char>(ansi[n]) & 0xC0) == 0x80) --n;
    }
    std::memset(field, 0, N);
    std::memcpy(field, ansi.data(), n);
}
