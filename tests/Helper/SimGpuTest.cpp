// The simulated GPU's platform rules that the engine relies on, and the
// example machine descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3d11TestDevice.h"
#include "GpuMachine.h"
#include "Helper/CursorSize.h"
#include "Helper/TextureAccess.h"
#include "Helper/VideoOutputs.h"
#include "SimMachineTest.h"

namespace {

// These tests pin down what the simulated D3D11 device refuses and what its machine descriptions
// load into. The fixture tests make textures, maps, copies and views through the shared gpu
// object, and where a call returns nothing they read a pixel back to see whether it acted. The
// MachineDescriptions tests have no fixture: they load JSON into the process-wide SimMachine,
// check it through the helper functions or the parsed configuration, and reset it at the end so
// that later tests don't inherit it.
class SimGpuTest : public GpuDeviceTest {};

}  // namespace

TEST_F(SimGpuTest, TextureRules) {
    // Each creation into t is expected to fail, so one empty holder serves all four.
    ComRef<ID3D11Texture2D> t;
    // Only the width is odd here. NV12 stores one chroma pair for each 2 x 2 block of pixels, so a
    // width of 15 would leave half a block at the end of the row.
    auto desc = D3d11TestDevice::Desc(DXGI_FORMAT_NV12, 15, 8);
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, t.Out()), E_INVALIDARG) << "NV12 needs even sizes";
    desc = D3d11TestDevice::Desc(DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8, D3D11_USAGE_STAGING, D3D11_BIND_RENDER_TARGET,
                                 D3D11_CPU_ACCESS_READ);
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, t.Out()), E_INVALIDARG) << "staging binds nothing";
    // With no bind flags set, the CPU access flag is the one thing left that a default-usage
    // texture can be refused for.
    desc = D3d11TestDevice::Desc(DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8, D3D11_USAGE_DEFAULT, 0, D3D11_CPU_ACCESS_READ);
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, t.Out()), E_INVALIDARG) << "no CPU access to default";
    desc = D3d11TestDevice::Desc(DXGI_FORMAT_UNKNOWN, 16, 8);
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, t.Out()), E_INVALIDARG);

    // Only staging textures map, and only as their CPU access allows.
    auto plain = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8);
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(gpu.context->Map(plain.Get(), 0, D3D11_MAP_READ, 0, &m), E_INVALIDARG);
    // Write-only CPU access lets one staging texture show both answers: the read map is refused
    // and the write map succeeds.
    desc = D3d11TestDevice::Desc(DXGI_FORMAT_NV12, 16, 8, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
    ComRef<ID3D11Texture2D> staging;
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, staging.Out()), S_OK);
    EXPECT_EQ(gpu.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m), E_INVALIDARG);
    ASSERT_EQ(gpu.context->Map(staging.Get(), 0, D3D11_MAP_WRITE, 0, &m), S_OK);
    // A luma row of this texture is 16 bytes, so a larger pitch means the rows are padded. Code
    // that steps by width instead of RowPitch therefore goes wrong on the simulated GPU too.
    EXPECT_GT(m.RowPitch, 16u);
    // The 12 rows are 8 of luma and 8 / 2 = 4 of interleaved chroma.
    EXPECT_EQ(m.DepthPitch, m.RowPitch * 12);  // the UV plane follows at RowPitch x Height
    EXPECT_EQ(gpu.context->Map(staging.Get(), 0, D3D11_MAP_WRITE, 0, &m), E_INVALIDARG) << "already mapped";
    gpu.context->Unmap(staging.Get(), 0);
}

