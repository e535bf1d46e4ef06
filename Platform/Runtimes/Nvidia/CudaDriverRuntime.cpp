// The simulated CUDA driver ("nvcuda.dll"): devices, contexts, memory and
// copies, the part of the driver API that the NVIDIA decoder calls. Device
// memory is host memory of the process, so a device pointer is an address.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "NvCodecHeaders.h"
#include "SimCodecScript.h"
#include "SimCudaDevices.h"
#include "SimMachine.h"
#include "SimRegister.h"

namespace {

// The driver's own result codes.
constexpr CUresult kInvalidValue = static_cast<CUresult>(1);
// These numbers must match the cases in cuGetErrorName, which turns them back into text.
constexpr CUresult kOutOfMemory = static_cast<CUresult>(2);
constexpr CUresult kNotInitialized = static_cast<CUresult>(3);
constexpr CUresult kNoDevice = static_cast<CUresult>(100);
constexpr CUresult kInvalidDevice = static_cast<CUresult>(101);
constexpr CUresult kInvalidContext = static_cast<CUresult>(201);
constexpr CUresult kNotSupported = static_cast<CUresult>(801);

// Lets a script answer a call in place of the simulation. It returns from the enclosing function,
// so it stands first, before arguments are checked or state is changed. The do/while makes it act
// as one statement.
#define CU_SCRIPTED(call)                                                   \
    do {                                                                    \
        std::int32_t scripted_;                                             \
        if (SimCodecScripted(call, &scripted_)) return static_cast<CUresult>(scripted_); \
    } while (0)

// Behind a CUcontext handle: device is the CUDA ordinal, adapter the index in the machine's
// adapter list. The two differ when a non-CUDA adapter comes first.
struct Context {
    CUdevice device;
    int adapter;
};

// State shared by all threads, guarded by lock. The two sets hold what is currently alive, so a
// handle can be checked by address before it is used.
struct Driver {
    std::mutex lock;
    bool initialised = false;
    std::set<Context*> contexts;
    std::set<void*> allocations;
    int streams = 0;
};
// The object is never deleted, so calls made while the process shuts down still find it.
Driver& D() {
    static auto* driver = new Driver;
    return *driver;
}

// Each thread has its own stack of contexts, with the current one at the back. Another thread may
// have destroyed an entry, so Live is asked before an entry is dereferenced.
thread_local std::vector<Context*> t_stack;

// A reset machine is a freshly started one: the driver waits for cuInit again.
const SimResetRegistration kReset("cuda driver", [] {
    // Only the flag goes back. Contexts and allocations stay registered, so handles from before
    // the reset can still be destroyed or freed.
    std::lock_guard<std::mutex> g(D().lock);
    D().initialised = false;
});

// The adapters that are CUDA devices, in DXGI order.
std::vector<int> Devices() {
    // A device ordinal is a position in this list, and the value there is the adapter index. With
    // an Intel adapter at 0 and a CUDA one at 1 the list is {1}, so ordinal 0 means adapter 1. It
    // is rebuilt from the machine description on each call.
    std::vector<int> out;
    const auto& adapters = SimMachine::Description().gpu.adapters;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].vendorId == 0x10DE && adapters[i].codec.runtime && adapters[i].codec.cuda) out.push_back(static_cast<int>(i));
    return out;
}

// Takes the lock itself, and the mutex is not recursive, so it must not be called with the lock
// held; the same goes for Live and Allocate.
bool Initialised() {
    std::lock_guard<std::mutex> g(D().lock);
    return D().initialised;
}

// Compares the address only and never reads through it, so a destroyed or null context simply
// gives false.
bool Live(Context* c) {
    std::lock_guard<std::mutex> g(D().lock);
    return c && D().contexts.count(c) != 0;
}

// Memory starts zeroed. A size of 0 still allocates one byte, so null means nothing but
// exhaustion. The address is recorded because cuMemFree_v2 frees only recorded ones.
void* Allocate(std::size_t bytes) {
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (p) {
        std::lock_guard<std::mutex> g(D().lock);
        D().allocations.insert(p);
    }
    return p;
}

