// The software source at 1920x1080, 60 frames a second, on the default
// machine (and with a GPU for the duplication captor): the whole pipeline through the function table with the real x264
// wrapper library, and its phases one by one.
//
// BM_SourceSw runs a source for a few seconds and reports, per frame: frames
// delivered a second, the process's CPU time, the capture's stand-ins (the
// simulated machine's GDI or duplication calls, from the stand-in meter), the
// engine's part of the input step, the encoder library's step, the delivery
// thread's CPU time, and the engine's own share (CPU time less the stand-ins
// and the encoder library). The phase benchmarks time what the capture thread
// does for one frame on its own: the GDI captor's capture, the BGRx to I420
// conversion, and the encoder.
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
#include "SourceRun.h"
#include "DoZevivArerAz.h"
#include "Helper/VideoOutputs.h"
#include "Interface/RecordDefaults.h"
#include "Rev264AduvizaVev.h"
#include "Rotate/PictureOps.h"
#include "SimDesktop.h"
#include "SimMachine.h"
#include "VideoCaptor/CVideoCaptorSwGdi.h"
#include "VideoEncoder/CVideoEncoderSwX264.h"
#include "VideoSource/SourceTime.h"

namespace {

constexpr u32 kKey = 0x42534F55;
constexpr u32 kWidth = 1920, kHeight = 1080;
constexpr double kRunSeconds = 4.0;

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

// The encoder library's own CPU time in the pipeline: the engine's encoder
// calls the library through the entry point it looked up, which the benchmark
// points at this wrapper before the source starts (one source at a time).
Qvx264EncodeFrameFn g_libraryEncode = nullptr;
std::atomic<u64> g_libraryCpuNs{0};

int32_t TimedLibraryEncode(Qvx264Handle handle, int32_t* qp) {
    const u64 t0 = source_run::ClockNs(CLOCK_THREAD_CPUTIME_ID);
    const int32_t result = g_libraryEncode(handle, qp);
    g_libraryCpuNs.fetch_add(source_run::ClockNs(CLOCK_THREAD_CPUTIME_ID) - t0, std::memory_order_relaxed);
    return result;
}

bool TimeLibraryOf(CVideoSource* source) {
    auto* x264 = dynamic_cast<CVideoEncoderSwX264*>(source->encoder);
    if (!x264 || !x264->x264EncodeFrame) return false;
    g_libraryEncode = x264->x264EncodeFrame;
    x264->x264EncodeFrame = &TimedLibraryEncode;
    return true;
}

void RunSource(benchmark::State& st, bool duplication) {
    SimMachine::Reset();
    // The default machine has the Basic Render Driver alone, which offers no
    // duplication: the duplication run puts a GPU (with the same display) before it.
    if (duplication) UseGpuMachine(SimMachine::Config(), 0x8086);
    VcInterface* vc = QvvcGetInterface();
    source_run::Delivery delivery;
    vc->VcRegisterSourceDataCallback(kKey, &source_run::OnData, &delivery);
    std::string lines;
    vc->VcRegisterLogCallback(kKey, &source_run::KeepLog, &lines);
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
    if (!TimeLibraryOf(source)) st.SkipWithError("the source does not encode with the x264 wrapper");
    source_run::Figures f;
    u64 libraryNs = 0;
    for (auto _ : st) {
        // The first second settles the thread mode and the encoder.
        const auto lap = [&] { libraryNs = g_libraryCpuNs.load() - libraryNs; };
        if (!source_run::Measure(vc, source, delivery, 1.0, kRunSeconds, &f, lap)) {
            st.SkipWithError("the source does not start");
            break;
        }
    }
    vc->VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
    vc->VcUnregisterCallbacks(kKey);
    vc->VcFreeInterface(vc);
    if (f.frames == 0) return;
    // The capture's stand-ins: the GDI blit and read-back, or duplication's
    // frame (with its wait for the desktop) and the staging copy and map.
    const double standInCpu = f.StandInCpuMs(), standInWall = f.StandInWallMs();
    st.counters["fps"] = f.fps;
    st.counters["cpu_ms_frame"] = f.cpuMs;
    st.counters["input_ms"] = f.inputMs;
    st.counters["capture_ms"] = standInCpu - f.CpuMs(SimMeterKind::Wait);
    st.counters["wait_ms"] = f.CpuMs(SimMeterKind::Wait);
    // The engine's part of the input step (conversion, cursor, the captor's
    // own copies): its wall time less the stand-ins' wall time.
    st.counters["conversion_ms"] = f.inputMs - standInWall;
    const double library = f.PerFrame(libraryNs);
    st.counters["encoding_ms"] = library;
    st.counters["encode_wall_ms"] = f.encodeMs;
    st.counters["delivery_ms"] = f.deliveryCpuMs;
    st.counters["handoff_ms"] = f.handoffMs;
    // Everything but the encoder library and the stand-ins.
    st.counters["own_ms"] = f.cpuMs - standInCpu - library;
    st.counters["kbit_s"] = f.kbitPerSecond;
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
