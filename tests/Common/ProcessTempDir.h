#pragma once
// A folder of this test process alone for the files a test writes.
//
// Test programs of several builds (and of several developers) run side by side
// on one machine, so a fixed name under the system's temporary folder is shared
// between them: one process truncates the file while another reads it. Every
// test that writes a file puts it here instead. The folder is made on first use
// below ::testing::TempDir() and removed with what it holds when the process
// that made it exits (not when a child started from it does).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace process_temp_dir_detail {
inline std::string& Made() {
    static std::string path;
    return path;
}
inline pid_t& Maker() {
    static pid_t pid = 0;
    return pid;
}
inline void RemoveAtExit() {
    if (Maker() != getpid() || Made().empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(Made(), ignored);
}
}  // namespace process_temp_dir_detail

// The folder's path (no trailing slash); an empty string when it cannot be made,
// which the caller's next file operation then reports.
inline const std::string& ProcessTempDir() {
    using namespace process_temp_dir_detail;
    if (Made().empty()) {
        std::string pattern = ::testing::TempDir();
        if (pattern.empty() || pattern.back() != '/') pattern += '/';
        pattern += "vc-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            Made() = pattern;
            Maker() = getpid();
            std::atexit(&RemoveAtExit);
        } else {
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
        }
    }
    return Made();
}
