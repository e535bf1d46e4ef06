// The fault points of the kernel and multimedia-timer stand-ins (WinKernel.cpp),
// which ask them by name.
#include "SimFaults.h"

namespace {
const SimFaultPoint kTimeBeginPeriod("timeBeginPeriod");
const SimFaultPoint kWideCharToMultiByte("WideCharToMultiByte");
}  // namespace
