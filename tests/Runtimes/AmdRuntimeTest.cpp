// The simulated AMD media runtime driven as the engine drives it: the factory
// helper's reference count, the header's variants, contexts on the machine's
// adapters, the components' property checks and the records they keep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../Helper/GpuMachine.h"
#include "AmfComponents.h"
#include "AmfCore.h"
#include "AmfFactoryHelper.h"
#include "D3d11.h"
#include "Dxgi.h"
#include "SimCodecRecord.h"
#include "SimMachineTest.h"

namespace {

// Gives a test a loaded runtime and a context that is not yet opened on a device, so the test
// calls InitDX11 itself. A component stored in the member is released by TearDown.
class AmdRuntimeTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // Adapter 1 is AMD, adapter 2 NVIDIA.
        UseGpuMachine(Machine(), 0x1002);
        Machine().gpu.adapters.push_back(MakeGpu(0x10DE, 0x2504, u"Other GPU"));
        // These limits decide the size checks below: 1920x1088 is accepted, while 2560x1440 for
        // the encoder and 3840x2160 for the decoder are out of range.
        Machine().gpu.adapters[1].codec.maxWidth = 1920;
        Machine().gpu.adapters[1].codec.maxHeight = 1088;
        ASSERT_EQ(helper.Init(), AMF_OK);
        ASSERT_EQ(helper.GetFactory()->CreateContext(&context), AMF_OK);
    }
    void TearDown() override {
        // Objects made by the runtime go before Terminate, which may unload it. The null checks
        // matter because TearDown also runs when an assertion in SetUp has failed.
        if (component) component->Release();
        if (context) context->Release();
        helper.Terminate();
        SimMachineTest::TearDown();
    }
    // Returns a device whose reference the caller must release. It uses EXPECT because the ASSERT
    // macros need a function returning void.
    ID3D11Device* Device(UINT adapterIndex) {
        IDXGIFactory1* factory = nullptr;
        EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
        IDXGIAdapter1* adapter = nullptr;
        EXPECT_EQ(factory->EnumAdapters1(adapterIndex, &adapter), S_OK);
        ID3D11Device* device = nullptr;
        // Direct3D requires the driver type UNKNOWN when an adapter is passed explicitly.
        EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr),
                  S_OK);
        adapter->Release();
        factory->Release();
        return device;
    }

    AMFFactoryHelper helper;
    AMFContext* context = nullptr;
    AMFComponent* component = nullptr;
};

}  // namespace

TEST(AmfVariants, ConvertToIntegersAndOwnTheirText) {
    AMFVariantStruct v, n;
    AMFVariantInit(&v);
    AMFVariantInit(&n);
    // Kind selects what is assigned: 0 the text, 1 the double, 2 true, 3 a size. A text must be a
    // number as a whole, so 4x and the empty text fail. A double loses its fraction, 31.9 giving
    // 31, and 1e30 is refused as too large for 64 bits.
    const struct {
        int kind;
        const char* text;
        double d;
        bool ok;
        amf_int64 value;
    } cases[] = {{0, "42", 0, true, 42},  {0, "-7", 0, true, -7}, {0, "4x", 0, false, 0}, {0, "", 0, false, 0},
                 {1, nullptr, 31.9, true, 31}, {1, nullptr, 1e30, false, 0}, {2, nullptr, 0, true, 1},
                 {3, nullptr, 0, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.kind == 0) {
            ASSERT_EQ(AMFVariantAssignString(&v, c.text), AMF_OK);
        }
        if (c.kind == 1) AMFVariantAssignDouble(&v, c.d);
        if (c.kind == 2) AMFVariantAssignBool(&v, true);
        if (c.kind == 3) AMFVariantAssignSize(&v, AMFConstructSize(2, 2));
        const AMF_RESULT r = AMFVariantChangeType(&n, &v, AMF_VARIANT_INT64);
        EXPECT_EQ(r == AMF_OK, c.ok);
        // A failed conversion empties the target instead of leaving the old value: n holds -7 from
        // the second case and must be empty after 4x.
        EXPECT_EQ(n.type, c.ok ? AMF_VARIANT_INT64 : AMF_VARIANT_EMPTY);
        EXPECT_EQ(c.ok ? n.int64Value : 0, c.value);
    }
    // In place, a string variant gives up its text (the leak checker sees it).
    AMFVariantAssignString(&v, "19");
    ASSERT_EQ(AMFVariantChangeType(&v, &v, AMF_VARIANT_INT64), AMF_OK);
    EXPECT_EQ(v.int64Value, 19);
    AMFVariantClear(&v);
    AMFVariantClear(&n);
}

TEST_F(AmdRuntimeTest, HelperLoadsOnceAndUnloadsWithTheLastReference) {
    // This helper counts its own Init calls: two of them need two Terminate calls, so the factory
    // is still there after the first and null after the second.
    AMFFactoryHelper second;
    ASSERT_EQ(second.Init(), AMF_OK);
    ASSERT_EQ(second.Init(), AMF_OK);
    EXPECT_EQ(second.GetFactory(), helper.GetFactory()) << "one factory per loaded runtime";
    second.Terminate();
    EXPECT_NE(second.GetFactory(), nullptr);
    second.Terminate();
    EXPECT_EQ(second.GetFactory(), nullptr);
    EXPECT_EQ(second.Terminate(), AMF_OK) << "terminating more often than initialising is harmless";
    // Without an AMD adapter there is no runtime to load.
    Machine().gpu.adapters[1].codec.runtime = false;
    // Init fails even though the fixture's helper still holds the runtime, so the adapters are
    // consulted again here.
    EXPECT_EQ(second.Init(), AMF_FAIL);
    EXPECT_EQ(second.GetFactory(), nullptr);
}

