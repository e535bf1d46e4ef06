// The demo host: what a host application sees of the engine. It loads the
// library by file name, takes a function table, registers a log callback that
// prints, runs each demo step below in turn and streams the desktop.
//
//   DemoHost [--machine <description.json>] [--seconds <n>] [--codec h264|h265]
//            [--play FILE] [--png PREFIX]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DemoHost.h"

namespace {

constexpr uint32_t kKey = 1;

char g_version[64] = "unknown";

// Prints each line; the create and release lines carry the module's version ("v%s ex").
void PrintLogLine(const char* line, void* /*ctx*/) {
    std::printf("  log: %s\n", line);
    const char* v = std::strstr(line, ", v");
    const char* end = v ? std::strstr(v, " ex") : nullptr;
    if (end && end - (v + 3) < static_cast<long>(sizeof(g_version))) {
        std::memcpy(g_version, v + 3, static_cast<std::size_t>(end - (v + 3)));
        g_version[end - (v + 3)] = 0;
    }
}

void TryCreateSource(VcInterface& vc) {
    VideoSourceParams params = SoftwareSourceParams();
    params.outputs[0].adapterIndex = SpecialAdapterId::Software;
    params.outputs[0].outputIndex = 1;
    std::strcpy(params.outputs[0].deviceName, "\\\\.\\DISPLAY1");
    CVideoSource* source = nullptr;
    const int32_t status = vc.VcCreateSource(kKey, &params, &source);
    std::printf("software source: status %d, handle %p\n", status, static_cast<void*>(source));
    if (source) vc.VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
}

void TryCreatePlayer(VcInterface& vc) {
    VideoPlayerParams params{};
    params.adapterId = SpecialAdapterId::Software;
    params.lowLatency = 1;
    params.width = 1920;
    params.height = 1080;
    CVideoPlayer* player = nullptr;
    const int32_t status = vc.VcCreatePlayer(kKey, &params, &player);
    std::printf("software player: status %d, handle %p\n", status, static_cast<void*>(player));
    if (player) vc.VcPlayerRelease(reinterpret_cast<CVideoObject*>(player));
}

struct DemoStep {
    const char* title;
    void (*run)(VcInterface& vc);
};

// Each later part of the engine adds its step here.
const DemoStep kSteps[] = {
    {"adapters and outputs", &ShowAdaptersAndOutputs},
    {"source", &TryCreateSource},
    {"player", &TryCreatePlayer},
};

}  // namespace

int Usage() {
    std::printf(
        "usage: DemoHost [--machine <description.json>] [--seconds <n>] [--codec h264|h265] [--play FILE] "
        "[--png PREFIX]\n");
    return 2;
}

// Without --play the demo streams the desktop into desktop.h264 (desktop.h265
// with --codec h265 on a machine with a hardware encoder) and plays that file;
// --play FILE plays an H.264 or H.265 stream file instead. --png PREFIX names
// the windows' pictures (PREFIX-whole.png ...).
int main(int argc, char** argv) {
    unsigned seconds = 3;
    const char* playPath = nullptr;
    const char* pngPrefix = "player";
    uint32_t codec = VideoCodec::H264;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--play") == 0 && i + 1 < argc) {
            playPath = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            pngPrefix = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--codec") == 0 && i + 1 < argc) {
            ++i;
            if (std::strcmp(argv[i], "h264") == 0)
                codec = VideoCodec::H264;
            else if (std::strcmp(argv[i], "h265") == 0)
                codec = VideoCodec::H265;
            else
                return Usage();
            continue;
        }
        if (std::strcmp(argv[i], "--machine") == 0 && i + 1 < argc) {
            // The simulated machine reads its description when first used.
            setenv("VC_MACHINE", argv[++i], 1);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || n == 0 || n > 3600) return Usage();
            seconds = static_cast<unsigned>(n);
        } else {
            return Usage();
        }
    }
    // Kept mapped past dlclose: the codec libraries it pulls in hold one-time
    // state for the life of the process, which a leak checker reports as lost
    // once they are unmapped.
    void* library = dlopen("./libDoZevivArerAz.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        std::printf("cannot load the library: %s\n", dlerror());
        return 1;
    }
    auto getInterface = reinterpret_cast<QvvcGetInterfaceFn>(dlsym(library, "QvvcGetInterface"));
    VcInterface* vc = getInterface ? getInterface() : nullptr;
    if (!vc) {
        std::printf("the library gave no function table\n");
        dlclose(library);
        return 1;
    }
    std::printf("function table of %d entries at %p\n", VC_INTERFACE_SLOTS, static_cast<void*>(vc));
    vc->VcRegisterLogCallback(kKey, &PrintLogLine, nullptr);

    for (const DemoStep& step : kSteps) {
        std::printf("\n== %s\n", step.title);
        step.run(*vc);
    }

    std::string streamed;
    if (!playPath) {
        std::printf("\n== streaming the desktop\n");
        streamed = StreamDesktop(*vc, seconds, codec);
        playPath = streamed.c_str();
    }
    int played = 1;
    if (*playPath) {
        std::printf("\n== playing %s\n", playPath);
        played = PlayStream(*vc, playPath, pngPrefix);
    }

    std::printf("\nmodule version: %s\n", g_version);
    vc->VcUnregisterCallbacks(kKey);
    vc->VcFreeInterface(vc);
    dlclose(library);
    return played;
}
