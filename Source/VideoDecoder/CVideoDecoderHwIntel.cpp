/*
 * Decodes H.264 and H.265 4:2:0 through the Media SDK into Direct3D 11 surfaces and copies the
 * pictures out as NV12. Open only starts a session; the first Decode runs SetUp, which reads the
 * stream's header and builds device, allocator, surface pool and decoder. Its bytes stay in
 * bitstream and are decoded with the second call. Later calls append their bytes, and DecodeFrames
 * feeds them to Submit and passes finished surfaces through a queue to Output and the sink.
 * Failures other than a damaged access unit tear everything down, and Open is needed again.
 */
#include "VideoDecoder/CVideoDecoderHwIntel.h"

#include <cstring>
#include <new>

#include "DoZevivArerAz.h"
#include "Interface/VideoLog.h"
#include "VideoEncoder/CVideoEncoder.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "WinKernel.h"

namespace {

constexpr const char* kTag = "DecIntel";

// The numbers that the set-up failure lines end in: one per call.
constexpr int kCallInitSession = 218;
constexpr int kCallDecodeHeader = 312;
constexpr int kCallDeviceInit = 323;
constexpr int kCallGetHandle = 332;
constexpr int kCallSetHandle = 339;
constexpr int kCallSetAllocator = 350;
constexpr int kCallInitAllocator = 357;
constexpr int kCallQuery = 364;
constexpr int kCallQueryIoSurf = 373;
constexpr int kCallTooFewFrames = 379;
constexpr int kCallAlloc = 387;
constexpr int kCallPool = 394;
constexpr int kCallInit = 407;
constexpr int kCallGetVideoParam = 414;

constexpr mfxU32 kSyncWaitMs = 300000;
// Bounds of the waits on the host's thread: tries with a millisecond between
// them while no surface is free or the device stays busy.
constexpr int kSurfaceTries = 1000;
constexpr int kBusyTries = 1000;

bool IsRow(u32 codec, u32 chroma) {
    return chroma == VideoChroma::Yuv420 && (codec == VideoCodec::H264 || codec == VideoCodec::H265);
}

// DXGI adapter of an implementation's base type.
mfxU32 AdapterOf(mfxIMPL impl) {
    // The base type leaves out the interface bits: MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D11 becomes
    // MFX_IMPL_HARDWARE2 and so adapter 1.
    switch (MFX_IMPL_BASETYPE(impl)) {
        case MFX_IMPL_HARDWARE2: return 1;
        case MFX_IMPL_HARDWARE3: return 2;
        case MFX_IMPL_HARDWARE4: return 3;
        default: return 0;  // software, the first hardware, any other
    }
}

}  // namespace

CVideoDecoderHwIntel::CVideoDecoderHwIntel(CVideoObject* owner, IVideoDecoderEvent* sink, IMfxLibrary* mfx)
    : CVideoDecoder(DecoderType::Intel, owner, sink), mfx_(mfx ? *mfx : RealMfxLibrary()) {
    // A failed allocation is not fatal: MaxLength stays 0 and MakeRoom tries again with the first
    // input.
    bitstream.Data = new (std::nothrow) mfxU8[kInitialBitstreamBytes];
    bitstream.MaxLength = bitstream.Data ? kInitialBitstreamBytes : 0;
}

CVideoDecoderHwIntel::~CVideoDecoderHwIntel() {
    Terminate();
    delete[] bitstream.Data;
}

void CVideoDecoderHwIntel::Terminate() {
    // The library's calls may throw on a broken runtime; teardown goes on.
    auto guarded = [](auto&& call) {
        try {
            call();
        } catch (...) {
        }
    };
    if (d3dDevice) d3dDevice->Reset();
    // The decoder is closed before the surfaces it may still be using are freed, and the pointers
    // to surface and output items are cleared with them.
    if (mfxDecoder) guarded([&] { mfxDecoder->Close(); });
    FreeBuffers();
    workSurface = nullptr;
    spareOutputItem = nullptr;
    pendingOutput = nullptr;
    // The textures go back while the allocator is still alive; the allocator itself outlives the
    // session's Close, because the session was given a pointer to it.
    if (frameAllocator && allocResponse.mids) frameAllocator->Free(frameAllocator->pthis, &allocResponse);
    allocResponse = mfxFrameAllocResponse{};
    guarded([&] { delete mfxDecoder; });
    mfxDecoder = nullptr;
    if (session) guarded([&] { session->Close(); });
    delete frameAllocator;
    frameAllocator = nullptr;
    delete allocatorParams;
    allocatorParams = nullptr;
    delete d3dDevice;
    d3dDevice = nullptr;
    guarded([&] { delete session; });
    session = nullptr;
    // Only the contents go: the buffer itself is kept for the next Open.
    bitstream.DataOffset = 0;
    bitstream.DataLength = 0;
}