const unsigned char* Source(const CUDA_MEMCPY2D& c) {
    const auto* base = c.srcMemoryType == CU_MEMORYTYPE_HOST ? static_cast<const unsigned char*>(c.srcHost)
                                                             : reinterpret_cast<const unsigned char*>(c.srcDevice);
    // Null is tested before the offset is added, so the caller can still recognise it. Row 2 at a
    // pitch of 512 with 16 bytes in x starts at 2 * 512 + 16 = 1040.
    return base ? base + c.srcY * c.srcPitch + c.srcXInBytes : nullptr;
}
unsigned char* Destination(const CUDA_MEMCPY2D& c) {
    auto* base = c.dstMemoryType == CU_MEMORYTYPE_HOST ? static_cast<unsigned char*>(c.dstHost)
                                                       : reinterpret_cast<unsigned char*>(c.dstDevice);
    return base ? base + c.dstY * c.dstPitch + c.dstXInBytes : nullptr;
}

// Serves both the synchronous and the asynchronous call. Device memory is ordinary memory here, so
// the memory types only decide which pointer field is read.
CUresult Copy2D(const CUDA_MEMCPY2D* c) {
    CU_SCRIPTED("cuMemcpy2D_v2");
    if (!c) return kInvalidValue;
    const auto known = [](CUmemorytype t) { return t == CU_MEMORYTYPE_HOST || t == CU_MEMORYTYPE_DEVICE; };
    if (!known(c->srcMemoryType) || !known(c->dstMemoryType)) return kNotSupported;
    // The pitch is used only to step to a next row, so a single-row copy may leave it at 0.
    if (c->Height > 1 && (c->srcPitch < c->WidthInBytes || c->dstPitch < c->WidthInBytes)) return kInvalidValue;
    const unsigned char* src = Source(*c);
    unsigned char* dst = Destination(*c);
    if (!src || !dst) return kInvalidValue;
    // memmove allows source and destination to overlap within a row.
    for (std::size_t y = 0; y < c->Height; ++y) std::memmove(dst + y * c->dstPitch, src + y * c->srcPitch, c->WidthInBytes);
    return CUDA_SUCCESS;
}

}  // namespace

// The link to the video decoder, which takes its limits from this adapter; -1 tells it that the
// thread has no live context.
int SimCudaCurrentAdapter() {
    if (t_stack.empty() || !Live(t_stack.back())) return -1;
    return t_stack.back()->adapter;
}

