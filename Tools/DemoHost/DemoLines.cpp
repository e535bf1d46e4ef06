// The engine's log lines of one demo step, printed as they come.
#include <cstdio>
#include <cstring>

#include "DemoHost.h"

void EngineLines::Add(const char* line) {
    std::printf("  log: %s\n", line);
    // A failed create deletes its object, whose release line comes last and
    // says nothing of why.
    if (std::strstr(line, "] release ")) return;
    std::lock_guard<std::mutex> hold(lock_);
    reason_ = line;
}

std::string EngineLines::Reason() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reason_.empty() ? "no log line" : reason_;
}
