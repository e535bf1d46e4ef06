#pragma once
// The AMD media runtime's core interfaces, as far as the engine uses them:
// results, variants, the factory, contexts, components, data (buffers and
// surfaces) and planes. Objects are reference counted (Acquire, Release);
// whoever obtains a reference releases it.
#include <cstdint>
#include <cstring>
#include <string>

#include "ObjBase.h"
#include "WinTypes.h"

typedef std::int64_t amf_int64;
typedef std::int32_t amf_int32;
typedef std::uint64_t amf_uint64;
typedef std::uint32_t amf_uint32;
typedef std::size_t amf_size;
typedef long amf_long;
typedef bool amf_bool;
typedef double amf_double;

enum AMF_RESULT : amf_int32 {
    AMF_OK = 0,
    AMF_FAIL = 1,
    AMF_UNEXPECTED = 2,
    AMF_INVALID_ARG = 4,
    AMF_OUT_OF_RANGE = 5,
    AMF_OUT_OF_MEMORY = 6,
    AMF_INVALID_POINTER = 7,
    AMF_NO_INTERFACE = 8,
    AMF_NOT_SUPPORTED = 10,
    AMF_NOT_FOUND = 11,
    AMF_ALREADY_INITIALIZED = 12,
    AMF_NOT_INITIALIZED = 13,
    AMF_INVALID_DATA_TYPE = 15,
    AMF_NO_DEVICE = 17,
    AMF_EOF = 23,
    AMF_REPEAT = 24,
    AMF_INPUT_FULL = 25,
    AMF_NEED_MORE_INPUT = 44,
};

enum AMF_MEMORY_TYPE : amf_int32 { AMF_MEMORY_UNKNOWN = 0, AMF_MEMORY_HOST = 1, AMF_MEMORY_DX11 = 3 };
enum AMF_SURFACE_FORMAT : amf_int32 { AMF_SURFACE_UNKNOWN = 0, AMF_SURFACE_NV12 = 1 };
enum AMF_PLANE_TYPE : amf_int32 { AMF_PLANE_UNKNOWN = 0, AMF_PLANE_PACKED = 1, AMF_PLANE_Y = 2, AMF_PLANE_UV = 3 };
enum AMF_DX_VERSION : amf_int32 { AMF_DX11_0 = 110 - 10, AMF_DX11_1 = 110 };
enum AMF_DATA_TYPE : amf_int32 { AMF_DATA_BUFFER = 0, AMF_DATA_SURFACE = 1 };

struct AMFSize {
    amf_int32 width;
    amf_int32 height;
};
struct AMFRate {
    amf_uint32 num;
    amf_uint32 den;
};
inline AMFSize AMFConstructSize(amf_int32 width, amf_int32 height) { return AMFSize{width, height}; }
inline AMFRate AMFConstructRate(amf_uint32 num, amf_uint32 den) { return AMFRate{num, den}; }

// Interface ids: our own numbers.
struct AMFGuid {
    amf_uint32 data1;
    amf_uint32 data2;
};
inline bool operator==(const AMFGuid& a, const AMFGuid& b) { return a.data1 == b.data1 && a.data2 == b.data2; }
#define VC_AMF_INTERFACE(number) static constexpr AMFGuid kIid{(number), 0x414D4649u}

struct AMFInterface {
    VC_AMF_INTERFACE(1);
    virtual amf_long Acquire() = 0;
    virtual amf_long Release() = 0;
    virtual AMF_RESULT QueryInterface(const AMFGuid& iid, void** object) = 0;

protected:
    ~AMFInterface() = default;
};

// ---- variants ----

enum AMF_VARIANT_TYPE : amf_int32 {
    AMF_VARIANT_EMPTY = 0,
    AMF_VARIANT_BOOL = 1,
    AMF_VARIANT_INT64 = 2,
    AMF_VARIANT_DOUBLE = 3,
    AMF_VARIANT_SIZE = 5,
    AMF_VARIANT_RATE = 7,
    AMF_VARIANT_STRING = 9,
    AMF_VARIANT_INTERFACE = 11,
};

struct AMFVariantStruct {
    AMF_VARIANT_TYPE type;
    union {
        amf_bool boolValue;
        amf_int64 int64Value;
        amf_double doubleValue;
        char* stringValue;  // allocated with CoTaskMemAlloc
        AMFInterface* pInterface;  // holds a reference
        AMFSize sizeValue;
        AMFRate rateValue;
    };
};

