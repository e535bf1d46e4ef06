/*
 * Encodes the source's pictures on Intel graphics, one at a time and without queuing. Init opens a
 * session, ties it to the source's device, allocates input textures through the frame allocator
 * and starts the engine; the order matters, because each step uses the objects made before it.
 * Encode then lets the source draw into the first texture, submits it, waits on the sync point and
 * hands the bitstream to the sink. The first task's bitstream buffer is kept from picture to
 * picture and grows when the engine asks. Terminate undoes all of it and may run on a half-built
 * encoder.
 */
#include "VideoEncoder/CVideoEncoderHwIntel.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

#include "DoZevivArerAz.h"
#include "Helper/ComRef.h"
#include "Interface/VideoLog.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "WinKernel.h"

namespace {

// Tag that each log line of this encoder carries.
constexpr const char* kTag = "EncIntel";

// The numbers that the set-up failure lines end in: one per call.
enum InitCall : int {
    // The values are printed in the log lines, so renumbering them changes what a reported failure
    // points to.
    kCallInitSession = 3,
    kCallQueryVersion = 4,
    kCallQueryImpl = 6,
    kCallMultithread = 7,
    kCallSetHandle = 8,
    kCallSetAllocator = 9,
    kCallInitAllocator = 10,
    kCallCloseEncode = 12,
    kCallQuery = 13,
    kCallQueryIoSurf = 14,
    kCallAlloc = 15,
    kCallInitEncode = 16,
};

// Largest picture, in pixels, that still gets the lower level. The comparison is strict: 1920 x
// 1080 is 2,073,600 and stays below 2,228,224, while 2560 x 1440 is 3,686,400 and counts as large.
constexpr u64 kPixelsOfLevel51 = 0x220000;
// Longest wait for one picture's output; when it runs out, SyncOperation returns a status other
// than MFX_ERR_NONE and the picture is reported as SyncFailed.
constexpr mfxU32 kSyncWaitMs = 10000;

u64 Counter() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<u64>(now.QuadPart);
}

// Rounds up to a multiple of 16, as the engine wants for surface sizes: 1080 becomes 1088, and
// 1920 stays 1920. The picture's real size goes into the crop fields.
mfxU16 AlignTo16(u32 v) { return static_cast<mfxU16>((v + 15u) & ~15u); }

}  // namespace

// Tries the three forms from the most exact to the loosest and takes the first that fits. The
// outputs stay untouched when a pointer is null.
i32 ConvertFrameRate(double frameRate, u32* numerator, u32* denominator) {
    if (!numerator || !denominator) {
        std::wcerr << L"ConvertFrameRate: " << (numerator ? L"denominator" : L"numerator") << L" is null"
                   << std::endl;
        return -2;
    }
    // Adding 0.5 before the cast rounds to the nearest whole number. A rate of 30.0 gives 30 with
    // no difference and leaves here as 30/1.
    const auto whole = static_cast<u32>(frameRate + 0.5);
    if (std::fabs(static_cast<double>(whole) - frameRate) < 0.0001) {
        *numerator = whole;
        *denominator = 1;
        return 0;
    }
    // For 29.97 the whole-number test misses by 0.03. Here 29.97 x 1.001 rounds to 30, and 30 x
    // 1000 differs from 29.97 x 1001 by about 0.03, well under 10, so the result is 30000/1001. A
    // rate of 12.5 misses by 487.5 and ends as 125000/10000.
    const auto ntsc = static_cast<u32>(frameRate * 1.001 + 0.5);
    if (std::fabs(static_cast<double>(ntsc) * 1000 - frameRate * 1001) < 10) {
        *numerator = ntsc * 1000;
        *denominator = 1001;
        return 0;
    }
    *numerator = static_cast<u32>(frameRate * 10000 + 0.5);
    *denominator = 10000;
    return 0;
}

