// The simulated swap chains: made for a window as the platform makes them,
// buffers of the client size, ResizeBuffers' rules, and Present into the
// window's client area by the window's state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "../Helper/GpuMachine.h"
#include "../VideoRenderer/HostWindow.h"
#include "D3d11.h"
#include "DxgiSwapChain.h"
#include "SimMachineTest.h"
#include "SimWindows.h"

namespace {

// Gives each test a factory, a device and its context on the simulated GPU machine. The fixture
// owns these three; a test releases the swap chains and buffers it obtains itself, and TearDown
// fails the test if a chain is left alive.
class SwapChainTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // Goes before the factory and device are created, so that both are made on this machine.
        UseGpuMachine(Machine());
        ASSERT_EQ(CreateDXGIFactory1(IidOf<IDXGIFactory2>(), reinterpret_cast<void**>(&factory)), S_OK);
        IDXGIAdapter1* adapter = nullptr;
        ASSERT_EQ(factory->EnumAdapters1(1, &adapter), S_OK);
        // With an explicit adapter Direct3D requires the driver type UNKNOWN; naming a hardware
        // type as well is an invalid call.
        ASSERT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                    nullptr, &context),
                  S_OK);
        adapter->Release();
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when some of these are still null.
        if (context) context->Release();
        if (device) device->Release();
        if (factory) factory->Release();
        EXPECT_EQ(SimSwapChains(), 0);
        SimMachineTest::TearDown();
    }
    // A width and height of 0 ask the chain to take the window's client size. The rest is a valid
    // flip-model description, which the refusal test spoils one field at a time.
    static DXGI_SWAP_CHAIN_DESC Desc(HWND window, UINT w = 0, UINT h = 0) {
        DXGI_SWAP_CHAIN_DESC d{};
        d.BufferDesc = DXGI_MODE_DESC{w, h, DXGI_RATIONAL{0, 1}, DXGI_FORMAT_B8G8R8A8_UNORM,
                                      DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
        d.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = 2;
        d.OutputWindow = window;
        d.Windowed = TRUE;
        d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        return d;
    }
    // Fills buffer 0 with one colour through a staging texture.
    void Fill(IDXGISwapChain* chain, std::uint32_t rgb) {
        ID3D11Texture2D* buffer = nullptr;
        ASSERT_EQ(chain->GetBuffer(0, IidOf<ID3D11Texture2D>(), reinterpret_cast<void**>(&buffer)), S_OK);
        D3D11_TEXTURE2D_DESC d{};
        buffer->GetDesc(&d);
        D3D11_TEXTURE2D_DESC sd = d;
        // A staging texture can be written by the CPU but may not be bound to the pipeline, so the
        // bind flags copied from the buffer must be cleared or creation fails.
        sd.Usage = D3D11_USAGE_STAGING;
        sd.BindFlags = 0;
        sd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(device->CreateTexture2D(&sd, nullptr, &staging), S_OK);
        D3D11_MAPPED_SUBRESOURCE m{};
        ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_WRITE, 0, &m), S_OK);
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x) {
                // Rows are RowPitch apart, which may be more than Width * 4. The colour is
                // 0xRRGGBB and the format stores blue first, so 0x336699 is written as 0x99, 0x66,
                // 0x33, then an opaque alpha.
                auto* p = static_cast<std::uint8_t*>(m.pData) + y * m.RowPitch + x * 4;
                p[0] = std::uint8_t(rgb), p[1] = std::uint8_t(rgb >> 8), p[2] = std::uint8_t(rgb >> 16), p[3] = 255;
            }
        // A mapped texture cannot be the source of a copy, so the unmap comes first.
        context->Unmap(staging, 0);
        context->CopyResource(buffer, staging);
        staging->Release();
        // A buffer reference kept here would make a later ResizeBuffers fail.
        buffer->Release();
    }

    IDXGIFactory2* factory = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

