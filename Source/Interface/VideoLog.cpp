/*
 * Looks up the host's callback by the owner's key, then builds the line in a stack buffer and
 * hands it over.
 */
#include "Interface/VideoLog.h"

#include <cstdarg>
#include <cstdio>

#include "Interface/HostCallbacks.h"

void VideoLog(const CVideoObject* owner, const char* tag, const char* format, ...) {
    if (!owner) return;
    CallbackEntry<LogCallback> entry;
    if (!g_logCallbacks.Lookup(owner->key, &entry)) return;

    char line[kVideoLogMaxLine + 2];
    int used = 1;
    if (tag) {
        const bool bracketed = format && format[0] == '[';
        used = std::snprintf(line, kVideoLogMaxLine + 1, bracketed ? "[%s]" : "[%s] ", tag);
        if (used < 0) used = 0;
        // snprintf answers the length it wanted, which may exceed what fitted.
        if (used > kVideoLogMaxLine) used = kVideoLogMaxLine;
    } else {
        line[0] = ' ';
    }
    line[used] = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        // The room left includes the zero: after "[Player] ", 9 characters, it is 1023 - 9 = 1014.
        std::vsnprintf(line + used, static_cast<std::size_t>(kVideoLogMaxLine + 1 - used), format, args);
        va_end(args);
    }
    if (entry.fn) entry.fn(line, entry.ctx);
}