// mfx_ is a reference, so a library passed in must outlive this encoder.
CVideoEncoderHwIntel::CVideoEncoderHwIntel(ID3D11Device* device, ID3D11DeviceContext* context,
                                           const CVideoObject* owner, IVideoEncoderEvent* sink, IMfxLibrary* mfx)
    : CVideoEncoder(EncoderType::Intel, owner, sink),
      device(device),
      context(context),
      mfx_(mfx ? *mfx : RealMfxLibrary()) {}

CVideoEncoderHwIntel::~CVideoEncoderHwIntel() { Terminate(); }

// Safe to repeat, since each pointer is nulled once released. The encoder goes before the session
// it was made on, and the textures are freed only after the session is closed, when the engine can
// no longer be using them.
void CVideoEncoderHwIntel::Terminate() {
    // The library's calls may throw on a broken runtime; teardown goes on.
    try {
        delete videoEncode;
    } catch (...) {
    }
    videoEncode = nullptr;
    if (videoSession) {
        try {
            videoSession->Close();
        } catch (...) {
        }
    }
    delete[] surfaces;
    surfaces = nullptr;
    surfaceCount = 0;
    if (frameAllocator) {
        // The response lists the textures to free, so it is needed here and can be deleted only
        // afterwards; the allocator itself goes last.
        if (allocResponse) frameAllocator->Free(frameAllocator->pthis, allocResponse);
        delete allocResponse;
        allocResponse = nullptr;
        delete frameAllocator;
        frameAllocator = nullptr;
    }
    delete allocResponse;  // never filled without an allocator
    allocResponse = nullptr;
    delete allocatorParams;
    allocatorParams = nullptr;
    try {
        delete videoSession;
    } catch (...) {
    }
    videoSession = nullptr;
    // A task owns its bitstream buffer through a raw pointer, which deleting the task alone would
    // leak. Data is still null for a task that was never submitted, and delete[] accepts that.
    for (Task* t : tasks) {
        delete[] t->bitstream.Data;
        delete t;
    }
    tasks.clear();
    extBuffers.clear();
}

// InitSteps returns at the first failure without releasing anything; what it had built by then is
// left to the Terminate callback.
bool CVideoEncoderHwIntel::Init(const VideoEncoderParams* p) {
    return InitGuarded(p, HwVendor::Intel, kTag, [this](const VideoEncoderParams& q) { return InitSteps(q); },
                       [this] { Terminate(); });
}

// The runtime works on the device from its own threads while the source draws with the same
// context, so Direct3D must serialise the calls. InitSteps does this before it hands the device to
// the session.
bool CVideoEncoderHwIntel::SetMultithreadProtected() {
    ComRef<ID3D10Multithread> multithread;
    if (!context || FAILED(context->QueryInterface(IID_PPV_ARGS(multithread.Out()))) || !multithread) {
        VideoLog(owner, kTag, "failed to set multithread protected, %d", kCallMultithread);
        return false;
    }
    multithread->SetMultithreadProtected(TRUE);
    return true;
}