// The copy calls return nothing, so dst is filled with 9, 9, 9 and src with 1, 2, 3: a copy that
// wrongly went through would show in the top-left pixel.
TEST_F(SimGpuTest, CopiesOutOfRangeCopyNothing) {
    auto src = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4);
    auto dst = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4);
    FillTextureBgra(gpu.device.Get(), gpu.context.Get(), src.Get(), 1, 2, 3);
    FillTextureBgra(gpu.device.Get(), gpu.context.Get(), dst.Get(), 9, 9, 9);

    // The box order is left, top, front, right, bottom, back, so this one ends at column 5 of a
    // 4-pixel-wide source. It must be refused whole: clipping it to columns 2 and 3 would still
    // overwrite the top-left pixel of dst.
    const D3D11_BOX beyond{2, 0, 0, 5, 2, 1};
    gpu.context->CopySubresourceRegion(dst.Get(), 0, 0, 0, 0, src.Get(), 0, &beyond);
    // Left and right are both 1, so the box has no width.
    const D3D11_BOX empty{1, 1, 0, 1, 2, 1};
    gpu.context->CopySubresourceRegion(dst.Get(), 0, 0, 0, 0, src.Get(), 0, &empty);
    const D3D11_BOX whole{0, 0, 0, 2, 2, 1};
    // The box fits the source, but two columns placed at x 3 would end at 5, beyond the width of
    // 4.
    gpu.context->CopySubresourceRegion(dst.Get(), 0, 3, 0, 0, src.Get(), 0, &whole);  // leaves dst
    EXPECT_EQ(ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), dst.Get()), 0x090909u);

    // The same box is copied once it is placed at the origin, which shows that the position caused
    // the refusal above.
    gpu.context->CopySubresourceRegion(dst.Get(), 0, 0, 0, 0, src.Get(), 0, &whole);
    EXPECT_EQ(ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), dst.Get()), 0x010203u);

    // Textures of other sizes or formats are not copied whole.
    auto small = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 2, 2);
    // A new texture reads as 0, so 0 afterwards means that nothing arrived.
    gpu.context->CopyResource(small.Get(), src.Get());
    EXPECT_EQ(ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), small.Get()), 0u);
    // The size matches src this time, leaving the format as the only difference.
    auto rgba = gpu.Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4);
    gpu.context->CopyResource(rgba.Get(), src.Get());
    EXPECT_EQ(ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), rgba.Get()), 0u);
}

TEST_F(SimGpuTest, OutputViewsNeedTheRenderTargetBinding) {
    ComRef<ID3D11VideoDevice> video;
    ASSERT_EQ(gpu.device->QueryInterface(IID_PPV_ARGS(video.Out())), S_OK);
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE, {0, 0}, 16, 8, {0, 0}, 16, 8,
                                                     D3D11_VIDEO_USAGE_PLAYBACK_NORMAL};
    ComRef<ID3D11VideoProcessorEnumerator> enumerator;
    ASSERT_EQ(video->CreateVideoProcessorEnumerator(&content, enumerator.Out()), S_OK);
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC desc{};
    desc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    ComRef<ID3D11VideoProcessorOutputView> view;
    auto unbound = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8);
    EXPECT_EQ(video->CreateVideoProcessorOutputView(unbound.Get(), enumerator.Get(), &desc, view.Out()), E_INVALIDARG);
    // Same format and size as the refused texture; only the render target flag is added.
    auto bound = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8, D3D11_BIND_RENDER_TARGET);
    EXPECT_EQ(video->CreateVideoProcessorOutputView(bound.Get(), enumerator.Get(), &desc, view.Out()), S_OK);
}

TEST_F(SimGpuTest, FeatureLevels) {
    ComRef<IDXGIAdapter1> adapter;
    ASSERT_TRUE(GetAdapterByIndex(nullptr, 1, adapter.Out()));
    D3D_FEATURE_LEVEL level{};
    ComRef<ID3D11Device> device;
    ASSERT_EQ(CreateD3d11Device(adapter.Get(), device.Out(), nullptr, &level), S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);  // the highest of the default levels
    device.Reset();
    // The adapter object from above is kept on purpose. The second creation must still report
    // 10_1, so the level is taken from the machine when a device is made, not when the adapter was
    // fetched.
    Machine().gpu.adapters[1].featureLevel = D3D_FEATURE_LEVEL_10_1;
    ASSERT_EQ(CreateD3d11Device(adapter.Get(), device.Out(), nullptr, &level), S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_1);
    // With an adapter the driver type must be unknown.
    EXPECT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                device.Out(), nullptr, nullptr),
              E_INVALIDARG);
}

