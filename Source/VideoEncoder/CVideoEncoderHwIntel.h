#pragma once
// The Quick Sync encoder: H.264 or H.265 in 4:2:0 through libmfx, on the
// source's Direct3D 11 device. The input surfaces are textures on that device;
// the source draws each picture into the first one, which is submitted and
// waited for at once. The picture's QP comes from the engine's encoded-frame
// information.
#include <mfxvideo++.h>

#include <vector>

#include "D3d11.h"
#include "Helper/Intel/D3D11FrameAllocator.h"
#include "Helper/Intel/MfxLibrary.h"
#include "VideoEncoder/CVideoEncoder.h"

// Whole rates n/1, rates near n x 1000/1001 as such, others in ten-thousandths.
// 0, or -2 (with a line on the wide console stream) for a null pointer.
i32 ConvertFrameRate(double frameRate, u32* numerator, u32* denominator);

class CVideoEncoderHwIntel : public CVideoEncoder {
public:
    // device and context are the source's and stay its own. mfx makes the libmfx
    // objects; null means the real library.
    CVideoEncoderHwIntel(ID3D11Device* device, ID3D11DeviceContext* context, const CVideoObject* owner,
                         IVideoEncoderEvent* sink, IMfxLibrary* mfx = nullptr);
    ~CVideoEncoderHwIntel() override;

    bool Init(const VideoEncoderParams* params) override;
    bool Encode(const StopFlag* stop) override;
    // Releases everything Init built.
    void Terminate();

    // One submission's output: the bitstream, its sync point and the
    // encoded-frame information the bitstream's extension list points to.
    struct Task {
        mfxBitstream bitstream{};
        mfxSyncPoint syncPoint = nullptr;
        mfxExtAVCEncodedFrameInfo frameInfo{};
        mfxExtBuffer* extList[1] = {};
    };

    ID3D11Device* const device;
    ID3D11DeviceContext* const context;
    MFXVideoSession* videoSession = nullptr;
    MFXVideoENCODE* videoEncode = nullptr;
    mfxFrameAllocResponse* allocResponse = nullptr;
    D3D11FrameAllocator* frameAllocator = nullptr;
    D3D11AllocatorParams* allocatorParams = nullptr;
    i32 surfaceCount = 0;
    mfxFrameSurface1* surfaces = nullptr;
    std::vector<Task*> tasks;
    mfxExtCodingOption2 codingOption2{};
    mfxExtHEVCParam hevcParam{};
    std::vector<mfxExtBuffer*> extBuffers;
    // The video parameters of the last Init, as given to the engine.
    mfxVideoParam videoParams{};

private:
    bool InitSteps(const VideoEncoderParams& p);
    bool SetMultithreadProtected();
    void BuildVideoParams(const VideoEncoderParams& p);
    // Grows the task's bitstream to the engine's current buffer size; the
    // status of GetVideoParam, or MFX_ERR_MEMORY_ALLOC.
    mfxStatus GrowBitstream(Task& task);
    bool EncodeSteps(const StopFlag* stop);

    IMfxLibrary& mfx_;
};
