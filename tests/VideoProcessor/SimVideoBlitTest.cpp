#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "D3d11.h"
#include "D3d11Texture.h"
#include "D3d11VideoBlit.h"
#include "Helper/ComRef.h"
#include "SimMachineTest.h"

namespace {

class SimVideoBlitTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    device.Out(), nullptr, nullptr),
                  S_OK);
    }
    void TearDown() override {
        device.Reset();
        SimMachineTest::TearDown();
    }
    ComRef<ID3D11Texture2D> Texture(DXGI_FORMAT format, UINT w, UINT h) {
        const D3D11_TEXTURE2D_DESC d{w, h, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
        ComRef<ID3D11Texture2D> t;
        EXPECT_EQ(device->CreateTexture2D(&d, nullptr, t.Out()), S_OK);
        return t;
    }
    ComRef<ID3D11Device> device;
};

}  // namespace

// The fast blit against the exact one on the same random pictures, for each
// kind of conversion, colour space, rotation and scale: every output byte
// within one code value (ties at half a value may round either way).
TEST_F(SimVideoBlitTest, FastPathMatchesTheExactOne) {
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_AYUV,
                                   DXGI_FORMAT_NV12};
    // Stream and output colour-space bits: BT.601/709, RGB limited, YCbCr 0-255.
    const UINT spaces[][2] = {{0x0, 0x10}, {0x4, 0x24}, {0x2, 0x20}, {0x20, 0x2}, {0x24, 0x10}};
    const struct {
        UINT inW, inH, outW, outH, rotation;
    } geometries[] = {{18, 10, 18, 10, 0}, {18, 10, 10, 18, 1}, {16, 12, 8, 6, 2}, {10, 6, 14, 22, 3}};
    std::mt19937 random(7);
    int compared = 0;
    for (DXGI_FORMAT inFormat : formats) {
        for (DXGI_FORMAT outFormat : formats) {
            for (const auto& g : geometries) {
                for (const auto& space : spaces) {
                    ComRef<ID3D11Texture2D> in = Texture(inFormat, g.inW, g.inH);
                    ComRef<ID3D11Texture2D> fast = Texture(outFormat, g.outW, g.outH);
                    ComRef<ID3D11Texture2D> exact = Texture(outFormat, g.outW, g.outH);
                    SimTexture* t = SimTextureOf(in.Get());
                    for (std::size_t i = 0; i < t->Surface().Size(); ++i)
                        t->Bytes()[i] = static_cast<std::uint8_t>(random());
                    SimVideoProcessorState state;
                    state.rotationSet = true;
                    state.rotationEnabled = TRUE;
                    state.rotation = static_cast<D3D11_VIDEO_PROCESSOR_ROTATION>(g.rotation);
                    state.streamColorSpaceSet = state.outputColorSpaceSet = true;
                    state.streamColorSpace = space[0];
                    state.outputColorSpace = space[1];
                    SimVideoBlit(*t, *SimTextureOf(fast.Get()), state, 0x1D);
                    SimVideoBlitExact(*t, *SimTextureOf(exact.Get()), state, 0x1D);
                    const SimSurface& a = SimTextureOf(fast.Get())->Surface();
                    const SimSurface& b = SimTextureOf(exact.Get())->Surface();
                    for (UINT y = 0; y < a.Rows(); ++y) {
                        for (UINT x = 0; x < a.RowBytes(); ++x) {
                            ASSERT_LE(std::abs(a.Row(y)[x] - b.Row(y)[x]), 1)
                                << "in " << inFormat << " out " << outFormat << " " << g.inW << "x" << g.inH
                                << " -> " << g.outW << "x" << g.outH << " rotation " << g.rotation << " spaces "
                                << space[0] << "/" << space[1] << " at byte " << x << " of row " << y;
                        }
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 4 * 4 * 4 * 5);
}
