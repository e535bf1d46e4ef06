#pragma once
// The NVIDIA video decoder's session on one CUDA context: a parser that reads
// the Annex B stream, a decoder made (and made anew) for each sequence the
// parser announces, and a queue of decoded pictures copied into host memory.
// Host frames are packed: NV12 rows of the width rounded up to even, or three
// full 4:4:4 planes, one byte a sample. Failures throw NvDecoderError.
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "VideoDecoder/Nv/NvDecodeApi.h"

class NvDecoderError : public std::runtime_error {
public:
    NvDecoderError(const std::string& what, CUresult result)
        : std::runtime_error(what + ", " + std::to_string(static_cast<int>(result))), result(result) {}
    const CUresult result;
};

class NvDecoder {
public:
    // lowLatency: each picture is handed out by the packet that completes it.
    NvDecoder(const NvDecodeApi& api, CUcontext context, cudaVideoCodec codec, bool lowLatency);
    ~NvDecoder();
    NvDecoder(const NvDecoder&) = delete;
    NvDecoder& operator=(const NvDecoder&) = delete;

    // Parses one packet (null data or size 0: the end of the stream) and answers
    // the number of pictures it completed; the frames of earlier calls that were
    // not taken are dropped.
    int Decode(const std::uint8_t* data, int size);
    // The next picture of the last Decode, or null; taken under the frame mutex.
    std::uint8_t* GetFrame();

    int GetWidth() const { return width_; }
    int GetHeight() const { return lumaHeight_; }
    cudaVideoSurfaceFormat GetOutputFormat() const { return outputFormat_; }
    int GetBPP() const { return 1; }
    // Frames live in host memory: no device pitch.
    int GetDeviceFramePitch() const { return 0; }
    // Bytes of one host frame.
    std::size_t GetFrameSize() const;

private:
    static int CUDAAPI OnSequence(void* self, CUVIDEOFORMAT* format);
    static int CUDAAPI OnDecode(void* self, CUVIDPICPARAMS* picture);
    static int CUDAAPI OnDisplay(void* self, CUVIDPARSERDISPINFO* info);
    int Sequence(const CUVIDEOFORMAT& format);
    int DecodePicture(CUVIDPICPARAMS* picture);
    int Display(const CUVIDPARSERDISPINFO& info);
    void DestroyDecoder();
    std::uint32_t RowBytes() const;

    const NvDecodeApi& api_;
    const CUcontext context_;
    const cudaVideoCodec codec_;
    CUvideoparser parser_ = nullptr;
    CUvideodecoder decoder_ = nullptr;
    CUVIDEOFORMAT format_{};
    int width_ = 0;
    int lumaHeight_ = 0;
    cudaVideoSurfaceFormat outputFormat_ = cudaVideoSurfaceFormat_NV12;
    std::mutex frameMutex_;
    std::vector<std::vector<std::uint8_t>> frames_;  // reused between calls
    int decoded_ = 0;
    int returned_ = 0;
    CUresult callbackError_ = CUDA_SUCCESS;
};