int CVideoDecoderHwIntel::Open(const VideoDecoderParams* params) {
    Terminate();
    opened_ = false;
    auto refuse = [&] {
        Terminate();
        if (params) ClearHwCodec(HwVendor::Intel, HwDirection::Decode, params->codec, params->chroma);
        return VideoStatus::NotSupported;
    };
    if (!params || !sink) return refuse();
    if (!IsRow(params->codec, params->chroma)) {
        VideoLog(owner, kTag, "not support %s-%s", CodecName(params->codec), ChromaName(params->chroma));
        return refuse();
    }
    if (!IsHwCodecUsable(HwVendor::Intel, HwDirection::Decode, params->codec, params->chroma)) {
        VideoLog(owner, kTag, "pre-detect, not support %s-%s", CodecName(params->codec), ChromaName(params->chroma));
        return refuse();
    }
    mfxStatus st = MFX_ERR_NONE;
    mfxIMPL impl = 0;
    try {
        session = mfx_.NewSession();
        mfxInitParam init{};
        init.Implementation = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11;
        init.Version.Major = 1;
        init.Version.Minor = 0;
        st = session->InitEx(init);
        // Positive values are warnings in the Media SDK, so only a status below MFX_ERR_NONE
        // refuses the stream; SetUp tests its calls the same way.
        if (st < MFX_ERR_NONE) {
            VideoLog(owner, kTag, "failed to init iqsv decoder, 0x%08X, %d", static_cast<u32>(st), kCallInitSession);
            return refuse();
        }
        st = session->QueryIMPL(&impl);
    } catch (...) {
        VideoLog(owner, kTag, "failed to init iqsv decoder, 0x%08X, %d", static_cast<u32>(MFX_ERR_UNKNOWN),
                 kCallInitSession);
        return refuse();
    }
    VideoLog(owner, kTag, "impl 0x%08X, 0x%08X", static_cast<u32>(impl), static_cast<u32>(st));
    KeepOpened(*params, VideoPictureFormat::Nv12);
    opened_ = true;
    return VideoStatus::Ok;
}

// codec and chroma belong to this stream only after KeepOpened, hence the test of opened_.
// Terminate leaves opened_, changedWidth and changedHeight as they are, so a caller can still read
// the new size after SizeChanged.
int CVideoDecoderHwIntel::Failed(int status) {
    Terminate();
    if (opened_) ClearHwCodec(HwVendor::Intel, HwDirection::Decode, codec, chroma);
    return status;
}

int CVideoDecoderHwIntel::Decode(const u8* data, u32 size) {
    if (!session || !data) return Failed(VideoStatus::DecodeFailed);
    // Read before the call, because SetUp creates mfxDecoder early and an exception after that
    // must still be answered as DecoderInitFailed.
    const bool settingUp = !mfxDecoder;
    int result = VideoStatus::Ok;
    try {
        result = settingUp ? SetUp(data, size) : DecodeFrames(data, size);
    } catch (...) {
        VideoLog(owner, kTag, "failed to decode, exception in the runtime");
        result = settingUp ? VideoStatus::DecoderInitFailed : VideoStatus::DecodeFailed;
    }
    // A damaged access unit is dropped and costs only itself.
    if (result == VideoStatus::Ok || result == VideoStatus::DecoderSubmitFailed) return result;
    return Failed(result);
}

void CVideoDecoderHwIntel::Compact() {
    if (bitstream.DataOffset == 0) return;
    // memmove, since the remaining bytes may overlap the place they move to.
    if (bitstream.DataLength) std::memmove(bitstream.Data, bitstream.Data + bitstream.DataOffset, bitstream.DataLength);
    bitstream.DataOffset = 0;
}

bool CVideoDecoderHwIntel::MakeRoom(u32 more) {
    Compact();
    const u64 needed = u64{bitstream.DataLength} + more;
    if (needed <= bitstream.MaxLength && bitstream.Data) return true;
    if (needed > UINT32_MAX) return false;
    // Doubled as often as the input needs.
    u64 capacity = bitstream.MaxLength ? bitstream.MaxLength : kInitialBitstreamBytes;
    while (capacity < needed) capacity *= 2;
    // needed fits in 32 bits, so the cap still leaves enough. Doubling from 1000 for 3500 bytes
    // gives 2000, then 4000.
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    auto* grown = new (std::nothrow) mfxU8[capacity];
    if (!grown) return false;
    if (bitstream.DataLength) std::memcpy(grown, bitstream.Data, bitstream.DataLength);
    delete[] bitstream.Data;
    bitstream.Data = grown;
    bitstream.MaxLength = static_cast<mfxU32>(capacity);
    return true;
}

