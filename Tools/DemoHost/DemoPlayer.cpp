// Demo step: plays an Annex-B H.264 or H.265 stream file into three host
// windows (the whole picture, the centre quarter, the picture turned a quarter
// clockwise) and writes a PNG of what each window shows: through a hardware
// player when the machine has an adapter whose maker has a hardware decoder,
// else (or when that fails) through a software player, which plays H.264 only.
// The windows are made and read back with the platform's window calls, as a
// host does.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DemoHost.h"
#include "WinGdi.h"
#include "WinUser.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kKey = 2;

bool ReadWholeFile(const char* path, Bytes* out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The offset of each NAL unit's start code (its leading zero of a four-byte one
// included) and of the unit's header byte.
struct NalUnit {
    size_t start;
    size_t header;
};

std::vector<NalUnit> FindNalUnits(const Bytes& s) {
    std::vector<NalUnit> units;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        const size_t start = i > 0 && s[i - 1] == 0 ? i - 1 : i;
        units.push_back(NalUnit{start, i + 3});
        i += 2;
    }
    return units;
}

// The codec of a stream by its first NAL unit: an H.265 header (two bytes,
// layer 0, temporal id 0) of a parameter set, delimiter or SEI; else H.264.
uint32_t StreamCodec(const Bytes& s, const std::vector<NalUnit>& units) {
    if (units.empty() || units[0].header + 1 >= s.size()) return VideoCodec::H264;
    const uint8_t b0 = s[units[0].header], b1 = s[units[0].header + 1];
    const uint8_t type = (b0 >> 1) & 0x3F;
    const bool opening = (type >= 32 && type <= 35) || type == 39;
    return (b0 & 0x81) == 0 && b1 == 1 && opening ? VideoCodec::H265 : VideoCodec::H264;
}

// The stream cut into access units: a unit starts with the first NAL unit after
// a slice that is a delimiter, a parameter set, SEI or the first slice of a
// new picture (H.264: first macroblock 0; H.265: the first-slice flag). Bytes
// before the first start code are dropped.
std::vector<Bytes> SplitAccessUnits(const Bytes& s, const std::vector<NalUnit>& units, uint32_t codec) {
    const bool h265 = codec == VideoCodec::H265;
    std::vector<Bytes> aus;
    size_t auStart = units.empty() ? s.size() : units[0].start;
    bool sliceSeen = false;
    for (const NalUnit& u : units) {
        const size_t headerBytes = h265 ? 2 : 1;
        // The bit after the header: H.264's first_mb_in_slice is ue(v), 0 being
        // the single bit 1; H.265's first_slice_segment_in_pic_flag.
        const bool firstBit = u.header + headerBytes < s.size() && (s[u.header + headerBytes] & 0x80) != 0;
        bool slice = false, opensUnit = false;
        if (h265) {
            const uint8_t type = (s[u.header] >> 1) & 0x3F;
            slice = type <= 31;
            opensUnit = (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
                        (type >= 48 && type <= 55) || (slice && firstBit);
        } else {
            const uint8_t type = s[u.header] & 0x1F;
            slice = type == 1 || type == 5;
            opensUnit = (type >= 6 && type <= 9) || (type >= 14 && type <= 18) || (slice && firstBit);
        }
        if (sliceSeen && opensUnit) {
            aus.emplace_back(s.begin() + static_cast<long>(auStart), s.begin() + static_cast<long>(u.start));
            auStart = u.start;
            sliceSeen = false;
        }
        sliceSeen = sliceSeen || slice;
    }
    if (auStart < s.size()) aus.emplace_back(s.begin() + static_cast<long>(auStart), s.end());
    return aus;
}

// One host window of the demo and the part of the picture it shows.
struct DemoWindow {
    const char* name;
    RenderRange range;
    int width, height;
    int32_t rotation;
    HWND hwnd = nullptr;
};

// What the window's client area shows, as top-down RGB rows; empty when it
// cannot be read.
std::vector<uint8_t> ReadWindow(HWND hwnd, int* width, int* height) {
    RECT r{};
    std::vector<uint8_t> rgb;
    if (!GetClientRect(hwnd, &r) || r.right <= 0 || r.bottom <= 0) return rgb;
    const int w = r.right, h = r.bottom;
    HDC wdc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(wdc);
    HBITMAP bmp = CreateCompatibleBitmap(wdc, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    const bool printed = PrintWindow(hwnd, mem, PW_CLIENTONLY);
    SelectObject(mem, old);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    const bool read = printed && GetDIBits(mem, bmp, 0, UINT(h), bgra.data(), &bi, DIB_RGB_COLORS) == h;
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hwnd, wdc);
    if (!read) return rgb;
    rgb.resize(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        rgb[i * 3] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4];
    }
    *width = w;
    *height = h;
    return rgb;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
    if (!ok) std::printf("  cannot write %s: %s\n", path.c_str(), image.message);
    png_image_free(&image);
    return ok;
}

