#pragma once
// The DXGI output of the stand-in layer: one output of a simulated adapter,
// which can be duplicated (DxgiDuplication.h).
#include "ComBase.h"
#include "Dxgi.h"

class SimDxgiOutput final : public ComObject<IDXGIOutput1> {
public:
    SimDxgiOutput(int adapter, int output) : adapter_(adapter), output_(output) {}

    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override;
    // In DxgiDuplication.cpp.
    HRESULT DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** duplication) override;

private:
    const int adapter_;
    const int output_;
};