TEST_F(AmdRuntimeTest, ContextsOpenOnAmdAdaptersOnly) {
    ID3D11Device* other = Device(2);
    // The same context is tried three times: a refused device or version must leave it unopened,
    // so that the third call can still succeed.
    EXPECT_EQ(context->InitDX11(other, AMF_DX11_1), AMF_NO_DEVICE);
    ID3D11Device* amd = Device(1);
    EXPECT_EQ(context->InitDX11(amd, static_cast<AMF_DX_VERSION>(90)), AMF_INVALID_ARG);
    ASSERT_EQ(context->InitDX11(amd, AMF_DX11_1), AMF_OK);
    EXPECT_EQ(context->InitDX11(amd, AMF_DX11_1), AMF_ALREADY_INITIALIZED);
    // A surface is an NV12 texture on the caller's device.
    AMFSurface* surface = nullptr;
    ASSERT_EQ(context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_NV12, 64, 32, &surface), AMF_OK);
    auto* texture = static_cast<ID3D11Texture2D*>(surface->GetPlaneAt(0)->GetNative());
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    EXPECT_EQ(d.Format, DXGI_FORMAT_NV12);
    EXPECT_EQ(d.Width, 64u);
    ID3D11Device* owner = nullptr;
    texture->GetDevice(&owner);
    EXPECT_EQ(owner, amd);
    // GetDevice adds a reference, which is separate from the one held in amd.
    owner->Release();
    surface->Release();
    // NV12 halves the chroma width, so an odd width of 63 cannot be stored. The failure also has
    // to clear surface, which still holds the pointer released above.
    EXPECT_EQ(context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_NV12, 63, 32, &surface), AMF_INVALID_ARG);
    EXPECT_EQ(surface, nullptr);
    other->Release();
    amd->Release();
}

TEST_F(AmdRuntimeTest, ComponentsCheckNamesTypesAndSizes) {
    ID3D11Device* amd = Device(1);
    ASSERT_EQ(context->InitDX11(amd, AMF_DX11_1), AMF_OK);
    EXPECT_EQ(helper.GetFactory()->CreateComponent(context, u"AMFVideoEncoderVCE_SVC", &component), AMF_NOT_SUPPORTED);
    ASSERT_EQ(helper.GetFactory()->CreateComponent(context, AMFVideoEncoderVCE_AVC, &component), AMF_OK);
    EXPECT_EQ(component->SetProperty(u"HevcUsage", 2), AMF_NOT_FOUND) << "an H.265 name on the H.264 encoder";
    AMFVariantStruct v;
    AMFVariantInit(&v);
    // A plain integer is not converted to a size; the property wants a size variant.
    EXPECT_EQ(component->SetProperty(u"FrameSize", 1920), AMF_INVALID_DATA_TYPE);
    AMFVariantAssignSize(&v, AMFConstructSize(2560, 1440));
    EXPECT_EQ(component->SetProperty(u"FrameSize", v), AMF_OUT_OF_RANGE) << "beyond the adapter's largest size";
    AMFVariantAssignSize(&v, AMFConstructSize(1920, 1088));
    EXPECT_EQ(component->SetProperty(u"FrameSize", v), AMF_OK);
    EXPECT_EQ(component->SetProperty(u"QPI", 30), AMF_OK);
    EXPECT_EQ(component->Init(AMF_SURFACE_NV12, 1280, 720), AMF_FAIL) << "Init's size differs from FrameSize";
    EXPECT_EQ(component->Init(AMF_SURFACE_NV12, 1920, 1088), AMF_OK);
    AMFCaps* caps = nullptr;
    ASSERT_EQ(component->GetCaps(&caps), AMF_OK);
    ASSERT_EQ(caps->GetProperty(u"MinReferenceFrames", &v), AMF_OK);
    EXPECT_EQ(v.type, AMF_VARIANT_INT64);
    caps->Release();
    auto r = SimCodecRecords::Last("AMD", "encode");
    ASSERT_NE(r, nullptr);
    // Names come in the order they were first recorded. The failed Init adds error at the end, and
    // the successful one after it adds no new name.
    const std::vector<std::string> names = {"adapter", "component", "FrameSize", "QPI", "Init", "error"};
    EXPECT_EQ(r->Names(), names) << "refused settings are not recorded";
    EXPECT_EQ(r->Value("FrameSize"), "1920x1088");
    component->Release();
    // Cleared so that TearDown does not release the component a second time.
    component = nullptr;
    EXPECT_TRUE(r->Closed());
    // Decoders need no device of the caller's.
    AMFContext* own = nullptr;
    ASSERT_EQ(helper.GetFactory()->CreateContext(&own), AMF_OK);
    EXPECT_EQ(helper.GetFactory()->CreateComponent(own, AMFVideoDecoderUVD_H264_AVC, &component), AMF_NOT_INITIALIZED);
    ASSERT_EQ(own->InitDX11(nullptr, AMF_DX11_1), AMF_OK);
    // Opening without a device is enough for a decoder, but the encoder is still refused on such a
    // context.
    EXPECT_EQ(helper.GetFactory()->CreateComponent(own, AMFVideoEncoderVCE_AVC, &component), AMF_NOT_INITIALIZED);
    ASSERT_EQ(helper.GetFactory()->CreateComponent(own, AMFVideoDecoderHW_H265_HEVC, &component), AMF_OK);
    EXPECT_EQ(component->Init(AMF_SURFACE_NV12, 3840, 2160), AMF_OUT_OF_RANGE);
    // The decoder is left for TearDown, so it outlives this reference to its context.
    own->Release();
    amd->Release();
}