// Failures leave the half-built objects in place: Decode passes every failure from here to Failed,
// whose Terminate releases them.
int CVideoDecoderHwIntel::SetUp(const u8* data, u32 size) {
    auto failed = [this](mfxStatus st, int call) {
        VideoLog(owner, kTag, "failed to init iqsv decoder, 0x%08X, %d", static_cast<u32>(st), call);
        return VideoStatus::DecoderInitFailed;
    };
    mfxDecoder = mfx_.NewDecode(*session);
    videoParams = mfxVideoParam{};
    if (codec == VideoCodec::H264) {
        videoParams.mfx.CodecId = MFX_CODEC_AVC;
    } else if (codec == VideoCodec::H265) {
        videoParams.mfx.CodecId = MFX_CODEC_HEVC;
    } else {
        return VideoStatus::DecoderInitFailed;
    }
    bitstream.DataOffset = 0;
    bitstream.DataLength = 0;
    if (!MakeRoom(size)) return VideoStatus::DecoderInitFailed;
    if (size) std::memcpy(bitstream.Data, data, size);
    bitstream.DataLength = size;

    // The first input has to carry the sequence headers: MFX_ERR_MORE_DATA is negative as well, so
    // an input without them fails the set-up.
    mfxStatus st = mfxDecoder->DecodeHeader(&bitstream, &videoParams);
    if (st < MFX_ERR_NONE) return failed(st, kCallDecodeHeader);
    videoParams.IOPattern = MFX_IOPATTERN_OUT_VIDEO_MEMORY;
    videoParams.AsyncDepth = 1;

    d3dDevice = new CD3D11Device();
    mfxIMPL impl = 0;
    // The implementation decides the adapter on which the device is made; without a session handle
    // a short-lived session is opened only to ask for it.
    if (static_cast<mfxSession>(*session)) {
        session->QueryIMPL(&impl);
    } else {
        MFXVideoSession* probe = mfx_.NewSession();
        mfxVersion version{};
        version.Major = 1;
        version.Minor = 1;
        if (probe->Init(MFX_IMPL_HARDWARE_ANY, &version) >= MFX_ERR_NONE) {
            probe->QueryIMPL(&impl);
            probe->Close();
        }
        delete probe;
    }
    st = d3dDevice->Init(nullptr, 0, AdapterOf(impl));
    if (st < MFX_ERR_NONE) return failed(st, kCallDeviceInit);
    mfxHDL handle = nullptr;
    st = d3dDevice->GetHandle(MFX_HANDLE_D3D11_DEVICE, &handle);
    if (st < MFX_ERR_NONE) return failed(st, kCallGetHandle);
    // The session must know the device and the allocator before the decoder's Init, which works
    // with video memory surfaces through them.
    st = session->SetHandle(MFX_HANDLE_D3D11_DEVICE, handle);
    if (st < MFX_ERR_NONE) return failed(st, kCallSetHandle);

    frameAllocator = new D3D11FrameAllocator();
    allocatorParams = new D3D11AllocatorParams{static_cast<ID3D11Device*>(handle), false, 0};
    st = session->SetFrameAllocator(frameAllocator);
    if (st < MFX_ERR_NONE) return failed(st, kCallSetAllocator);
    st = frameAllocator->Init(allocatorParams);
    if (st < MFX_ERR_NONE) return failed(st, kCallInitAllocator);

    // Input and output are the same structure, so the library's corrections replace the requested
    // values.
    st = mfxDecoder->Query(&videoParams, &videoParams);
    if (st < MFX_ERR_NONE) return failed(st, kCallQuery);
    mfxFrameAllocRequest request{};
    st = mfxDecoder->QueryIOSurf(&videoParams, &request);
    if (st < MFX_ERR_NONE) return failed(st, kCallQueryIoSurf);
    if (request.NumFrameSuggested < videoParams.AsyncDepth) {
        VideoLog(owner, kTag, "failed to init iqsv decoder, %u, %u, %d", static_cast<u32>(request.NumFrameSuggested),
                 static_cast<u32>(videoParams.AsyncDepth), kCallTooFewFrames);
        return VideoStatus::DecoderInitFailed;
    }
    request.Type |= MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET;
    st = frameAllocator->Alloc(frameAllocator->pthis, &request, &allocResponse);
    if (st < MFX_ERR_NONE) return failed(st, kCallAlloc);
    // The pool is sized by the number of surfaces really allocated, which may differ from the
    // number suggested.
    if (allocResponse.NumFrameActual == 0 ||
        !AllocBuffers(allocResponse.NumFrameActual, request.Info, allocResponse.mids))
        return failed(MFX_ERR_MEMORY_ALLOC, kCallPool);
    st = mfxDecoder->Init(&videoParams);
    if (st < MFX_ERR_NONE) return failed(st, kCallInit);
    st = mfxDecoder->GetVideoParam(&videoParams);
    if (st < MFX_ERR_NONE) return failed(st, kCallGetVideoParam);
    return VideoStatus::Ok;
}

