// Feeds arbitrary access units to a software player through the function
// table: H.264 through libavcodec (4:2:0 or 4:4:4) or raw pictures, with two
// windows (the whole picture and a part of it) and raw output in one of the
// three modes. Renderers of the target's own read every byte they are given.
//
// Input: byte 0 picks codec, chroma and raw mode; bytes 1 and 2 the picture
// size; bytes 3 to 6 the second window's range; the rest is a list of access
// units, each preceded by its size in two bytes (little-endian).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DoZevivArerAz.h"
#include "FuzzPlayerSupport.h"
#include "Interface/FunctionTable.h"
#include "VideoPlayer/VideoRendererFactory.h"

namespace {

class ReadingRenderer : public CVideoRenderer {
public:
    ReadingRenderer(std::uint32_t type, const CVideoObject* owner) : CVideoRenderer(type, owner) {}
    bool Init(HWND, std::uint32_t w, std::uint32_t h, std::uint32_t, std::uint32_t format) override {
        width = w;
        height = h;
        inputFormat = format;
        return true;
    }
    int Render(const std::uint8_t* picture, std::uint32_t pitch) override {
        const std::uint64_t rows =
            inputFormat == VideoPictureFormat::Bgrx ? height : std::uint64_t{height} * 3 / 2;
        fuzzplayer::g_sink = fuzzplayer::Sum(picture, rows * pitch);
        return 0;
    }
    bool Resize() override { return true; }
    bool SetRotation(std::int32_t) override { return true; }
};

VcInterface* Table() {
    static VcInterface* table = [] {
        SetVideoRendererFactory({[](const CVideoObject* owner, std::uint32_t, std::uint32_t) -> CVideoRenderer* {
                                     return new ReadingRenderer(RendererType::D3d11, owner);
                                 },
                                 [](const CVideoObject* owner) -> CVideoRenderer* {
                                     return new ReadingRenderer(RendererType::Gdi, owner);
                                 }});
        VcInterface* vc = VcBuildInterface();
        vc->VcRegisterPlayerRawCallback(1, &fuzzplayer::ReadRaw, nullptr);
        return vc;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7 || size > (1u << 20)) return 0;
    VcInterface* vc = Table();
    const std::uint8_t config = data[0];
    const bool raw = (config & 1) != 0;
    const std::uint32_t chroma = raw || (config & 2) ? VideoChroma::Yuv444 : VideoChroma::Yuv420;
    const std::uint32_t modes[] = {VideoPictureFormat::Nv12, VideoPictureFormat::I420, VideoPictureFormat::Yuv444};
    const std::uint32_t w = 2 * (1 + data[1] % 64), h = 2 * (1 + data[2] % 64);

    VideoPlayerParams p{};
    p.adapterId = 0xFFFD;
    p.codec = raw ? VideoCodec::Raw : VideoCodec::H264;
    p.chroma = chroma;
    p.width = w;
    p.height = h;
    p.forceGdi = (config & 4) != 0;
    p.targets[0] = VideoRenderTarget{0x10, RenderRange{0, 0, std::int32_t(w), std::int32_t(h)}};
    for (int i = 1; i < 16; ++i) p.targets[i].range = RenderRange{-1, -1, -1, -1};
    CVideoPlayer* player = nullptr;
    if (vc->VcCreatePlayer(1, &p, &player) != 0) __builtin_trap();
    // The second window's range may be anything: the player refuses what does not fit.
    const RenderRange part{data[3] % 130 - 2, data[4] % 130 - 2, data[5] % 130, data[6] % 130};
    if (vc->VcPlayerSetRenderRange(player, 1, &part) == 0)
        (void)vc->VcPlayerAttachRenderer(player, 1, reinterpret_cast<VcHwnd>(std::uintptr_t{0x11}), true);
    (void)vc->VcPlayerSetRawOutput(player, true, modes[(config >> 3) % 3]);

    fuzzplayer::ForEachAccessUnit(data, size, 7, [&](const std::vector<std::uint8_t>& au) {
        std::uint64_t qpc = 0;
        const std::int32_t r = vc->VcPlayerInputFrame(player, au.data(), std::uint32_t(au.size()), &qpc);
        if (r > 0) __builtin_trap();
    });
    vc->VcPlayerRelease(reinterpret_cast<CVideoObject*>(player));
    return 0;
}
