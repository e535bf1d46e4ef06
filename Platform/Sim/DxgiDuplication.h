#pragma once
// The duplication of a simulated output (IDXGIOutput1::DuplicateOutput): it
// hands out the output's desktop frames (SimDesktop) in a texture of the
// scan-out mode's size on the device it was made with, and reports the system
// cursor (SimCursor) as its pointer while the cursor is on its output.
//
// It is lost, for good, when the output's mode changes, the input desktop
// switches or a test takes its access away (SimDesktop::LoseAccess).
//
// Fault points (instance: the output's device name): "IDXGIOutput1::DuplicateOutput",
// "IDXGIOutputDuplication::AcquireNextFrame", "IDXGIOutputDuplication::GetFrameDirtyRects",
// "IDXGIOutputDuplication::GetFrameMoveRects", "IDXGIOutputDuplication::GetFramePointerShape".
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ComBase.h"
#include "D3d11Device.h"
#include "D3d11Texture.h"
#include "Dxgi.h"
#include "SimDisplayModes.h"

class SimDxgiDuplication final : public ComObject<IDXGIOutputDuplication> {
public:
    // device holds a reference for the duplication's life.
    SimDxgiDuplication(int adapter, int output, SimD3d11Device* device, const SimOutputMode& mode);

    void GetDesc(DXGI_OUTDUPL_DESC* desc) override;
    HRESULT AcquireNextFrame(UINT timeoutMilliseconds, DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                             IDXGIResource** desktopResource) override;
    HRESULT GetFrameDirtyRects(UINT bufferSize, RECT* rects, UINT* required) override;
    HRESULT GetFrameMoveRects(UINT bufferSize, DXGI_OUTDUPL_MOVE_RECT* rects, UINT* required) override;
    HRESULT GetFramePointerShape(UINT bufferSize, void* buffer, UINT* required,
                                 DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) override;
    HRESULT ReleaseFrame() override;

    // Duplications alive now, and frames held now (for tests of who releases what).
    static int Alive();
    static int HeldFrames();

protected:
    ~SimDxgiDuplication() override;

private:
    bool Lost() const;
    bool CursorOnOutput(std::int32_t x, std::int32_t y) const;

    const int adapter_;
    const int output_;
    const std::string name_;
    SimD3d11Device* const device_;
    const SimOutputMode mode_;
    const std::uint32_t accessEpoch_;
    const std::u16string desktop_;
    SimTexture* texture_;  // the desktop image, scan-out size

    std::mutex lock_;
    bool lost_ = false;
    bool held_ = false;
    bool first_ = true;
    std::uint64_t serial_ = 0;
    std::uint64_t cursorMoves_ = 0;
    std::uint64_t cursorShapes_ = 0;
    std::vector<RECT> dirty_;
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves_;
    std::vector<std::uint8_t> shape_;
    DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo_{};
};