#pragma GCC visibility push(default)
extern "C" {

CUresult CUDAAPI cuInit(unsigned int flags) {
    CU_SCRIPTED("cuInit");
    // CUDA defines no flags for this call, so anything but 0 is refused. Calling it again does no
    // harm.
    if (flags != 0) return kInvalidValue;
    std::lock_guard<std::mutex> g(D().lock);
    D().initialised = true;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuDeviceGetCount(int* count) {
    CU_SCRIPTED("cuDeviceGetCount");
    if (!count) return kInvalidValue;
    if (!Initialised()) return kNotInitialized;
    *count = static_cast<int>(Devices().size());
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuDeviceGet(CUdevice* device, int ordinal) {
    CU_SCRIPTED("cuDeviceGet");
    if (!device) return kInvalidValue;
    if (!Initialised()) return kNotInitialized;
    // The device handle is the ordinal itself, so the calls that take a device repeat this range
    // check.
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= Devices().size()) return kInvalidDevice;
    *device = ordinal;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuDeviceGetName(char* name, int length, CUdevice device) {
    if (!name || length <= 0) return kInvalidValue;
    if (!Initialised()) return kNotInitialized;
    const std::vector<int> devices = Devices();
    if (device < 0 || static_cast<std::size_t>(device) >= devices.size()) return kInvalidDevice;
    const std::u16string& d = SimMachine::Description().gpu.adapters[static_cast<std::size_t>(devices[device])].description;
    int i = 0;
    // Stops one short of length to leave room for the terminator: length 4 turns "GeForce" into
    // "GeF". UTF-16 units outside ASCII become a question mark.
    for (; i + 1 < length && static_cast<std::size_t>(i) < d.size(); ++i)
        name[i] = d[i] < 0x80 ? static_cast<char>(d[i]) : '?';
    name[i] = '\0';
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuDeviceComputeCapability(int* major, int* minor, CUdevice device) {
    if (!major || !minor) return kInvalidValue;
    if (!Initialised()) return kNotInitialized;
    if (device < 0 || static_cast<std::size_t>(device) >= Devices().size()) return kInvalidDevice;
    *major = 8;
    *minor = 6;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuDeviceGetAttribute(int* value, CUdevice_attribute attribute, CUdevice device) {
    if (!value) return kInvalidValue;
    if (!Initialised()) return kNotInitialized;
    if (device < 0 || static_cast<std::size_t>(device) >= Devices().size()) return kInvalidDevice;
    switch (attribute) {
    case CU_DEVICE_ATTRIBUTE_INTEGRATED: *value = 0; break;
    // The same 512 bytes that cuMemAllocPitch_v2 rounds its rows to.
    case CU_DEVICE_ATTRIBUTE_TEXTURE_ALIGNMENT: *value = 512; break;
    default: *value = 1; break;
    }
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxCreate_v2(CUcontext* context, unsigned int flags, CUdevice device) {
    CU_SCRIPTED("cuCtxCreate_v2");
    if (!context) return kInvalidValue;
    *context = nullptr;
    if (!Initialised()) return kNotInitialized;
    (void)flags;
    const std::vector<int> devices = Devices();
    // A machine without CUDA devices gets its own code, ahead of the check for a bad ordinal.
    if (devices.empty()) return kNoDevice;
    if (device < 0 || static_cast<std::size_t>(device) >= devices.size()) return kInvalidDevice;
    auto* c = new Context{device, devices[static_cast<std::size_t>(device)]};
    {
        std::lock_guard<std::mutex> g(D().lock);
        D().contexts.insert(c);
    }
    // A new context becomes current on the calling thread at once, without a separate push.
    t_stack.push_back(c);
    *context = reinterpret_cast<CUcontext>(c);
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxDestroy_v2(CUcontext context) {
    auto* c = reinterpret_cast<Context*>(context);
    {
        std::lock_guard<std::mutex> g(D().lock);
        // Erasing under the lock picks a single winner: a second destroy of the same handle finds
        // nothing and never reaches the delete.
        if (!c || D().contexts.erase(c) == 0) return kInvalidContext;
    }
    // Removes each occurrence from this thread's stack only; other threads may still hold the
    // address, which Live then rejects. Memory allocated under the context stays until
    // cuMemFree_v2.
    for (auto it = t_stack.begin(); it != t_stack.end();) it = *it == c ? t_stack.erase(it) : std::next(it);
    delete c;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxPushCurrent_v2(CUcontext context) {
    CU_SCRIPTED("cuCtxPushCurrent_v2");
    auto* c = reinterpret_cast<Context*>(context);
    if (!Live(c)) return kInvalidContext;
    // The same context may be stacked several times; each push needs its own pop.
    t_stack.push_back(c);
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxPopCurrent_v2(CUcontext* context) {
    if (t_stack.empty()) return kInvalidContext;
    // The output is optional: a caller that passes null just drops the current context.
    if (context) *context = reinterpret_cast<CUcontext>(t_stack.back());
    t_stack.pop_back();
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxGetDevice(CUdevice* device) {
    if (!device) return kInvalidValue;
    if (t_stack.empty() || !Live(t_stack.back())) return kInvalidContext;
    *device = t_stack.back()->device;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuMemAlloc_v2(CUdeviceptr* pointer, size_t bytes) {
    if (!pointer || bytes == 0) return kInvalidValue;
    if (t_stack.empty()) return kInvalidContext;
    void* p = Allocate(bytes);
    if (!p) return kOutOfMemory;
    *pointer = reinterpret_cast<CUdeviceptr>(p);
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuMemAllocPitch_v2(CUdeviceptr* pointer, size_t* pitch, size_t widthInBytes, size_t height,
                                    unsigned int elementSize) {
    CU_SCRIPTED("cuMemAllocPitch_v2");
    if (!pointer || !pitch || widthInBytes == 0 || height == 0) return kInvalidValue;
    if (elementSize != 4 && elementSize != 8 && elementSize != 16) return kInvalidValue;
    if (t_stack.empty()) return kInvalidContext;
    // Rows aligned as the device aligns them; the size is checked against overflow.
    const std::size_t aligned = (widthInBytes + 511) / 512 * 512;
    // The first test catches a width so large that rounding wrapped around, and it must come first
    // because aligned may then be 0 and the second test divides by it. Normally a width of 1920
    // becomes 2048.
    if (aligned < widthInBytes || height > SIZE_MAX / aligned) return kOutOfMemory;
    void* p = Allocate(aligned * height);
    if (!p) return kOutOfMemory;
    *pointer = reinterpret_cast<CUdeviceptr>(p);
    *pitch = aligned;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuMemFree_v2(CUdeviceptr pointer) {
    void* p = reinterpret_cast<void*>(pointer);
    {
        std::lock_guard<std::mutex> g(D().lock);
        // Unknown, null and already freed pointers stop here. The entry goes before the memory
        // does; otherwise another thread could be given the same address and lose its fresh entry.
        if (D().allocations.erase(p) == 0) return kInvalidValue;
    }
    std::free(p);
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuMemcpy2D_v2(const CUDA_MEMCPY2D* copy) { return Copy2D(copy); }
// The stream is ignored, as the copy is complete when the call returns.
CUresult CUDAAPI cuMemcpy2DAsync_v2(const CUDA_MEMCPY2D* copy, CUstream) { return Copy2D(copy); }

CUresult CUDAAPI cuMemcpyDtoH_v2(void* dst, CUdeviceptr src, size_t bytes) {
    if (!dst || !src) return kInvalidValue;
    std::memmove(dst, reinterpret_cast<const void*>(src), bytes);
    return CUDA_SUCCESS;
}
CUresult CUDAAPI cuMemcpyHtoD_v2(CUdeviceptr dst, const void* src, size_t bytes) {
    if (!dst || !src) return kInvalidValue;
    std::memmove(reinterpret_cast<void*>(dst), src, bytes);
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuStreamCreate(CUstream* stream, unsigned int) {
    if (!stream) return kInvalidValue;
    std::lock_guard<std::mutex> g(D().lock);
    *stream = reinterpret_cast<CUstream>(static_cast<std::uintptr_t>(++D().streams));
    return CUDA_SUCCESS;
}
CUresult CUDAAPI cuStreamDestroy_v2(CUstream) { return CUDA_SUCCESS; }
// Copies finish within their call: a stream is always done.
CUresult CUDAAPI cuStreamSynchronize(CUstream) {
    // The scripted answer is the one way this call can fail.
    CU_SCRIPTED("cuStreamSynchronize");
    return CUDA_SUCCESS;
}

CUresult CUDAAPI cuGetErrorName(CUresult error, const char** text) {
    if (!text) return kInvalidValue;
    switch (static_cast<int>(error)) {
    case 0: *text = "CUDA_SUCCESS"; break;
    case 1: *text = "CUDA_ERROR_INVALID_VALUE"; break;
    case 2: *text = "CUDA_ERROR_OUT_OF_MEMORY"; break;
    case 3: *text = "CUDA_ERROR_NOT_INITIALIZED"; break;
    case 100: *text = "CUDA_ERROR_NO_DEVICE"; break;
    case 101: *text = "CUDA_ERROR_INVALID_DEVICE"; break;
    case 201: *text = "CUDA_ERROR_INVALID_CONTEXT"; break;
    case 801: *text = "CUDA_ERROR_NOT_SUPPORTED"; break;
    // An unknown code still yields a printable text, although the call reports failure.
    default: *text = "CUDA_ERROR_UNKNOWN"; return kInvalidValue;
    }
    return CUDA_SUCCESS;
}
CUresult CUDAAPI cuGetErrorString(CUresult error, const char** text) { return cuGetErrorName(error, text); }

}  // extern "C"
#pragma GCC visibility pop
