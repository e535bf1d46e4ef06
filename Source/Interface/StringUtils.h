#pragma once
// printf-style formatting into a string, and wide text to the ANSI code page.
#include <string>

#include "WinTypes.h"

// Formats at most kStringFormatMax characters (longer output is cut) into *out.
constexpr int kStringFormatMax = 102398;
std::string* StringFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The zero-terminated text in the ANSI code page; empty when it cannot be converted.
std::string* WideToAnsi(std::string* out, const WCHAR* text);
