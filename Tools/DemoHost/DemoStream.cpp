// Demo step: the desktop streamed for a few seconds into a file, one line a
// second, as a host would: by a hardware source when the machine has an adapter
// whose maker has a hardware encoder, else (or when that fails) by a software
// source.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DemoHost.h"

namespace {

// The callbacks and the source meet under this key. The player step uses the same number, so
// StreamDesktop unregisters its callbacks before it returns.
constexpr uint32_t kStreamKey = 2;

// Shared by the engine's callbacks, which get it as ctx, and the loop in StreamDesktop that reads
// the totals. It lives on that function's stack, so the callbacks must be unregistered before the
// function returns. The counters are atomic because they are written and read on different
// threads; file is a plain pointer, set before the source starts and closed after its release.
struct Stream {
    std::FILE* file = nullptr;
    std::atomic<uint32_t> frames{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> overlapped{false};  // the source reports its delivery mode in its log
    // 0 stands for no event so far; the streaming loop ends on another value.
    std::atomic<int32_t> lastEvent{0};
    EngineLines lines;
};

// On the source's delivery thread.
void OnData(CVideoSource*, const uint8_t* data, uint32_t size, uint64_t, uint64_t, int32_t, void* ctx) {
    auto* s = static_cast<Stream*>(ctx);
    // The pieces are appended just as they arrive, with no container or length around them, so the
    // file is the bare stream that the player step can cut up again.
    if (s->file) std::fwrite(data, 1, size, s->file);
    s->frames.fetch_add(1);
    s->bytes.fetch_add(size);
}

void OnEvent(CVideoSource*, int32_t code, void* ctx) { static_cast<Stream*>(ctx)->lastEvent.store(code); }

// The delivery mode is known only from the wording of these two log lines: if that text changes,
// overlapped simply keeps its last value. The line is passed on to lines in each case, so that
// Reason can explain a failure.
void OnLog(const char* line, void* ctx) {
    auto* s = static_cast<Stream*>(ctx);
    if (std::strstr(line, "enable multi-thread mode")) s->overlapped.store(true);
    if (std::strstr(line, "enable single-thread mode")) s->overlapped.store(false);
    s->lines.Add(line);
}

const char* EncoderName(uint32_t type) {
    switch (type) {
        case EncoderType::X264: return "x264 wrapper";
        case EncoderType::Di264: return "di264";
        case EncoderType::Nvidia: return "NVENC (NVIDIA)";
        case EncoderType::Amd: return "AMF (AMD)";
        case EncoderType::Intel: return "Quick Sync (Intel)";
        default: return "unknown";
    }
}

// The software source's record at the demo stream's rates.
VideoSourceParams StreamParams() {
    // Lowers the shared record from 10000/15000 kbit/s at 60 frames per second to 4000/6000 at 30;
    // the other settings stay as they are.
    VideoSourceParams params = SoftwareSourceParams();
    params.bitrateKbps = 4000;
    params.peakBitrateKbps = 6000;
    params.frameRate = 30;
    return params;
}

const char* CodecName(uint32_t codec) { return codec == VideoCodec::H265 ? "H.265" : "H.264"; }

// The first output that the adapter (or the GDI list, for Software) lists, for
// the source's first slot.
bool FirstOutput(VcInterface& vc, uint32_t adapterId, VideoOutputSelect* slot) {
    uint32_t count = 0;
    if (vc.VcEnumOutputs(adapterId, nullptr, &count) != VideoStatus::BufferTooSmall) return false;
    std::vector<VideoOutputInfo> outputs(count);
    // The count is tested again because outputs[0] is read next and the list may have emptied
    // since the first call.
    if (vc.VcEnumOutputs(adapterId, outputs.data(), &count) != VideoStatus::Ok || !count) return false;
    std::memcpy(slot, &outputs[0], sizeof(*slot));  // a slot is the head of an output record
    return true;
}

// A hardware source on the adapter's first output; null (having said why)
// when there is none or it cannot be created.
CVideoSource* CreateHardwareSource(VcInterface& vc, const VideoAdapterInfo& adapter, uint32_t codec, Stream& s,
                                   VideoSourceParams* params) {
    // Not null here: FindHardwareAdapter accepts only adapters for which HardwareMaker has a name.
    const char* maker = HardwareMaker(adapter.vendorId);
    *params = StreamParams();
    // The record starts as the software one, so the adapter, codec and first output must all be
    // replaced. After a failure *params still holds these hardware values, and the caller builds a
    // new record before it tries the software source.
    params->adapterId = adapter.index;
    params->codec = codec;
    params->chroma = VideoChroma::Yuv420;
    params->test4K = 1;  // the standard setting: the adapter proves it encodes at 4K first
    if (!FirstOutput(vc, adapter.index, &params->outputs[0])) {
        std::printf("the %s adapter %u has no output to capture\n", maker, adapter.index);
        return nullptr;
    }
    std::printf("hardware source: %s adapter %u (%s), %s, %s\n", maker, adapter.index, adapter.description,
                params->outputs[0].deviceName, CodecName(codec));
    CVideoSource* source = nullptr;
    const int32_t status = vc.VcCreateSource(kStreamKey, params, &source);
    if (status != VideoStatus::Ok) {
        std::printf("the %s hardware source failed: status %d, engine: %s\n", maker, status, s.lines.Reason().c_str());
        return nullptr;
    }
    return source;
}

}  // namespace

VideoSourceParams SoftwareSourceParams() {
    VideoSourceParams params{};
    params.captureSourceType = 1;
    // Marks each output slot as empty, so a caller fills in just the slots it wants captured; the
    // demo uses the first.
    for (VideoOutputSelect& o : params.outputs) o.adapterIndex = SpecialAdapterId::EmptyOutput;
    params.adapterId = SpecialAdapterId::Software;
    params.bitrateKbps = 10000;
    params.peakBitrateKbps = 15000;
    params.frameRate = 60;
    params.qp = 21;
    params.minQp = 10;
    params.maxQp = 40;
    // Must not be 0, which CheckMinFrameRate refuses.
    params.minFrameRate = 5;
    params.useDxgi = 1;
    params.detectBlackScreen = 1;
    return params;
}

std::string StreamDesktop(VcInterface& vc, unsigned seconds, uint32_t codec) {
    Stream s;
    // Registered before a source is created, so that the log lines of a failed create reach
    // s.lines and can be quoted as the reason.
    vc.VcRegisterLogCallback(kStreamKey, &OnLog, &s);
    vc.VcRegisterSourceDataCallback(kStreamKey, &OnData, &s);
    vc.VcRegisterSourceEventCallback(kStreamKey, &OnEvent, &s);

    VideoSourceParams params{};
    CVideoSource* source = nullptr;
    VideoAdapterInfo adapter{};
    if (FindHardwareAdapter(vc, &adapter)) {
        source = CreateHardwareSource(vc, adapter, codec, s, &params);
        if (!source) std::printf("falling back to the software source\n");
    }
    if (!source && codec != VideoCodec::H264)
        std::printf("the software source encodes H.264 only: streaming H.264 instead of %s\n", CodecName(codec));
    // A source that exists at this point is the hardware one, so it alone can carry the requested
    // codec; the software source is created further down and gets H.264.
    const uint32_t streamed = source ? codec : VideoCodec::H264;
    int32_t status = VideoStatus::Ok;
    if (!source) {
        params = StreamParams();
        // With no output to capture, the engine is not asked at all: status becomes Failed and
        // source stays null.
        status = FirstOutput(vc, SpecialAdapterId::Software, &params.outputs[0])
                     ? vc.VcCreateSource(kStreamKey, &params, &source)
                     : static_cast<int32_t>(VideoStatus::Failed);
    }
    const std::string fileName = streamed == VideoCodec::H265 ? "desktop.h265" : "desktop.h264";
    if (status == VideoStatus::Ok) {
        // Opened before the start, because OnData reads s.file on the delivery thread without a
        // lock.
        s.file = std::fopen(fileName.c_str(), "wb");
        if (!s.file) std::printf("cannot write %s\n", fileName.c_str());
        status = s.file ? vc.VcSourceStart(source) : static_cast<int32_t>(VideoStatus::Failed);
    }
    if (status != VideoStatus::Ok) {
        std::printf("cannot stream: status %d (%s), engine: %s\n", status, params.outputs[0].deviceName,
                    s.lines.Reason().c_str());
    } else {
        uint32_t encoder = 0, width = 0, height = 0;
        vc.VcSourceGetEncoderType(source, &encoder);
        vc.VcSourceGetOutputWidth(source, &width);
        vc.VcSourceGetOutputHeight(source, &height);
        std::printf("streaming %s at %u x %u for %u s: %s, %s source, encoder %s\n", params.outputs[0].deviceName,
                    width, height, seconds, CodecName(streamed),
                    params.adapterId == SpecialAdapterId::Software ? "software" : "hardware", EncoderName(encoder));
        // Totals at the previous tick; the difference from the current ones gives the figures of
        // one second.
        uint32_t frames = 0;
        uint64_t bytes = 0;
        for (unsigned second = 1; second <= seconds; ++second) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const uint32_t f = s.frames.load();
            const uint64_t b = s.bytes.load();
            // Bytes to kilobits: 500,000 new bytes are 500,000 * 8 / 1000 = 4000 kbit/s. The
            // interval is taken as exactly one second, so a late wake-up shows as a slightly
            // higher rate.
            std::printf("second %u: %u frames, %.0f kbit/s, %s delivery, encoder %s\n", second, f - frames,
                        static_cast<double>(b - bytes) * 8 / 1000, s.overlapped.load() ? "overlapped" : "waiting",
                        EncoderName(encoder));
            frames = f;
            bytes = b;
            // The event is polled after each sleep, so a stop is noticed up to a second late.
            if (s.lastEvent.load() != 0) {
                std::printf("the source stopped: status %d\n", s.lastEvent.load());
                break;
            }
        }
    }
    // Reached on success and failure alike. The source is released and the callbacks unregistered
    // before the file is closed, since OnData writes to that file.
    if (source) vc.VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
    vc.VcUnregisterCallbacks(kStreamKey);
    // No file was opened, so there is nothing to play; main skips the player step when the name is
    // empty.
    if (!s.file) return "";
    std::fclose(s.file);
    char full[PATH_MAX];
    // The full path is only for the printed hint; when it cannot be resolved, the relative name is
    // shown instead.
    const char* where = realpath(fileName.c_str(), full) ? full : fileName.c_str();
    std::printf("%u frames, %llu bytes in %s\nplay it with: ffplay -f %s %s\n", s.frames.load(),
                static_cast<unsigned long long>(s.bytes.load()), where, streamed == VideoCodec::H265 ? "hevc" : "h264",
                where);
    return fileName;
}
