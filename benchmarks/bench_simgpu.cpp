// The simulated GPU's video processor: BGRA to NV12 at the sizes a capture
// pipeline converts, to compare with the pixel library's CPU conversions, and
// NV12 to BGRA as the Direct3D 11 renderer converts a decoded picture.
#include <benchmark/benchmark.h>

#include "D3d11.h"
#include "D3d11Texture.h"
#include "D3d11VideoBlit.h"
#include "SimMachine.h"

namespace {

// Holds the device and the two textures of one benchmark run. The constructor creates them and
// fills the input with a pattern, Blit converts from one to the other in its timed loop, and the
// destructor releases the textures before their device.
struct Textures {
    ID3D11Device* device = nullptr;
    ID3D11Texture2D* in = nullptr;
    ID3D11Texture2D* out = nullptr;
    Textures(UINT w, UINT h, DXGI_FORMAT inFormat, DXGI_FORMAT outFormat) {
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                          nullptr, nullptr);
        // One mip level, one array slice and one sample per pixel. The output reuses this
        // descriptor, changing just the format and adding the render-target binding.
        D3D11_TEXTURE2D_DESC d{w, h, 1, 1, inFormat, {1, 0}, D3D11_USAGE_DEFAULT, 0, 0, 0};
        device->CreateTexture2D(&d, nullptr, &in);
        d.Format = outFormat;
        d.BindFlags = D3D11_BIND_RENDER_TARGET;
        device->CreateTexture2D(&d, nullptr, &out);
        // Written straight into the simulated surface, with no upload call. The shifted term keeps
        // the pattern from repeating every 256 bytes: byte 0 is 0, while byte 4096 is 28672 + 1,
        // which truncates to 1.
        SimSurface& s = SimTextureOf(in)->Surface();
        for (std::size_t i = 0; i < s.Size(); ++i) s.Bytes()[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    }
    ~Textures() {
        out->Release();
        in->Release();
        device->Release();
    }
};

void Blit(benchmark::State& st, DXGI_FORMAT outFormat, bool exact, DXGI_FORMAT inFormat = DXGI_FORMAT_B8G8R8A8_UNORM) {
    // The reset comes before the device is created, so no machine state carries over from an
    // earlier benchmark.
    SimMachine::Reset();
    const UINT w = static_cast<UINT>(st.range(0)), h = static_cast<UINT>(st.range(1));
    Textures t(w, h, inFormat, outFormat);
    SimVideoProcessorState state;
    state.outputColorSpaceSet = true;
    state.outputColorSpace = 0x10;  // BT.601 16-235, as the encoders ask
    for (auto _ : st) {
        if (exact)
            SimVideoBlitExact(*SimTextureOf(t.in), *SimTextureOf(t.out), state, 0x1D);
        else
            SimVideoBlit(*SimTextureOf(t.in), *SimTextureOf(t.out), state, 0x1D);
        benchmark::ClobberMemory();
    }
    // Items are pixels, 2,073,600 per iteration at 1920x1080. The 64-bit iteration count comes
    // first, so the product does not wrap at 32 bits.
    st.SetItemsProcessed(st.iterations() * w * h);
}

void BM_SimBlitBgraToNv12(benchmark::State& st) { Blit(st, DXGI_FORMAT_NV12, false); }
void BM_SimBlitBgraToNv12Exact(benchmark::State& st) { Blit(st, DXGI_FORMAT_NV12, true); }
void BM_SimBlitBgraToBgraScaled(benchmark::State& st) { Blit(st, DXGI_FORMAT_B8G8R8A8_UNORM, false); }
void BM_SimBlitNv12ToBgra(benchmark::State& st) {
    Blit(st, DXGI_FORMAT_B8G8R8A8_UNORM, false, DXGI_FORMAT_NV12);
}

}  // namespace

// Blit reads the first argument as width and the second as height.
BENCHMARK(BM_SimBlitBgraToNv12)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimBlitBgraToNv12Exact)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimBlitBgraToBgraScaled)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimBlitNv12ToBgra)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
