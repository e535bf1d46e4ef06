/*
 * Tests the simulated Direct3D 11 objects themselves, so that other tests can rely on them to
 * refuse and report what real ones would. The fixture opens one device and context, and the tests
 * drive them through the public COM interfaces. They then look behind these with the simulation's
 * own helpers: the surface under a DC or texture, the count of GDI objects and the list of debug
 * layer violations. The threading tests park one thread inside Map by means of an armed fault, use
 * the context from another, and must release the held thread before they join it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "D3d11TestDevice.h"
#include "D3d11Texture.h"
#include "SimGdi.h"

// Holds one device and context per test, on the first adapter of the machine. The helpers for the
// threading tests live here because two tests need the same textures and the same held thread.
class SimGpuObjectsTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // Falls back to the default hardware device when adapter 0 cannot be opened by index.
        ASSERT_TRUE(d3d.Open(0) || OpenBasic());
    }
    void TearDown() override {
        // Both references must go before the base teardown, which counts the objects still alive.
        d3d.context.Reset();
        d3d.device.Reset();
        SimMachineTest::TearDown();
    }
    bool OpenBasic() {
        // With a null adapter the driver type must name the kind of device; HARDWARE then picks
        // the default adapter.
        return SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                           D3D11_SDK_VERSION, d3d.device.Out(), nullptr, d3d.context.Out()));
    }
    // A 4 x 4 staging texture to map and two textures to copy between.
    void MapAndCopyTextures(ComRef<ID3D11Texture2D>* staging, ComRef<ID3D11Texture2D>* a, ComRef<ID3D11Texture2D>* b) {
        // Returns its textures through pointers because ASSERT macros need a void function.
        // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since a failure in here does not stop
        // the test by itself.
        const D3D11_TEXTURE2D_DESC sd =
            D3d11TestDevice::Desc(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        ASSERT_EQ(d3d.device->CreateTexture2D(&sd, nullptr, staging->Out()), S_OK);
        *a = d3d.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4);
        *b = d3d.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4);
    }
    // A thread that maps staging and is held inside Map until SimFaults::ReleaseHeld.
    std::thread HeldInMap(ID3D11Texture2D* staging) {
        // Armed before the thread starts, so its Map cannot slip through unheld.
        SimFaults::Arm(SimFault::Hold("ID3D11DeviceContext::Map"));
        std::thread mapper([this, staging] {
            D3D11_MAPPED_SUBRESOURCE m{};
            EXPECT_EQ(d3d.context->Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
            d3d.context->Unmap(staging, 0);
        });
        while (SimFaults::Held("ID3D11DeviceContext::Map") == 0) std::this_thread::yield();
        // Returned only once the thread is known to be inside Map. The caller must call
        // ReleaseHeld before joining, or the join never ends, and must keep staging alive until
        // then, as the thread has only a raw pointer.
        return mapper;
    }
    D3d11TestDevice d3d;
};

TEST_F(SimGpuObjectsTest, TexturesTakeTheGdiFlagOnlyWhereGdiCanDraw) {
    constexpr UINT kGdi = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
    // The first two rows show what is accepted: BGRA, default usage and a render target, with or
    // without shader access. The others each break one of these conditions or carry a different
    // misc flag.
    const struct {
        DXGI_FORMAT format;
        D3D11_USAGE usage;
        UINT bind, cpu, misc;
        HRESULT want;
    } cases[] = {
        {DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, kGdi, S_OK},
        {DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0,
         kGdi, S_OK},
        {DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, 0, 0, kGdi, E_INVALIDARG},  // not a render target
        {DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, kGdi, E_INVALIDARG},
        {DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, kGdi, E_INVALIDARG},
        {DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, kGdi, E_INVALIDARG},
        {DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0x2, E_INVALIDARG},  // shared
        {DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, kGdi | 0x100, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        D3D11_TEXTURE2D_DESC d = D3d11TestDevice::Desc(c.format, 16, 16, c.usage, c.bind, c.cpu);
        // Desc has no parameter for misc flags, so they are set on the finished description.
        d.MiscFlags = c.misc;
        ComRef<ID3D11Texture2D> t;
        EXPECT_EQ(d3d.device->CreateTexture2D(&d, nullptr, t.Out()), c.want)
            << c.format << " usage " << c.usage << " bind " << c.bind << " misc " << c.misc;
        // A refused texture must leave the pointer empty as well as return the error.
        EXPECT_EQ(static_cast<bool>(t), c.want == S_OK);
    }
}

TEST_F(SimGpuObjectsTest, AGdiCompatibleTextureHandsOutOneDcOverItsPixels) {
    D3D11_TEXTURE2D_DESC d = D3d11TestDevice::Desc(DXGI_FORMAT_B8G8R8A8_UNORM, 8, 4, D3D11_USAGE_DEFAULT,
                                                   D3D11_BIND_RENDER_TARGET);
    d.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
    // A row is 8 pixels of 4 bytes, 32 bytes in all, which is also the pitch passed below; four
    // rows make 128 bytes.
    std::vector<std::uint8_t> initial(8 * 4 * 4, 0x40);
    const D3D11_SUBRESOURCE_DATA data{initial.data(), 32, 0};
    ComRef<ID3D11Texture2D> texture;
    ASSERT_EQ(d3d.device->CreateTexture2D(&d, &data, texture.Out()), S_OK);
    ComRef<IDXGISurface1> surface;
    ASSERT_EQ(texture->QueryInterface(IID_PPV_ARGS(surface.Out())), S_OK);
    DXGI_SURFACE_DESC sd{};
    ASSERT_EQ(surface->GetDesc(&sd), S_OK);
    EXPECT_EQ(sd.Width, 8u);
    EXPECT_EQ(sd.Format, DXGI_FORMAT_B8G8R8A8_UNORM);

    // Taken before the first GetDC and compared after ReleaseDC, to show that the DC leaves no GDI
    // object behind.
    const int objects = SimGdiObjects();
    HDC dc = nullptr;
    ASSERT_EQ(surface->GetDC(FALSE, &dc), S_OK);
    ASSERT_NE(dc, nullptr);
    // GDI handles have only 32 significant bits, even in a 64-bit process, so the simulated one
    // must fit them too.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(dc), std::uintptr_t{1} << 32);
    HDC second = nullptr;
    EXPECT_EQ(surface->GetDC(FALSE, &second), DXGI_ERROR_INVALID_CALL) << "one DC at a time";
    // What GDI draws through the DC is the texture's picture, kept (no discard).
    std::shared_ptr<SimSurface> pixels = SimGdiSurfaceOf(dc);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->Row(3)[0], 0x40);
    // Written through the DC's surface and read back from the texture below, which proves that
    // both are the same pixels and not a copy.
    pixels->Row(3)[0] = 0x99;
    EXPECT_EQ(surface->ReleaseDC(nullptr), S_OK);
    // With no DC out there is nothing to release, and the second call is refused.
    EXPECT_EQ(surface->ReleaseDC(nullptr), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(SimGdiObjects(), objects);
    EXPECT_EQ(SimGdiSurfaceOf(dc), nullptr) << "a released DC draws nowhere";
    // Bytes packs the rows without padding, so row 3 starts at 3 * 32 = 96.
    EXPECT_EQ(d3d.Bytes(texture.Get())[3 * 32], 0x99);

    ASSERT_EQ(surface->GetDC(TRUE, &dc), S_OK);
    EXPECT_EQ(SimGdiSurfaceOf(dc)->Row(3)[0], 0) << "discard clears";
    EXPECT_EQ(surface->ReleaseDC(nullptr), S_OK);

    // Lacks the GDI flag. The surface interface is still available, and only GetDC refuses.
    ComRef<ID3D11Texture2D> plain = d3d.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 8, 4, D3D11_BIND_RENDER_TARGET);
    ComRef<IDXGISurface1> plainSurface;
    ASSERT_EQ(plain->QueryInterface(IID_PPV_ARGS(plainSurface.Out())), S_OK);
    EXPECT_EQ(plainSurface->GetDC(FALSE, &dc), DXGI_ERROR_INVALID_CALL);
    // dc still held the handle of the previous GetDC, so null shows that the failed call cleared
    // it.
    EXPECT_EQ(dc, nullptr);
}

TEST_F(SimGpuObjectsTest, DevicesKnowTheirAdapterAndObjectsTheirDevice) {
    ComRef<IDXGIDevice> dxgi;
    ASSERT_EQ(d3d.device->QueryInterface(IID_PPV_ARGS(dxgi.Out())), S_OK);
    ComRef<IDXGIAdapter> adapter;
    ASSERT_EQ(dxgi->GetAdapter(adapter.Out()), S_OK);
    DXGI_ADAPTER_DESC desc{};
    ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.VendorId, Machine().gpu.adapters[0].vendorId);

    ComRef<IDXGIDevice1> dxgi1;
    ComRef<IDXGIDevice2> dxgi2;
    ASSERT_EQ(d3d.device->QueryInterface(IID_PPV_ARGS(dxgi1.Out())), S_OK);
    ASSERT_EQ(d3d.device->QueryInterface(IID_PPV_ARGS(dxgi2.Out())), S_OK);
    EXPECT_EQ(dxgi1->SetMaximumFrameLatency(1), S_OK);
    UINT latency = 0;
    // Set through one interface and read through the other: both reach the same device state.
    EXPECT_EQ(dxgi2->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 1u);
    // DXGI allows a latency of at most 16 frames.
    EXPECT_EQ(dxgi2->SetMaximumFrameLatency(17), DXGI_ERROR_INVALID_CALL);
    SimFaults::Arm("IDXGIDevice1::SetMaximumFrameLatency", 1, E_FAIL);
    // The fault is named after IDXGIDevice1, which declares the method; a call through the derived
    // IDXGIDevice2 hits it too.
    EXPECT_EQ(dxgi2->SetMaximumFrameLatency(1), E_FAIL);

    ComRef<ID3D11Texture2D> texture = d3d.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4);
    ComRef<ID3D11Device> owner;
    texture->GetDevice(owner.Out());
    // Compares the pointers themselves: the texture must answer with the very device that made it,
    // not with an equal one.
    EXPECT_EQ(owner.Get(), d3d.device.Get());
    owner.Reset();
    d3d.context->GetDevice(owner.Out());
    EXPECT_EQ(owner.Get(), d3d.device.Get());

    // The device keeps its adapter after every other reference is gone.
    adapter.Reset();
    dxgi.Reset();
    ASSERT_EQ(dxgi1->GetAdapter(adapter.Out()), S_OK);
    EXPECT_EQ(adapter->GetDesc(&desc), S_OK);
}

TEST_F(SimGpuObjectsTest, WritesBumpTheTexturesChangeCounter) {
    ComRef<ID3D11Texture2D> a = d3d.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4);
    ComRef<ID3D11Texture2D> b = d3d.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4);
    // A reference into b's texture, valid while b holds it.
    const SimSurface& surface = SimTextureOf(b.Get())->Surface();
    const std::uint64_t before = surface.Changes();
    d3d.context->CopyResource(b.Get(), a.Get());
    EXPECT_EQ(surface.Changes(), before + 1);
    // The box runs from 2 to 6 in both directions, past the edge of the 4 x 4 source, so the copy
    // is dropped as a whole.
    const D3D11_BOX outside{2, 2, 0, 6, 6, 1};
    d3d.context->CopySubresourceRegion(b.Get(), 0, 0, 0, 0, a.Get(), 0, &outside);
    EXPECT_EQ(surface.Changes(), before + 1) << "a copy that does not happen changes nothing";
}

TEST_F(SimGpuObjectsTest, TwoThreadsInOneImmediateContextAreReported) {
    ComRef<ID3D11Texture2D> staging, a, b;
    ASSERT_NO_FATAL_FAILURE(MapAndCopyTextures(&staging, &a, &b));

    // One after the other from two threads is fine.
    std::thread([&] { d3d.context->CopyResource(b.Get(), a.Get()); }).join();
    d3d.context->CopyResource(a.Get(), b.Get());
    EXPECT_TRUE(SimDebugLayer::Violations().empty());

    // A thread held inside Map while another copies: the second use is reported.
    std::thread mapper = HeldInMap(staging.Get());
    // Protection is off, so this copy does not wait for the held Map. It touches neither the
    // staging texture nor its mapping: sharing the context is what gets reported.
    d3d.context->CopyResource(b.Get(), a.Get());
    SimFaults::ReleaseHeld();
    mapper.join();
    const std::vector<std::string> violations = SimDebugLayer::Violations();
    ASSERT_EQ(violations.size(), 1u);
    // The report names the call that came second, not the Map that was already inside.
    EXPECT_NE(violations[0].find("CopyResource"), std::string::npos) << violations[0];
    SimDebugLayer::Clear();  // seen; the fixture would fail the test otherwise
}

TEST_F(SimGpuObjectsTest, TheContextsMultithreadSwitchKeepsItsStateAndAnswersTheOldOne) {
    ComRef<ID3D10Multithread> multithread;
    ASSERT_EQ(d3d.context->QueryInterface(IID_PPV_ARGS(multithread.Out())), S_OK);
    EXPECT_FALSE(multithread->GetMultithreadProtected()) << "off on a new device";
    const struct {
        BOOL set, before;
    } steps[] = {{TRUE, FALSE}, {TRUE, TRUE}, {FALSE, TRUE}, {FALSE, FALSE}};
    for (const auto& s : steps) {
        EXPECT_EQ(multithread->SetMultithreadProtected(s.set), s.before) << &s - steps;
        EXPECT_EQ(multithread->GetMultithreadProtected(), s.set) << &s - steps;
    }
    // One object: its references are the device's.
    ComRef<ID3D11DeviceContext> back;
    ASSERT_EQ(multithread->QueryInterface(IID_PPV_ARGS(back.Out())), S_OK);
    // The way back from the multithread interface must lead to the same context pointer.
    EXPECT_EQ(back.Get(), d3d.context.Get());
    SimFaults::Arm("ID3D11DeviceContext::QueryInterface(ID3D10Multithread)", 1, E_NOINTERFACE);
    ComRef<ID3D10Multithread> none;
    EXPECT_EQ(d3d.context->QueryInterface(IID_PPV_ARGS(none.Out())), E_NOINTERFACE);
    EXPECT_EQ(none.Get(), nullptr);
}

// With protection on, a call of a second thread waits while a first one is
// inside the context, or between its Enter and Leave: nothing is reported.
// A thread may call the context between its own Enter and Leave.
TEST_F(SimGpuObjectsTest, ProtectionSerialisesTheCallsOfTwoThreads) {
    ComRef<ID3D11Texture2D> staging, a, b;
    ASSERT_NO_FATAL_FAILURE(MapAndCopyTextures(&staging, &a, &b));
    ComRef<ID3D10Multithread> multithread;
    ASSERT_EQ(d3d.context->QueryInterface(IID_PPV_ARGS(multithread.Out())), S_OK);
    // The one difference from the test above, where the same overlap is reported as a violation.
    multithread->SetMultithreadProtected(TRUE);

    // A thread held inside Map while another copies.
    std::thread mapper = HeldInMap(staging.Get());
    // Set only after the copy returns, so it tells whether the other thread got through the
    // context.
    std::atomic<bool> copied{false};
    std::thread copier([&] {
        d3d.context->CopyResource(b.Get(), a.Get());
        copied = true;
    });
    // Gives the copier a chance to run, so that a copy which did not wait would show up in the
    // flag.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(copied.load()) << "the copy waits for the held Map";
    SimFaults::ReleaseHeld();
    mapper.join();
    copier.join();
    EXPECT_TRUE(copied.load());

    // Calls of this thread between Enter and Leave; the other thread's wait.
    multithread->Enter();
    // This thread already holds the context through Enter, so its own copy must go through and not
    // block on itself.
    d3d.context->CopyResource(a.Get(), b.Get());
    // Cleared after the first copier was joined and before the waiter starts, so only the waiter
    // can set it again.
    copied = false;
    std::thread waiter([&] {
        d3d.context->CopyResource(b.Get(), a.Get());
        copied = true;
    });
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(copied.load()) << "the copy waits for Leave";
    // Must come before the join, because the waiter cannot finish while this thread is between
    // Enter and Leave.
    multithread->Leave();
    waiter.join();
    EXPECT_TRUE(copied.load());
    EXPECT_TRUE(SimDebugLayer::Violations().empty());
}
