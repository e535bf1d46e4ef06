// Demo step: the default machine's desktop streamed for a few seconds by a
// software source into an .h264 file, one line a second, as a host would.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DoZevivArerAz.h"

namespace {

constexpr uint32_t kStreamKey = 2;

struct Stream {
    std::FILE* file = nullptr;
    std::atomic<uint32_t> frames{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> overlapped{false};  // the source reports its delivery mode in its log
    std::atomic<int32_t> lastEvent{0};
};

// On the source's delivery thread.
void OnData(CVideoSource*, const uint8_t* data, uint32_t size, uint64_t, uint64_t, int32_t, void* ctx) {
    auto* s = static_cast<Stream*>(ctx);
    std::fwrite(data, 1, size, s->file);
    s->frames.fetch_add(1);
    s->bytes.fetch_add(size);
}

void OnEvent(CVideoSource*, int32_t code, void* ctx) { static_cast<Stream*>(ctx)->lastEvent.store(code); }

void OnLog(const char* line, void* ctx) {
    auto* s = static_cast<Stream*>(ctx);
    if (std::strstr(line, "enable multi-thread mode")) s->overlapped.store(true);
    if (std::strstr(line, "enable single-thread mode")) s->overlapped.store(false);
    std::printf("  log: %s\n", line);
}

const char* EncoderName(uint32_t type) {
    switch (type) {
        case EncoderType::X264: return "x264 wrapper";
        case EncoderType::Di264: return "di264";
        default: return "unknown";
    }
}

// The first display of the GDI list, for the source's first slot.
bool FirstDisplay(VcInterface& vc, VideoOutputSelect* slot) {
    uint32_t count = 0;
    if (vc.VcEnumOutputs(SpecialAdapterId::Software, nullptr, &count) != VideoStatus::BufferTooSmall) return false;
    std::vector<VideoOutputInfo> displays(count);
    if (vc.VcEnumOutputs(SpecialAdapterId::Software, displays.data(), &count) != VideoStatus::Ok || !count)
        return false;
    std::memcpy(slot, &displays[0], sizeof(*slot));  // a slot is the head of an output record
    return true;
}

}  // namespace

VideoSourceParams SoftwareSourceParams() {
    VideoSourceParams params{};
    params.captureSourceType = 1;
    for (VideoOutputSelect& o : params.outputs) o.adapterIndex = SpecialAdapterId::EmptyOutput;
    params.adapterId = SpecialAdapterId::Software;
    params.bitrateKbps = 10000;
    params.peakBitrateKbps = 15000;
    params.frameRate = 60;
    params.qp = 21;
    params.minQp = 10;
    params.maxQp = 40;
    params.minFrameRate = 5;
    params.useDxgi = 1;
    params.detectBlackScreen = 1;
    return params;
}

void StreamDesktop(VcInterface& vc, unsigned seconds) {
    const char* fileName = "desktop.h264";
    Stream s;
    s.file = std::fopen(fileName, "wb");
    if (!s.file) {
        std::printf("cannot write %s\n", fileName);
        return;
    }
    vc.VcRegisterLogCallback(kStreamKey, &OnLog, &s);
    vc.VcRegisterSourceDataCallback(kStreamKey, &OnData, &s);
    vc.VcRegisterSourceEventCallback(kStreamKey, &OnEvent, &s);

    VideoSourceParams params = SoftwareSourceParams();
    params.bitrateKbps = 4000;
    params.peakBitrateKbps = 6000;
    params.frameRate = 30;
    CVideoSource* source = nullptr;
    int32_t status = FirstDisplay(vc, &params.outputs[0]) ? vc.VcCreateSource(kStreamKey, &params, &source)
                                                          : static_cast<int32_t>(VideoStatus::Failed);
    if (status == VideoStatus::Ok) status = vc.VcSourceStart(source);
    if (status != VideoStatus::Ok) {
        std::printf("cannot stream: status %d (%s)\n", status, params.outputs[0].deviceName);
    } else {
        uint32_t encoder = 0, width = 0, height = 0;
        vc.VcSourceGetEncoderType(source, &encoder);
        vc.VcSourceGetOutputWidth(source, &width);
        vc.VcSourceGetOutputHeight(source, &height);
        std::printf("streaming %s at %u x %u for %u s\n", params.outputs[0].deviceName, width, height, seconds);
        uint32_t frames = 0;
        uint64_t bytes = 0;
        for (unsigned second = 1; second <= seconds; ++second) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const uint32_t f = s.frames.load();
            const uint64_t b = s.bytes.load();
            std::printf("second %u: %u frames, %.0f kbit/s, %s delivery, encoder %s\n", second, f - frames,
                        static_cast<double>(b - bytes) * 8 / 1000, s.overlapped.load() ? "overlapped" : "waiting",
                        EncoderName(encoder));
            frames = f;
            bytes = b;
            if (s.lastEvent.load() != 0) {
                std::printf("the source stopped: status %d\n", s.lastEvent.load());
                break;
            }
        }
    }
    if (source) vc.VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
    vc.VcUnregisterCallbacks(kStreamKey);
    std::fclose(s.file);
    char full[PATH_MAX];
    const char* where = realpath(fileName, full) ? full : fileName;
    std::printf("%u frames, %llu bytes in %s\nplay it with: ffplay -f h264 %s\n", s.frames.load(),
                static_cast<unsigned long long>(s.bytes.load()), where, where);
}