inline AMF_RESULT AMFVariantInit(AMFVariantStruct* v) {
    if (!v) return AMF_INVALID_POINTER;
    std::memset(v, 0, sizeof(*v));
    v->type = AMF_VARIANT_EMPTY;
    return AMF_OK;
}
inline AMF_RESULT AMFVariantClear(AMFVariantStruct* v) {
    if (!v) return AMF_INVALID_POINTER;
    if (v->type == AMF_VARIANT_STRING) CoTaskMemFree(v->stringValue);
    if (v->type == AMF_VARIANT_INTERFACE && v->pInterface) v->pInterface->Release();
    return AMFVariantInit(v);
}
inline AMF_RESULT AMFVariantAssignInt64(AMFVariantStruct* v, amf_int64 value) {
    if (AMFVariantClear(v) != AMF_OK) return AMF_INVALID_POINTER;
    v->type = AMF_VARIANT_INT64;
    v->int64Value = value;
    return AMF_OK;
}
inline AMF_RESULT AMFVariantAssignBool(AMFVariantStruct* v, amf_bool value) {
    if (AMFVariantClear(v) != AMF_OK) return AMF_INVALID_POINTER;
    v->type = AMF_VARIANT_BOOL;
    v->boolValue = value;
    return AMF_OK;
}
inline AMF_RESULT AMFVariantAssignDouble(AMFVariantStruct* v, amf_double value) {
    if (AMFVariantClear(v) != AMF_OK) return AMF_INVALID_POINTER;
    v->type = AMF_VARIANT_DOUBLE;
    v->doubleValue = value;
    return AMF_OK;
}
inline AMF_RESULT AMFVariantAssignSize(AMFVariantStruct* v, const AMFSize& value) {
    if (AMFVariantClear(v) != AMF_OK) return AMF_INVALID_POINTER;
    v->type = AMF_VARIANT_SIZE;
    v->sizeValue = value;
    return AMF_OK;
}
inline AMF_RESULT AMFVariantAssignRate(AMFVariantStruct* v, const AMFRate& value) {
    if (AMFVariantClear(v) != AMF_OK) return AMF_INVALID_POINTER;
    v->type = AMF_VARIANT_RATE;
    v->rateValue = value;
    return AMF_OK;
}
inline AMF_RESULT AMFVariantAssignString(AMFVariantStruct* v, const char* value) {
    if (!value || AMFVariantClear(v) != AMF_OK) return AMF_INVALID_POINTER;
    const std::size_t n = std::strlen(value) + 1;
    char* copy = static_cast<char*>(CoTaskMemAlloc(n));
    if (!copy) return AMF_OUT_OF_MEMORY;
    std::memcpy(copy, value, n);
    v->type = AMF_VARIANT_STRING;
    v->stringValue = copy;
    return AMF_OK;
}
// dest receives src converted to newType (dest may be src). Integer targets
// take booleans, doubles (truncated) and decimal text; anything else is
// AMF_INVALID_DATA_TYPE with dest left empty.
inline AMF_RESULT AMFVariantChangeType(AMFVariantStruct* dest, const AMFVariantStruct* src,
                                       AMF_VARIANT_TYPE newType) {
    if (!dest || !src) return AMF_INVALID_POINTER;
    if (newType != AMF_VARIANT_INT64) return AMF_NOT_SUPPORTED;
    amf_int64 value = 0;
    bool ok = true;
    switch (src->type) {
    case AMF_VARIANT_INT64: value = src->int64Value; break;
    case AMF_VARIANT_BOOL: value = src->boolValue ? 1 : 0; break;
    case AMF_VARIANT_DOUBLE:
        ok = src->doubleValue > -9.2e18 && src->doubleValue < 9.2e18;
        if (ok) value = static_cast<amf_int64>(src->doubleValue);
        break;
    case AMF_VARIANT_STRING: {
        ok = src->stringValue && *src->stringValue;
        if (ok) {
            try {
                std::size_t used = 0;
                value = std::stoll(src->stringValue, &used);
                ok = src->stringValue[used] == 0;
            } catch (...) {
                ok = false;
            }
        }
        break;
    }
    default: ok = false; break;
    }
    if (dest != src) AMFVariantClear(dest);
    if (!ok) {
        if (dest == src) AMFVariantClear(dest);
        return AMF_INVALID_DATA_TYPE;
    }
    return AMFVariantAssignInt64(dest, value);
}

// ---- property storages, data, planes ----

struct AMFPropertyStorage : AMFInterface {
    VC_AMF_INTERFACE(2);
    virtual AMF_RESULT SetProperty(const WCHAR* name, AMFVariantStruct value) = 0;
    // value receives a copy, which the caller clears.
    virtual AMF_RESULT GetProperty(const WCHAR* name, AMFVariantStruct* value) const = 0;
    virtual amf_bool HasProperty(const WCHAR* name) const = 0;

    AMF_RESULT SetProperty(const WCHAR* name, amf_int64 value) {
        AMFVariantStruct v;
        AMFVariantInit(&v);
        AMFVariantAssignInt64(&v, value);
        return SetProperty(name, v);
    }

protected:
    ~AMFPropertyStorage() = default;
};

struct AMFCaps : AMFPropertyStorage {
    VC_AMF_INTERFACE(3);

protected:
    ~AMFCaps() = default;
};

struct AMFData : AMFPropertyStorage {
    VC_AMF_INTERFACE(4);
    virtual AMF_MEMORY_TYPE GetMemoryType() = 0;
    virtual AMF_DATA_TYPE GetDataType() = 0;
    // Moves the data into memory of that type, in place.
    virtual AMF_RESULT Convert(AMF_MEMORY_TYPE type) = 0;

protected:
    ~AMFData() = default;
};

