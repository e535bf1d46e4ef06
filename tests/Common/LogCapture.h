#pragma once
// Collects the log lines that reach a host's log callback (any thread).
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    // The callback to register, with this object as its context.
    static void Callback(const char* line, void* ctx);

    std::vector<std::string> Lines() const;
    bool Contains(const std::string& text) const;  // some line contains text
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};
