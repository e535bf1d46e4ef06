// The software player at 1920x1080 60 fps H.264, driven through the function
// table as a host drives it, beside libavcodec's own decode of the same stream.
// Each iteration plays the whole stream once (it starts with its only IDR, so
// it loops cleanly); times are per frame. The stand-in meter gives the time a
// frame spends inside the simulated machine's GDI, Present and GPU copies,
// which stand in for the operating system and the GPU; libavcodec's decode
// calls are timed where they are made (below). The player's own share is its
// time less libavcodec's in the same run and less the stand-ins', printed in
// tables at the end beside libavcodec's time alone; less also the engine
// decoder's packing of libavcodec's picture, it is the player's work beyond
// the decoder ("beyond dec").
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "../tests/Helper/GpuMachine.h"
#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "Interface/FunctionTable.h"
#include "SimMachine.h"
#include "SimMeter.h"
#include "VideoDecoder/CVideoDecoderSwFFmpeg.h"
#include "VideoPlayer/VideoRendererFactory.h"
#include "WinUser.h"

namespace {

// The time spent inside libavcodec's decode calls, by whoever calls them.
std::atomic<std::uint64_t> g_libraryWallNs{0}, g_libraryCpuNs{0};
// The engine's decoder's own work after libavcodec handed it a picture: from
// avcodec_receive_frame's return to the av_frame_unref that ends it (the
// packing of the planes into the decoder's buffer), before the player gets it.
std::atomic<std::uint64_t> g_packWallNs{0}, g_packCpuNs{0};
thread_local bool t_picturePending = false;
thread_local std::uint64_t t_pictureWall0 = 0, t_pictureCpu0 = 0;

std::uint64_t ClockNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

class LibraryTimer {
public:
    LibraryTimer() : wall0_(ClockNs(CLOCK_MONOTONIC)), cpu0_(ClockNs(CLOCK_THREAD_CPUTIME_ID)) {}
    ~LibraryTimer() {
        g_libraryCpuNs.fetch_add(ClockNs(CLOCK_THREAD_CPUTIME_ID) - cpu0_, std::memory_order_relaxed);
        g_libraryWallNs.fetch_add(ClockNs(CLOCK_MONOTONIC) - wall0_, std::memory_order_relaxed);
    }

private:
    std::uint64_t wall0_, cpu0_;
};

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The engine's decoder is linked into this program and calls libavcodec by
// name: these two definitions stand in front of the library's (found with
// RTLD_NEXT) and time each call, so the tables give libavcodec's own time
// inside the player apart from the engine's.
extern "C" int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) {
    static const auto real = Next<int (*)(AVCodecContext*, const AVPacket*)>("avcodec_send_packet");
    const LibraryTimer timer;
    return real(context, packet);
}

extern "C" int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
    static const auto real = Next<int (*)(AVCodecContext*, AVFrame*)>("avcodec_receive_frame");
    int result;
    {
        const LibraryTimer timer;
        result = real(context, frame);
    }
    t_picturePending = result == 0;
    if (t_picturePending) {
        t_pictureWall0 = ClockNs(CLOCK_MONOTONIC);
        t_pictureCpu0 = ClockNs(CLOCK_THREAD_CPUTIME_ID);
    }
    return result;
}