struct AMFBuffer : AMFData {
    VC_AMF_INTERFACE(5);
    virtual amf_size GetSize() = 0;
    virtual void* GetNative() = 0;

protected:
    ~AMFBuffer() = default;
};

// A plane is owned by its surface: it holds no reference of its own, and its
// pointers are valid while the surface is.
struct AMFPlane : AMFInterface {
    VC_AMF_INTERFACE(6);
    virtual AMF_PLANE_TYPE GetType() = 0;
    // Host memory: the plane's first byte; Direct3D 11: the ID3D11Texture2D
    // (no reference added).
    virtual void* GetNative() = 0;
    virtual amf_int32 GetPixelSizeInBytes() = 0;
    virtual amf_int32 GetOffsetX() = 0;  // bytes into each row where the picture starts
    virtual amf_int32 GetOffsetY() = 0;  // rows before the picture's first row
    virtual amf_int32 GetWidth() = 0;
    virtual amf_int32 GetHeight() = 0;
    virtual amf_int32 GetHPitch() = 0;
    virtual amf_int32 GetVPitch() = 0;

protected:
    ~AMFPlane() = default;
};

struct AMFSurface : AMFData {
    VC_AMF_INTERFACE(7);
    virtual AMF_SURFACE_FORMAT GetFormat() = 0;
    virtual amf_size GetPlanesCount() = 0;
    virtual AMFPlane* GetPlaneAt(amf_size index) = 0;
    virtual AMFPlane* GetPlane(AMF_PLANE_TYPE type) = 0;

protected:
    ~AMFSurface() = default;
};

// ---- contexts, components, the factory ----

struct AMFContext : AMFPropertyStorage {
    VC_AMF_INTERFACE(8);
    virtual AMF_RESULT Terminate() = 0;
    // device: an ID3D11Device, or null for a device of the runtime's own.
    virtual AMF_RESULT InitDX11(void* device, AMF_DX_VERSION version) = 0;
    virtual AMF_RESULT AllocBuffer(AMF_MEMORY_TYPE type, amf_size size, AMFBuffer** buffer) = 0;
    virtual AMF_RESULT AllocSurface(AMF_MEMORY_TYPE type, AMF_SURFACE_FORMAT format, amf_int32 width,
                                    amf_int32 height, AMFSurface** surface) = 0;

protected:
    ~AMFContext() = default;
};

struct AMFComponent : AMFPropertyStorage {
    VC_AMF_INTERFACE(9);
    virtual AMF_RESULT Init(AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) = 0;
    virtual AMF_RESULT Terminate() = 0;
    virtual AMF_RESULT Drain() = 0;
    virtual AMF_RESULT SubmitInput(AMFData* data) = 0;
    // data receives one reference, or null when nothing is ready.
    virtual AMF_RESULT QueryOutput(AMFData** data) = 0;
    virtual AMF_RESULT GetCaps(AMFCaps** caps) = 0;

protected:
    ~AMFComponent() = default;
};

// The runtime's factory: lives as long as the runtime is loaded; not counted.
struct AMFFactory {
    virtual AMF_RESULT CreateContext(AMFContext** context) = 0;
    virtual AMF_RESULT CreateComponent(AMFContext* context, const WCHAR* id, AMFComponent** component) = 0;

protected:
    ~AMFFactory() = default;
};

// The runtime's file name and its entry point, which hands out the factory.
#define AMF_DLL_NAMEA "amfrt32.dll"
#define AMF_INIT_FUNCTION_NAME "AMFInit"
constexpr amf_uint64 AMF_FULL_VERSION = 0x0001000400000000ull;
typedef AMF_RESULT (*AMFInit_Fn)(amf_uint64 version, AMFFactory** factory);

// The interface iid of obj, with one reference, into *out; AMF_NO_INTERFACE otherwise.
template <class T>
AMF_RESULT AMFQuery(AMFInterface* obj, T** out) {
    if (!out) return AMF_INVALID_POINTER;
    *out = nullptr;
    if (!obj) return AMF_INVALID_POINTER;
    return obj->QueryInterface(T::kIid, reinterpret_cast<void**>(out));
}

// Holds one reference and releases it when it goes out of scope, also when a
// call of the runtime throws.
template <class T>
struct AMFHeld {
    T* p = nullptr;
    AMFHeld() = default;
    AMFHeld(const AMFHeld&) = delete;
    AMFHeld& operator=(const AMFHeld&) = delete;
    ~AMFHeld() {
        if (p) p->Release();
    }
};

// Terminates and releases a context or component, if any, and leaves the
// pointer null; a runtime that throws on the way does not stop the teardown.
template <class T>
void AMFTerminateAndRelease(T*& object) {
    if (!object) return;
    try {
        object->Terminate();
        object->Release();
    } catch (...) {
    }
    object = nullptr;
}
