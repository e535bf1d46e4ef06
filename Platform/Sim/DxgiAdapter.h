#pragma once
// The DXGI adapter of the stand-in layer: one adapter of the simulated machine.
#include "ComBase.h"
#include "Dxgi.h"

class SimDxgiAdapter final : public ComObject<IDXGIAdapter1> {
public:
    explicit SimDxgiAdapter(int index) : index_(index) {}

    HRESULT EnumOutputs(UINT output, IDXGIOutput** out) override;
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override;
    HRESULT CheckInterfaceSupport(REFGUID interfaceName, LARGE_INTEGER* umdVersion) override;

    int Index() const { return index_; }

private:
    const int index_;  // in SimMachineConfig::gpu.adapters
};

// The machine's adapter behind a DXGI adapter of this layer (for the Direct3D
// stand-in); -1 for anything else.
int SimAdapterIndexOf(IDXGIAdapter* adapter);
