// Feeds arbitrary access units to a hardware player on a simulated NVIDIA
// machine through the function table: the NVIDIA decoder (H.264 4:2:0, H.265
// 4:2:0 or 4:4:4) over the simulated CUDA and video-decoder runtimes, with raw
// output in one of the three modes for two windows without renderers (the
// whole picture and a part of it). A decoder that failed is done, so the host's
// way on is a new player: the target makes one, up to a few times per input.
//
// Input: byte 0 picks codec, chroma, raw mode and low latency; bytes 1 and 2
// the picture size; bytes 3 to 6 the second window's range; the rest is a list
// of access units, each preceded by its size in two bytes (little-endian).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DoZevivArerAz.h"
#include "FuzzPlayerSupport.h"
#include "Interface/FunctionTable.h"
#include "SimMachine.h"
#include "VideoEncoder/HwCodecUsable.h"

namespace {

// A fresh machine for every input: the simulated runtimes keep a record of
// every decoder session until the machine is reset.
void UseNvidiaMachine() {
    SimMachine::Reset();
    std::string error;
    if (!SimMachine::LoadJson(R"({"adapters": [{"description": "NVIDIA GeForce RTX 3060", "vendorId": "0x10DE",
        "deviceId": "0x2504", "codec": {"maxWidth": 4096, "maxHeight": 4096, "hevc": true, "decode444": true}}]})",
                              &error))
        __builtin_trap();
}

VcInterface* Table() {
    static VcInterface* table = [] {
        VcInterface* vc = VcBuildInterface();
        vc->VcRegisterPlayerRawCallback(1, &fuzzplayer::ReadRaw, nullptr);
        return vc;
    }();
    return table;
}

constexpr int kPlayersPerInput = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7 || size > (1u << 20)) return 0;
    VcInterface* vc = Table();
    UseNvidiaMachine();
    const std::uint8_t config = data[0];
    const bool h265 = (config & 1) != 0;
    const std::uint32_t modes[] = {VideoPictureFormat::Nv12, VideoPictureFormat::I420, VideoPictureFormat::Yuv444};

    VideoPlayerParams p{};
    p.adapterId = 0;
    p.codec = h265 ? VideoCodec::H265 : VideoCodec::H264;
    p.chroma = h265 && (config & 2) ? VideoChroma::Yuv444 : VideoChroma::Yuv420;
    p.width = 2 * (1 + data[1] % 64);
    p.height = 2 * (1 + data[2] % 64);
    p.lowLatency = (config >> 4) & 1;
    for (VideoRenderTarget& t : p.targets) t.range = RenderRange{-1, -1, -1, -1};
    // The second window's range may be anything: the player refuses what does not fit.
    const RenderRange whole{0, 0, std::int32_t(p.width), std::int32_t(p.height)};
    const RenderRange part{data[3] % 130 - 2, data[4] % 130 - 2, data[5] % 130, data[6] % 130};

    CVideoPlayer* player = nullptr;
    int players = 0;
    auto create = [&] {
        // Every failed decoder marks its configuration unusable for the process.
        ResetHwCodecUsable();
        if (vc->VcCreatePlayer(1, &p, &player) != 0) __builtin_trap();
        ++players;
        if (vc->VcPlayerSetRenderRange(player, 0, &whole) != 0) __builtin_trap();
        (void)vc->VcPlayerSetRenderRange(player, 1, &part);
        if (vc->VcPlayerSetRawOutput(player, true, modes[(config >> 2) % 3]) != 0) __builtin_trap();
    };
    create();
    fuzzplayer::ForEachAccessUnit(data, size, 7, [&](const std::vector<std::uint8_t>& au) {
        if (!player) return;
        std::uint64_t qpc = 0;
        const std::int32_t r = vc->VcPlayerInputFrame(player, au.data(), std::uint32_t(au.size()), &qpc);
        if (r > 0) __builtin_trap();
        if (r == 0) return;
        vc->VcPlayerRelease(reinterpret_cast<CVideoObject*>(player));
        player = nullptr;
        if (players < kPlayersPerInput) create();
    });
    if (player) vc->VcPlayerRelease(reinterpret_cast<CVideoObject*>(player));
    return 0;
}