// The three windows for a picture of width x height: ranges on even
// coordinates, as 4:2:0 pictures need.
std::vector<DemoWindow> WindowsFor(int32_t width, int32_t height) {
    const int32_t x0 = (width / 4) & ~1, y0 = (height / 4) & ~1;
    const int32_t cw = (width / 2) & ~1, ch = (height / 2) & ~1;
    std::vector<DemoWindow> windows{
        {"whole", RenderRange{0, 0, width, height}, width, height, 0},
        {"range", RenderRange{x0, y0, x0 + cw, y0 + ch}, cw, ch, 0},
        {"rotated", RenderRange{0, 0, width, height}, height, width, 90},
    };
    return windows;
}

bool AttachWindows(VcInterface& vc, CVideoPlayer* player, std::vector<DemoWindow>& windows) {
    int x = 0;
    for (uint32_t slot = 0; slot < windows.size(); ++slot) {
        DemoWindow& w = windows[slot];
        w.hwnd = CreateWindowExW(0, u"VcDemoWindow", u"demo player", WS_POPUP, 0, 0, w.width, w.height, nullptr,
                                 nullptr, nullptr, nullptr);
        if (!w.hwnd) {
            std::printf("  cannot create the %s window\n", w.name);
            return false;
        }
        // Side by side on the desktop, then shown.
        SetWindowPos(w.hwnd, nullptr, x, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(w.hwnd, SW_SHOW);
        x += w.width;
        int32_t status = vc.VcPlayerSetRenderRange(player, slot, &w.range);
        if (status == VideoStatus::Ok) status = vc.VcPlayerAttachRenderer(player, slot, w.hwnd, false);
        if (status == VideoStatus::Ok && w.rotation != 0) status = vc.VcPlayerRotate(player, slot, w.rotation);
        uint32_t type = 0;
        vc.VcPlayerGetRendererType(player, slot, &type);
        std::printf("  window %u (%s): %d x %d, range %d,%d to %d,%d, rotation %d, renderer %s, status %d\n", slot,
                    w.name, w.width, w.height, w.range.x0, w.range.y0, w.range.x1, w.range.y1, w.rotation,
                    type == RendererType::D3d11 ? "D3D11" : (type == RendererType::Gdi ? "GDI" : "none"), status);
        if (status != VideoStatus::Ok) return false;
    }
    return true;
}

// Feeds every access unit; true when at least one was decoded and shown.
bool Feed(VcInterface& vc, CVideoPlayer* player, const std::vector<Bytes>& aus) {
    size_t shown = 0;
    for (size_t i = 0; i < aus.size(); ++i) {
        const int32_t status = vc.VcPlayerInputFrame(player, aus[i].data(), uint32_t(aus[i].size()), nullptr);
        if (status == VideoStatus::Ok)
            ++shown;
        else
            std::printf("  access unit %zu (%zu bytes): status %d\n", i, aus[i].size(), status);
    }
    std::printf("  %zu of %zu access unit(s) played\n", shown, aus.size());
    return shown > 0;
}

bool WritePngs(const std::vector<DemoWindow>& windows, const char* pngPrefix) {
    bool ok = true;
    for (const DemoWindow& w : windows) {
        int width = 0, height = 0;
        const std::vector<uint8_t> rgb = ReadWindow(w.hwnd, &width, &height);
        const std::string path = std::string(pngPrefix) + "-" + w.name + ".png";
        if (rgb.empty()) {
            std::printf("  cannot read the %s window\n", w.name);
            ok = false;
        } else if (WritePng(path, rgb, width, height)) {
            std::printf("  wrote %s (%d x %d)\n", path.c_str(), width, height);
        } else {
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// Plays the H.264 or H.265 stream in the file at path; the PNGs are
// <pngPrefix>-whole.png, -range.png and -rotated.png. 0 when all three were
// written.
int PlayStream(VcInterface& vc, const char* path, const char* pngPrefix) {
    Bytes stream;
    if (!ReadWholeFile(path, &stream)) {
        std::printf("  cannot read %s\n", path);
        return 1;
    }
    const std::vector<NalUnit> units = FindNalUnits(stream);
    const uint32_t codec = StreamCodec(stream, units);
    const char* codecName = codec == VideoCodec::H265 ? "H.265" : "H.264";
    const std::vector<Bytes> aus = SplitAccessUnits(stream, units, codec);
    // The probe answers 1 for a unit that holds a picture.
    AccessUnitInfo info{};
    if (aus.empty() || vc.VcProbeAccessUnit(codec, aus[0].data(), uint32_t(aus[0].size()), &info) != 1 ||
        !info.hasSps || info.width == 0 || info.height == 0) {
        std::printf("  %s does not begin with an H.264 or H.265 access unit that holds its size\n", path);
        return 1;
    }
    std::printf("  %s: %s, %zu access unit(s), %u x %u\n", path, codecName, aus.size(), info.width, info.height);

    EngineLines lines;
    vc.VcRegisterLogCallback(kKey, &EngineLines::Callback, &lines);
    VideoPlayerParams params{};
    params.codec = codec;
    params.chroma = VideoChroma::Yuv420;
    params.width = info.width;
    params.height = info.height;
    for (VideoRenderTarget& t : params.targets) t.range = RenderRange{-1, -1, -1, -1};
    params.test4K = 1;
    params.lowLatency = 1;
    CVideoPlayer* player = nullptr;
    VideoAdapterInfo adapter{};
    if (FindHardwareAdapter(vc, &adapter)) {
        const char* maker = HardwareMaker(adapter.vendorId);
        std::printf("  hardware player: %s adapter %u (%s)\n", maker, adapter.index, adapter.description);
        params.adapterId = adapter.index;
        const int32_t status = vc.VcCreatePlayer(kKey, &params, &player);
        if (!player) {
            std::printf("  the %s hardware player failed: status %d, engine: %s\n", maker, status,
                        lines.Reason().c_str());
            std::printf("  falling back to the software player\n");
        }
    }
    if (!player) {
        if (codec == VideoCodec::H265)
            std::printf("  the software player plays H.264 only: an H.265 stream plays through a hardware player\n");
        params.adapterId = SpecialAdapterId::Software;
        const int32_t status = vc.VcCreatePlayer(kKey, &params, &player);
        if (!player) {
            std::printf("  cannot create the player: status %d, engine: %s\n", status, lines.Reason().c_str());
            vc.VcUnregisterCallbacks(kKey);
            return 1;
        }
    }
    std::vector<DemoWindow> windows = WindowsFor(int32_t(info.width), int32_t(info.height));
    bool ok = AttachWindows(vc, player, windows) && Feed(vc, player, aus) && WritePngs(windows, pngPrefix);
    vc.VcPlayerRelease(reinterpret_cast<CVideoObject*>(player));
    vc.VcUnregisterCallbacks(kKey);
    for (const DemoWindow& w : windows)
        if (w.hwnd) DestroyWindow(w.hwnd);
    return ok ? 0 : 1;
}
