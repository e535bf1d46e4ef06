/*
 * Checks fault injection: a test arms a fault on a named point, and the simulated call that asks
 * about that point then fails, reports less, changes a byte, waits or is held. The first tests
 * call SimFaults::Check directly to pin down the counting, and the later ones go through DXGI,
 * Direct3D, resource and version calls to see the effect on a caller. Points must be declared
 * before they can be armed, and call numbers start at 1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "D3d11.h"
#include "Dxgi.h"
#include "Helper/ComRef.h"
#include "SimFaults.h"
#include "SimMachineTest.h"
#include "WinLoader.h"
#include "WinNt.h"

namespace {
// Fault points of this program, declared the way a stand-in declares its own.
const SimFaultPoint kOpen("Open");
// Declaring a point at namespace scope registers its name before the tests run; Arm throws for a
// name that was not declared.
const SimFaultPoint kClose("Close");
const SimFaultPoint kA("A");
const SimFaultPoint kB("B");
constexpr HRESULT E_ACCESSDENIED_FOR_TEST = static_cast<HRESULT>(0x80070005u);
}  // namespace

class SimFaultsTest : public SimMachineTest {};

// The arguments are the point, the first failing call and the code to return. Without a fourth
// argument one call fails, so call 3 passes again. Check counts calls on points that were never
// armed too, which is why Close ends at 1.
TEST_F(SimFaultsTest, TheArmedCallFailsAndNoOther) {
    SimFaults::Arm("Open", 2, -7);
    std::int32_t code = 0;
    EXPECT_FALSE(SimFaults::Check("Open", &code));
    EXPECT_TRUE(SimFaults::Check("Open", &code));
    EXPECT_EQ(code, -7);
    EXPECT_FALSE(SimFaults::Check("Open", &code));
    EXPECT_FALSE(SimFaults::Check("Close", &code));
    EXPECT_EQ(SimFaults::Calls("Open"), 3);
    EXPECT_EQ(SimFaults::Calls("Close"), 1);
}

TEST_F(SimFaultsTest, CountsAndOpenEndedRuns) {
    // The last argument is how many calls in a row fail, and -1 means without end.
    SimFaults::Arm("A", 2, 1, 2);   // calls 2 and 3
    SimFaults::Arm("B", 3, 9, -1);  // calls 3 on
    std::int32_t code;
    std::vector<bool> a, b;
    for (int i = 0; i < 5; ++i) {
        a.push_back(SimFaults::Check("A", &code));
        b.push_back(SimFaults::Check("B", &code));
    }
    EXPECT_EQ(a, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_EQ(b, (std::vector<bool>{false, false, true, true, true}));
}

// Call 1 would have failed under the armed fault; after Reset it passes and is counted from the
// start.
TEST_F(SimFaultsTest, ResetDisarmsAndRestartsTheCount) {
    SimFaults::Arm("A", 1, 1);
    SimFaults::Reset();
    std::int32_t code;
    EXPECT_FALSE(SimFaults::Check("A", &code));
    EXPECT_EQ(SimFaults::Calls("A"), 1);
}

// A misspelt name, such as GetDesk for GetDesc, would otherwise leave a fault that never fires and
// a test that passes without testing anything. Arm throws instead.
TEST_F(SimFaultsTest, ArmingWhatNoStandInDeclaresFailsAtOnce) {
    EXPECT_THROW(SimFaults::Arm("NoSuchFunction", 1, -1), std::invalid_argument);
    EXPECT_THROW(SimFaults::Arm(SimFault::Code("IDXGIOutput::GetDesk", -1)), std::invalid_argument);
    // A kind the point does not take, and calls that cannot come.
    EXPECT_THROW(SimFaults::Arm(SimFault::Short("IDXGIOutput::GetDesc", 1)), std::invalid_argument);
    // SizeofResource hands out a number and no buffer, so there is no byte to change. At(0) and
    // Times(0) are refused because calls count from 1 and a fault must cover at least one.
    EXPECT_THROW(SimFaults::Arm(SimFault::ChangeByte("SizeofResource", 0)), std::invalid_argument);
    EXPECT_THROW(SimFaults::Arm(SimFault::Code("Open", -1).At(0)), std::invalid_argument);
    EXPECT_THROW(SimFaults::Arm(SimFault::Code("Open", -1).Times(0)), std::invalid_argument);
    EXPECT_EQ(SimFaults::Calls("Open"), 0);
    // Every point the stand-ins ask is declared, those of the kernel services too.
    for (const char* point : {"D3D11CreateDevice", "ID3D11DeviceContext::Map", "IDXGIOutput::GetDesc", "LoadLibrary",
                              "RegQueryValueExW", "EnumDisplayDevicesW", "WTSQueryUserToken", "timeBeginPeriod",
                              "WideCharToMultiByte", "VerQueryValueW", "RtlGetVersion"})
        EXPECT_TRUE(SimFaults::Declared(point)) << point;
}

TEST_F(SimFaultsTest, AFaultCanNameOneInstance) {
    Machine().gpu.adapters[0].outputs.push_back(SimOutput{});
    Machine().gpu.adapters[0].outputs[1].deviceName = u"\\\\.\\DISPLAY2";
    ComRef<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IidOf<IDXGIFactory1>(), factory.OutVoid()), S_OK);
    ComRef<IDXGIAdapter1> adapter;
    ASSERT_EQ(factory->EnumAdapters1(0, adapter.Out()), S_OK);
    ComRef<IDXGIOutput> first, second;
    ASSERT_EQ(adapter->EnumOutputs(0, first.Out()), S_OK);
    ASSERT_EQ(adapter->EnumOutputs(1, second.Out()), S_OK);

    // The second call of the second output's GetDesc, however many calls the first one makes.
    SimFaults::Arm(SimFault::Code("IDXGIOutput::GetDesc", E_ACCESSDENIED_FOR_TEST).On("\\\\.\\DISPLAY2").At(2));
    DXGI_OUTPUT_DESC desc;
    EXPECT_EQ(first->GetDesc(&desc), S_OK);
    EXPECT_EQ(second->GetDesc(&desc), S_OK);
    EXPECT_EQ(first->GetDesc(&desc), S_OK);
    EXPECT_EQ(first->GetDesc(&desc), S_OK);
    EXPECT_EQ(second->GetDesc(&desc), E_ACCESSDENIED_FOR_TEST);
    EXPECT_EQ(second->GetDesc(&desc), S_OK);
    EXPECT_EQ(SimFaults::Calls("IDXGIOutput::GetDesc"), 6);
    EXPECT_EQ(SimFaults::Calls("IDXGIOutput::GetDesc", "\\\\.\\DISPLAY2"), 3);
    EXPECT_EQ(SimFaults::Calls("IDXGIOutput::GetDesc", "\\\\.\\DISPLAY1"), 3);

    SimFaults::Arm(SimFault::Code("IDXGIAdapter::GetDesc", E_FAIL).On("adapter 0").Times(-1));
    DXGI_ADAPTER_DESC adapterDesc;
    EXPECT_EQ(adapter->GetDesc(&adapterDesc), E_FAIL);
    EXPECT_EQ(adapter->GetDesc(&adapterDesc), E_FAIL);
}

TEST_F(SimFaultsTest, AShortCountReportsFewerUnits) {
    static const unsigned char kBlob[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_TRUE(SimLoader::AttachResource(self, "FAULT", MAKEINTRESOURCEA(5), kBlob, sizeof(kBlob)));
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(5), "FAULT");
    ASSERT_NE(found, nullptr);
    // Short subtracts units from the true result of 8. Calls 2 and 3 give 8 - 3 = 5, call 4 would
    // give 8 - 100 and stops at 0, and call 5 is past both faults.
    SimFaults::Arm(SimFault::Short("SizeofResource", 3).At(2).Times(2));
    SimFaults::Arm(SimFault::Short("SizeofResource", 100).At(4));
    EXPECT_EQ(SizeofResource(self, found), 8u);
    EXPECT_EQ(SizeofResource(self, found), 5u);
    EXPECT_EQ(SizeofResource(self, found), 5u);
    EXPECT_EQ(SizeofResource(self, found), 0u) << "never below nothing";
    EXPECT_EQ(SizeofResource(self, found), 8u);
}

TEST_F(SimFaultsTest, AChangedByteShowsInWhatTheCallHandsOut) {
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                device.Out(), nullptr, context.Out()),
              S_OK);
    std::vector<std::uint8_t> pixels(16 * 4 * 4, 0x55);
    const D3D11_TEXTURE2D_DESC d{4, 4, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0,
                                 D3D11_CPU_ACCESS_READ, 0};
    const D3D11_SUBRESOURCE_DATA initial{pixels.data(), 16, 0};
    ComRef<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&d, &initial, texture.Out()), S_OK);
    // The mask is applied by exclusive or to the byte at offset 5: 0x55 ^ 0x0F = 0x5A.
    SimFaults::Arm(SimFault::ChangeByte("ID3D11DeviceContext::Map", 5, 0x0F));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(texture.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
    for (UINT i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i == 5 ? 0x5A : 0x55) << i;
    // The offset counts from the start of the mapping, not of each row. RowPitch is used because a
    // mapped row may be longer than its 16 bytes of pixels.
    EXPECT_EQ(bytes[mapped.RowPitch + 5], 0x55);
    context->Unmap(texture.Get(), 0);
}

// A map fault named after one adapter fails the maps of that adapter's
// context only; the texture stays unmapped and can be mapped again.
TEST_F(SimFaultsTest, AMapFaultHitsTheContextOfOneAdapter) {
    Machine().gpu.adapters.push_back(Machine().gpu.adapters[0]);
    ComRef<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IidOf<IDXGIFactory1>(), factory.OutVoid()), S_OK);
    ComRef<ID3D11DeviceContext> contexts[2];
    ComRef<ID3D11Texture2D> textures[2];
    const D3D11_TEXTURE2D_DESC d{4, 4, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0,
                                 D3D11_CPU_ACCESS_READ, 0};
    for (UINT i = 0; i < 2; ++i) {
        ComRef<IDXGIAdapter1> adapter;
        ASSERT_EQ(factory->EnumAdapters1(i, adapter.Out()), S_OK);
        ComRef<ID3D11Device> device;
        // D3D11CreateDevice requires D3D_DRIVER_TYPE_UNKNOWN when an adapter is passed.
        ASSERT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    device.Out(), nullptr, contexts[i].Out()),
                  S_OK);
        ASSERT_EQ(device->CreateTexture2D(&d, nullptr, textures[i].Out()), S_OK);
    }
    SimFaults::Arm(SimFault::Code("ID3D11DeviceContext::Map", E_ACCESSDENIED_FOR_TEST).On("adapter 1"));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(contexts[0]->Map(textures[0].Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    contexts[0]->Unmap(textures[0].Get(), 0);
    EXPECT_EQ(contexts[1]->Map(textures[1].Get(), 0, D3D11_MAP_READ, 0, &mapped), E_ACCESSDENIED_FOR_TEST);
    // The fault covered one call. A failed Map must leave nothing mapped, or this second Map of
    // the same texture would be refused.
    ASSERT_EQ(contexts[1]->Map(textures[1].Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK) << "left unmapped";
    contexts[1]->Unmap(textures[1].Get(), 0);
    EXPECT_EQ(SimFaults::Calls("ID3D11DeviceContext::Map", "adapter 0"), 1);
    EXPECT_EQ(SimFaults::Calls("ID3D11DeviceContext::Map", "adapter 1"), 2);
}

TEST_F(SimFaultsTest, ADelayWaitsThroughThePlatformsSleepThenTheCallGoesOn) {
    // The delay sleeps on the platform's clock, so in manual mode the 40 ms show up as exactly
    // that many ticks without real waiting.
    SimClock::UseManualClock(true);
    const std::int64_t start = SimClock::Now();
    SimFaults::Arm(SimFault::Delay("RtlGetVersion", 40));
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    EXPECT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(SimClock::Now() - start, 40 * SimClock::kFrequency / 1000);
    EXPECT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
    EXPECT_EQ(SimClock::Now() - start, 40 * SimClock::kFrequency / 1000) << "only the armed call waits";
}

TEST_F(SimFaultsTest, AHeldCallWaitsUntilTheTestLetsItGo) {
    SimFaults::Arm(SimFault::Hold("RtlGetVersion"));
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        RTL_OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        EXPECT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
        returned = true;
    });
    while (SimFaults::Held("RtlGetVersion") == 0) std::this_thread::yield();
    // The loop above ends only once the call is being held, so this check cannot pass merely
    // because the thread has not started. It must not be an ASSERT: leaving early would destroy a
    // joinable std::thread, which ends the program.
    EXPECT_FALSE(returned.load());
    // Has to come before join, which would otherwise wait forever for the held call.
    SimFaults::ReleaseHeld();
    caller.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(SimFaults::Held("RtlGetVersion"), 0);
}