TEST(MachineDescriptions, ExampleMachines) {
    // firstIndex is the DXGI number of the single adapter expected in the list. It is 1 where the
    // Basic Render Driver comes first, because that adapter is left out but still counted. The
    // outputs value is checked against both the DXGI and the GDI list.
    struct Case {
        const char* file;
        u32 firstIndex;
        u32 vendorId;
        std::size_t outputs;
        u32 firstWidth;
    };
    const Case cases[] = {
        {"nvidia.json", 0, 0x10DE, 1, 2560},
        {"amd.json", 0, 0x1002, 1, 1920},
        {"intel.json", 0, 0x8086, 1, 1920},
        {"two-outputs.json", 0, 0x10DE, 2, 1920},
        {"basic-render-first.json", 1, 0x8086, 1, 1920},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/" + c.file, &error))
            << c.file << ": " << error;
        std::vector<VideoAdapterInfo> adapters;
        ASSERT_TRUE(EnumVideoAdapters(&adapters, true)) << c.file;
        ASSERT_EQ(adapters.size(), 1u) << c.file;
        EXPECT_EQ(adapters[0].index, c.firstIndex) << c.file;
        EXPECT_EQ(adapters[0].vendorId, c.vendorId) << c.file;
        EXPECT_NE(adapters[0].driverVersion[0], 0) << c.file;
        // A fresh list is needed for each machine because EnumVideoOutputs appends to what it is
        // given.
        std::vector<VideoOutputInfo> outputs;
        ASSERT_TRUE(EnumVideoOutputs(c.firstIndex, &outputs)) << c.file;
        ASSERT_EQ(outputs.size(), c.outputs) << c.file;
        EXPECT_EQ(outputs[0].width, c.firstWidth) << c.file;
        std::vector<VideoOutputInfo> gdi;
        ASSERT_TRUE(EnumDisplaysGdi(&gdi)) << c.file;
        EXPECT_EQ(gdi.size(), c.outputs) << c.file;
    }
    SimMachine::Reset();
}

TEST(MachineDescriptions, SectionsOfThisSide) {
    std::string error;
    // In the raw string the backslashes reach the JSON parser as written, and it halves them. The
    // vendor id is given as hex text and the device id as a plain number; both forms load.
    ASSERT_TRUE(SimMachine::LoadJson(R"({
        "adapters": [{"description": "GPU", "vendorId": "0x10DE", "deviceId": 7, "driverVersion": "",
                      "featureLevel": "10_0", "canCreateDevice": false,
                      "videoProcessor": {"available": false, "outputFormats": [87]},
                      "outputs": [{"deviceName": "\\\\.\\DISPLAY5", "width": 800, "height": 600,
                                   "rotation": 2, "hasMonitor": false}]}],
        "displays": [{"deviceName": "\\\\.\\DISPLAY5", "active": false}],
        "session": {"consoleUser": "Alice", "processUser": "SYSTEM"},
        "registry": {"Alice": {"SOFTWARE\\Microsoft\\Accessibility": {"CursorSize": 6}}}
    })", &error)) << error;
    const SimMachineConfig& m = SimMachine::Config();
    ASSERT_EQ(m.gpu.adapters.size(), 1u);
    const SimAdapter& a = m.gpu.adapters[0];
    EXPECT_EQ(a.vendorId, 0x10DEu);
    EXPECT_FALSE(a.hasDriverVersion);
    EXPECT_EQ(a.featureLevel, 0xA000u);
    EXPECT_FALSE(a.canCreateDevice);
    EXPECT_FALSE(a.video.available);
    EXPECT_EQ(a.video.outputFormats, std::vector<std::uint32_t>{87});
    ASSERT_EQ(a.outputs.size(), 1u);
    EXPECT_EQ(a.outputs[0].rotation, 2u);
    EXPECT_FALSE(a.outputs[0].hasMonitor);
    ASSERT_TRUE(m.displays.given);
    EXPECT_FALSE(m.displays.list.at(0).active);
    // The 6 is stored under Alice alone, while the process runs as SYSTEM, so the setting has to
    // be looked up for the console user.
    EXPECT_EQ(GetCursorSizeSetting(), 6);

    // Each text breaks one rule: an object where a list belongs, an unknown adapter key, a driver
    // version of three parts, a rotation of 4, an unknown display key, an unknown session key, and
    // an array as a registry value.
    for (const char* bad : {R"({"adapters": {}})", R"({"adapters": [{"vendor": 1}]})",
                            R"({"adapters": [{"driverVersion": "1.2.3"}]})",
                            R"({"adapters": [{"outputs": [{"rotation": 4}]}]})", R"({"displays": [{"x": 1}]})",
                            R"({"session": {"user": "a"}})", R"({"registry": {"a": {"k": {"v": [1]}}}})"}) {
        // Cleared so that a message left by the previous text can't satisfy the check below.
        error.clear();
        EXPECT_FALSE(SimMachine::LoadJson(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    SimMachine::Reset();
}
