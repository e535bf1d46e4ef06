/*
 * Pulls one picture at a time from the sink, has it encoded through function pointers looked up at
 * run time, and passes the result back to the sink. Init binds the library, configures and
 * allocates an instance, and gives it planes inside one input buffer, which Encode then has
 * refilled for each picture. Terminate undoes all of this and also runs when Init fails midway, so
 * a set x264Handle means that Init reached its end. Encode relies on that single check.
 */
#include "VideoEncoder/CVideoEncoderSwX264.h"

#include <cstring>
#include <mutex>
#include <new>

#include "DoZevivArerAz.h"
#include "Helper/LibraryBesideExecutable.h"
#include "Interface/VideoLog.h"
#include "VideoSource/SourceTime.h"

namespace {

constexpr const char* kTag = "EncX264";

// The library's configuration is for the next instance it allocates: two
// encoders set up on two threads at once must not have one's Qvx264Init come
// between the other's Qvx264Init and Qvx264Alloc.
std::mutex g_setupLock;

}  // namespace

CVideoEncoderSwX264::CVideoEncoderSwX264(const CVideoObject* owner, IVideoEncoderEvent* sink)
    : CVideoEncoder(EncoderType::X264, owner, sink) {}

CVideoEncoderSwX264::~CVideoEncoderSwX264() { Terminate(); }

// The instance goes before the memory its planes lie in, and both go before the library whose code
// frees them. Each pointer is tested by itself, so a half-finished Init and a second call both
// work.
void CVideoEncoderSwX264::Terminate() {
    if (x264Handle && x264Free) x264Free(x264Handle);
    x264Handle = nullptr;
    if (inputBuffer && x264MemFree) x264MemFree(inputBuffer);
    inputBuffer = nullptr;
    x264Init = nullptr;
    x264Alloc = nullptr;
    x264Free = nullptr;
    x264SetPlaneBuffer = nullptr;
    x264GetPlaneAddr = nullptr;
    x264SetPictureType = nullptr;
    x264EncodeFrame = nullptr;
    x264MemMalloc = nullptr;
    x264MemFree = nullptr;
    x264ResetBitrate = nullptr;
    if (x264Module) FreeLibrary(x264Module);
    x264Module = nullptr;
    delete[] outputBuffer;
    outputBuffer = nullptr;
    outputBufferSize = 0;
    loggedEncodeFailure_ = false;
}

