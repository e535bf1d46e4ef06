#pragma once
// The one way a component reports what it does: a line to the log callback that
// the host registered for the owner's key. Without an owner or such a callback
// nothing is formatted.
#include "Interface/CVideoObject.h"

// The longest line a host receives, without its zero byte.
constexpr int kVideoLogMaxLine = 1022;

// Line: "[tag] text", "[tag]text" when format starts with '[', " text" without
// a tag; longer text is cut at kVideoLogMaxLine characters.
void VideoLog(const CVideoObject* owner, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