// Fills videoParams and the extension buffers it points to. These are members rather than locals
// because the engine reads them through pointers in later calls, after this method has returned.
void CVideoEncoderHwIntel::BuildVideoParams(const VideoEncoderParams& p) {
    const bool h265 = p.codec == VideoCodec::H265;
    const bool large = u64{p.width} * p.height > kPixelsOfLevel51;
    videoParams = mfxVideoParam{};
    // One picture in flight at a time, which fits the way EncodeSteps waits for each result before
    // it returns.
    videoParams.AsyncDepth = 1;
    videoParams.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    mfxInfoMFX& m = videoParams.mfx;
    m.CodecId = h265 ? MFX_CODEC_HEVC : MFX_CODEC_AVC;
    m.TargetUsage = MFX_TARGETUSAGE_BEST_SPEED;
    // A gop of 0 asks for no regular key pictures; 0xFFFF is the largest value the 16-bit field
    // can hold.
    m.GopPicSize = p.gop == 0 ? 0xFFFF : static_cast<mfxU16>(p.gop);
    // A distance of 1 between reference pictures means no B pictures, so output need not wait for
    // later input.
    m.GopRefDist = 1;
    m.GopOptFlag = MFX_GOP_CLOSED | MFX_GOP_STRICT;
    m.IdrInterval = 0;
    m.RateControlMethod = h265 ? MFX_RATECONTROL_VBR : MFX_RATECONTROL_QVBR;
    m.BufferSizeInKB = 1024;
    // The engine's rate fields are 16 bits wide: higher rates keep their low bits.
    m.TargetKbps = static_cast<mfxU16>(p.bitrateKbps);
    m.MaxKbps = static_cast<mfxU16>(p.peakBitrateKbps);
    m.NumSlice = 1;
    m.NumRefFrame = 1;
    if (h265) {
        m.CodecProfile = MFX_PROFILE_HEVC_MAIN;
        m.CodecLevel = large ? MFX_LEVEL_HEVC_51 : MFX_LEVEL_HEVC_41;
    } else {
        m.CodecProfile = large ? MFX_PROFILE_AVC_HIGH : MFX_PROFILE_AVC_BASELINE;
        m.CodecLevel = large ? MFX_LEVEL_AVC_51 : MFX_LEVEL_AVC_42;
    }
    mfxFrameInfo& f = m.FrameInfo;
    f.FourCC = MFX_FOURCC_NV12;
    f.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    f.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    // Surface size and picture size differ for heights such as 1080: the surface is 1088 rows high
    // and the crop tells the engine to show 1080 of them.
    f.Width = AlignTo16(p.width);
    f.Height = AlignTo16(p.height);
    f.CropX = 0;
    f.CropY = 0;
    f.CropW = static_cast<mfxU16>(p.width);
    f.CropH = static_cast<mfxU16>(p.height);
    u32 rateN = 0, rateD = 0;
    ConvertFrameRate(static_cast<double>(p.frameRate), &rateN, &rateD);
    f.FrameRateExtN = rateN;
    f.FrameRateExtD = rateD;

    extBuffers.clear();
    codingOption2 = mfxExtCodingOption2{};
    codingOption2.Header.BufferId = MFX_EXTBUFF_CODING_OPTION2;
    codingOption2.Header.BufferSz = sizeof(mfxExtCodingOption2);
    codingOption2.ExtBRC = MFX_CODINGOPTION_ON;
    // These limits hold for every picture type; the casts keep only the low 8 bits, which is ample
    // for QP values.
    codingOption2.MinQPI = codingOption2.MinQPP = codingOption2.MinQPB = static_cast<mfxU8>(p.minQp);
    codingOption2.MaxQPI = codingOption2.MaxQPP = codingOption2.MaxQPB = static_cast<mfxU8>(p.maxQp);
    // The list holds pointers to the header inside each member, so codingOption2 and hevcParam
    // must stay where they are for as long as videoParams is in use.
    extBuffers.push_back(&codingOption2.Header);
    // Sizes 8 short of a macroblock row are told to the H.265 engine exactly.
    if (h265 && (p.width % 16 == 8 || p.height % 16 == 8)) {
        hevcParam = mfxExtHEVCParam{};
        hevcParam.Header.BufferId = MFX_EXTBUFF_HEVC_PARAM;
        hevcParam.Header.BufferSz = sizeof(mfxExtHEVCParam);
        hevcParam.PicWidthInLumaSamples = static_cast<mfxU16>(p.width);
        hevcParam.PicHeightInLumaSamples = static_cast<mfxU16>(p.height);
        extBuffers.push_back(&hevcParam.Header);
    }
    // Taken only after the last push_back, because growing the vector may move its storage and
    // leave an earlier pointer dangling.
    videoParams.ExtParam = extBuffers.data();
    videoParams.NumExtParam = static_cast<mfxU16>(extBuffers.size());
}

