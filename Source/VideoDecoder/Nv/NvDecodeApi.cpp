/*
 * Loads the CUDA and video decoder libraries and fills one process-wide table of function
 * pointers, which every successful call returns by reference. The table is built in a local copy
 * and published only after each lookup has succeeded, so a caller gets either a full table or an
 * NvBindFault.
 */
#include "VideoDecoder/Nv/NvDecodeApi.h"

#include <mutex>

#include "WinLoader.h"

namespace {

// F is deduced from the table's field, so each name must be paired with the field of its own
// signature.
template <class F>
void Bind(HMODULE module, const char* name, F** out) {
    FARPROC p = GetProcAddress(module, name);
    if (!p) throw NvBindFault{name};
    *out = reinterpret_cast<F*>(p);
}

HMODULE Load(const char* file) {
    HMODULE m = LoadLibraryA(file);
    if (!m) throw NvBindFault{file};
    return m;
}

}  // namespace

const NvDecodeApi& BindNvDecodeApi() {
    static std::mutex lock;
    static NvDecodeApi api{};
    static bool bound = false;
    std::lock_guard<std::mutex> hold(lock);
    if (bound) return api;
    // A throw below leaves bound false and api untouched, so the next call starts the binding
    // again.
    NvDecodeApi a{};
    HMODULE cuda = Load("nvcuda.dll");
    Bind(cuda, "cuInit", &a.cuInit);
    Bind(cuda, "cuDeviceGetCount", &a.cuDeviceGetCount);
    Bind(cuda, "cuDeviceGet", &a.cuDeviceGet);
    Bind(cuda, "cuCtxCreate_v2", &a.cuCtxCreate);
    Bind(cuda, "cuCtxDestroy_v2", &a.cuCtxDestroy);
    Bind(cuda, "cuCtxPushCurrent_v2", &a.cuCtxPushCurrent);
    Bind(cuda, "cuCtxPopCurrent_v2", &a.cuCtxPopCurrent);
    Bind(cuda, "cuMemcpy2D_v2", &a.cuMemcpy2D);
    HMODULE cuvid = Load("nvcuvid.dll");
    Bind(cuvid, "cuvidGetDecoderCaps", &a.cuvidGetDecoderCaps);
    Bind(cuvid, "cuvidCreateDecoder", &a.cuvidCreateDecoder);
    Bind(cuvid, "cuvidDestroyDecoder", &a.cuvidDestroyDecoder);
    Bind(cuvid, "cuvidDecodePicture", &a.cuvidDecodePicture);
    Bind(cuvid, "cuvidGetDecodeStatus", &a.cuvidGetDecodeStatus);
    Bind(cuvid, "cuvidMapVideoFrame64", &a.cuvidMapVideoFrame);
    Bind(cuvid, "cuvidUnmapVideoFrame64", &a.cuvidUnmapVideoFrame);
    Bind(cuvid, "cuvidCreateVideoParser", &a.cuvidCreateVideoParser);
    Bind(cuvid, "cuvidParseVideoData", &a.cuvidParseVideoData);
    Bind(cuvid, "cuvidDestroyVideoParser", &a.cuvidDestroyVideoParser);
    api = a;
    bound = true;
    return api;
}
