/*
 * Builds strings in a temporary buffer and assigns them to the caller's string, which is also
 * returned so that calls can be nested.
 */
#include "Interface/StringUtils.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "WinKernel.h"

std::string* StringFormat(std::string* out, const char* format, ...) {
    std::unique_ptr<char[]> buffer(new char[kStringFormatMax + 2]);
    // Makes a null format produce an empty string.
    buffer[0] = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer.get(), kStringFormatMax + 1, format, args);
        va_end(args);
    }
    // Assigned only after formatting, so arguments may point into the old text of *out.
    out->assign(buffer.get());
    return out;
}

std::string* WideToAnsi(std::string* out, const WCHAR* text) {
    out->clear();
    if (!text) return out;
    // Length -1 makes the count include the zero: "ab" gives 3.
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(n) + 1]());
    WideCharToMultiByte(CP_ACP, 0, text, -1, bytes.get(), n, nullptr, nullptr);
    out->assign(bytes.get());
    return out;
}