bool CVideoEncoderHwIntel::InitSteps(const VideoEncoderParams& p) {
    const bool known = p.codec == VideoCodec::H264 || p.codec == VideoCodec::H265;
    if (!known || p.chroma != VideoChroma::Yuv420) {
        VideoLog(owner, kTag, "not support %s-%s", CodecName(p.codec), ChromaName(p.chroma));
        return false;
    }
    if (!IsHwCodecUsable(HwVendor::Intel, HwDirection::Encode, p.codec, p.chroma)) {
        VideoLog(owner, kTag, "pre-detect, not support %s-%s", CodecName(p.codec), ChromaName(p.chroma));
        return false;
    }
    // Logs the step with its status and call number and answers false, so a failing step can log
    // and leave in one statement.
    auto failed = [this](const char* what, mfxStatus st, int call) {
        VideoLog(owner, kTag, "failed to %s, 0x%08X, %d", what, static_cast<u32>(st), call);
        return false;
    };

    videoSession = mfx_.NewSession();
    mfxInitParam init{};
    // Any hardware adapter will do, but it must work through Direct3D 11, because the input
    // surfaces are textures of that kind.
    init.Implementation = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11;
    // The version is the lowest one accepted, so 1.0 lets older runtimes open a session too.
    init.Version.Major = 1;
    init.Version.Minor = 0;
    init.ExternalThreads = 0;
    init.GPUCopy = MFX_GPUCOPY_ON;
    mfxStatus st = videoSession->InitEx(init);
    // In this library negative statuses are errors and positive ones warnings. Testing for less
    // than MFX_ERR_NONE therefore lets warnings pass; the steps that compare for equality are
    // stricter.
    if (st < MFX_ERR_NONE) return failed("init mfx session", st, kCallInitSession);
    mfxVersion version{};
    st = videoSession->QueryVersion(&version);
    if (st < MFX_ERR_NONE) return failed("get api version", st, kCallQueryVersion);
    videoEncode = mfx_.NewEncode(*videoSession);
    mfxIMPL impl = 0;
    st = videoSession->QueryIMPL(&impl);
    if (st < MFX_ERR_NONE) return failed("query IMPL type", st, kCallQueryImpl);
    VideoLog(owner, kTag, "impl 0x%08X", static_cast<u32>(impl));
    if (!SetMultithreadProtected()) return false;
    st = videoSession->SetHandle(MFX_HANDLE_D3D11_DEVICE, device);
    if (st < MFX_ERR_NONE) return failed("set d3d device to mfx session", st, kCallSetHandle);

    frameAllocator = new D3D11FrameAllocator();
    allocatorParams = new D3D11AllocatorParams{device, false, 0};
    st = videoSession->SetFrameAllocator(frameAllocator);
    if (st < MFX_ERR_NONE) return failed("set frame allocator to mfx session", st, kCallSetAllocator);
    st = frameAllocator->Init(allocatorParams);
    if (st < MFX_ERR_NONE) return failed("init allocator", st, kCallInitAllocator);

    BuildVideoParams(p);
    st = videoEncode->Close();
    // A newly made encoder has nothing to close and answers MFX_ERR_NOT_INITIALIZED, which is as
    // good as success here.
    if (st != MFX_ERR_NONE && st != MFX_ERR_NOT_INITIALIZED) return failed("close old enc", st, kCallCloseEncode);
    // Input and output are the same structure, so the engine writes its corrected values over the
    // requested ones, and the steps below work with what it will really use.
    st = videoEncode->Query(&videoParams, &videoParams);
    if (st < MFX_ERR_NONE) return failed("query new enc param", st, kCallQuery);
    mfxFrameAllocRequest request{};
    st = videoEncode->QueryIOSurf(&videoParams, &request);
    if (st != MFX_ERR_NONE) return failed("query io surf", st, kCallQueryIoSurf);
    if (request.NumFrameSuggested < videoParams.AsyncDepth) {
        VideoLog(owner, kTag, "the num of frames is too small, %d < %d, 0x%08X, %d", request.NumFrameSuggested,
                 videoParams.AsyncDepth, 0u, kCallQueryIoSurf);
        return false;
    }

    // Raises the minimum to the suggested count, and the surfaces are described by the frame
    // information that Query may have adjusted.
    request.NumFrameMin = request.NumFrameSuggested;
    request.Info = videoParams.mfx.FrameInfo;
    allocResponse = new mfxFrameAllocResponse{};
    st = frameAllocator->Alloc(frameAllocator->pthis, &request, allocResponse);
    // A short or empty response is turned into a memory error. The loop below reads one mid per
    // suggested frame and would otherwise run past the end of the list.
    if (st == MFX_ERR_NONE && (allocResponse->NumFrameActual < request.NumFrameSuggested || !allocResponse->mids))
        st = MFX_ERR_MEMORY_ALLOC;
    if (st != MFX_ERR_NONE) return failed("alloc frames", st, kCallAlloc);
    VideoLog(owner, kTag, "suggested frames %u", static_cast<u32>(request.NumFrameSuggested));
    surfaceCount = request.NumFrameSuggested;
    surfaces = new mfxFrameSurface1[surfaceCount]();
    for (i32 i = 0; i < surfaceCount; ++i) {
        surfaces[i].Info = videoParams.mfx.FrameInfo;
        // MemId is the link back to the allocator: EncodeSteps passes it to GetFrameHDL to get the
        // texture behind the surface.
        surfaces[i].Data.MemId = allocResponse->mids[i];
    }

    st = videoEncode->Init(&videoParams);
    // Partial acceleration is the one warning accepted; any other means the engine would not run
    // with the parameters as given.
    if (st != MFX_ERR_NONE && st != MFX_WRN_PARTIAL_ACCELERATION) return failed("init new enc", st, kCallInitEncode);

    for (i32 i = 0; i < surfaceCount; ++i) {
        // Tasks live on the heap because the bitstream points to the task's own extList, and that
        // to its frameInfo; moving a task would break both links. The bitstream gets no buffer
        // here: the first submission finds it too small and GrowBitstream makes it.
        Task* t = new Task();
        t->frameInfo.Header.BufferId = MFX_EXTBUFF_ENCODED_FRAME_INFO;
        t->frameInfo.Header.BufferSz = sizeof(mfxExtAVCEncodedFrameInfo);
        t->extList[0] = &t->frameInfo.Header;
        t->bitstream.ExtParam = t->extList;
        t->bitstream.NumExtParam = 1;
        tasks.push_back(t);
    }
    return true;
}