// Repeats the call for a busy device, a millisecond apart, and gives up at the 1000th busy answer,
// setting *result. MFX_WRN_VIDEO_PARAM_CHANGED is answered by one more call; a second one goes
// back to the caller as a warning.
mfxStatus CVideoDecoderHwIntel::Submit(mfxFrameSurface1** out, int* result) {
    auto call = [&] {
        *out = nullptr;
        return mfxDecoder->DecodeFrameAsync(&bitstream, &workSurface->frame, out, &spareOutputItem->syncPoint);
    };
    mfxStatus st = call();
    bool askedAgain = false;  // a parameter change is answered once more
    int busy = 0;
    for (;;) {
        if (st == MFX_WRN_VIDEO_PARAM_CHANGED && !askedAgain) {
            askedAgain = true;
        } else if (st == MFX_WRN_DEVICE_BUSY) {
            if (++busy >= kBusyTries) {
                *result = VideoStatus::DecoderOutputFailed;
                return st;
            }
            Sleep(1);
        } else {
            return st;
        }
        st = call();
    }
}

int CVideoDecoderHwIntel::DecodeFrames(const u8* data, u32 size) {
    if (!MakeRoom(size)) return VideoStatus::DecoderNoBuffer;
    if (size) std::memcpy(bitstream.Data + bitstream.DataLength, data, size);
    bitstream.DataLength += size;
    ++framesIn;

    // Set once the decoder has reported an error; if it took some bytes, the loop goes on with the
    // rest, and pictures can still be reported before the call ends in DecoderSubmitFailed.
    bool damaged = false;
    for (;;) {
        // A surface left from a round that did not hand it over is used again; otherwise up to
        // 1000 tries wait for one to come free.
        for (int tries = 0; !workSurface; ++tries) {
            workSurface = TakeFreeSurface();
            if (workSurface) break;
            if (tries + 1 >= kSurfaceTries) return VideoStatus::DecoderNoBuffer;
            Sleep(1);
        }
        if (!spareOutputItem) spareOutputItem = TakeFreeOutputItem();
        if (!spareOutputItem) return VideoStatus::DecoderNoBuffer;

        const mfxU32 before = bitstream.DataLength;
        mfxFrameSurface1* out = nullptr;
        int result = VideoStatus::Ok;
        const mfxStatus st = Submit(&out, &result);
        if (result != VideoStatus::Ok) return result;
        // MFX_ERR_MORE_DATA and MFX_ERR_MORE_SURFACE are negative too, so they have to be sorted
        // out before the test for errors below. After all three the decoder may hold the surface,
        // and the next round takes another.
        if (st == MFX_ERR_NONE || st == MFX_ERR_MORE_DATA || st == MFX_ERR_MORE_SURFACE) {
            AddUsedSurface(workSurface);
            workSurface = nullptr;
            if (st == MFX_ERR_NONE) {
                Surface* shown = FindSurface(out);
                if (!shown) return VideoStatus::DecoderOutputFailed;
                // Counts the queued picture as a user of the surface until Output has copied it;
                // the surface shown need not be the one just submitted.
                ++shown->renderCount;
                spareOutputItem->surface = shown;
                QueueOutput(spareOutputItem);
                spareOutputItem = nullptr;
            }
        } else if (st < MFX_ERR_NONE) {
            damaged = true;
            // An error that takes nothing would come again for the same bytes:
            // they are dropped and the call ends.
            if (bitstream.DataLength == before) {
                bitstream.DataOffset = 0;
                bitstream.DataLength = 0;
                return VideoStatus::DecoderSubmitFailed;
            }
        } else if (bitstream.DataLength == before && pendingOutput == nullptr && QueuedOutputs() == 0) {
            // Another warning that takes nothing and gives nothing.
            bitstream.DataOffset = 0;
            bitstream.DataLength = 0;
            return VideoStatus::DecoderSubmitFailed;
        }
        if (pendingOutput || QueuedOutputs() > 0) {
            const int shown = Output();
            if (shown != VideoStatus::Ok) return shown;
        } else if (st == MFX_ERR_MORE_DATA) {
            // Whatever is left is an incomplete unit: it stays in bitstream and the next call's
            // bytes are appended to it.
            return damaged ? VideoStatus::DecoderSubmitFailed : VideoStatus::Ok;
        }
        if (bitstream.DataLength == 0) return damaged ? VideoStatus::DecoderSubmitFailed : VideoStatus::Ok;
        Compact();
    }
}

