#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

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

// The blit as the video processor runs it (straight NV12 rows, bands of rows
// over threads) against the general row path on one thread: the same bytes
// for every format pair, size (odd ones, ones too small to split, a 1080p
// picture that is split), scale, rotation and colour space. The two outputs
// start from different bytes, so a row that neither path writes shows too.
TEST_F(SimVideoBlitTest, FastPathGivesTheRowPathsBytes) {
    constexpr DXGI_FORMAT kNv12 = DXGI_FORMAT_NV12, kBgra = DXGI_FORMAT_B8G8R8A8_UNORM,
                          kRgba = DXGI_FORMAT_R8G8B8A8_UNORM, kAyuv = DXGI_FORMAT_AYUV;
    // Colour-space bits: 0x2 limited RGB, 0x4 BT.709, 0x20 YCbCr 0-255.
    const struct {
        DXGI_FORMAT in;
        UINT inW, inH;
        DXGI_FORMAT out;
        UINT outW, outH, rotation, inSpace, outSpace;
    } cases[] = {
        {kNv12, 1920, 1080, kBgra, 1920, 1080, 0, 0x0, 0x0},   // the player's whole picture, BT.601
        {kNv12, 1920, 1080, kBgra, 1920, 1080, 0, 0x4, 0x0},   // BT.709
        {kNv12, 1920, 1080, kRgba, 1920, 1080, 0, 0x24, 0x2},  // full-range YCbCr into limited RGB
        {kNv12, 1280, 720, kBgra, 1280, 720, 0, 0x20, 0x2},    // the player's crop
        {kNv12, 1920, 1080, kBgra, 1920, 540, 0, 0x4, 0x0},    // same width, half the rows
        {kNv12, 1922, 362, kBgra, 1922, 1086, 0, 0x0, 0x2},    // same width, rows repeated; a tail of 2
        {kNv12, 1280, 720, kBgra, 1920, 1080, 0, 0x4, 0x0},    // scaled up
        {kNv12, 1920, 1080, kBgra, 961, 541, 0, 0x0, 0x0},     // scaled down to odd sizes
        {kNv12, 1920, 1080, kBgra, 1920, 1080, 2, 0x4, 0x0},   // turned half round
        {kNv12, 1080, 1920, kRgba, 1920, 1080, 1, 0x0, 0x2},   // turned a quarter
        {kNv12, 1920, 1080, kAyuv, 1920, 1080, 0, 0x0, 0x0},   // YCbCr passed on unchanged
        {kNv12, 1920, 1080, kNv12, 1920, 1080, 0, 0x4, 0x4},
        {kNv12, 18, 10, kBgra, 18, 10, 0, 0x0, 0x0},           // too small to split; a tail of 2
        {kNv12, 6, 4, kBgra, 6, 4, 0, 0x24, 0x0},              // narrower than one wide step
        {kNv12, 22, 6, kRgba, 22, 12, 0, 0x4, 0x2},
        {kBgra, 1921, 1081, kBgra, 1281, 721, 0, 0x0, 0x0},    // odd sizes scaled down
        {kBgra, 1919, 1081, kAyuv, 1081, 1919, 1, 0x2, 0x24},  // turned a quarter, into full-range YCbCr
        {kBgra, 1920, 1080, kNv12, 1920, 1080, 0, 0x0, 0x0},   // the capture's conversion
        {kRgba, 1920, 1080, kNv12, 1920, 1080, 0, 0x2, 0x4},   // limited RGB in
        {kRgba, 1280, 720, kNv12, 1920, 1080, 3, 0x0, 0x20},   // scaled up and turned
        {kAyuv, 1921, 1079, kBgra, 1921, 1079, 0, 0x24, 0x0},
        {kAyuv, 641, 481, kNv12, 1280, 720, 2, 0x4, 0x4},
    };
    std::mt19937 random(11);
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.in) + " " + std::to_string(c.inW) + "x" + std::to_string(c.inH) +
                                 " -> " + std::to_string(c.out) + " " + std::to_string(c.outW) + "x" +
                                 std::to_string(c.outH) + " rotation " + std::to_string(c.rotation) + " spaces " +
                                 std::to_string(c.inSpace) + "/" + std::to_string(c.outSpace);
        ComRef<ID3D11Texture2D> in = Texture(c.in, c.inW, c.inH);
        ComRef<ID3D11Texture2D> fast = Texture(c.out, c.outW, c.outH);
        ComRef<ID3D11Texture2D> rows = Texture(c.out, c.outW, c.outH);
        ASSERT_TRUE(in && fast && rows) << name;
        SimTexture* t = SimTextureOf(in.Get());
        for (std::size_t i = 0; i < t->Surface().Size(); ++i) t->Bytes()[i] = static_cast<std::uint8_t>(random());
        SimSurface& a = SimTextureOf(fast.Get())->Surface();
        SimSurface& b = SimTextureOf(rows.Get())->Surface();
        std::fill(a.Bytes(), a.Bytes() + a.Size(), std::uint8_t{0xA5});
        std::fill(b.Bytes(), b.Bytes() + b.Size(), std::uint8_t{0x5A});
        SimVideoProcessorState state;
        state.rotationSet = true;
        state.rotationEnabled = TRUE;
        state.rotation = static_cast<D3D11_VIDEO_PROCESSOR_ROTATION>(c.rotation);
        state.streamColorSpaceSet = state.outputColorSpaceSet = true;
        state.streamColorSpace = c.inSpace;
        state.outputColorSpace = c.outSpace;
        SimVideoBlit(*t, *SimTextureOf(fast.Get()), state, 0x1D);
        SimVideoBlitRows(*t, *SimTextureOf(rows.Get()), state, 0x1D);
        for (UINT y = 0; y < a.Rows(); ++y) {
            const auto* pa = a.Row(y);
            const auto* pb = b.Row(y);
            const auto miss = std::mismatch(pa, pa + a.RowBytes(), pb);
            ASSERT_EQ(miss.first, pa + a.RowBytes())
                << name << ": byte " << (miss.first - pa) << " of row " << y << " is " << int(*miss.first)
                << ", the row path's " << int(*miss.second);
        }
    }
}