// The engine's decoder lets go of libavcodec's picture once it has packed it.
extern "C" void av_frame_unref(AVFrame* frame) {
    static const auto real = Next<void (*)(AVFrame*)>("av_frame_unref");
    if (t_picturePending) {
        t_picturePending = false;
        g_packCpuNs.fetch_add(ClockNs(CLOCK_THREAD_CPUTIME_ID) - t_pictureCpu0, std::memory_order_relaxed);
        g_packWallNs.fetch_add(ClockNs(CLOCK_MONOTONIC) - t_pictureWall0, std::memory_order_relaxed);
    }
    real(frame);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 1920, kHeight = 1080, kFps = 60, kFrames = 60;
constexpr std::uint32_t kKey = 0x5B7E01;
// The cropped window: the middle 1280x720 of the picture.
constexpr RenderRange kCrop{320, 180, 1600, 900};

// A textured picture that scrolls and changes every frame, so motion search
// and residuals cost what screen content costs, not what a flat picture does.
void Paint(AVFrame* f, int index) {
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? f->width : f->width / 2, h = plane == 0 ? f->height : f->height / 2;
        const int shift = plane == 0 ? 4 * index : 2 * index;
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = f->data[plane] + y * f->linesize[plane];
            for (int x = 0; x < w; ++x) {
                const int sx = x + shift;
                const int v = plane == 0 ? 16 + (((sx ^ y) & 0x3F) * 3) + ((sx >> 4) & 0x1F)
                                         : 96 + (((sx >> 2) + (y >> 3) * plane) & 0x3F);
                row[x] = static_cast<std::uint8_t>(v > 235 ? 235 : v);
            }
        }
    }
}