int CVideoDecoderHwIntel::Output() {
    if (!pendingOutput) pendingOutput = TakeQueuedOutput();
    if (!pendingOutput || !pendingOutput->surface) return VideoStatus::DecoderOutputFailed;
    if (session->SyncOperation(pendingOutput->syncPoint, kSyncWaitMs) != MFX_ERR_NONE)
        return VideoStatus::DecoderOutputFailed;
    mfxFrameSurface1& frame = pendingOutput->surface->frame;
    if (frameAllocator->Lock(frameAllocator->pthis, frame.Data.MemId, &frame.Data) != MFX_ERR_NONE)
        return VideoStatus::DecoderOutputFailed;
    const mfxFrameInfo& info = frame.Info;
    const u32 cropX = info.CropX, cropY = info.CropY, cropW = info.CropW, cropH = info.CropH;
    // The visible crop is compared, not the surface, whose sides are usually aligned: 1080 rows
    // may lie in a surface of 1088.
    if (cropW != width || cropH != height) {
        frameAllocator->Unlock(frameAllocator->pthis, frame.Data.MemId, &frame.Data);
        changedWidth = cropW;
        changedHeight = cropH;
        return VideoStatus::SizeChanged;
    }
    // PitchHigh carries the upper 16 bits: 1 and 256 give 65536 + 256 = 65792.
    const u64 pitch = (u64{frame.Data.PitchHigh} << 16) | frame.Data.PitchLow;
    // The crop must lie inside the locked frame before anything is read through it.
    const bool inside = frame.Data.Y && frame.Data.UV && cropX + cropW <= pitch && cropY + cropH <= info.Height &&
                        cropX + cropW <= info.Width && cropY % 2 == 0 && cropX % 2 == 0;
    if (!inside || !EnsureOutputBuffer(pitch * cropH * 3 / 2)) {
        frameAllocator->Unlock(frameAllocator->pthis, frame.Data.MemId, &frame.Data);
        return VideoStatus::DecoderOutputFailed;
    }
    const u8* y = frame.Data.Y + cropY * pitch;
    // Chroma has one row for two of luma: cropY 8 at a pitch of 2048 skips 16384 bytes of Y but
    // 8192 of UV, which is 4 rows. An odd cropY was refused above.
    const u8* uv = frame.Data.UV + cropY * pitch / 2;
    u8* dstUv = outputBuffer + cropH * pitch;
    // Without a left crop whole rows go in one block, padding included. With one, such a block
    // would run past the end of the last row, so cropW bytes are taken per row.
    if (cropX == 0) {
        std::memcpy(outputBuffer, y, cropH * pitch);
        std::memcpy(dstUv, uv, cropH * pitch / 2);
    } else {
        for (u32 row = 0; row < cropH; ++row) std::memcpy(outputBuffer + row * pitch, y + row * pitch + cropX, cropW);
        for (u32 row = 0; row < cropH / 2; ++row) std::memcpy(dstUv + row * pitch, uv + row * pitch + cropX, cropW);
    }
    // Past this point the picture is read only from outputBuffer: the surface and the queue item
    // are given back before the sink is called.
    if (frameAllocator->Unlock(frameAllocator->pthis, frame.Data.MemId, &frame.Data) != MFX_ERR_NONE)
        return VideoStatus::DecoderOutputFailed;
    --pendingOutput->surface->renderCount;
    ReturnOutputItem(pendingOutput);
    pendingOutput = nullptr;
    ++framesOut;
    sink->OnDecodedFrame(outputBuffer, static_cast<u32>(pitch));
    return VideoStatus::Ok;
}
