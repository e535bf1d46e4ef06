/*
 * Holds one process-wide list of violations behind a mutex; Report adds to it from any thread, and
 * the machine's reset empties it through Clear.
 */
#include "SimDebugLayer.h"

#include <cstdio>
#include <mutex>

#include "SimRegister.h"

namespace {
struct Reports {
    std::mutex lock;
    std::vector<std::string> list;
};
Reports& R() {
    static Reports* reports = new Reports;  // never destroyed, like the rest of the machine
    return *reports;
}
const SimResetRegistration kReset("debug layer", [] { SimDebugLayer::Clear(); });
}  // namespace

void SimDebugLayer::Report(const std::string& violation) {
    // Printed at once, before the lock is taken, so the message remains even if the list is
    // cleared.
    std::fprintf(stderr, "platform debug layer: %s\n", violation.c_str());
    std::lock_guard<std::mutex> hold(R().lock);
    R().list.push_back(violation);
}

std::vector<std::string> SimDebugLayer::Violations() {
    std::lock_guard<std::mutex> hold(R().lock);
    return R().list;
}

void SimDebugLayer::Clear() {
    std::lock_guard<std::mutex> hold(R().lock);
    R().list.clear();
}