TEST_F(SwapChainTest, BuffersTakeTheClientSizeAndPresentShowsThem) {
    HostWindow w(40, 20);
    DXGI_SWAP_CHAIN_DESC d = Desc(w.hwnd);
    IDXGISwapChain* chain = nullptr;
    ASSERT_EQ(factory->CreateSwapChain(device, &d, &chain), S_OK);
    DXGI_SWAP_CHAIN_DESC got{};
    chain->GetDesc(&got);
    EXPECT_EQ(got.BufferDesc.Width, 40u);
    EXPECT_EQ(got.BufferDesc.Height, 20u);
    Fill(chain, 0x336699);
    EXPECT_EQ(chain->Present(0, DXGI_PRESENT_DO_NOT_WAIT), S_OK);
    // Presenting 1:1 must colour all 800 pixels of the client area, not just a sample.
    EXPECT_EQ(w.Read(), std::vector<std::uint32_t>(40 * 20, 0x336699));

    // A bigger window without ResizeBuffers: the buffer is stretched to it.
    SetWindowPos(w.hwnd, nullptr, 0, 0, 80, 40, SWP_NOMOVE);
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    // The far corner lies outside the 40 by 20 buffer, so it can have this colour only if the
    // picture was scaled up.
    EXPECT_EQ(w.At(79, 39), 0x336699u);

    // ResizeBuffers: refused while a buffer is held, then the new client size.
    ID3D11Texture2D* held = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, IidOf<ID3D11Texture2D>(), reinterpret_cast<void**>(&held)), S_OK);
    // The zeros ask for the client size again. The refusal comes from the held reference alone:
    // the same call succeeds once it is released.
    EXPECT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    held->Release();
    EXPECT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0), S_OK);
    chain->GetDesc(&got);
    EXPECT_EQ(got.BufferDesc.Width, 80u);
    EXPECT_EQ(got.BufferDesc.Height, 40u);
    // Each side is settled on its own: the width of 16 is taken as given, and the 0 height becomes
    // the client's 40. DXGI_FORMAT_UNKNOWN keeps the present format.
    EXPECT_EQ(chain->ResizeBuffers(2, 16, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    chain->GetDesc(&got);
    EXPECT_EQ(got.BufferDesc.Width, 16u) << "a given width is kept";
    EXPECT_EQ(got.BufferDesc.Height, 40u);
    void* other = nullptr;
    // The chain has two buffers, yet index 1 is refused for this swap effect.
    EXPECT_EQ(chain->GetBuffer(1, IidOf<ID3D11Texture2D>(), &other), DXGI_ERROR_INVALID_CALL);
    chain->Release();
}

TEST_F(SwapChainTest, PresentFollowsTheWindowsState) {
    HostWindow w(8, 8);
    DXGI_SWAP_CHAIN_DESC1 d{8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, FALSE, {1, 0}, DXGI_USAGE_RENDER_TARGET_OUTPUT, 2,
                            DXGI_SCALING_STRETCH, DXGI_SWAP_EFFECT_FLIP_DISCARD, DXGI_ALPHA_MODE_UNSPECIFIED, 0};
    IDXGISwapChain1* chain = nullptr;
    ASSERT_EQ(factory->CreateSwapChainForHwnd(device, w.hwnd, &d, nullptr, nullptr, &chain), S_OK);
    Fill(chain, 0xFFFFFF);
    // The steps build on each other, so their order matters: "hidden" starts from the minimised
    // window, "shown" undoes both, and "destroyed" has to come last because nothing can be shown
    // after it.
    const struct {
        const char* what;
        std::function<void()> change;
        HRESULT result;
        bool shown;
    } steps[] = {
        {"covered", [&] { SimSetWindowOccluded(w.hwnd, true); }, DXGI_STATUS_OCCLUDED, false},
        {"uncovered", [&] { SimSetWindowOccluded(w.hwnd, false); }, S_OK, true},
        {"minimised", [&] { ShowWindow(w.hwnd, SW_MINIMIZE); }, DXGI_STATUS_OCCLUDED, false},
        {"hidden", [&] { ShowWindow(w.hwnd, SW_HIDE); }, DXGI_STATUS_OCCLUDED, false},
        {"shown", [&] { ShowWindow(w.hwnd, SW_SHOWNORMAL); }, S_OK, true},
        {"fault", [] { SimFaults::Arm("IDXGISwapChain::Present", 1, DXGI_ERROR_DEVICE_REMOVED); },
         DXGI_ERROR_DEVICE_REMOVED, false},
        {"destroyed", [&] { DestroyWindow(w.hwnd); }, DXGI_ERROR_INVALID_CALL, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Painted black before each step, so white at 3,3 can only come from the Present of this
        // step and not from an earlier one.
        SimPaintWindow(w.hwnd, [](SimSurface& c) { SimFillRect(c, SimRect{0, 0, c.Width(), c.Height()}, 0); });
        s.change();
        // The count of shown presents runs on across steps, so the difference is checked: 1 when
        // the picture reached the window, otherwise 0.
        const int shownBefore = SimPresentsShown();
        EXPECT_EQ(chain->Present(0, 0), s.result);
        EXPECT_EQ(SimPresentsShown() - shownBefore, s.shown ? 1 : 0);
        if (s.shown) {
            EXPECT_EQ(w.At(3, 3), 0xFFFFFFu);
        }
    }
    // The last step destroyed this window, so the handle in w no longer names one.
    w.hwnd = nullptr;
    HWND window = nullptr;
    chain->GetHwnd(&window);
    // The chain still hands out the handle it was created with, although that window is gone.
    EXPECT_NE(window, nullptr);
    chain->Release();
}

TEST_F(SwapChainTest, CreationRefusesWhatThePlatformRefuses) {
    HostWindow w(8, 8);
    const struct {
        const char* what;
        std::function<void(DXGI_SWAP_CHAIN_DESC&)> change;
    } cases[] = {
        {"full screen", [](DXGI_SWAP_CHAIN_DESC& d) { d.Windowed = FALSE; }},
        {"another format", [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferDesc.Format = DXGI_FORMAT_NV12; }},
        {"flip with one buffer", [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferCount = 1; }},
        {"multisampled", [](DXGI_SWAP_CHAIN_DESC& d) { d.SampleDesc.Count = 4; }},
        {"no window", [](DXGI_SWAP_CHAIN_DESC& d) { d.OutputWindow = reinterpret_cast<HWND>(0x77); }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh valid description, so the one field it changes is the only
        // reason for the refusal.
        DXGI_SWAP_CHAIN_DESC d = Desc(w.hwnd);
        c.change(d);
        // Starts as a non-null value, to show that a failed call sets the result to null and does
        // not just leave it untouched.
        IDXGISwapChain* chain = reinterpret_cast<IDXGISwapChain*>(0x1);
        EXPECT_EQ(factory->CreateSwapChain(device, &d, &chain), DXGI_ERROR_INVALID_CALL) << c.what;
        EXPECT_EQ(chain, nullptr) << c.what;
    }
    DXGI_SWAP_CHAIN_DESC d = Desc(w.hwnd);
    // The same single buffer that is refused for the flip model above is accepted for this swap
    // effect.
    d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    d.BufferCount = 1;
    IDXGISwapChain* chain = nullptr;
    EXPECT_EQ(factory->CreateSwapChain(device, &d, &chain), S_OK) << "the blt model takes one buffer";
    chain->Release();
    // The description has just been accepted, so the refusal is down to the first argument: it is
    // a COM object, but not a device.
    EXPECT_EQ(factory->CreateSwapChain(factory, &d, &chain), DXGI_ERROR_INVALID_CALL) << "not a device";
}

}  // namespace
