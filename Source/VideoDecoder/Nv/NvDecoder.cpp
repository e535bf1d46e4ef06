/*
 * Turns an encoded stream into packed pictures in host memory by letting the CUVID parser call
 * back into the object. Decode feeds one packet; while that call runs, the parser reports
 * sequences, pictures to decode and pictures to show, and the callbacks create the decoder, submit
 * the pictures and copy the results into frames_. A driver error inside a callback is kept in
 * callbackError_, since a callback can only answer 0, and Decode puts it into the exception when
 * the parse fails. GetFrame then hands out the pictures of the last Decode one by one.
 */
#include "VideoDecoder/Nv/NvDecoder.h"

#include <cstring>

namespace {

// Driver result codes the package's header does not name.
constexpr CUresult kInvalidValue = static_cast<CUresult>(1);
constexpr CUresult kInvalidContext = static_cast<CUresult>(201);
constexpr CUresult kNotSupported = static_cast<CUresult>(801);

// Makes the context current for the life of the guard.
class ContextScope {
public:
    ContextScope(const NvDecodeApi& api, CUcontext context) : api_(api) {
        pushed_ = api.cuCtxPushCurrent(context) == CUDA_SUCCESS;
    }
    ~ContextScope() {
        // Popping after a failed push would take away a context that someone else made current.
        if (pushed_) api_.cuCtxPopCurrent(nullptr);
    }
    // A copy would pop the same push twice.
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
    bool Ok() const { return pushed_; }

private:
    const NvDecodeApi& api_;
    bool pushed_;
};

}  // namespace

NvDecoder::NvDecoder(const NvDecodeApi& api, CUcontext context, cudaVideoCodec codec, bool lowLatency)
    : api_(api), context_(context), codec_(codec) {
    CUVIDPARSERPARAMS p{};
    p.CodecType = codec;
    p.ulMaxNumDecodeSurfaces = 1;  // raised by the first sequence
    p.ulMaxDisplayDelay = lowLatency ? 0 : 1;
    // The parser passes this pointer back as self, so the object must stay at its address while
    // the parser lives.
    p.pUserData = this;
    p.pfnSequenceCallback = &NvDecoder::OnSequence;
    p.pfnDecodePicture = &NvDecoder::OnDecode;
    p.pfnDisplayPicture = &NvDecoder::OnDisplay;
    const CUresult r = api_.cuvidCreateVideoParser(&parser_, &p);
    if (r != CUDA_SUCCESS) {
        parser_ = nullptr;
        throw NvDecoderError("failed to create video parser", r);
    }
}

NvDecoder::~NvDecoder() {
    // The parser goes first because its callbacks use decoder_.
    if (parser_) api_.cuvidDestroyVideoParser(parser_);
    DestroyDecoder();
}

void NvDecoder::DestroyDecoder() {
    if (!decoder_) return;
    ContextScope scope(api_, context_);
    api_.cuvidDestroyDecoder(decoder_);
    decoder_ = nullptr;
}

// NV12 stores U and V as byte pairs, so an odd width needs one more byte: 1279 gives 1280. A 4:4:4
// row stays at 1279.
std::uint32_t NvDecoder::RowBytes() const {
    const std::uint32_t w = static_cast<std::uint32_t>(width_);
    return outputFormat_ == cudaVideoSurfaceFormat_NV12 ? (w + 1) & ~1u : w;
}

// The chroma rows of NV12 are half the luma rows, rounded up. 1920x1080 gives 1920 * (1080 + 540)
// = 3110400 bytes, and 4:4:4 gives 1920 * 1080 * 3 = 6220800.
std::size_t NvDecoder::GetFrameSize() const {
    const std::size_t row = RowBytes(), h = static_cast<std::size_t>(lumaHeight_);
    return outputFormat_ == cudaVideoSurfaceFormat_YUV444 ? row * h * 3 : row * (h + (h + 1) / 2);
}

int NvDecoder::Decode(const std::uint8_t* data, int size) {
    {
        std::lock_guard<std::mutex> hold(frameMutex_);
        // Only the counters go back to 0; the buffers in frames_ keep their memory for the
        // pictures of this call.
        decoded_ = 0;
        returned_ = 0;
    }
    callbackError_ = CUDA_SUCCESS;
    CUVIDSOURCEDATAPACKET packet{};
    packet.payload = data;
    packet.payload_size = data && size > 0 ? static_cast<unsigned long>(size) : 0;
    packet.flags = CUVID_PKT_TIMESTAMP;
    packet.timestamp = 0;
    // The end-of-stream flag makes the parser give out the pictures it still holds back.
    if (!data || size <= 0) packet.flags |= CUVID_PKT_ENDOFSTREAM;
    // The callbacks run inside this call and take frameMutex_ themselves, so the lock must not be
    // held here.
    const CUresult r = api_.cuvidParseVideoData(parser_, &packet);
    if (r != CUDA_SUCCESS)
        throw NvDecoderError("failed to parse video data", callbackError_ != CUDA_SUCCESS ? callbackError_ : r);
    std::lock_guard<std::mutex> hold(frameMutex_);
    return decoded_;
}

