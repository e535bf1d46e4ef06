// Filling textures with one colour and reading their top-left pixel.
#include <gtest/gtest.h>

#include <vector>

#include "D3d11TestDevice.h"
#include "GpuMachine.h"
#include "Helper/TextureAccess.h"
#include "SimMachineTest.h"

namespace {

// Checks that the fill helpers colour a whole texture of their own format, and that
// ReadTopLeftPixel packs the first pixel into one number or returns kUnreadablePixel. The
// fixture's wrappers supply the shared device and context, so a test names only the texture and
// the colour. Results are read back through Read, and through gpu.Bytes where every pixel matters.
class TextureAccessTest : public GpuDeviceTest {
protected:
    u32 Read(ID3D11Texture2D* t) { return ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), t); }
    void FillBgra(ID3D11Texture2D* t, u8 r, u8 g, u8 b) {
        FillTextureBgra(gpu.device.Get(), gpu.context.Get(), t, r, g, b);
    }
    void FillNv12(ID3D11Texture2D* t, u8 y, u8 u, u8 v) {
        FillTextureNv12(gpu.device.Get(), gpu.context.Get(), t, y, u, v);
    }
};

}  // namespace

TEST_F(TextureAccessTest, BgraFillReachesEveryPixel) {
    auto t = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 37, 5);
    FillBgra(t.Get(), 0x12, 0x34, 0x56);
    EXPECT_EQ(Read(t.Get()), 0x123456u);
    // The bytes lie in memory as blue, green, red, alpha, so 0x56 comes first although it is the
    // lowest byte of the packed value.
    const auto bytes = gpu.Bytes(t.Get());
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_EQ(bytes[i], 0x56) << i;
        ASSERT_EQ(bytes[i + 1], 0x34) << i;
        ASSERT_EQ(bytes[i + 2], 0x12) << i;
    }
}

TEST_F(TextureAccessTest, Nv12FillReachesBothPlanes) {
    auto t = gpu.Texture(DXGI_FORMAT_NV12, 38, 6);
    FillNv12(t.Get(), 81, 90, 239);
    // The packed value holds Y, U and V from high to low: 81 is 0x51, 90 is 0x5A and 239 is 0xEF.
    EXPECT_EQ(Read(t.Get()), 0x515AEFu);
    const auto bytes = gpu.Bytes(t.Get());
    // 228 luma bytes come first; the rest are U and V in turn.
    const std::size_t luma = 38 * 6;
    for (std::size_t i = 0; i < luma; ++i) ASSERT_EQ(bytes[i], 81) << i;
    for (std::size_t i = luma; i < bytes.size(); i += 2) {
        ASSERT_EQ(bytes[i], 90) << i;
        ASSERT_EQ(bytes[i + 1], 239) << i;
    }
}

TEST_F(TextureAccessTest, WrongFormatsAreLeftAlone) {
    auto bgra = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8);
    auto nv12 = gpu.Texture(DXGI_FORMAT_NV12, 16, 8);
    FillBgra(bgra.Get(), 1, 2, 3);
    FillNv12(nv12.Get(), 4, 5, 6);
    // Each fill now gets the other's texture and must leave the earlier colour in place.
    FillNv12(bgra.Get(), 100, 100, 100);
    FillBgra(nv12.Get(), 200, 200, 200);
    EXPECT_EQ(Read(bgra.Get()), 0x010203u);
    EXPECT_EQ(Read(nv12.Get()), 0x040506u);
}

TEST_F(TextureAccessTest, ReadsRgbaAndRefusesOtherFormats) {
    const std::uint8_t rgba[4 * 2 * 2] = {0xAA, 0xBB, 0xCC, 0xDD, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto t = gpu.Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, 0, rgba, 8);
    // Red is the first byte in this format, and the alpha 0xDD is dropped.
    EXPECT_EQ(Read(t.Get()), 0xAABBCCu);

    auto ayuv = gpu.Texture(DXGI_FORMAT_AYUV, 4, 4);
    EXPECT_EQ(Read(ayuv.Get()), kUnreadablePixel);
}

TEST_F(TextureAccessTest, FailuresKeepTheTextureOrReadAsUnreadable) {
    auto t = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8);
    FillBgra(t.Get(), 9, 8, 7);

    // Both the fill and the read make a texture and map it, so either fault can stop either
    // helper. The first round spends the fault on the fill, and the read after it works and finds
    // the old colour. The second round arms it again for the read.
    for (const char* fault : {"ID3D11Device::CreateTexture2D", "ID3D11DeviceContext::Map"}) {
        SimFaults::Reset();
        SimFaults::Arm(fault, 1, E_OUTOFMEMORY);
        FillBgra(t.Get(), 1, 1, 1);
        EXPECT_EQ(Read(t.Get()), 0x090807u) << fault;

        SimFaults::Reset();
        SimFaults::Arm(fault, 1, E_OUTOFMEMORY);
        EXPECT_EQ(Read(t.Get()), kUnreadablePixel) << fault;
    }
}

TEST_F(TextureAccessTest, NullArgumentsDoNothing) {
    auto t = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4);
    FillTextureBgra(nullptr, gpu.context.Get(), t.Get(), 1, 2, 3);
    FillTextureNv12(gpu.device.Get(), nullptr, t.Get(), 1, 2, 3);
    FillTextureBgra(gpu.device.Get(), gpu.context.Get(), nullptr, 1, 2, 3);
    // The texture was never filled, so 0 shows that none of the three calls wrote to it.
    EXPECT_EQ(Read(t.Get()), 0u);
    EXPECT_EQ(ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), nullptr), kUnreadablePixel);
}
