// The simulated NVIDIA video decoder ("nvcuvid.dll"): parser, decoder and
// frame mapping over the shared codec engine, in the shape of the driver's
// calls. The parser decodes each packet for real (libavcodec) and hands the
// pictures through its callbacks: the sequence callback when the stream's
// format is new or changes, then for each picture the decode callback (whose
// picture parameters the caller passes on to cuvidDecodePicture unchanged)
// and the display callback, after ulMaxDisplayDelay further pictures.
//
// The decoder answers for the adapter of the current CUDA context: its
// largest size, H.265 and 4:4:4 support (the machine description). Mapped
// frames come out as the driver gives them: NV12 or three 4:4:4 planes, rows
// one pitch apart, the width rounded up to even (the last column repeated).
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "NvCodecHeaders.h"
#include "SimCodecRecord.h"
#include "SimCodecScript.h"
#include "SimCudaDevices.h"
#include "SimDecodeSession.h"

namespace {

constexpr CUresult kInvalidValue = static_cast<CUresult>(1);
constexpr CUresult kOutOfMemory = static_cast<CUresult>(2);
constexpr CUresult kInvalidContext = static_cast<CUresult>(201);
// Used for lock and decoder handles that are not registered; several calls answer kInvalidValue
// for a bad handle instead.
constexpr CUresult kInvalidHandle = static_cast<CUresult>(400);
constexpr CUresult kNotSupported = static_cast<CUresult>(801);
constexpr std::uint32_t kPitchAlign = 512;

// Returns a scripted result from the enclosing function, so it must come before any state is
// touched.
#define CUVID_SCRIPTED(call)                                                \
    do {                                                                    \
        std::int32_t scripted_;                                             \
        if (SimCodecScripted(call, &scripted_)) return static_cast<CUresult>(scripted_); \
    } while (0)

// Pictures the parser decoded, waiting for cuvidDecodePicture; found by the
// number the parser writes into the picture parameters' reserved words.
struct Store {
    // Guards the whole store. It is held just for lookups and changes, never during a callback,
    // because callbacks call back into functions that take it.
    std::mutex lock;
    std::map<std::uint64_t, std::shared_ptr<const SimDecodedPicture>> pictures;
    // Starts at 1, so picture parameters whose reserved words are zero match no stored picture.
    std::uint64_t next = 1;
    // One set per kind of handle, so a parser passed where a decoder is expected is refused rather
    // than cast.
    std::set<void*> parsers, decoders, locks;
};
// Never deleted, so handles can still be checked while the process shuts down.
Store& St() {
    static auto* store = new Store;
    return *store;
}

// The member pointer selects the set to search. The handle is compared by address and not read.
bool Live(std::set<void*> Store::*which, void* handle) {
    std::lock_guard<std::mutex> g(St().lock);
    return handle && (St().*which).count(handle) != 0;
}
void Add(std::set<void*> Store::*which, void* handle) {
    std::lock_guard<std::mutex> g(St().lock);
    (St().*which).insert(handle);
}
// True for the one caller that took the handle out; that caller then deletes the object.
bool Remove(std::set<void*> Store::*which, void* handle) {
    std::lock_guard<std::mutex> g(St().lock);
    return (St().*which).erase(handle) != 0;
}

// Callers must look at hasContext before using the limits: without a live context the adapter is
// -1.
SimCodecLimits CurrentLimits(bool* hasContext) {
    const int adapter = SimCudaCurrentAdapter();
    *hasContext = adapter >= 0;
    return SimCodecLimitsOf(adapter);
}

// Rounds up to a multiple of a, which must not be 0: Align(1080, 16) is 1095 / 16 * 16 = 1088.
std::uint32_t Align(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

struct Parser {
    // A copy of the caller's structure, which holds the callbacks and pUserData; what pUserData
    // points to must outlive the parser.
    CUVIDPARSERPARAMS params{};
    std::unique_ptr<SimDecodeSession> engine;
    SimCodec codec = SimCodec::H264;
    // How many picture numbers are handed out before they start again at 0; the sequence callback
    // may change it.
    unsigned int surfaces = 1;
    // The last format the caller accepted, with the three fields below; Announce compares each
    // picture against it.
    bool announced = false;
    std::uint32_t width = 0, height = 0;
    SimChroma chroma = SimChroma::Yuv420;
    int nextIndex = 0;
    std::deque<CUVIDPARSERDISPINFO> waiting;  // decoded, not yet displayed
    std::shared_ptr<SimCodecRecord> record;
};

struct Decoder {
    CUVIDDECODECREATEINFO info;
    SimChroma chroma;
    std::uint32_t outWidth, outHeight, pitch;
    // Decoded pictures by CurrPicIdx. A null entry was never decoded or held a picture that did
    // not fit. Shared pointers keep a picture alive after the parser has dropped it.
    std::vector<std::shared_ptr<const SimDecodedPicture>> slots;
    // Surfaces handed out and not yet unmapped, keyed by the address the caller holds. The map
    // owns the memory.
    std::map<CUdeviceptr, std::unique_ptr<std::vector<std::uint8_t>>> mapped;
    std::shared_ptr<SimCodecRecord> record;
    // Guards the sizes, slots and mapped surfaces. The store's lock is never taken while it is
    // held, so the two cannot deadlock.
    std::mutex lock;
};

struct CtxLock {
    CUcontext context;
    std::mutex mutex;
};

// A callback that is not set counts as success; one that returns 0 stops the parsing call.
bool Display(Parser& p, const CUVIDPARSERDISPINFO& info) {
    return !p.params.pfnDisplayPicture || p.params.pfnDisplayPicture(p.params.pUserData,
                                                                     const_cast<CUVIDPARSERDISPINFO*>(&info)) != 0;
}

// Announces the format of a picture when it is the first or differs.
bool Announce(Parser& p, const SimDecodedPicture& pic) {
    if (p.announced && pic.width == p.width && pic.height == p.height && pic.chroma == p.chroma) return true;
    CUVIDEOFORMAT f{};
    f.codec = p.params.CodecType;
    // A rate of 0/0 tells the caller that the frame rate is unknown.
    f.frame_rate.numerator = 0;
    f.frame_rate.denominator = 0;
    f.progressive_sequence = 1;
    f.bit_depth_luma_minus8 = 0;
    f.bit_depth_chroma_minus8 = 0;
    f.min_num_decode_surfaces = 8;
    const std::uint32_t block = p.codec == SimCodec::H264 ? 16 : 8;
    // The coded size covers whole blocks, while the display area below gives the visible part. A
    // height of 1080 is at least 1088 for H.264 but may stay 1080 for H.265, whose block here is
    // 8.
    f.coded_width = std::max(pic.codedWidth, Align(pic.width, block));
    f.coded_height = std::max(pic.codedHeight, Align(pic.height, block));
    f.display_area.left = 0;
    f.display_area.top = 0;
    f.display_area.right = static_cast<int>(pic.width);
    f.display_area.bottom = static_cast<int>(pic.height);
    f.chroma_format = pic.chroma == SimChroma::Yuv444 ? cudaVideoChromaFormat_444 : cudaVideoChromaFormat_420;
    // Using the picture's own size as the ratio describes square pixels.
    f.display_aspect_ratio.x = static_cast<int>(pic.width);
    f.display_aspect_ratio.y = static_cast<int>(pic.height);
    p.record->Set("sequence", std::to_string(pic.width) + "x" + std::to_string(pic.height) + " " +
                                  SimChromaName(pic.chroma));
    // The answer 0 refuses the format, 1 keeps the number of surfaces, and a larger value replaces
    // it. Without a callback the format counts as accepted.
    const int answer = p.params.pfnSequenceCallback ? p.params.pfnSequenceCallback(p.params.pUserData, &f) : 1;
    if (answer == 0) return false;
    if (answer > 1) p.surfaces = static_cast<unsigned int>(answer);
    // Recorded only after acceptance, so a refused format is announced again with the next
    // picture.
    p.announced = true;
    p.width = pic.width;
    p.height = pic.height;
    p.chroma = pic.chroma;
    return true;
}

// Takes one picture through the callbacks: format first, then decode, then display. The caller
// creates its decoder in the sequence callback, so that must come before the decode callback needs
// one.
CUresult Deliver(Parser& p, SimDecodedPicture&& decoded, CUvideotimestamp timestamp) {
    if (!Announce(p, decoded)) return CUDA_ERROR_UNKNOWN;
    auto pic = std::make_shared<const SimDecodedPicture>(std::move(decoded));
    std::uint64_t token;
    {
        std::lock_guard<std::mutex> g(St().lock);
        token = St().next++;
        // Stored before the callback runs, because cuvidDecodePicture looks the picture up by this
        // number from inside it.
        St().pictures[token] = pic;
    }
    CUVIDPICPARAMS params{};
    const std::uint32_t block = p.codec == SimCodec::H264 ? 16 : 8;
    params.PicWidthInMbs = static_cast<int>(Align(pic->width, block) / 16);
    params.FrameHeightInMbs = static_cast<int>(Align(pic->height, block) / 16);
    params.CurrPicIdx = p.nextIndex;
    // Numbers go round: with 4 surfaces they run 0, 1, 2, 3, 0. The max guards the modulo against
    // 0.
    p.nextIndex = static_cast<int>((static_cast<unsigned>(p.nextIndex) + 1) % std::max(1u, p.surfaces));
    params.ref_pic_flag = 1;
    params.intra_pic_flag = pic->key ? 1 : 0;
    // The 64-bit number is split over two 32-bit words, low half first; cuvidDecodePicture joins
    // them again.
    params.Reserved[0] = static_cast<unsigned int>(token);
    params.Reserved[1] = static_cast<unsigned int>(token >> 32);
    // Called with no lock held, since the callback is expected to enter cuvidDecodePicture, which
    // takes the store's lock.
    const int decodedOk = p.params.pfnDecodePicture ? p.params.pfnDecodePicture(p.params.pUserData, &params) : 1;
    {
        std::lock_guard<std::mutex> g(St().lock);
        // The number is valid only during the callback. A decoder that accepted the picture holds
        // its own reference in a slot.
        St().pictures.erase(token);  // taken by cuvidDecodePicture, or dropped
    }
    if (decodedOk == 0) return CUDA_ERROR_UNKNOWN;
    CUVIDPARSERDISPINFO info{};
    info.picture_index = params.CurrPicIdx;
    info.progressive_frame = 1;
    info.top_field_first = 0;
    info.repeat_first_field = 0;
    info.timestamp = timestamp;
    p.waiting.push_back(info);
    // With a delay of 0 the picture is shown at once; with a delay of 2 the first one is shown
    // when the third has been decoded.
    while (p.waiting.size() > p.params.ulMaxDisplayDelay) {
        const CUVIDPARSERDISPINFO next = p.waiting.front();
        p.waiting.pop_front();
        if (!Display(p, next)) return CUDA_ERROR_UNKNOWN;
    }
    return CUDA_SUCCESS;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

// Reads the codec, chroma format and bit depth from caps and fills in the rest. An unsupported
// combination is still a successful call, with bIsSupported and the limits at 0.
CUresult CUDAAPI cuvidGetDecoderCaps(CUVIDDECODECAPS* caps) {
    CUVID_SCRIPTED("cuvidGetDecoderCaps");
    if (!caps) return kInvalidValue;
    bool context;
    const SimCodecLimits l = CurrentLimits(&context);
    if (!context) return kInvalidContext;
    const bool eight = caps->nBitDepthMinus8 == 0;
    bool supported = false;
    // H.264 is offered as 8-bit 4:2:0 only, whatever the adapter; H.265 and its 4:4:4 form depend
    // on the adapter's limits.
    if (caps->eCodecType == cudaVideoCodec_H264)
        supported = caps->eChromaFormat == cudaVideoChromaFormat_420 && eight;
    else if (caps->eCodecType == cudaVideoCodec_HEVC)
        supported = l.hevc && eight &&
                    (caps->eChromaFormat == cudaVideoChromaFormat_420 ||
                     (caps->eChromaFormat == cudaVideoChromaFormat_444 && l.decode444));
    caps->bIsSupported = supported ? 1 : 0;
    caps->nNumNVDECs = supported ? 1 : 0;
    // A bit mask indexed by surface format, with a single bit set: YUV444 for 4:4:4, NV12 for
    // 4:2:0.
    caps->nOutputFormatMask = !supported ? 0
                              : caps->eChromaFormat == cudaVideoChromaFormat_444
                                  ? static_cast<unsigned short>(1u << cudaVideoSurfaceFormat_YUV444)
                                  : static_cast<unsigned short>(1u << cudaVideoSurfaceFormat_NV12);
    caps->nMaxWidth = supported ? l.maxWidth : 0;
    caps->nMaxHeight = supported ? l.maxHeight : 0;
    // Counts 16 x 16 blocks: a limit of 4096 x 4096 gives 256 * 256 = 65536.
    caps->nMaxMBCount = supported ? (l.maxWidth / 16) * (l.maxHeight / 16) : 0;
    caps->nMinWidth = supported ? 48 : 0;
    caps->nMinHeight = supported ? 16 : 0;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidCtxLockCreate(CUvideoctxlock* lock, CUcontext context) {
    if (!lock) return kInvalidValue;
    auto* l = new CtxLock;
    l->context = context;
    Add(&Store::locks, l);
    *lock = reinterpret_cast<CUvideoctxlock>(l);
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidCtxLockDestroy(CUvideoctxlock lock) {
    // Taken out of the set first, so a second destroy is refused before the delete.
    if (!Remove(&Store::locks, lock)) return kInvalidHandle;
    delete reinterpret_cast<CtxLock*>(lock);
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidCtxLock(CUvideoctxlock lock, unsigned int) {
    if (!Live(&Store::locks, lock)) return kInvalidHandle;
    // Waits until the lock is free, with the store's lock already released, so other calls go on
    // meanwhile. The mutex is not recursive: a thread must not lock it twice.
    reinterpret_cast<CtxLock*>(lock)->mutex.lock();
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidCtxUnlock(CUvideoctxlock lock, unsigned int) {
    if (!Live(&Store::locks, lock)) return kInvalidHandle;
    // Must run on the thread that locked it, as std::mutex requires.
    reinterpret_cast<CtxLock*>(lock)->mutex.unlock();
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidCreateVideoParser(CUvideoparser* parser, CUVIDPARSERPARAMS* params) {
    CUVID_SCRIPTED("cuvidCreateVideoParser");
    if (!parser || !params) return kInvalidValue;
    *parser = nullptr;
    SimCodec codec;
    if (params->CodecType == cudaVideoCodec_H264)
        codec = SimCodec::H264;
    else if (params->CodecType == cudaVideoCodec_HEVC)
        codec = SimCodec::H265;
    else
        return kNotSupported;
    // The parser reads every stream; what the hardware can decode is the decoder's question.
    SimCodecLimits any;
    any.maxWidth = any.maxHeight = 16384;
    std::string error;
    auto engine = SimDecodeSession::Open(codec, any, &error);
    // Whatever made the engine fail to open is reported as lack of memory; the text in error is
    // not passed on.
    if (!engine) return kOutOfMemory;
    auto* p = new Parser;
    p->params = *params;
    p->engine = std::move(engine);
    p->codec = codec;
    // At least one surface, so that picture numbers have a range to run through.
    p->surfaces = std::max(1u, params->ulMaxNumDecodeSurfaces);
    p->record = SimCodecRecords::Open("NVIDIA", "parse");
    p->record->Set("CodecType", static_cast<int>(params->CodecType));
    p->record->Set("ulMaxNumDecodeSurfaces", params->ulMaxNumDecodeSurfaces);
    p->record->Set("ulMaxDisplayDelay", params->ulMaxDisplayDelay);
    // Registered once it is completely filled in, because from here on other calls accept the
    // handle. It lives until cuvidDestroyVideoParser.
    Add(&Store::parsers, p);
    *parser = p;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidParseVideoData(CUvideoparser parser, CUVIDSOURCEDATAPACKET* packet) {
    CUVID_SCRIPTED("cuvidParseVideoData");
    if (!Live(&Store::parsers, parser) || !packet) return kInvalidValue;
    Parser& p = *static_cast<Parser*>(parser);
    // A packet without payload ends the stream just as the flag does. A flagged packet may still
    // carry data, which is decoded before the flush.
    const bool end = (packet->flags & CUVID_PKT_ENDOFSTREAM) != 0 || !packet->payload || packet->payload_size == 0;
    std::vector<SimDecodedPicture> pictures;
    std::string error;
    if (packet->payload && packet->payload_size > 0 &&
        !p.engine->Decode(packet->payload, packet->payload_size, &pictures, &error))
        p.record->Set("streamError", error);  // the parser skips what it cannot read
    // Null data drains the pictures the engine still holds; they join those from this packet and
    // are delivered in the same loop.
    if (end && !p.engine->Decode(nullptr, 0, &pictures, &error)) p.record->Set("streamError", error);
    // Each picture that comes out of this call gets this packet's timestamp, or 0 if the packet
    // has none.
    const CUvideotimestamp stamp = (packet->flags & CUVID_PKT_TIMESTAMP) ? packet->timestamp : 0;
    for (SimDecodedPicture& pic : pictures) {
        const CUresult r = Deliver(p, std::move(pic), stamp);
        // A callback that refuses ends the call at once, and the remaining pictures of this packet
        // are dropped.
        if (r != CUDA_SUCCESS) return r;
    }
    if (end) {
        // At the end of the stream the display delay no longer applies, so the waiting pictures
        // are shown in order.
        while (!p.waiting.empty()) {
            const CUVIDPARSERDISPINFO next = p.waiting.front();
            p.waiting.pop_front();
            if (!Display(p, next)) return CUDA_ERROR_UNKNOWN;
        }
        // A null picture tells the caller that the stream is over. It comes after the last display
        // call and only when the packet asks for it.
        if ((packet->flags & CUVID_PKT_NOTIFY_EOS) && p.params.pfnDisplayPicture)
            p.params.pfnDisplayPicture(p.params.pUserData, nullptr);
        // A new stream may follow.
        auto engine = SimDecodeSession::Open(p.codec, SimCodecLimits{16384, 16384, true, true, true}, &error);
        // The old engine stays if no new one can be opened. The accepted format is kept as well,
        // so a following stream of the same size and chroma is not announced again.
        if (engine) p.engine = std::move(engine);
    }
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidDestroyVideoParser(CUvideoparser parser) {
    // Pictures still waiting for display are dropped without a callback; an end-of-stream packet
    // beforehand shows them.
    if (!Remove(&Store::parsers, parser)) return kInvalidValue;
    auto* p = static_cast<Parser*>(parser);
    p->record->SetClosed();
    delete p;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidCreateDecoder(CUvideodecoder* decoder, CUVIDDECODECREATEINFO* info) {
    CUVID_SCRIPTED("cuvidCreateDecoder");
    if (!decoder || !info) return kInvalidValue;
    *decoder = nullptr;
    bool context;
    const SimCodecLimits l = CurrentLimits(&context);
    if (!context) return kInvalidContext;
    CUVIDDECODECAPS caps{};
    caps.eCodecType = info->CodecType;
    caps.eChromaFormat = info->ChromaFormat;
    caps.nBitDepthMinus8 = static_cast<unsigned int>(info->bitDepthMinus8);
    // Asks the same question a caller would, so creation and reported capabilities cannot
    // disagree. The inner call has its own script check, and a scripted answer there ends in
    // kNotSupported here.
    if (cuvidGetDecoderCaps(&caps) != CUDA_SUCCESS || !caps.bIsSupported) return kNotSupported;
    const bool yuv444 = info->ChromaFormat == cudaVideoChromaFormat_444;
    // No conversion between chroma formats: 4:4:4 must come out as YUV444 and 4:2:0 as NV12.
    if (info->OutputFormat != (yuv444 ? cudaVideoSurfaceFormat_YUV444 : cudaVideoSurfaceFormat_NV12))
        return kNotSupported;
    if (info->ulWidth == 0 || info->ulHeight == 0 || info->ulWidth > l.maxWidth || info->ulHeight > l.maxHeight ||
        info->ulMaxWidth > l.maxWidth || info->ulMaxHeight > l.maxHeight)
        return kNotSupported;
    if (info->ulNumDecodeSurfaces == 0 || info->ulNumDecodeSurfaces > 64 || info->ulNumOutputSurfaces == 0 ||
        info->ulNumOutputSurfaces > 64)
        return kInvalidValue;
    // A target of 0 means the decoded size.
    const std::uint32_t target = static_cast<std::uint32_t>(info->ulTargetWidth ? info->ulTargetWidth : info->ulWidth);
    const std::uint32_t targetH = static_cast<std::uint32_t>(info->ulTargetHeight ? info->ulTargetHeight : info->ulHeight);
    if (target > l.maxWidth || targetH > l.maxHeight) return kNotSupported;
    auto* d = new Decoder;
    d->info = *info;
    d->chroma = yuv444 ? SimChroma::Yuv444 : SimChroma::Yuv420;
    // Adding 1 and clearing the lowest bit rounds up to even: 1279 becomes 1280, and 1280 stays.
    d->outWidth = (target + 1) & ~1u;  // the driver's surfaces are an even number of pixels wide
    // 4:2:0 needs an even height because one chroma row serves two luma rows; 4:4:4 may keep an
    // odd one.
    d->outHeight = yuv444 ? targetH : (targetH + 1) & ~1u;
    // Rows are padded to a multiple of 512 bytes: a width of 1280 gives a pitch of 1536.
    d->pitch = Align(d->outWidth, kPitchAlign);
    // The slots start out null, which cuvidGetDecodeStatus reports as an error until a picture
    // arrives.
    d->slots.resize(info->ulNumDecodeSurfaces);
    d->record = SimCodecRecords::Open("NVIDIA", "decode");
    SimCodecRecord& r = *d->record;
    r.Set("CodecType", static_cast<int>(info->CodecType));
    r.Set("ChromaFormat", static_cast<int>(info->ChromaFormat));
    r.Set("OutputFormat", static_cast<int>(info->OutputFormat));
    r.Set("bitDepthMinus8", info->bitDepthMinus8);
    r.Set("ulWidth", info->ulWidth);
    r.Set("ulHeight", info->ulHeight);
    r.Set("ulMaxWidth", info->ulMaxWidth);
    r.Set("ulMaxHeight", info->ulMaxHeight);
    r.Set("ulTargetWidth", info->ulTargetWidth);
    r.Set("ulTargetHeight", info->ulTargetHeight);
    r.Set("ulNumDecodeSurfaces", info->ulNumDecodeSurfaces);
    r.Set("ulNumOutputSurfaces", info->ulNumOutputSurfaces);
    r.Set("ulCreationFlags", info->ulCreationFlags);
    r.Set("DeinterlaceMode", static_cast<int>(info->DeinterlaceMode));
    Add(&Store::decoders, d);
    *decoder = d;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidDestroyDecoder(CUvideodecoder decoder) {
    // Deleting the decoder also frees surfaces that are still mapped, so their addresses end with
    // it.
    if (!Remove(&Store::decoders, decoder)) return kInvalidHandle;
    auto* d = static_cast<Decoder*>(decoder);
    d->record->SetClosed();
    delete d;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidReconfigureDecoder(CUvideodecoder decoder, CUVIDRECONFIGUREDECODERINFO* info) {
    if (!Live(&Store::decoders, decoder) || !info) return kInvalidValue;
    auto* d = static_cast<Decoder*>(decoder);
    std::lock_guard<std::mutex> hold(d->lock);
    // The size may change only within the maximum given at creation. If that was left at 0, each
    // request is refused.
    if (info->ulWidth > d->info.ulMaxWidth || info->ulHeight > d->info.ulMaxHeight || info->ulWidth == 0 ||
        info->ulHeight == 0)
        return kInvalidValue;
    d->info.ulWidth = info->ulWidth;
    d->info.ulHeight = info->ulHeight;
    const std::uint32_t target = info->ulTargetWidth ? info->ulTargetWidth : info->ulWidth;
    const std::uint32_t targetH = info->ulTargetHeight ? info->ulTargetHeight : info->ulHeight;
    d->outWidth = (target + 1) & ~1u;
    d->outHeight = d->chroma == SimChroma::Yuv444 ? targetH : (targetH + 1) & ~1u;
    d->pitch = Align(d->outWidth, kPitchAlign);
    // A new count empties the slots, so earlier pictures can no longer be mapped; 0 keeps them.
    // Surfaces already mapped have their own memory and are not affected.
    if (info->ulNumDecodeSurfaces) d->slots.assign(info->ulNumDecodeSurfaces, nullptr);
    d->record->Set("reconfigure", std::to_string(info->ulWidth) + "x" + std::to_string(info->ulHeight));
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidDecodePicture(CUvideodecoder decoder, CUVIDPICPARAMS* params) {
    CUVID_SCRIPTED("cuvidDecodePicture");
    if (!Live(&Store::decoders, decoder) || !params) return kInvalidValue;
    auto* d = static_cast<Decoder*>(decoder);
    // Joins the halves that Deliver wrote: words 5 and 1 give 4294967296 + 5.
    const std::uint64_t token = params->Reserved[0] | (static_cast<std::uint64_t>(params->Reserved[1]) << 32);
    std::shared_ptr<const SimDecodedPicture> pic;
    {
        std::lock_guard<std::mutex> g(St().lock);
        auto it = St().pictures.find(token);
        // Copies the shared pointer under the lock, so the picture survives when the parser erases
        // its entry.
        if (it != St().pictures.end()) pic = it->second;
    }
    std::lock_guard<std::mutex> hold(d->lock);
    if (!pic || params->CurrPicIdx < 0 || static_cast<std::size_t>(params->CurrPicIdx) >= d->slots.size())
        return kInvalidValue;
    // A picture the decoder was not made for fails its decode status.
    const bool fits = pic->chroma == d->chroma && pic->width <= d->info.ulWidth && pic->height <= d->info.ulHeight;
    // A picture that does not fit empties its slot, yet the call succeeds. The caller learns of it
    // from cuvidGetDecodeStatus, and mapping that index is refused.
    d->slots[static_cast<std::size_t>(params->CurrPicIdx)] = fits ? pic : nullptr;
    d->record->CountPicture();
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidGetDecodeStatus(CUvideodecoder decoder, int index, CUVIDGETDECODESTATUS* status) {
    CUVID_SCRIPTED("cuvidGetDecodeStatus");
    if (!Live(&Store::decoders, decoder) || !status) return kInvalidValue;
    auto* d = static_cast<Decoder*>(decoder);
    std::lock_guard<std::mutex> hold(d->lock);
    if (index < 0 || static_cast<std::size_t>(index) >= d->slots.size()) return kInvalidValue;
    std::memset(status, 0, sizeof(*status));
    // Decoding finishes inside cuvidDecodePicture, so there is no in-progress state: a filled slot
    // is a success, a null one an error.
    status->decodeStatus = d->slots[static_cast<std::size_t>(index)] ? cuvidDecodeStatus_Success
                                                                     : cuvidDecodeStatus_Error;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidMapVideoFrame64(CUvideodecoder decoder, int index, unsigned long long* pointer,
                                      unsigned int* pitch, CUVIDPROCPARAMS* params) {
    CUVID_SCRIPTED("cuvidMapVideoFrame64");
    if (!Live(&Store::decoders, decoder) || !pointer || !pitch || !params) return kInvalidValue;
    auto* d = static_cast<Decoder*>(decoder);
    std::lock_guard<std::mutex> hold(d->lock);
    if (index < 0 || static_cast<std::size_t>(index) >= d->slots.size() || !d->slots[static_cast<std::size_t>(index)])
        return kInvalidValue;
    // The caller gets at most ulNumOutputSurfaces surfaces at a time and must unmap one before
    // mapping another.
    if (d->mapped.size() >= d->info.ulNumOutputSurfaces) return kOutOfMemory;
    const SimDecodedPicture& pic = *d->slots[static_cast<std::size_t>(index)];
    // Crop to the display area the decoder was made with, then place it in the surface.
    const auto& area = d->info.display_area;
    // The offset applies only if the area has a width; an empty area starts at column 0, and a
    // negative left edge is raised to 0.
    const std::uint32_t left = area.right > area.left ? static_cast<std::uint32_t>(std::max<short>(area.left, 0)) : 0;
    const std::uint32_t top = area.bottom > area.top ? static_cast<std::uint32_t>(std::max<short>(area.top, 0)) : 0;
    const bool yuv444 = d->chroma == SimChroma::Yuv444;
    const std::uint32_t planeRows = d->outHeight;
    const std::size_t planeBytes = static_cast<std::size_t>(d->pitch) * planeRows;
    // NV12 adds half a plane for chroma, 4:4:4 two whole planes. At 1280 x 720 the pitch is 1536
    // and a plane 1105920 bytes, so NV12 takes 1658880.
    auto surface = std::make_unique<std::vector<std::uint8_t>>(yuv444 ? planeBytes * 3 : planeBytes * 3 / 2, 0);
    // Reads past the right or bottom edge return the last column or row. In a picture 1279 wide,
    // column 1279 of the surface repeats column 1278.
    auto sample = [](const std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                     std::uint32_t y) { return plane[std::min(y, h - 1) * static_cast<std::size_t>(w) + std::min(x, w - 1)]; };
    std::uint8_t* s = surface->data();
    for (std::uint32_t y = 0; y < d->outHeight; ++y)
        for (std::uint32_t x = 0; x < d->outWidth; ++x)
            s[y * static_cast<std::size_t>(d->pitch) + x] = sample(pic.y, pic.width, pic.height, left + x, top + y);
    if (yuv444) {
        for (std::uint32_t y = 0; y < d->outHeight; ++y)
            for (std::uint32_t x = 0; x < d->outWidth; ++x) {
                const std::size_t at = y * static_cast<std::size_t>(d->pitch) + x;
                // The U plane follows luma directly and V follows U, both with luma's pitch and
                // row count.
                s[planeBytes + at] = sample(pic.u, pic.width, pic.height, left + x, top + y);
                s[2 * planeBytes + at] = sample(pic.v, pic.width, pic.height, left + x, top + y);
            }
    } else {
        // The picture's chroma planes are rounded up, so a width of 1279 has 640 chroma columns.
        const std::uint32_t cw = (pic.width + 1) / 2, ch = (pic.height + 1) / 2;
        for (std::uint32_t y = 0; y < d->outHeight / 2; ++y)
            for (std::uint32_t x = 0; x < d->outWidth / 2; ++x) {
                // Chroma starts right after the luma rows and shares their pitch; each pair holds
                // U, then V. The crop offset is halved to match.
                std::uint8_t* uv = s + planeBytes + y * static_cast<std::size_t>(d->pitch) + 2 * x;
                uv[0] = sample(pic.u, cw, ch, left / 2 + x, top / 2 + y);
                uv[1] = sample(pic.v, cw, ch, left / 2 + x, top / 2 + y);
            }
    }
    const auto address = reinterpret_cast<CUdeviceptr>(surface->data());
    // Moving the unique_ptr leaves the pixel buffer where it is, so the address taken before stays
    // valid. The surface is a copy: decoding into the same slot later does not change it.
    d->mapped[address] = std::move(surface);
    *pointer = address;
    *pitch = d->pitch;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuvidUnmapVideoFrame64(CUvideodecoder decoder, unsigned long long pointer) {
    if (!Live(&Store::decoders, decoder)) return kInvalidValue;
    auto* d = static_cast<Decoder*>(decoder);
    std::lock_guard<std::mutex> hold(d->lock);
    // Erasing the entry frees the surface, so the address must not be used afterwards. Unknown or
    // already unmapped addresses give kInvalidValue.
    return d->mapped.erase(static_cast<CUdeviceptr>(pointer)) ? CUDA_SUCCESS : kInvalidValue;
}

// The 32-bit forms cannot hold this process's addresses.
CUresult CUDAAPI cuvidMapVideoFrame(CUvideodecoder, int, unsigned int*, unsigned int*, CUVIDPROCPARAMS*) {
    return kNotSupported;
}
CUresult CUDAAPI cuvidUnmapVideoFrame(CUvideodecoder, unsigned int) { return kNotSupported; }

}  // extern "C"
#pragma GCC visibility pop
