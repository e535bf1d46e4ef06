#pragma once
// The reference-counted objects of the simulated AMD media runtime: property
// storages, host buffers, surfaces (host planes or one Direct3D 11 texture)
// and their planes. Every object counts among the platform's live objects,
// so tests see whether each reference was released.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AmfCore.h"
#include "ComBase.h"
#include "D3d11.h"

class SimTexture;

// A deep copy of a variant (strings copied, interfaces acquired).
AMF_RESULT AmfCopyVariant(AMFVariantStruct* dst, const AMFVariantStruct& src);
// A variant as text for the engine's records: "2", "true", "1920x1080", "60/1".
std::string AmfVariantText(const AMFVariantStruct& v);
std::string AmfName(const WCHAR* name);

// Reference counting and interface lookup for an object whose interface
// chain is I and its bases (ids listed in Ids).
template <class I>
class AmfObject : public I {
public:
    AmfObject() { com_detail::AddLiveObject(1); }
    virtual ~AmfObject() { com_detail::AddLiveObject(-1); }
    AmfObject(const AmfObject&) = delete;
    AmfObject& operator=(const AmfObject&) = delete;

    amf_long Acquire() override { return ++refs_; }
    amf_long Release() override {
        const amf_long left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    AMF_RESULT QueryInterface(const AMFGuid& iid, void** object) override {
        if (!object) return AMF_INVALID_POINTER;
        *object = nullptr;
        if (!Implements(iid)) return AMF_NO_INTERFACE;
        Acquire();
        *object = static_cast<I*>(this);
        return AMF_OK;
    }

protected:
    virtual bool Implements(const AMFGuid& iid) const { return iid == I::kIid || iid == AMFInterface::kIid; }

private:
    std::atomic<amf_long> refs_{1};
};

// Properties by name, in the order first set.
class AmfProperties {
public:
    ~AmfProperties();
    void Set(const std::string& name, const AMFVariantStruct& value);
    AMF_RESULT Get(const std::string& name, AMFVariantStruct* value) const;
    bool Has(const std::string& name) const;
    // The value as an integer (booleans and integers); fallback otherwise.
    amf_int64 Int(const std::string& name, amf_int64 fallback) const;

private:
    std::map<std::string, AMFVariantStruct> values_;
};

template <class I>
class AmfStorage : public AmfObject<I> {
public:
    AMF_RESULT SetProperty(const WCHAR* name, AMFVariantStruct value) override {
        if (!name) return AMF_INVALID_POINTER;
        props.Set(AmfName(name), value);
        return AMF_OK;
    }
    AMF_RESULT GetProperty(const WCHAR* name, AMFVariantStruct* value) const override {
        if (!name || !value) return AMF_INVALID_POINTER;
        return props.Get(AmfName(name), value);
    }
    amf_bool HasProperty(const WCHAR* name) const override { return name && props.Has(AmfName(name)); }

    AmfProperties props;

protected:
    bool Implements(const AMFGuid& iid) const override {
        return iid == AMFPropertyStorage::kIid || AmfObject<I>::Implements(iid);
    }
};

class AmfCapsObject final : public AmfStorage<AMFCaps> {};

class AmfHostBuffer final : public AmfStorage<AMFBuffer> {
public:
    explicit AmfHostBuffer(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    AMF_MEMORY_TYPE GetMemoryType() override { return AMF_MEMORY_HOST; }
    AMF_DATA_TYPE GetDataType() override { return AMF_DATA_BUFFER; }
    AMF_RESULT Convert(AMF_MEMORY_TYPE type) override { return type == AMF_MEMORY_HOST ? AMF_OK : AMF_NOT_SUPPORTED; }
    amf_size GetSize() override { return bytes.size(); }
    void* GetNative() override { return bytes.data(); }

    std::vector<std::uint8_t> bytes;

protected:
    bool Implements(const AMFGuid& iid) const override {
        return iid == AMFData::kIid || AmfStorage<AMFBuffer>::Implements(iid);
    }
};

class AmfSurfaceObject;

// A plane of a surface; lives inside it.
class AmfPlaneObject final : public AMFPlane {
public:
    amf_long Acquire() override;
    amf_long Release() override;
    AMF_RESULT QueryInterface(const AMFGuid& iid, void** object) override;
    AMF_PLANE_TYPE GetType() override { return type; }
    void* GetNative() override { return native; }
    amf_int32 GetPixelSizeInBytes() override { return type == AMF_PLANE_UV ? 2 : 1; }
    amf_int32 GetOffsetX() override { return offsetX; }
    amf_int32 GetOffsetY() override { return offsetY; }
    amf_int32 GetWidth() override { return width; }
    amf_int32 GetHeight() override { return height; }
    amf_int32 GetHPitch() override { return hPitch; }
    amf_int32 GetVPitch() override { return vPitch; }

    AmfSurfaceObject* surface = nullptr;
    AMF_PLANE_TYPE type = AMF_PLANE_Y;
    void* native = nullptr;
    amf_int32 offsetX = 0, offsetY = 0, width = 0, height = 0, hPitch = 0, vPitch = 0;
};

// How a decoded picture lies in host memory after Convert: the row pitch is the
// width rounded up to pitchAlign (at least pitchMin), the picture starts
// offsetX bytes into each row and offsetY rows down, in each plane.
struct AmfHostLayout {
    amf_int32 pitchAlign = 256;
    amf_int32 pitchMin = 0;
    amf_int32 offsetX = 0;
    amf_int32 offsetY = 0;
};

// An NV12 surface: a Direct3D 11 texture (from AllocSurface) or a decoded
// picture, which lies in "video memory" until converted to host memory.
class AmfSurfaceObject final : public AmfStorage<AMFSurface> {
public:
    // A texture surface; holds a reference to texture.
    AmfSurfaceObject(ID3D11Texture2D* texture, amf_int32 width, amf_int32 height);
    // A decoded picture of tight planes.
    AmfSurfaceObject(std::vector<std::uint8_t> y, std::vector<std::uint8_t> uv, amf_int32 width, amf_int32 height,
                     const AmfHostLayout& layout);
    ~AmfSurfaceObject() override;

    AMF_MEMORY_TYPE GetMemoryType() override { return memory_; }
    AMF_DATA_TYPE GetDataType() override { return AMF_DATA_SURFACE; }
    AMF_RESULT Convert(AMF_MEMORY_TYPE type) override;
    AMF_SURFACE_FORMAT GetFormat() override { return AMF_SURFACE_NV12; }
    amf_size GetPlanesCount() override { return 2; }
    AMFPlane* GetPlaneAt(amf_size index) override;
    AMFPlane* GetPlane(AMF_PLANE_TYPE type) override;

    ID3D11Texture2D* Texture() const { return texture_; }

protected:
    bool Implements(const AMFGuid& iid) const override {
        return iid == AMFData::kIid || AmfStorage<AMFSurface>::Implements(iid);
    }

private:
    AMF_MEMORY_TYPE memory_;
    ID3D11Texture2D* texture_ = nullptr;
    std::vector<std::uint8_t> tightY_, tightUv_;
    AmfHostLayout layout_;
    std::vector<std::uint8_t> host_;
    AmfPlaneObject planes_[2];
};
