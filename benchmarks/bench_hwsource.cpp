// The hardware source at 1920x1080, 60 frames a second, H.264 4:2:0, through
// the function table on each GPU maker's example machine (NVIDIA and AMD):
// duplication of the display, the video processor's conversion to NV12 and the
// maker's encoder over the simulated codec engine.
//
// Each run captures for a few seconds after one second of warm-up and reports,
// per frame: frames delivered a second, the process's CPU time, the simulated
// encoder's CPU time (the codec engine's encode sessions), the other stand-ins'
// CPU time (duplication, GPU copies and maps, the video processor) and the
// engine's own share: the CPU time less every stand-in. The stand-in meter
// counts the simulated machine's calls only at their entry, so what a maker's
// runtime library does around the codec engine (its function list, texture
// registration, bitstream locks) falls in the engine's share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "DoZevivArerAz.h"
#include "SimMachine.h"
#include "SimMeter.h"
#include "SourceRun.h"
#include "VideoEncoder/HwCodecUsable.h"

namespace {

constexpr u32 kKey = 0x48575342;
constexpr u32 kWidth = 1920, kHeight = 1080, kRate = 60;
constexpr double kRunSeconds = 4.0;

void RunHwSource(benchmark::State& st, const char* machine) {
    SimMachine::Reset();
    ResetHwCodecUsable();
    std::string error;
    if (!SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/" + machine, &error)) {
        st.SkipWithError(("the machine does not load: " + error).c_str());
        return;
    }
    // The first display of the first adapter at 1080p60, whatever the example says.
    SimOutput& display = SimMachine::Config().gpu.adapters.at(0).outputs.at(0);
    display.width = kWidth;
    display.height = kHeight;
    display.refreshRate = kRate;

    VcInterface* vc = QvvcGetInterface();
    source_run::Delivery delivery;
    vc->VcRegisterSourceDataCallback(kKey, &source_run::OnData, &delivery);
    std::string lines;
    vc->VcRegisterLogCallback(kKey, &source_run::KeepLog, &lines);
    VideoSourceParams p = DefaultVideoSourceParams();
    p.adapterId = 0;
    p.outputs[0].adapterIndex = 0;
    p.outputs[0].outputIndex = 0;
    p.codec = VideoCodec::H264;
    p.chroma = VideoChroma::Yuv420;
    p.frameRate = kRate;
    p.test4K = 0;
    CVideoSource* source = nullptr;
    if (vc->VcCreateSource(kKey, &p, &source) != VideoStatus::Ok || !source) {
        std::fputs(lines.c_str(), stderr);
        st.SkipWithError("the hardware source cannot be created");
        vc->VcUnregisterCallbacks(kKey);
        vc->VcFreeInterface(vc);
        return;
    }
    u32 width = 0, encoder = 0;
    vc->VcSourceGetOutputWidth(source, &width);
    vc->VcSourceGetEncoderType(source, &encoder);
    if (width != kWidth) st.SkipWithError("the source does not encode 1920 wide");
    source_run::Figures f;
    for (auto _ : st) {
        if (!source_run::Measure(vc, source, delivery, 1.0, kRunSeconds, &f)) {
            st.SkipWithError("the source does not start");
            break;
        }
    }
    vc->VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
    vc->VcUnregisterCallbacks(kKey);
    vc->VcFreeInterface(vc);
    ResetHwCodecUsable();
    if (f.frames == 0) {
        std::fputs(lines.c_str(), stderr);
        st.SkipWithError("no frame was delivered");
        return;
    }
    const double encode = f.CpuMs(SimMeterKind::CodecEncode);
    const double standIns = f.StandInCpuMs() - encode;
    st.counters["fps"] = f.fps;
    st.counters["cpu_ms_frame"] = f.cpuMs;
    st.counters["encoder_ms"] = encode;
    st.counters["standins_ms"] = standIns;
    st.counters["dupl_ms"] = f.CpuMs(SimMeterKind::Capture);
    st.counters["copy_ms"] = f.CpuMs(SimMeterKind::D3dCopy);
    st.counters["vp_ms"] = f.CpuMs(SimMeterKind::VideoProcessor);
    st.counters["wait_ms"] = f.CpuMs(SimMeterKind::Wait);
    st.counters["delivery_ms"] = f.deliveryCpuMs;
    st.counters["own_ms"] = f.cpuMs - encode - standIns;
    st.counters["kbit_s"] = f.kbitPerSecond;
    st.SetLabel(encoder == EncoderType::Nvidia ? "NVENC" : encoder == EncoderType::Amd ? "AMF" : "other encoder");
}

void BM_HwSourceNvidia(benchmark::State& st) { RunHwSource(st, "nvidia.json"); }
void BM_HwSourceAmd(benchmark::State& st) { RunHwSource(st, "amd.json"); }

}  // namespace

BENCHMARK(BM_HwSourceNvidia)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HwSourceAmd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
