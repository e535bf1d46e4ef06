#pragma once
// The Quick Sync decoder: H.264 and H.265 4:2:0 through libmfx into Direct3D 11
// video memory on a device of its own. Open only opens the session; the first
// input sets the decoder up and is decoded together with the second. Each
// picture is synchronised, locked, copied into host memory and reported as NV12
// before Decode returns.
#include <mfxvideo++.h>

#include "Helper/Intel/CBuffering.h"
#include "Helper/Intel/CD3D11Device.h"
#include "Helper/Intel/D3D11FrameAllocator.h"
#include "Helper/Intel/MfxLibrary.h"
#include "VideoDecoder/CVideoDecoder.h"

class CVideoDecoderHwIntel : public CVideoDecoder, public CBuffering {
public:
    static constexpr mfxU32 kInitialBitstreamBytes = 0x800000;

    // mfx makes the libmfx objects; null means the real library.
    CVideoDecoderHwIntel(CVideoObject* owner, IVideoDecoderEvent* sink, IMfxLibrary* mfx = nullptr);
    ~CVideoDecoderHwIntel() override;

    // Ok, or NotSupported (-5) after which the decoder holds nothing.
    int Open(const VideoDecoderParams* params) override;
    // Ok, DecodeFailed, DecoderInitFailed, DecoderNoBuffer, DecoderSubmitFailed
    // (a damaged access unit was dropped; the decoder goes on), DecoderOutputFailed
    // or SizeChanged; every code but DecoderSubmitFailed leaves the decoder dead.
    int Decode(const u8* data, u32 size) override;
    // Releases the whole libmfx state; the bitstream buffer stays.
    void Terminate();

    MFXVideoSession* session = nullptr;
    MFXVideoDECODE* mfxDecoder = nullptr;
    mfxVideoParam videoParams{};
    CD3D11Device* d3dDevice = nullptr;
    mfxFrameAllocResponse allocResponse{};
    D3D11FrameAllocator* frameAllocator = nullptr;
    D3D11AllocatorParams* allocatorParams = nullptr;
    mfxBitstream bitstream{};
    Surface* workSurface = nullptr;
    OutputItem* spareOutputItem = nullptr;
    OutputItem* pendingOutput = nullptr;

private:
    int SetUp(const u8* data, u32 size);
    int DecodeFrames(const u8* data, u32 size);
    // Makes the bitstream hold `more` bytes after the pending ones, pending bytes
    // moved to the start; false when that cannot be held.
    bool MakeRoom(u32 more);
    void Compact();
    // DecodeFrameAsync with its retries; DecoderOutputFailed in *result when the
    // device stays busy.
    mfxStatus Submit(mfxFrameSurface1** out, int* result);
    // Synchronises, copies and reports the head of the output queue.
    int Output();
    int Failed(int status);

    IMfxLibrary& mfx_;
    bool opened_ = false;
};
