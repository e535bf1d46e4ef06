/*
 * Implements the property storage and the surfaces that the simulated AMD runtime hands out.
 * Variants are deep-copied on the way into a storage and again on the way out, so the storage and
 * its callers each own and clear their copy. A surface embeds its two NV12 planes and shares its
 * reference count with them. It is built either over a Direct3D 11 texture or from tight decoded
 * planes, and the latter become readable through the planes' native pointers once Convert has laid
 * them out in host memory.
 */
#include "AmfObjects.h"

#include <cstdio>
#include <cstring>

// Overwrites dst without clearing it, so a dst that already owns a string or interface must be
// cleared first, as Get does.
AMF_RESULT AmfCopyVariant(AMFVariantStruct* dst, const AMFVariantStruct& src) {
    AMFVariantInit(dst);
    switch (src.type) {
    // A null string leaves dst as AMFVariantInit set it.
    case AMF_VARIANT_STRING: return src.stringValue ? AMFVariantAssignString(dst, src.stringValue) : AMF_OK;
    case AMF_VARIANT_INTERFACE:
        // The struct copy duplicates the pointer, so the copy needs a reference of its own for its
        // later clear.
        if (src.pInterface) src.pInterface->Acquire();
        *dst = src;
        return AMF_OK;
    default: *dst = src; return AMF_OK;
    }
}

std::string AmfVariantText(const AMFVariantStruct& v) {
    char text[64];
    switch (v.type) {
    case AMF_VARIANT_BOOL: return v.boolValue ? "true" : "false";
    case AMF_VARIANT_INT64: return std::to_string(v.int64Value);
    case AMF_VARIANT_DOUBLE: std::snprintf(text, sizeof(text), "%g", v.doubleValue); return text;
    case AMF_VARIANT_SIZE:
        std::snprintf(text, sizeof(text), "%dx%d", static_cast<int>(v.sizeValue.width),
                      static_cast<int>(v.sizeValue.height));
        return text;
    case AMF_VARIANT_RATE:
        std::snprintf(text, sizeof(text), "%u/%u", static_cast<unsigned>(v.rateValue.num),
                      static_cast<unsigned>(v.rateValue.den));
        return text;
    case AMF_VARIANT_STRING: return v.stringValue ? v.stringValue : "";
    case AMF_VARIANT_EMPTY: return "empty";
    default: return "type " + std::to_string(static_cast<int>(v.type));
    }
}

std::string AmfName(const WCHAR* name) {
    std::string out;
    // Each unit outside ASCII becomes one '?', and a null name gives an empty string.
    for (; name && *name; ++name) out += *name < 0x80 ? static_cast<char>(*name) : '?';
    return out;
}

AmfProperties::~AmfProperties() {
    for (auto& v : values_) AMFVariantClear(&v.second);
}

void AmfProperties::Set(const std::string& name, const AMFVariantStruct& value) {
    auto it = values_.find(name);
    // The map holds plain structs that free nothing themselves, so the old value is cleared before
    // it is overwritten.
    if (it != values_.end()) AMFVariantClear(&it->second);
    AMFVariantStruct copy;
    AmfCopyVariant(&copy, value);
    values_[name] = copy;
}

AMF_RESULT AmfProperties::Get(const std::string& name, AMFVariantStruct* value) const {
    auto it = values_.find(name);
    if (it == values_.end()) return AMF_NOT_FOUND;
    // value must be initialized by the caller, because what it holds is released here.
    AMFVariantClear(value);
    return AmfCopyVariant(value, it->second);
}

bool AmfProperties::Has(const std::string& name) const { return values_.count(name) != 0; }

amf_int64 AmfProperties::Int(const std::string& name, amf_int64 fallback) const {
    auto it = values_.find(name);
    if (it == values_.end()) return fallback;
    if (it->second.type == AMF_VARIANT_INT64) return it->second.int64Value;
    if (it->second.type == AMF_VARIANT_BOOL) return it->second.boolValue ? 1 : 0;
    return fallback;
}

// Planes have no count of their own: holding a plane keeps the whole surface alive.
amf_long AmfPlaneObject::Acquire() { return surface->Acquire(); }
amf_long AmfPlaneObject::Release() { return surface->Release(); }
AMF_RESULT AmfPlaneObject::QueryInterface(const AMFGuid& iid, void** object) {
    if (!object) return AMF_INVALID_POINTER;
    *object = nullptr;
    if (!(iid == AMFPlane::kIid || iid == AMFInterface::kIid)) return AMF_NO_INTERFACE;
    Acquire();
    *object = static_cast<AMFPlane*>(this);
    return AMF_OK;
}

