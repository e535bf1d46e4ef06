#pragma once
// The CUDA driver and video decoder functions the NVIDIA decoder calls, bound
// by name from the driver's libraries on first use ("nvcuda.dll",
// "nvcuvid.dll"); the API's types come from the maker's headers as Debian
// packages them.
#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

// Raised when a library or one of its functions cannot be bound: the platform
// raises a fault there, so it is no std::exception.
struct NvBindFault {
    const char* name;
};

struct NvDecodeApi {
    tcuInit* cuInit;
    tcuDeviceGetCount* cuDeviceGetCount;
    tcuDeviceGet* cuDeviceGet;
    tcuCtxCreate_v2* cuCtxCreate;
    tcuCtxDestroy_v2* cuCtxDestroy;
    tcuCtxPushCurrent_v2* cuCtxPushCurrent;
    tcuCtxPopCurrent_v2* cuCtxPopCurrent;
    tcuMemcpy2D_v2* cuMemcpy2D;
    tcuvidGetDecoderCaps* cuvidGetDecoderCaps;
    tcuvidCreateDecoder* cuvidCreateDecoder;
    tcuvidDestroyDecoder* cuvidDestroyDecoder;
    tcuvidDecodePicture* cuvidDecodePicture;
    tcuvidGetDecodeStatus* cuvidGetDecodeStatus;
    tcuvidMapVideoFrame64* cuvidMapVideoFrame;
    tcuvidUnmapVideoFrame64* cuvidUnmapVideoFrame;
    tcuvidCreateVideoParser* cuvidCreateVideoParser;
    tcuvidParseVideoData* cuvidParseVideoData;
    tcuvidDestroyVideoParser* cuvidDestroyVideoParser;
};

// The bound functions; throws NvBindFault when a library or function is missing.
// The libraries stay loaded once loaded.
const NvDecodeApi& BindNvDecodeApi();