// Replaces the buffer without losing bytes already in it: they move to the front of the new one,
// the offset becomes 0 and DataLength stays. A BufferSizeInKB of 1024 gives 1,024,000 bytes. On
// failure the old buffer is kept.
mfxStatus CVideoEncoderHwIntel::GrowBitstream(Task& task) {
    mfxVideoParam current{};
    const mfxStatus st = videoEncode->GetVideoParam(&current);
    if (st != MFX_ERR_NONE) return st;
    mfxBitstream& bs = task.bitstream;
    const u64 size = u64{current.mfx.BufferSizeInKB} * 1000;
    // A buffer that cannot take what is already there would lose it.
    if (size == 0 || size < bs.DataLength || size > UINT32_MAX) return MFX_ERR_NOT_ENOUGH_BUFFER;
    auto* data = new (std::nothrow) mfxU8[size];
    if (!data) return MFX_ERR_MEMORY_ALLOC;
    if (bs.Data && bs.DataLength) std::memcpy(data, bs.Data + bs.DataOffset, bs.DataLength);
    delete[] bs.Data;
    bs.Data = data;
    bs.DataOffset = 0;
    bs.MaxLength = static_cast<mfxU32>(size);
    return MFX_ERR_NONE;
}

// Answers false without an event when Init has not succeeded. An exception from the library is
// reported as SubmitFailed instead of reaching the caller.
bool CVideoEncoderHwIntel::Encode(const StopFlag* stop) {
    if (!videoEncode || tasks.empty() || !surfaces) return false;
    try {
        return EncodeSteps(stop);
    } catch (...) {
        VideoLog(owner, kTag, "failed to encode data, 0x%08X", static_cast<u32>(MFX_ERR_UNKNOWN));
        sink->OnEncoderEvent(VideoStatus::SubmitFailed);
        return false;
    }
}

