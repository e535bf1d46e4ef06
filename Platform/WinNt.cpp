/*
 * Answers RtlGetVersion from the os section of the machine description and keeps the record size
 * last passed in for SimLastVersionRecordSize.
 */
#include "WinNt.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "SimFaults.h"
#include "SimMachine.h"
#include "SimRegister.h"
#include "SimVersionRecord.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kRtlGetVersion("RtlGetVersion");
}  // namespace

namespace {
std::atomic<ULONG> g_lastRecordSize{0};
const SimExportRegistration kExport("ntdll.dll", "RtlGetVersion", SIM_EXPORT(&RtlGetVersion));
}  // namespace

ULONG SimLastVersionRecordSize() { return g_lastRecordSize; }

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
    std::int32_t code;
    if (kRtlGetVersion.Check(&code)) return code;
    if (!info) return STATUS_INVALID_PARAMETER;
    const ULONG size = info->dwOSVersionInfoSize;
    // Stored before the size is checked, so a refused size such as 280 is kept too; a fault or a
    // null record leaves the old value.
    g_lastRecordSize = size;
    if (size != sizeof(RTL_OSVERSIONINFOW) && size != sizeof(RTL_OSVERSIONINFOEXW)) return STATUS_INVALID_PARAMETER;

    const SimOsSection& os = SimMachine::Description().os;
    RTL_OSVERSIONINFOEXW full{};
    full.dwOSVersionInfoSize = size;
    full.dwMajorVersion = os.major;
    full.dwMinorVersion = os.minor;
    full.dwBuildNumber = os.build;
    full.dwPlatformId = os.platformId;
    // Leaves the last of the 128 units zero: a text of 200 is cut to 127.
    const std::size_t n = std::min<std::size_t>(os.servicePack.size(), 127);
    std::copy_n(os.servicePack.data(), n, full.szCSDVersion);
    full.wServicePackMajor = os.servicePackMajor;
    full.wServicePackMinor = os.servicePackMinor;
    full.wProductType = 1;  // workstation
    // Both records start with the same fields, so 276 bytes end after szCSDVersion and 284 add the
    // rest.
    std::memcpy(info, &full, size);
    return STATUS_SUCCESS;
}