// The stream as the engine's own software encoder makes it (ultrafast,
// zerolatency: no B-frames, no look-ahead), one thread so every run gets the
// same bits; one IDR at the start.
std::vector<Bytes> EncodeStream() {
    std::vector<Bytes> out;
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, kFps};
    ctx->framerate = AVRational{kFps, 1};
    ctx->gop_size = kFrames;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "x264-params", "scenecut=0:threads=1:sliced-threads=0", 0);
    av_opt_set_int(ctx->priv_data, "qp", 23, 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i <= kFrames; ++i) {
        if (i < kFrames) {
            av_frame_make_writable(frame);
            Paint(frame, i);
            frame->pts = i;
        }
        avcodec_send_frame(ctx, i < kFrames ? frame : nullptr);
        while (avcodec_receive_packet(ctx, packet) == 0) {
            out.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

const std::vector<Bytes>& Stream() {
    static const std::vector<Bytes> stream = EncodeStream();
    return stream;
}

// libavcodec's figures from the start of the timed loop.
struct LibraryStart {
    std::uint64_t wall = g_libraryWallNs.load(), cpu = g_libraryCpuNs.load();
    std::uint64_t packWall = g_packWallNs.load(), packCpu = g_packCpuNs.load();
};

void PerFrameCounters(benchmark::State& st, const LibraryStart& library) {
    const double frames = static_cast<double>(st.iterations()) * static_cast<double>(Stream().size());
    st.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    if (frames <= 0) return;
    st.counters["library_ms"] = static_cast<double>(g_libraryWallNs.load() - library.wall) * 1e-6 / frames;
    st.counters["library_cpu_ms"] = static_cast<double>(g_libraryCpuNs.load() - library.cpu) * 1e-6 / frames;
    st.counters["pack_ms"] = static_cast<double>(g_packWallNs.load() - library.packWall) * 1e-6 / frames;
    st.counters["pack_cpu_ms"] = static_cast<double>(g_packCpuNs.load() - library.packCpu) * 1e-6 / frames;
}

bool StreamReady(benchmark::State& st) {
    if (Stream().size() == static_cast<std::size_t>(kFrames)) return true;
    st.SkipWithError("libx264 is missing or did not make the stream");
    return false;
}

// (a) libavcodec alone, configured as the engine's decoder configures it.
void BM_LibavcodecDecode(benchmark::State& st) {
    if (!StreamReady(st)) return;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_type = FF_THREAD_FRAME;
    ctx->thread_count = 4;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx, codec, nullptr) != 0) {
        avcodec_free_context(&ctx);
        st.SkipWithError("no H.264 decoder");
        return;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int missing = 0;
    const LibraryStart library;
    for (auto _ : st) {
        for (const Bytes& au : Stream()) {
            packet->data = const_cast<std::uint8_t*>(au.data());
            packet->size = static_cast<int>(au.size());
            avcodec_send_packet(ctx, packet);
            if (avcodec_receive_frame(ctx, frame) != 0) ++missing;
            benchmark::DoNotOptimize(frame->data[0]);
        }
    }
    packet->data = nullptr;
    packet->size = 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    if (missing) st.SkipWithError("a frame gave no picture");
    PerFrameCounters(st, library);
}

// The engine's decoder alone: libavcodec plus its packing of the planes.
void BM_EngineDecoder(benchmark::State& st) {
    if (!StreamReady(st)) return;
    CVideoObject owner(kKey);
    CVideoDecoderSwFFmpeg decoder(&owner, nullptr);
    VideoDecoderParams p{};
    p.codec = VideoCodec::H264;
    p.chroma = VideoChroma::Yuv420;
    p.width = kWidth;
    p.height = kHeight;
    p.lowLatency = 1;
    if (decoder.Open(&p) != VideoStatus::Ok) {
        st.SkipWithError("decoder did not open");
        return;
    }
    int failed = 0;
    const LibraryStart library;
    for (auto _ : st)
        for (const Bytes& au : Stream())
            if (decoder.Decode(au.data(), static_cast<u32>(au.size())) != VideoStatus::Ok) ++failed;
    if (failed) st.SkipWithError("a frame failed to decode");
    PerFrameCounters(st, library);
}

// A renderer that takes the picture and does nothing with it: the player's
// path around a window without the window's drawing.
class IdleRenderer : public CVideoRenderer {
public:
    using CVideoRenderer::CVideoRenderer;
    bool Init(HWND, u32 w, u32 h, u32 c, u32 format) override {
        width = w;
        height = h;
        chroma = c;
        inputFormat = format;
        return true;
    }
    int Render(const u8* picture, u32) override {
        benchmark::DoNotOptimize(picture);
        return picture ? 0 : -400;
    }
    bool Resize() override { return true; }
    bool SetRotation(i32) override { return true; }
};

VideoRendererFactory IdleFactory() {
    return {[](const CVideoObject* owner, u32, u32) -> CVideoRenderer* {
                return new IdleRenderer(RendererType::D3d11, owner);
            },
            [](const CVideoObject* owner) -> CVideoRenderer* { return new IdleRenderer(RendererType::Gdi, owner); }};
}

struct RawSink {
    std::uint64_t pictures = 0;
    std::uint64_t touched = 0;
    static void Callback(CVideoPlayer*, u32, u32, const u8* data, u32 stride, u32, u32 h, void* ctx) {
        RawSink* s = static_cast<RawSink*>(ctx);
        ++s->pictures;
        s->touched += data[0] + data[std::size_t(stride) * h];  // the host looks at it
    }
};

void DiscardLog(const char*, void*) {}

// The wall time a frame spent inside the simulated machine's stand-ins (GDI
// calls, Present, GPU copies and maps), in all and by kind.
void StandInCounters(benchmark::State& st, const SimMeterReading& r) {
    const double frames = static_cast<double>(st.iterations()) * static_cast<double>(Stream().size());
    if (frames <= 0) return;
    const auto ms = [frames](std::uint64_t ns) { return static_cast<double>(ns) * 1e-6 / frames; };
    st.counters["standin_ms"] = ms(r.Total().wallNs);
    st.counters["standin_cpu_ms"] = ms(r.Total().cpuNs);
    static const char* const kCounters[] = {"gdi_ms", "present_ms", "d3d_ms", "vp_ms", "dupl_ms", "enc_ms", "dec_ms", "wait_ms"};
    static_assert(std::size(kCounters) == static_cast<std::size_t>(SimMeterKind::Count));
    for (std::size_t i = 0; i < std::size(kCounters); ++i) {
        const SimMeterKind k = static_cast<SimMeterKind>(i);
        if (r[k].calls) st.counters[kCounters[i]] = ms(r[k].wallNs);
    }
}

enum class Renderer { Gdi, D3d11, Idle };

// One software player through the function table, one host window showing
// range, raw output in rawMode when rawMode >= 0.
void PlayStream(benchmark::State& st, RenderRange range, Renderer kind, int rawMode) {
    if (!StreamReady(st)) return;
    SimMachine::Reset();
    // The software player draws with Direct3D 11 on an adapter when the
    // machine has one: a GPU before the Basic Render Driver.
    if (kind == Renderer::D3d11) UseGpuMachine(SimMachine::Config());
    const VideoRendererFactory previous =
        SetVideoRendererFactory(kind == Renderer::Idle ? IdleFactory() : VideoRendererFactory::Standard());
    VcInterface* vc = VcBuildInterface();
    RawSink sink;
    vc->VcRegisterLogCallback(kKey, &DiscardLog, nullptr);
    vc->VcRegisterPlayerRawCallback(kKey, &RawSink::Callback, &sink);
    // The window is as large as the picture it shows, so the renderer draws
    // without scaling.
    const int ww = range.x1 - range.x0, wh = range.y1 - range.y0;
    HWND hwnd = CreateWindowExW(0, u"VcBenchWindow", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, ww, wh, nullptr, nullptr,
                                nullptr, nullptr);

    VideoPlayerParams p{};
    p.adapterId = SpecialAdapterId::Software;
    p.codec = VideoCodec::H264;
    p.chroma = VideoChroma::Yuv420;
    p.width = kWidth;
    p.height = kHeight;
    for (VideoRenderTarget& t : p.targets) t.range = RenderRange{-1, -1, -1, -1};
    p.targets[0].hwnd = static_cast<u32>(reinterpret_cast<std::uintptr_t>(hwnd));
    p.targets[0].range = range;
    p.forceGdi = kind == Renderer::D3d11 ? 0 : 1;
    p.lowLatency = 1;
    CVideoPlayer* player = nullptr;
    const int created = vc->VcCreatePlayer(kKey, &p, &player);
    u32 rendererType = 0;
    if (created == VideoStatus::Ok) vc->VcPlayerGetRendererType(player, 0, &rendererType);
    const u32 wanted = kind == Renderer::D3d11 ? RendererType::D3d11 : RendererType::Gdi;
    if (created != VideoStatus::Ok || (kind != Renderer::Idle && rendererType != wanted)) {
        st.SkipWithError("the player did not start with the renderer asked for");
    } else {
        if (rawMode >= 0) vc->VcPlayerSetRawOutput(player, true, static_cast<u32>(rawMode));
        int failed = 0;
        SimMeter::Enable(true);
        const SimMeterReading before = SimMeter::Read();
        const LibraryStart library;
        for (auto _ : st)
            for (const Bytes& au : Stream())
                if (vc->VcPlayerInputFrame(player, au.data(), static_cast<u32>(au.size()), nullptr) != 0) ++failed;
        StandInCounters(st, SimMeter::Read().Since(before));
        SimMeter::Enable(false);
        if (failed) st.SkipWithError("a frame failed to play");
        if (rawMode >= 0 && sink.pictures != st.iterations() * Stream().size())
            st.SkipWithError("not every picture was delivered raw");
        PerFrameCounters(st, library);
    }
    if (player) vc->VcPlayerRelease(reinterpret_cast<CVideoObject*>(player));
    DestroyWindow(hwnd);
    vc->VcUnregisterCallbacks(kKey);
    vc->VcFreeInterface(vc);
    SetVideoRendererFactory(previous);
}

constexpr RenderRange kWhole{0, 0, kWidth, kHeight};

void BM_PlayerGdiWhole(benchmark::State& st) { PlayStream(st, kWhole, Renderer::Gdi, -1); }
void BM_PlayerGdiCrop(benchmark::State& st) { PlayStream(st, kCrop, Renderer::Gdi, -1); }
void BM_PlayerD3d11Whole(benchmark::State& st) { PlayStream(st, kWhole, Renderer::D3d11, -1); }
void BM_PlayerD3d11Crop(benchmark::State& st) { PlayStream(st, kCrop, Renderer::D3d11, -1); }
void BM_PlayerIdleWindow(benchmark::State& st) { PlayStream(st, kWhole, Renderer::Idle, -1); }
void BM_PlayerRaw(benchmark::State& st) { PlayStream(st, kWhole, Renderer::Idle, static_cast<int>(st.range(0))); }

// Console output as usual, plus each run's times per frame for the tables at
// the end (the median of the repetitions when there are several): one in real
// time, one in the process's CPU time, which leaves out the waits of a loaded
// machine and takes in the simulated GPU's band threads, whose CPU the meter
// charges to the stand-ins.
class ShareReporter : public benchmark::ConsoleReporter {
public:
    ShareReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0) continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            const double frames = static_cast<double>(r.iterations) * static_cast<double>(Stream().size());
            const auto counter = [&r](const char* key) {
                const auto it = r.counters.find(key);
                return it == r.counters.end() ? 0.0 : it->second.value;
            };
            Times& t = times_[name];
            t.ms[kWall].push_back(r.real_accumulated_time * 1e3 / frames);
            t.ms[kCpu].push_back(r.cpu_accumulated_time * 1e3 / frames);
            t.standInMs[kWall].push_back(counter("standin_ms"));
            t.standInMs[kCpu].push_back(counter("standin_cpu_ms"));
            t.libraryMs[kWall].push_back(counter("library_ms"));
            t.libraryMs[kCpu].push_back(counter("library_cpu_ms"));
            t.packMs[kWall].push_back(counter("pack_ms"));
            t.packMs[kCpu].push_back(counter("pack_cpu_ms"));
        }
    }
    void Summary() {
        for (int clock : {kWall, kCpu}) Table(clock);
        GetOutputStream().flush();
    }

