/*
 * Appends a copy of each line given to the callback to one list, with a mutex held for each
 * append, search, copy and clear, so a reader gets a snapshot, not a live view.
 */
#include "LogCapture.h"

void LogCapture::Callback(const char* line, void* ctx) {
    auto* self = static_cast<LogCapture*>(ctx);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}

bool LogCapture::Contains(const std::string& text) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::string& l : lines_)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
}
