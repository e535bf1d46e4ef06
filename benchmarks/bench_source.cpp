// The software source at 1920x1080, 60 frames a second, on the default
// machine (and with a GPU for the duplication captor): the whole pipeline through the function table with the real x264
// wrapper library, and its phases one by one.
//
// BM_SourceSw runs a source for a few seconds and reports frames delivered a
// second, the process's CPU time a frame, and from the delivery callback's
// time stamps the wall time a frame spends in input (capture and conversion)
// and from input to the callback (encoding and the hand-off). The phase
// benchmarks time what the capture thread does for one frame on its own: the
// GDI captor's capture, the BGRx to I420 conversion, and the encoder.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "../tests/Helper/GpuMachine.h"
#include "DoZevivArerAz.h"
#include "Helper/VideoOutputs.h"
#include "Interface/RecordDefaults.h"
#include "Rev264AduvizaVev.h"
#include "Rotate/PictureOps.h"
#include "SimDesktop.h"
#include "SimMachine.h"
#include "VideoCaptor/CVideoCaptorSwGdi.h"
#include "VideoSource/SourceTime.h"

namespace {

constexpr u32 kKey = 0x42534F55;
constexpr u32 kWidth = 1920, kHeight = 1080;
constexpr double kRunSeconds = 4.0;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Delivery {
    std::atomic<u64> frames{0};
    std::atomic<u64> inputTicks{0};    // sum of tInput - tStart
    std::atomic<u64> encodeTicks{0};   // sum of callback arrival - tInput
    std::atomic<u64> bytes{0};
};

void OnData(CVideoSource*, const uint8_t*, uint32_t size, uint64_t tStart, uint64_t tInput, int32_t, void* ctx) {
    auto* d = static_cast<Delivery*>(ctx);
    const u64 now = CounterNow();
    d->frames.fetch_add(1, std::memory_order_relaxed);
    d->inputTicks.fetch_add(tInput - tStart, std::memory_order_relaxed);
    d->encodeTicks.fetch_add(now - tInput, std::memory_order_relaxed);
    d->bytes.fetch_add(size, std::memory_order_relaxed);
}

VideoSourceParams SourceParams(bool duplication) {
    VideoSourceParams p = DefaultVideoSourceParams();
    p.adapterId = SpecialAdapterId::Software;
    p.outputs[0].adapterIndex = 0;
    std::strcpy(p.outputs[0].deviceName, "\\\\.\\DISPLAY1");
    if (duplication) {
        p.outputs[0].adapterIndex = 1;
        p.useDxgi = 1;
        p.detectBlackScreen = 0;
    } else {
        p.useDxgi = 0;
    }
    return p;
}

// The source's log lines of its set-up, shown when a benchmark cannot run.
void OnLog(const char* line, void* ctx) {
    auto* lines = static_cast<std::string*>(ctx);
    if (lines->size() < 4096) *lines += std::string(line) + "\n";
}

void RunSource(benchmark::State& st, bool duplication) {
    SimMachine::Reset();
    // The default machine has the Basic Render Driver alone, which offers no
    // duplication: the duplication run puts a GPU (with the same display) before it.
    if (duplication) UseGpuMachine(SimMachine::Config(), 0x8086);
    VcInterface* vc = QvvcGetInterface();
    Delivery delivery;
    vc->VcRegisterSourceDataCallback(kKey, &OnData, &delivery);
    std::string lines;
    vc->VcRegisterLogCallback(kKey, &OnLog, &lines);
    VideoSourceParams p = SourceParams(duplication);
    CVideoSource* source = nullptr;
    if (vc->VcCreateSource(kKey, &p, &source) != VideoStatus::Ok || !source) {
        st.SkipWithError("the source cannot be created");
        vc->VcUnregisterCallbacks(kKey);
        vc->VcFreeInterface(vc);
        return;
    }
    u32 captor = 0;
    vc->VcSourceGetCaptorType(source, &captor);
    if (duplication && captor != CaptorType::Dxgi) {
        std::fputs(lines.c_str(), stderr);
        st.SkipWithError("the duplication captor is not available");
    }
    u64 frames = 0, inputTicks = 0, encodeTicks = 0, bytes = 0;
    double wall = 0, cpu = 0;
    for (auto _ : st) {
        if (vc->VcSourceStart(source) != VideoStatus::Ok) {
            st.SkipWithError("the source does not start");
            break;
        }
        // The first second settles the thread mode and the encoder.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const u64 f0 = delivery.frames.load(), i0 = delivery.inputTicks.load(), e0 = delivery.encodeTicks.load();
        const u64 b0 = delivery.bytes.load();
        const double c0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));
        frames += delivery.frames.load() - f0;
        inputTicks += delivery.inputTicks.load() - i0;
        encodeTicks += delivery.encodeTicks.load() - e0;
        bytes += delivery.bytes.load() - b0;
        cpu += ProcessCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    vc->VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
    vc->VcUnregisterCallbacks(kKey);
    vc->VcFreeInterface(vc);
    if (frames == 0) return;
    const double perFrameMs = 1e3 / static_cast<double>(frames);
    const double tickMs = 1e3 / static_cast<double>(CounterFrequency());
    st.counters["fps"] = static_cast<double>(frames) / wall;
    st.counters["cpu_ms_frame"] = cpu * perFrameMs;
    st.counters["input_ms"] = static_cast<double>(inputTicks) * tickMs / static_cast<double>(frames);
    st.counters["encode_ms"] = static_cast<double>(encodeTicks) * tickMs / static_cast<double>(frames);
    st.counters["kbit_s"] = static_cast<double>(bytes) * 8 / wall / 1e3;
}