// The pointer leads into a buffer of frames_, which a later Decode may overwrite or reallocate, so
// the caller must be done with it by then.
std::uint8_t* NvDecoder::GetFrame() {
    std::lock_guard<std::mutex> hold(frameMutex_);
    if (returned_ >= decoded_) return nullptr;
    return frames_[static_cast<std::size_t>(returned_++)].data();
}

int CUDAAPI NvDecoder::OnSequence(void* self, CUVIDEOFORMAT* format) {
    return format ? static_cast<NvDecoder*>(self)->Sequence(*format) : 0;
}
int CUDAAPI NvDecoder::OnDecode(void* self, CUVIDPICPARAMS* picture) {
    return picture ? static_cast<NvDecoder*>(self)->DecodePicture(picture) : 0;
}
int CUDAAPI NvDecoder::OnDisplay(void* self, CUVIDPARSERDISPINFO* info) {
    return info ? static_cast<NvDecoder*>(self)->Display(*info) : 1;  // null: end of stream
}

// Answers the number of decode surfaces, which the parser takes over in place of the 1 set in the
// constructor; 0 reports failure. A format refused by the checks leaves the earlier decoder and
// sizes as they were.
int NvDecoder::Sequence(const CUVIDEOFORMAT& f) {
    const int surfaces = f.min_num_decode_surfaces > 0 ? f.min_num_decode_surfaces : 1;
    // Host frames hold one byte a sample in NV12 or planar 4:4:4, so other layouts are refused
    // here.
    if (f.bit_depth_luma_minus8 != 0 ||
        (f.chroma_format != cudaVideoChromaFormat_420 && f.chroma_format != cudaVideoChromaFormat_444)) {
        callbackError_ = kNotSupported;
        return 0;
    }
    // The shown size can be smaller than the coded one: 1080 rows are commonly coded as 1088, and
    // the display area cuts off the last 8.
    const int w = f.display_area.right - f.display_area.left;
    const int h = f.display_area.bottom - f.display_area.top;
    if (w <= 0 || h <= 0) {
        callbackError_ = kInvalidValue;
        return 0;
    }
    // A new sequence (also one of another size) gets a decoder of its own.
    DestroyDecoder();
    format_ = f;
    const bool yuv444 = f.chroma_format == cudaVideoChromaFormat_444;
    CUVIDDECODECREATEINFO info{};
    info.ulWidth = f.coded_width;
    info.ulHeight = f.coded_height;
    info.ulMaxWidth = f.coded_width;
    info.ulMaxHeight = f.coded_height;
    info.ulNumDecodeSurfaces = static_cast<tcu_ulong>(surfaces);
    info.CodecType = codec_;
    info.ChromaFormat = f.chroma_format;
    info.bitDepthMinus8 = 0;
    info.OutputFormat = yuv444 ? cudaVideoSurfaceFormat_YUV444 : cudaVideoSurfaceFormat_NV12;
    info.DeinterlaceMode = cudaVideoDeinterlaceMode_Weave;
    info.ulCreationFlags = cudaVideoCreate_PreferCUVID;
    info.ulNumOutputSurfaces = 2;
    info.display_area.left = static_cast<short>(f.display_area.left);
    info.display_area.top = static_cast<short>(f.display_area.top);
    info.display_area.right = static_cast<short>(f.display_area.right);
    info.display_area.bottom = static_cast<short>(f.display_area.bottom);
    // The target equals the display area, so the decoder crops but does not scale.
    info.ulTargetWidth = static_cast<tcu_ulong>(w);
    info.ulTargetHeight = static_cast<tcu_ulong>(h);
    ContextScope scope(api_, context_);
    // Without a pushed context no driver call is made, so the error code is supplied here.
    const CUresult r = scope.Ok() ? api_.cuvidCreateDecoder(&decoder_, &info) : kInvalidContext;
    if (r != CUDA_SUCCESS) {
        decoder_ = nullptr;
        callbackError_ = r;
        return 0;
    }
    // Set only once the decoder exists, so the getters and the size calculations describe a
    // decoder that was really created.
    width_ = w;
    lumaHeight_ = h;
    outputFormat_ = info.OutputFormat;
    return surfaces;
}