bool CVideoEncoderHwIntel::EncodeSteps(const StopFlag* stop) {
    mfxEncodeCtrl control{};
    const u64 tStart = Counter();
    mfxFrameSurface1& surface = surfaces[0];
    mfxHDLPair handle{};
    const mfxStatus got = frameAllocator->GetFrameHDL(surface.Data.MemId, &handle);
    if (got != MFX_ERR_NONE || !handle.first) {
        VideoLog(owner, kTag, "failed to get texture from allocator, 0x%08X", static_cast<u32>(got));
        sink->OnEncoderEvent(VideoStatus::NoInputSurface);
        return false;
    }
    POINTL cursor{};
    const i32 input = sink->GetInputTexture(static_cast<ID3D11Texture2D*>(handle.first), &cursor, stop);
    if (input != 0) return InputFailed(input, stop);
    // Read only after the input has arrived, so a request is still pending if the source had no
    // picture this time.
    const bool requested = TakeKeyFrameRequest();
    if (framesSubmitted == 0 || requested) control.FrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
    const u64 tInput = Counter();

    Task& task = *tasks[0];
    mfxStatus st = MFX_ERR_NONE;
    // Repeats the submission until the engine takes the picture or fails for good. A stop request
    // is checked before each attempt, so a busy device cannot hold the thread.
    for (;;) {
        if (Stopping(stop)) return false;
        st = videoEncode->EncodeFrameAsync(&control, &surface, &task.bitstream, &task.syncPoint);
        // A warning without a sync point means nothing was accepted, so the same picture is
        // offered again, after a 1 ms pause when the device is busy. A warning with a sync point
        // did produce output and counts as success.
        if (st > MFX_ERR_NONE && !task.syncPoint) {
            if (st == MFX_WRN_DEVICE_BUSY) Sleep(1);
            continue;
        }
        if (st > MFX_ERR_NONE) {
            st = MFX_ERR_NONE;
            break;
        }
        if (st == MFX_ERR_NOT_ENOUGH_BUFFER) {
            st = GrowBitstream(task);
            if (st != MFX_ERR_NONE) break;
            continue;
        }
        break;
    }
    ++framesSubmitted;
    if (Stopping(stop)) return false;
    // MFX_ERR_MORE_DATA means that the engine took the picture but has no output yet. There is no
    // sync point then, and the method returns true without delivering anything.
    if (st != MFX_ERR_NONE && st != MFX_ERR_MORE_DATA) {
        VideoLog(owner, kTag, "failed to encode data, 0x%08X", static_cast<u32>(st));
        sink->OnEncoderEvent(VideoStatus::SubmitFailed);
        return false;
    }
    if (task.syncPoint) {
        // The bitstream and the frame information are complete only after this wait, so neither
        // may be read earlier.
        st = videoSession->SyncOperation(task.syncPoint, kSyncWaitMs);
        if (st != MFX_ERR_NONE) {
            VideoLog(owner, kTag, "failed to sync output data, 0x%08X", static_cast<u32>(st));
            sink->OnEncoderEvent(VideoStatus::SyncFailed);
            return false;
        }
        ++framesOutput;
        // A QP of 0 is taken as not reported and passed on as -1.
        const i32 qp = task.frameInfo.QP == 0 ? -1 : static_cast<i32>(task.frameInfo.QP);
        sink->OnEncodedFrame(task.bitstream.Data + task.bitstream.DataOffset, task.bitstream.DataLength, tStart,
                             tInput, qp, stop);
        // Cleared for the next picture: the submission loop tells output from no output by this
        // pointer, and the zeroed offset and length let the engine write from the start of the
        // same buffer.
        task.syncPoint = nullptr;
        task.bitstream.DataOffset = 0;
        task.bitstream.DataLength = 0;
    }
    return true;
}