private:
    enum { kWall, kCpu };
    struct Times {
        std::vector<double> ms[2], standInMs[2], libraryMs[2], packMs[2];
    };

    void Table(int clock) {
        const auto base = times_.find("BM_LibavcodecDecode");
        if (base == times_.end()) return;
        const double decoder = Median(base->second.ms[clock]);
        std::ostream& out = GetOutputStream();
        char line[200];
        std::snprintf(line, sizeof line, "\nper frame, %dx%d at %d fps, %zu frames a run, %s:\n", kWidth, kHeight,
                      kFps, Stream().size(), clock == kWall ? "real time" : "CPU time of the process");
        out << line;
        std::snprintf(line, sizeof line, "%-26s %10s %12s %12s %14s %10s %10s %12s %8s\n", "case", "total (ms)",
                      "lavc alone", "lavc in run", "stand-ins (ms)", "own (ms)", "packing", "beyond dec", "fps");
        out << line;
        for (const auto& entry : times_) {
            const Times& t = entry.second;
            const double ms = Median(t.ms[clock]), standIn = Median(t.standInMs[clock]);
            const double library = Median(t.libraryMs[clock]), pack = Median(t.packMs[clock]);
            const double own = ms - library - standIn;
            std::snprintf(line, sizeof line, "%-26s %10.3f %12.3f %12.3f %14.3f %10.3f %10.3f %12.3f %8.1f\n",
                          entry.first.c_str(), ms, decoder, library, standIn, own, pack, own - pack, 1e3 / ms);
            out << line;
        }
    }
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, Times> times_;
};

}  // namespace

BENCHMARK(BM_LibavcodecDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_EngineDecoder)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_PlayerIdleWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_PlayerGdiWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_PlayerGdiCrop)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_PlayerD3d11Whole)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_PlayerD3d11Crop)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_PlayerRaw)->ArgName("mode")->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    return 0;
}