bool CVideoEncoderSwX264::Init(const VideoEncoderParams* p) {
    // A repeated Init starts from nothing; otherwise the earlier instance, buffers and library
    // reference would be lost when their fields are overwritten.
    Terminate();
    if (!p || !sink) return false;
    if (p->codec != VideoCodec::H264 || (p->chroma != VideoChroma::Yuv420 && p->chroma != VideoChroma::Yuv444)) {
        VideoLog(owner, kTag, "not support %s-%s", CodecName(p->codec), ChromaName(p->chroma));
        return false;
    }
    bool pathAvailable = false;
    x264Module = LoadLibraryBesideExecutable(u"Rev264AduvizaVev.dll", &pathAvailable);
    if (!x264Module) {
        if (pathAvailable) VideoLog(owner, kTag, "failed to load x264 dll");
        Terminate();
        return false;
    }
    if (!BindEntryPoint(x264Module, "Qvx264Init", &x264Init) || !BindEntryPoint(x264Module, "Qvx264Alloc", &x264Alloc) ||
        !BindEntryPoint(x264Module, "Qvx264Free", &x264Free) || !BindEntryPoint(x264Module, "Qvx264SetPlaneBuffer", &x264SetPlaneBuffer) ||
        !BindEntryPoint(x264Module, "Qvx264GetPlaneAddr", &x264GetPlaneAddr) ||
        !BindEntryPoint(x264Module, "Qvx264SetPictureType", &x264SetPictureType) ||
        !BindEntryPoint(x264Module, "Qvx264EncodeFrame", &x264EncodeFrame) ||
        !BindEntryPoint(x264Module, "Qvx264MemMalloc", &x264MemMalloc) || !BindEntryPoint(x264Module, "Qvx264MemFree", &x264MemFree) ||
        !BindEntryPoint(x264Module, "Qvx264ResetBitrate", &x264ResetBitrate)) {
        Terminate();
        return false;
    }
    const bool is444 = p->chroma == VideoChroma::Yuv444;
    Qvx264Config config{};
    config.colorSpace = is444 ? QVX264_CSP_BGRX : QVX264_CSP_I420;
    config.width = p->width;
    config.height = p->height;
    // B-frames refer to later pictures and would hold output back, while Encode reports each
    // result with the times of the picture just read.
    config.bFrames = 0;
    config.qp = static_cast<float>(p->qp);
    // Half of one second's bits: 8000 kbit/s gives a buffer of 4000 kbit, or 500 ms at the maximum
    // rate set below.
    config.vbvBufferKbit = static_cast<i32>(p->bitrateKbps / 2);
    config.vbvMaxRateKbps = p->bitrateKbps;
    config.threads = 1;
    config.sliceMaxSize = 10000;
    config.gop = p->gop;
    config.minQp = p->minQp;
    config.maxQp = p->maxQp;
    config.frameRate = p->frameRate;
    {
        const std::lock_guard<std::mutex> hold(g_setupLock);
        x264Init(&config);
        x264Handle = x264Alloc(p->width, p->height, allocFlag);
    }
    if (!x264Handle) {
        Terminate();
        return false;
    }
    // Sizes in 64 bits: one that the library's u32 allocation cannot take is refused.
    const u64 pixels = u64{p->width} * p->height;
    const u64 inputBytes = is444 ? pixels * 4 : pixels * 3 / 2;
    if (inputBytes == 0 || inputBytes > UINT32_MAX) {
        Terminate();
        return false;
    }
    inputBuffer = x264MemMalloc(static_cast<u32>(inputBytes));
    if (!inputBuffer) {
        Terminate();
        return false;
    }
    if (is444) {
        x264SetPlaneBuffer(x264Handle, 0, inputBuffer);
    } else {
        x264SetPlaneBuffer(x264Handle, 0, inputBuffer);
        // The planes lie back to back. At 1920x1080, U starts at 2073600 and V at 2592000, and the
        // buffer ends at 3110400, the 3/2 bytes per pixel allocated above.
        x264SetPlaneBuffer(x264Handle, 1, inputBuffer + pixels);
        x264SetPlaneBuffer(x264Handle, 2, inputBuffer + pixels + pixels / 4);
    }
    outputBuffer = new (std::nothrow) u8[pixels];
    if (!outputBuffer) {
        Terminate();
        return false;
    }
    // The cast loses nothing: pixels is never more than inputBytes, which was checked against
    // UINT32_MAX.
    outputBufferSize = static_cast<u32>(pixels);
    params = *p;
    return true;
}

bool CVideoEncoderSwX264::Encode(const StopFlag* stop) {
    if (!x264Handle) return false;  // not ready
    const u64 tStart = CounterNow();
    const i32 input = sink->GetInputFrame(inputBuffer, stop);
    if (input != 0) return InputFailed(input, stop);
    const u64 tInput = CounterNow();
    x264SetPictureType(x264Handle, QVX264_TYPE_AUTO);
    // Asked only once the input has arrived, so a failed input returns before the request is
    // taken. A pending request overrides the automatic type.
    if (TakeKeyFrameRequest()) x264SetPictureType(x264Handle, QVX264_TYPE_KEY);
    i32 qp = 0;
    const i32 result = x264EncodeFrame(x264Handle, &qp);
    if (result < 0) {
        // What the instance holds after a failed encode is no picture: nothing
        // goes to the host, and the next picture is tried.
        if (!loggedEncodeFailure_) VideoLog(owner, kTag, "failed to encode frame, %d", result);
        loggedEncodeFailure_ = true;
        return true;
    }
    const u32 size = x264Handle->size;
    if (size > outputBufferSize) {
        // The old buffer is kept until the new one exists. If the allocation fails, only this
        // picture is dropped, and pointer and size still match for the next.
        u8* larger = new (std::nothrow) u8[size];
        if (!larger) {
            VideoLog(owner, kTag, "failed to alloc output buffer, %u", size);
            return true;
        }
        delete[] outputBuffer;
        outputBuffer = larger;
        outputBufferSize = size;
    }
    // An empty result skips the copy but is still reported, with size 0.
    if (size) std::memcpy(outputBuffer, x264Handle->data, size);
    sink->OnEncodedFrame(outputBuffer, size, tStart, tInput, qp, stop);
    return true;
}
