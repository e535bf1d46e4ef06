#pragma once
// A Direct3D 11 device on the simulated machine's GPU, and texture helpers
// for the tests that work on textures directly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3d11.h"
#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"
#include "Helper/D3d11DeviceCreate.h"
#include "Helper/VideoAdapters.h"
#include "GpuMachine.h"
#include "SimMachineTest.h"

struct D3d11TestDevice {
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;

    // On adapter index of the current machine.
    bool Open(u32 index) {
        ComRef<IDXGIAdapter1> adapter;
        if (!GetAdapterByIndex(nullptr, index, adapter.Out())) return false;
        return SUCCEEDED(CreateD3d11Device(adapter.Get(), device.Out(), context.Out()));
    }

    static D3D11_TEXTURE2D_DESC Desc(DXGI_FORMAT format, UINT width, UINT height,
                                     D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT bind = 0, UINT cpu = 0) {
        return MakeTexture2DDesc(format, width, height, usage, bind, cpu);
    }

    ComRef<ID3D11Texture2D> Texture(DXGI_FORMAT format, UINT width, UINT height, UINT bind = 0,
                                    const void* initial = nullptr, UINT initialPitch = 0) {
        const D3D11_TEXTURE2D_DESC d = Desc(format, width, height, D3D11_USAGE_DEFAULT, bind);
        const D3D11_SUBRESOURCE_DATA data{initial, initialPitch, 0};
        ComRef<ID3D11Texture2D> t;
        EXPECT_TRUE(SUCCEEDED(device->CreateTexture2D(&d, initial ? &data : nullptr, t.Out())));
        return t;
    }

    // Every byte of the texture's rows (and for NV12 of its UV plane) as a
    // packed picture: rowBytes per row, no padding.
    std::vector<std::uint8_t> Bytes(ID3D11Texture2D* texture) {
        D3D11_TEXTURE2D_DESC d{};
        texture->GetDesc(&d);
        const D3D11_TEXTURE2D_DESC s = Desc(d.Format, d.Width, d.Height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        ComRef<ID3D11Texture2D> staging;
        EXPECT_TRUE(SUCCEEDED(device->CreateTexture2D(&s, nullptr, staging.Out())));
        context->CopyResource(staging.Get(), texture);
        D3D11_MAPPED_SUBRESOURCE m{};
        EXPECT_TRUE(SUCCEEDED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m)));
        const bool nv12 = d.Format == DXGI_FORMAT_NV12;
        const UINT rowBytes = nv12 ? d.Width : d.Width * 4;
        EXPECT_GT(m.RowPitch, rowBytes) << "staging rows are wider than the picture";
        const UINT rows = nv12 ? d.Height * 3 / 2 : d.Height;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(rowBytes) * rows);
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(out.data() + static_cast<std::size_t>(y) * rowBytes,
                        static_cast<const std::uint8_t*>(m.pData) + static_cast<std::size_t>(y) * m.RowPitch, rowBytes);
        context->Unmap(staging.Get(), 0);
        return out;
    }
};

// Each test on a machine with a GPU at index 1 and a device on it.
class GpuDeviceTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        UseGpuMachine(Machine());
        ASSERT_TRUE(gpu.Open(1));
    }
    void TearDown() override {
        gpu = D3d11TestDevice{};  // before the fixture counts the live objects
        SimMachineTest::TearDown();
    }
    D3d11TestDevice gpu;
};
