// The fault points of the kernel and multimedia-timer stand-ins (WinKernel.cpp),
// which ask them by name.
#include "SimFaults.h"

namespace {
const SimFaultPoint kTimeBeginPeriod("timeBeginPeriod");
const SimFaultPoint kWideCharToMultiByte("WideCharToMultiByte");
// A code fault: CreateEventW answers null and WaitForSingleObject WAIT_FAILED,
// with the code as the last error.
const SimFaultPoint kCreateEventW("CreateEventW");
const SimFaultPoint kWaitForSingleObject("WaitForSingleObject");
}  // namespace
