// Demo step: the adapter list, every output list and the colour self-test of
// the first adapter, as a host reads them through the function table.
#include <cstdio>
#include <vector>

#include "DemoHost.h"

namespace {

void PrintOutputs(VcInterface& vc, uint32_t adapterId, const char* title) {
    uint32_t count = 0;
    // A null buffer asks for the count alone. BufferTooSmall is the answer that means there is
    // something to list; with another status the function prints that status and leaves.
    int32_t status = vc.VcEnumOutputs(adapterId, nullptr, &count);
    if (status != VideoStatus::BufferTooSmall) {
        std::printf("  %s: no outputs (status %d)\n", title, status);
        return;
    }
    std::vector<VideoOutputInfo> outputs(count);
    // The list can change between the two calls, so the records are read only when this second
    // status is Ok.
    status = vc.VcEnumOutputs(adapterId, outputs.data(), &count);
    std::printf("  %s: %u output(s), status %d\n", title, count, status);
    for (uint32_t i = 0; i < count && status == VideoStatus::Ok; ++i) {
        const VideoOutputInfo& o = outputs[i];
        std::printf("    [0x%04X.%u] %s at (%d, %d) %ux%u, %u Hz, orientation %u\n", o.adapterIndex, o.outputIndex,
                    o.deviceName, o.left, o.top, o.width, o.height, o.refreshRate, o.orientation);
    }
}

void PrintSelfTest(VcInterface& vc, uint32_t adapterIndex) {
    // 7 streams x 7 outputs x 4 values = 196. The zeros are what gets printed for entries the test
    // does not fill in, since its status is not looked at.
    std::vector<uint32_t> results(196, 0);
    vc.VcTestVideoProcessor(1, adapterIndex, 255, 0, 0, results.data());
    std::printf("  colour self-test of adapter %u with red (scale BGRA, BGRA to NV12, scale NV12, NV12 to BGRA):\n",
                adapterIndex);
    for (int i = 0; i < 7; ++i) {
        std::printf("    stream %d:", i);
        for (int o = 0; o < 7; ++o) {
            // Four values for each pair, outputs running fastest: stream 2, output 3 starts at (14
            // + 3) * 4 = 68, and the last pair, 6 and 6, takes 192 to 195.
            const uint32_t* v = &results[(7 * i + o) * 4];
            std::printf(" %06X/%06X/%06X/%06X", v[0], v[1], v[2], v[3]);
        }
        std::printf("\n");
    }
}

}  // namespace

void ShowAdaptersAndOutputs(VcInterface& vc) {
    uint32_t count = 0;
    int32_t status = vc.VcEnumAdapters(nullptr, &count);  // asks for the count
    std::vector<VideoAdapterInfo> adapters(count);
    // Without adapters this call is skipped and status keeps the first call's answer, which is why
    // the tests below look at count as well.
    if (count > 0) status = vc.VcEnumAdapters(adapters.data(), &count);
    std::printf("  %u adapter(s)\n", count);
    if (count > 0 && status != VideoStatus::Ok) std::printf("  the list changed meanwhile (status %d)\n", status);
    for (uint32_t i = 0; i < count && status == VideoStatus::Ok; ++i) {
        const VideoAdapterInfo& a = adapters[i];
        std::printf("    [%u] %s, vendor 0x%04X, device 0x%04X, memory %u/%u/%u, driver %s\n", a.index, a.description,
                    a.vendorId, a.deviceId, a.dedicatedVideoMemory, a.dedicatedSystemMemory, a.sharedSystemMemory,
                    a.driverVersion[0] ? a.driverVersion : "-");
    }
    // A second pass, so that the adapter list is printed as one block before the outputs of each
    // adapter.
    for (uint32_t i = 0; i < count && status == VideoStatus::Ok; ++i) {
        char title[32];
        std::snprintf(title, sizeof title, "adapter %u", adapters[i].index);
        PrintOutputs(vc, adapters[i].index, title);
    }
    // The GDI list does not depend on the adapters, so it is shown even when there are none or
    // their list could not be read.
    PrintOutputs(vc, SpecialAdapterId::Software, "GDI displays");
    if (count > 0 && status == VideoStatus::Ok) PrintSelfTest(vc, adapters[0].index);
}

const char* HardwareMaker(uint32_t vendorId) {
    switch (vendorId) {
        case 0x10DE: return "NVIDIA";
        case 0x1002: return "AMD";
        case 0x8086: return "Intel";
        default: return nullptr;
    }
}

// Leaves *adapter untouched when it returns false. The order of the engine's list decides which
// adapter wins when several makers match.
bool FindHardwareAdapter(VcInterface& vc, VideoAdapterInfo* adapter) {
    uint32_t count = 0;
    vc.VcEnumAdapters(nullptr, &count);
    std::vector<VideoAdapterInfo> adapters(count);
    if (count == 0 || vc.VcEnumAdapters(adapters.data(), &count) != VideoStatus::Ok) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!HardwareMaker(adapters[i].vendorId)) continue;
        *adapter = adapters[i];
        return true;
    }
    return false;
}