void BM_SourceSwGdi(benchmark::State& st) { RunSource(st, false); }
void BM_SourceSwDuplication(benchmark::State& st) { RunSource(st, true); }

// The GDI captor's work for one frame (blit of the desktop, read-back).
void BM_CaptureGdi(benchmark::State& st) {
    SimMachine::Reset();
    std::vector<VideoOutputInfo> displays;
    EnumDisplaysGdi(&displays);
    if (displays.empty()) {
        st.SkipWithError("no display");
        return;
    }
    const VideoOutputInfo& d = displays[0];
    const RECT bounds{d.left, d.top, static_cast<LONG>(d.left + static_cast<i32>(d.width)),
                      static_cast<LONG>(d.top + static_cast<i32>(d.height))};
    CVideoCaptorSwGdi captor(nullptr, CaptureBltMode::Off);
    if (captor.InitFromOutputs({d}, bounds, d.width, d.height, d.width, d.height) != VideoStatus::Ok) {
        st.SkipWithError("the GDI captor cannot start");
        return;
    }
    std::vector<u8> picture(static_cast<size_t>(d.width) * d.height * 4);
    for (auto _ : st) {
        if (captor.Capture(picture.data(), nullptr) != VideoStatus::Ok) {
            st.SkipWithError("capture failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

// The source's conversion of one captured picture.
void BM_ConvertBgrxToI420(benchmark::State& st) {
    std::vector<u8> bgrx(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<u8>(i * 7 + (i >> 12));
    std::vector<u8> i420(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    for (auto _ : st) {
        BgrxToI420(bgrx.data(), kWidth * 4, i420.data(), kWidth, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}

// The x264 wrapper library alone, at the settings the source's encoder gives
// it (its defaults: 10000 kbit/s, quality 21, QP 10 to 40, no periodic IDR),
// on 32 consecutive desktop frames, converted beforehand, in a loop.
void BM_EncodeX264(benchmark::State& st) {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    path = path.substr(0, path.find_last_of('/') + 1) + "Rev264AduvizaVev.dll";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        st.SkipWithError("the x264 wrapper library is not beside the benchmark");
        return;
    }
    const auto bind = [library](auto* fn, const char* name) {
        *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(dlsym(library, name));
        return *fn != nullptr;
    };
    decltype(&Qvx264Init) init;
    decltype(&Qvx264Alloc) alloc;
    decltype(&Qvx264Free) release;
    decltype(&Qvx264SetPlaneBuffer) setPlane;
    decltype(&Qvx264SetPictureType) setType;
    decltype(&Qvx264EncodeFrame) encode;
    if (!bind(&init, "Qvx264Init") || !bind(&alloc, "Qvx264Alloc") || !bind(&release, "Qvx264Free") ||
        !bind(&setPlane, "Qvx264SetPlaneBuffer") || !bind(&setType, "Qvx264SetPictureType") ||
        !bind(&encode, "Qvx264EncodeFrame")) {
        st.SkipWithError("an entry point is missing");
        dlclose(library);
        return;
    }
    const VideoSourceParams d = DefaultVideoSourceParams();
    Qvx264Config config{};
    config.colorSpace = QVX264_CSP_I420;
    config.width = kWidth;
    config.height = kHeight;
    config.qp = static_cast<float>(d.qp);
    config.vbvBufferKbit = static_cast<int32_t>(d.bitrateKbps / 2);
    config.vbvMaxRateKbps = d.bitrateKbps;
    config.threads = 1;
    config.sliceMaxSize = 10000;
    config.gop = d.gop;
    config.minQp = d.minQp;
    config.maxQp = d.maxQp;
    config.frameRate = d.frameRate;
    init(&config);
    Qvx264Handle handle = alloc(kWidth, kHeight, 0);
    constexpr size_t kFrames = 32, kPixels = size_t{kWidth} * kHeight;
    std::vector<std::vector<u8>> frames(kFrames, std::vector<u8>(kPixels * 3 / 2));
    auto desktop = SimSurface::Create(SimFormat::B8G8R8A8, kWidth, kHeight);
    for (size_t i = 0; i < kFrames; ++i) {
        SimPaintDesktop(*desktop, SimDesktopLook{}, i + 1);
        BgrxToI420(desktop->Bytes(), desktop->Pitch(), frames[i].data(), kWidth, kWidth, kHeight);
    }
    size_t next = 0;
    u64 bytes = 0;
    for (auto _ : st) {
        u8* planes = frames[next++ % kFrames].data();
        setPlane(handle, 0, planes);
        setPlane(handle, 1, planes + kPixels);
        setPlane(handle, 2, planes + kPixels + kPixels / 4);
        setType(handle, QVX264_TYPE_AUTO);
        int32_t qp = 0;
        if (encode(handle, &qp) < 0) {
            st.SkipWithError("encoding failed");
            break;
        }
        bytes += handle->size;
    }
    st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["kbit_s"] = static_cast<double>(bytes) * 8 / 1e3 / (static_cast<double>(st.iterations()) / 60.0);
    release(handle);
    dlclose(library);
}

}  // namespace

BENCHMARK(BM_SourceSwGdi)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceSwDuplication)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureGdi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBgrxToI420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeX264)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