AmfSurfaceObject::AmfSurfaceObject(ID3D11Texture2D* texture, amf_int32 width, amf_int32 height)
    : memory_(AMF_MEMORY_DX11), texture_(texture) {
    texture_->AddRef();
    for (int i = 0; i < 2; ++i) {
        AmfPlaneObject& p = planes_[i];
        p.surface = this;
        p.type = i == 0 ? AMF_PLANE_Y : AMF_PLANE_UV;
        // Both planes expose the same texture, and their pitches stay 0 because there are no host
        // rows to describe.
        p.native = texture_;
        p.width = i == 0 ? width : width / 2;
        p.height = i == 0 ? height : height / 2;
    }
}

AmfSurfaceObject::AmfSurfaceObject(std::vector<std::uint8_t> y, std::vector<std::uint8_t> uv, amf_int32 width,
                                   amf_int32 height, const AmfHostLayout& layout)
    : memory_(AMF_MEMORY_DX11), tightY_(std::move(y)), tightUv_(std::move(uv)), layout_(layout) {
    for (int i = 0; i < 2; ++i) {
        AmfPlaneObject& p = planes_[i];
        p.surface = this;
        p.type = i == 0 ? AMF_PLANE_Y : AMF_PLANE_UV;
        // The chroma plane counts UV pairs: a 1920x1080 picture has 960x540 of them, at 2 bytes
        // each. The native pointers stay null until Convert.
        p.width = i == 0 ? width : width / 2;
        p.height = i == 0 ? height : height / 2;
    }
}

AmfSurfaceObject::~AmfSurfaceObject() {
    if (texture_) texture_->Release();
}

AMF_RESULT AmfSurfaceObject::Convert(AMF_MEMORY_TYPE type) {
    if (type == memory_) return AMF_OK;
    // The one conversion carried out is from a decoded picture to host memory; a texture surface
    // cannot be converted, nor can a host picture go back.
    if (type != AMF_MEMORY_HOST || texture_) return AMF_NOT_SUPPORTED;
    // Both planes in one block: Y rows, then UV rows, each with the layout's
    // offsets and one pitch.
    const amf_int32 w = planes_[0].width, h = planes_[0].height;
    const amf_int32 align = layout_.pitchAlign > 0 ? layout_.pitchAlign : 1;
    // Rounds up to the alignment: width 1920 with offset 0 and alignment 256 gives 2175 / 256 = 8,
    // so 2048. The minimum is applied afterwards and is not rounded itself.
    amf_int32 pitch = (w + layout_.offsetX + align - 1) / align * align;
    if (pitch < layout_.pitchMin) pitch = layout_.pitchMin;
    const amf_int32 rowsY = layout_.offsetY + h, rowsUv = layout_.offsetY + h / 2;
    // Margins and row padding keep the value 0x5A, since the copies below overwrite just the
    // picture's own bytes. For 1920x1080 without offsets the block is 2048 * (1080 + 540) bytes.
    host_.assign(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(rowsY + rowsUv), 0x5A);
    std::uint8_t* y = host_.data();
    std::uint8_t* uv = host_.data() + static_cast<std::size_t>(pitch) * rowsY;
    for (amf_int32 r = 0; r < h; ++r)
        std::memcpy(y + static_cast<std::size_t>(layout_.offsetY + r) * pitch + layout_.offsetX,
                    tightY_.data() + static_cast<std::size_t>(r) * w, static_cast<std::size_t>(w));
    // A chroma row is w bytes long as well: w / 2 pairs of 2 bytes.
    for (amf_int32 r = 0; r < h / 2; ++r)
        std::memcpy(uv + static_cast<std::size_t>(layout_.offsetY + r) * pitch + layout_.offsetX,
                    tightUv_.data() + static_cast<std::size_t>(r) * w, static_cast<std::size_t>(w));
    planes_[0].native = y;
    planes_[1].native = uv;
    for (AmfPlaneObject& p : planes_) {
        p.hPitch = pitch;
        p.offsetX = layout_.offsetX;
        p.offsetY = layout_.offsetY;
    }
    planes_[0].vPitch = rowsY;
    planes_[1].vPitch = rowsUv;
    // From here a repeated Convert to host returns early, so host_ is not reallocated and the
    // native pointers stay valid.
    memory_ = AMF_MEMORY_HOST;
    return AMF_OK;
}

// The plane is returned without an added reference; it is valid for as long as the surface is.
AMFPlane* AmfSurfaceObject::GetPlaneAt(amf_size index) { return index < 2 ? &planes_[index] : nullptr; }

AMFPlane* AmfSurfaceObject::GetPlane(AMF_PLANE_TYPE type) {
    for (AmfPlaneObject& p : planes_)
        if (p.type == type) return &p;
    return nullptr;
}