int NvDecoder::DecodePicture(CUVIDPICPARAMS* picture) {
    if (!decoder_) return 0;
    ContextScope scope(api_, context_);
    const CUresult r = api_.cuvidDecodePicture(decoder_, picture);
    if (r != CUDA_SUCCESS) {
        callbackError_ = r;
        return 0;
    }
    return 1;
}

// Copies one finished picture to host memory and counts it as decoded. The surface is mapped, its
// planes are copied and it is unmapped again before the result of the copy is looked at.
int NvDecoder::Display(const CUVIDPARSERDISPINFO& info) {
    if (!decoder_) return 0;
    ContextScope scope(api_, context_);
    CUVIDGETDECODESTATUS status{};
    // A picture the decoder marks as damaged, even if concealed, is refused; when the status query
    // itself fails, the picture is still mapped.
    if (api_.cuvidGetDecodeStatus(decoder_, info.picture_index, &status) == CUDA_SUCCESS &&
        (status.decodeStatus == cuvidDecodeStatus_Error || status.decodeStatus == cuvidDecodeStatus_Error_Concealed)) {
        callbackError_ = CUDA_ERROR_UNKNOWN;
        return 0;
    }
    CUVIDPROCPARAMS proc{};
    proc.progressive_frame = info.progressive_frame;
    // A repeat_first_field of -1 marks an unpaired field and gives second_field 0 and
    // unpaired_field 1; a value of 0 gives 1 and 0.
    proc.second_field = info.repeat_first_field + 1;
    proc.top_field_first = info.top_field_first;
    proc.unpaired_field = info.repeat_first_field < 0;
    unsigned long long surface = 0;
    unsigned int pitch = 0;
    CUresult r = api_.cuvidMapVideoFrame(decoder_, info.picture_index, &surface, &pitch, &proc);
    if (r != CUDA_SUCCESS) {
        callbackError_ = r;
        return 0;
    }
    const std::size_t row = RowBytes(), h = static_cast<std::size_t>(lumaHeight_);
    const bool yuv444 = outputFormat_ == cudaVideoSurfaceFormat_YUV444;
    // The chroma planes start after the surface's luma rows (an even number for NV12).
    const std::size_t surfaceRows = yuv444 ? h : (h + 1) & ~std::size_t{1};
    std::vector<std::uint8_t>* frame;
    {
        std::lock_guard<std::mutex> hold(frameMutex_);
        if (static_cast<std::size_t>(decoded_) >= frames_.size()) frames_.emplace_back();
        // The buffer is filled without the lock: GetFrame stops at decoded_, which still excludes
        // this entry.
        frame = &frames_[static_cast<std::size_t>(decoded_)];
    }
    frame->resize(GetFrameSize());
    // Copies rows from the pitched surface to the packed frame. After a failed copy the later ones
    // do nothing, so r keeps the first error.
    auto copy = [&](std::size_t srcRow, std::size_t dstOffset, std::size_t rows) {
        if (r != CUDA_SUCCESS) return;
        CUDA_MEMCPY2D c{};
        c.srcMemoryType = CU_MEMORYTYPE_DEVICE;
        c.srcDevice = static_cast<CUdeviceptr>(surface + srcRow * pitch);
        c.srcPitch = pitch;
        c.dstMemoryType = CU_MEMORYTYPE_HOST;
        c.dstHost = frame->data() + dstOffset;
        c.dstPitch = row;
        c.WidthInBytes = row;
        c.Height = rows;
        r = api_.cuMemcpy2D(&c);
    };
    copy(0, 0, h);
    if (yuv444) {
        copy(surfaceRows, row * h, h);
        copy(2 * surfaceRows, 2 * row * h, h);
    } else {
        // With 1079 luma rows the chroma is read from surface row 1080 but written at host row
        // 1079, as the host frame has no padding row; 540 chroma rows follow.
        copy(surfaceRows, row * h, (h + 1) / 2);
    }
    // Unmapped before r is tested, so a failed copy does not keep the surface mapped.
    api_.cuvidUnmapVideoFrame(decoder_, surface);
    if (r != CUDA_SUCCESS) {
        callbackError_ = r;
        return 0;
    }
    std::lock_guard<std::mutex> hold(frameMutex_);
    // Makes the filled buffer visible to GetFrame, so it has to come after the last copy.
    ++decoded_;
    return 1;
}
