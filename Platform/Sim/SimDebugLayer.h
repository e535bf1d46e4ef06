#pragma once
// What a debug layer of the platform would catch: uses of the platform that
// break its rules but that the stand-ins still serve (two threads in one
// immediate context at once, ...). Stand-ins report them here; the tests'
// machine fixture fails a test that left any.
#include <string>
#include <vector>

class SimDebugLayer {
public:
    static void Report(const std::string& violation);
    // Since the last reset (the machine's reset clears them).
    static std::vector<std::string> Violations();
    static void Clear();
};
