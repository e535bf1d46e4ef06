#pragma once
// The DXGI output of the stand-in layer: one output of a simulated adapter.
#include "ComBase.h"
#include "Dxgi.h"

class SimDxgiOutput final : public ComObject<IDXGIOutput> {
public:
    SimDxgiOutput(int adapter, int output) : adapter_(adapter), output_(output) {}

    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override;

private:
    const int adapter_;
    const int output_;
};
