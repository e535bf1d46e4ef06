// The simulated AMD media runtime ("amfrt32.dll"): its entry point hands out
// the factory; contexts open on a Direct3D 11 device of an AMD adapter (or one
// of their own); the video encoder and decoder components work over the shared
// codec engine and record every setting the caller made (SimCodecRecords,
// vendor "AMD", kinds "encode" and "decode": properties by name in the order
// set, "Init" with format and size).
//
// Encoding is synchronous: a picture's buffer is ready when SubmitInput
// returns; QueryOutput answers AMF_REPEAT while nothing is ready. Decoding
// hands out each picture that a submission completes; QueryOutput answers
// AMF_OK without data while none is ready.
//
// Scripted answers (fault points; the code is the answer unless said):
// "AMFInit", "AMFFactory::CreateContext", "AMFFactory::CreateComponent",
// "AMFContext::InitDX11", "AMFContext::AllocSurface", "AMFContext::AllocBuffer",
// "AMFComponent::SetProperty" (instance: the property's name),
// "AMFComponent::GetCaps", "AMFCaps::GetProperty", "AMFComponent::Init",
// "AMFComponent::SubmitInput" (AMF_INPUT_FULL and AMF_NEED_MORE_INPUT take
// nothing), "AMFComponent::QueryOutput" (answers without data),
// "AMFData::Convert". Values rather than answers: "AMF frame QP type" (the
// QP statistic's variant type: AMF_VARIANT_DOUBLE, AMF_VARIANT_STRING,
// AMF_VARIANT_EMPTY, or -1 for no statistic), "AMF host pitch" (the smallest
// row pitch of decoded pictures in host memory), "AMF host offset x" and
// "AMF host offset y" (where the picture starts in each plane).
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "AmfComponents.h"
#include "AmfObjects.h"
#include "D3d11Device.h"
#include "D3d11Texture.h"
#include "DxgiAdapter.h"
#include "SimCodecRecord.h"
#include "SimCodecScript.h"
#include "SimDecodeSession.h"
#include "SimEncodeSession.h"
#include "SimFaults.h"
#include "SimMachine.h"

namespace {

// Vendor id that marks an adapter as AMD's in the machine description.
constexpr std::uint32_t kAmd = 0x1002;

// Scripted searches this table by name, so a fault point used below must be listed here or it can
// never hit.
const SimFaultPoint kPoints[] = {
    SimFaultPoint("AMFInit"), SimFaultPoint("AMFFactory::CreateContext"),
    SimFaultPoint("AMFFactory::CreateComponent"), SimFaultPoint("AMFContext::InitDX11"),
    SimFaultPoint("AMFContext::AllocSurface"), SimFaultPoint("AMFContext::AllocBuffer"),
    SimFaultPoint("AMFComponent::SetProperty"), SimFaultPoint("AMFComponent::GetCaps"),
    SimFaultPoint("AMFCaps::GetProperty"), SimFaultPoint("AMFComponent::Init"),
    SimFaultPoint("AMFComponent::SubmitInput"), SimFaultPoint("AMFComponent::QueryOutput"),
    SimFaultPoint("AMFData::Convert"), SimFaultPoint("AMF frame QP type"), SimFaultPoint("AMF host pitch"),
    SimFaultPoint("AMF host offset x"), SimFaultPoint("AMF host offset y"),
};

// Returns true and writes result when a script is armed for the call; otherwise result keeps its
// old value. The code kSimCodecRaise throws SimCodecRaised instead of giving an answer.
bool Scripted(const char* call, AMF_RESULT* result, const std::string& instance = {}) {
    std::int32_t code = 0;
    bool hit = false;
    for (const SimFaultPoint& p : kPoints)
        if (std::strcmp(p.Name(), call) == 0) hit = p.Check(&code, instance);
    if (hit && code == kSimCodecRaise) throw SimCodecRaised();
    if (hit) *result = static_cast<AMF_RESULT>(code);
    return hit;
}
// Returns from the enclosing function on a hit, so it fits only functions that return AMF_RESULT,
// and it must stand before any step that a scripted failure should prevent.
#define AMF_SCRIPTED_ON(call, instance)                                \
    do {                                                              \
        AMF_RESULT scripted_;                                         \
        if (Scripted(call, &scripted_, instance)) return scripted_;   \
    } while (0)
#define AMF_SCRIPTED(call) AMF_SCRIPTED_ON(call, std::string())

// An index outside the adapter list, including the -1 of an uninitialized context, answers false.
bool IsAmd(int adapter) {
    const auto& adapters = SimMachine::Description().gpu.adapters;
    return adapter >= 0 && static_cast<std::size_t>(adapter) < adapters.size() &&
           adapters[static_cast<std::size_t>(adapter)].vendorId == kAmd;
}

// ---- the context ----

class Context final : public AmfStorage<AMFContext> {
public:
    ~Context() override { Terminate(); }

    // Puts the context back into its state before InitDX11, which may then be called again. A
    // second call finds no device and changes nothing.
    AMF_RESULT Terminate() override {
        std::lock_guard<std::mutex> hold(lock_);
        if (device_) device_->Release();
        device_ = nullptr;
        adapter_ = -1;
        return AMF_OK;
    }

    AMF_RESULT InitDX11(void* device, AMF_DX_VERSION version) override {
        AMF_SCRIPTED("AMFContext::InitDX11");
        if (version != AMF_DX11_0 && version != AMF_DX11_1) return AMF_INVALID_ARG;
        std::lock_guard<std::mutex> hold(lock_);
        // The adapter index serves as the mark of initialization, because a context opened without
        // a caller's device has an adapter but a null device_.
        if (adapter_ >= 0) return AMF_ALREADY_INITIALIZED;
        if (!device) {
            // A device of the runtime's own, on the first AMD adapter.
            const auto& adapters = SimMachine::Description().gpu.adapters;
            // The loop stops at the first match: with another vendor at index 0 and AMD at index
            // 1, adapter_ becomes 1. Without a match it stays -1 and the context remains
            // uninitialized.
            for (std::size_t i = 0; i < adapters.size() && adapter_ < 0; ++i)
                if (adapters[i].vendorId == kAmd) adapter_ = static_cast<int>(i);
            return adapter_ >= 0 ? AMF_OK : AMF_NO_DEVICE;
        }
        // The void pointer must hold an ID3D11Device pointer, so it is cast back to exactly that
        // type first; the dynamic cast then rejects devices of another implementation.
        auto* d = dynamic_cast<SimD3d11Device*>(static_cast<ID3D11Device*>(device));
        if (!d) return AMF_INVALID_ARG;
        if (!IsAmd(d->Adapter()->Index())) return AMF_NO_DEVICE;
        // This reference keeps the device alive for as long as the context uses it; Terminate
        // gives it back.
        d->AddRef();
        device_ = d;
        adapter_ = d->Adapter()->Index();
        return AMF_OK;
    }

    AMF_RESULT AllocBuffer(AMF_MEMORY_TYPE type, amf_size size, AMFBuffer** buffer) override {
        AMF_SCRIPTED("AMFContext::AllocBuffer");
        if (!buffer) return AMF_INVALID_POINTER;
        *buffer = nullptr;
        if (type != AMF_MEMORY_HOST) return AMF_NOT_SUPPORTED;
        // The upper bound is 256 * 1048576 = 268435456 bytes, and a request of exactly that size
        // is still accepted.
        if (size == 0 || size > (256u << 20)) return AMF_OUT_OF_RANGE;
        *buffer = new AmfHostBuffer(std::vector<std::uint8_t>(size));
        return AMF_OK;
    }

    AMF_RESULT AllocSurface(AMF_MEMORY_TYPE type, AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height,
                            AMFSurface** surface) override {
        AMF_SCRIPTED("AMFContext::AllocSurface");
        if (!surface) return AMF_INVALID_POINTER;
        *surface = nullptr;
        std::lock_guard<std::mutex> hold(lock_);
        if (type != AMF_MEMORY_DX11 || format != AMF_SURFACE_NV12) return AMF_NOT_SUPPORTED;
        // This also answers a context that was initialized without a caller's device, since a
        // texture needs a device to create it.
        if (!device_) return AMF_NOT_INITIALIZED;
        // NV12 halves the chroma in both directions, so both sizes must be even. The bitwise or
        // has its low bit set when either is odd: 1920x1081 is refused.
        if (width <= 0 || height <= 0 || (width | height) & 1) return AMF_INVALID_ARG;
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_NV12;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        ID3D11Texture2D* texture = nullptr;
        if (device_->CreateTexture2D(&desc, nullptr, &texture) != S_OK || !texture) return AMF_OUT_OF_MEMORY;
        *surface = new AmfSurfaceObject(texture, width, height);
        // The surface took its own reference in its constructor, so dropping the creation
        // reference leaves the surface as the owner.
        texture->Release();
        return AMF_OK;
    }

    // Answers -1 until InitDX11 has succeeded, and again after Terminate.
    int Adapter() {
        std::lock_guard<std::mutex> hold(lock_);
        return adapter_;
    }
    // Tells a context on a caller's device from one that merely chose an adapter; CreateComponent
    // demands the former for encoders.
    bool HasDevice() {
        std::lock_guard<std::mutex> hold(lock_);
        return device_ != nullptr;
    }

private:
    std::mutex lock_;
    SimD3d11Device* device_ = nullptr;  // holds a reference
    // Index into the machine's adapter list, or -1 while uninitialized.
    int adapter_ = -1;
};

// ---- components ----

enum class Kind { EncodeAvc, EncodeHevc, DecodeAvc, DecodeHevc };

// Properties a component knows, with the variant type each takes.
struct Known {
    const char* name;
    AMF_VARIANT_TYPE type;
};
// SetProperty refuses any name that is not in the table of the component's kind, so a new setting
// has to be added here before a caller can make it.
const Known kAvcEncoder[] = {
    {"Usage", AMF_VARIANT_INT64}, {"FullRangeColor", AMF_VARIANT_BOOL}, {"RateControlMethod", AMF_VARIANT_INT64},
    {"BPicturesPattern", AMF_VARIANT_INT64}, {"QualityPreset", AMF_VARIANT_INT64}, {"Profile", AMF_VARIANT_INT64},
    {"ProfileLevel", AMF_VARIANT_INT64}, {"TargetBitrate", AMF_VARIANT_INT64}, {"PeakBitrate", AMF_VARIANT_INT64},
    {"FrameSize", AMF_VARIANT_SIZE}, {"FrameRate", AMF_VARIANT_RATE}, {"QPI", AMF_VARIANT_INT64},
    {"QPP", AMF_VARIANT_INT64}, {"MinQP", AMF_VARIANT_INT64}, {"MaxQP", AMF_VARIANT_INT64},
    {"IDRPeriod", AMF_VARIANT_INT64}, {"MaxNumRefFrames", AMF_VARIANT_INT64},
};
// Most names are the H.264 ones with a prefix, but the QP and GOP names differ in more than that,
// so Init spells those out for each codec.
const Known kHevcEncoder[] = {
    {"HevcUsage", AMF_VARIANT_INT64}, {"HevcRateControlMethod", AMF_VARIANT_INT64},
    {"HevcQualityPreset", AMF_VARIANT_INT64}, {"HevcTargetBitrate", AMF_VARIANT_INT64},
    {"HevcPeakBitrate", AMF_VARIANT_INT64}, {"HevcFrameSize", AMF_VARIANT_SIZE},
    {"HevcFrameRate", AMF_VARIANT_RATE}, {"HevcQP_I", AMF_VARIANT_INT64}, {"HevcQP_P", AMF_VARIANT_INT64},
    {"HevcMinQP_I", AMF_VARIANT_INT64}, {"HevcMinQP_P", AMF_VARIANT_INT64}, {"HevcMaxQP_I", AMF_VARIANT_INT64},
    {"HevcMaxQP_P", AMF_VARIANT_INT64}, {"HevcGOPSize", AMF_VARIANT_INT64}, {"HevcGOPSPerIDR", AMF_VARIANT_INT64},
    {"HevcHeaderInsertionMode", AMF_VARIANT_INT64}, {"HevcProfile", AMF_VARIANT_INT64},
    {"HevcTier", AMF_VARIANT_INT64}, {"HevcProfileLevel", AMF_VARIANT_INT64},
    {"HevcMaxNumRefFrames", AMF_VARIANT_INT64},
};
// Both decoder kinds share this table; the values are stored and recorded, and Init does not read
// them.
const Known kDecoder[] = {{"ReorderMode", AMF_VARIANT_INT64}, {"TimestampMode", AMF_VARIANT_INT64}};

// Compares the whole name with case, and answers null for an unknown one.
template <std::size_t N>
const Known* Find(const Known (&list)[N], const std::string& name) {
    for (const Known& k : list)
        if (name == k.name) return &k;
    return nullptr;
}

// One encoder or decoder, chosen by kind_ for its whole life. The caller sets properties, calls
// Init, which turns them into a codec session, and then alternates SubmitInput and QueryOutput.
// Submissions run the session at once and push finished objects to output_, from which QueryOutput
// takes them in order. Settings, errors and counts go to record_ along the way.
class Component final : public AmfStorage<AMFComponent> {
public:
    Component(Context* context, Kind kind) : context_(context), kind_(kind) {
        context_->Acquire();
        // The limits are read once here, so the property checks, GetCaps and Init all work with
        // the same values.
        limits_ = SimCodecLimitsOf(context_->Adapter());
        record_ = SimCodecRecords::Open("AMD", Encoding() ? "encode" : "decode");
        record_->Set("adapter", context_->Adapter());
        record_->Set("component", Name());
    }
    ~Component() override {
        // Sessions and queued outputs go first, then the record is closed, and the context is
        // released last because the component refers to it until then.
        Terminate();
        record_->SetClosed();
        context_->Release();
    }

    bool Encoding() const { return kind_ == Kind::EncodeAvc || kind_ == Kind::EncodeHevc; }
    bool Hevc() const { return kind_ == Kind::EncodeHevc || kind_ == Kind::DecodeHevc; }
    // The same names that CreateComponent accepts, so the record shows the id the caller asked
    // for.
    const char* Name() const {
        switch (kind_) {
        case Kind::EncodeAvc: return "AMFVideoEncoderVCE_AVC";
        case Kind::EncodeHevc: return "AMFVideoEncoderHW_HEVC";
        case Kind::DecodeAvc: return "AMFVideoDecoderUVD_H264_AVC";
        default: return "AMFVideoDecoderHW_H265_HEVC";
        }
    }
    // Gives a property's name for this component: "TargetBitrate" becomes "HevcTargetBitrate" on
    // the HEVC encoder and stays as it is on the other kinds.
    std::string P(const char* avc) const {
        return kind_ == Kind::EncodeHevc ? std::string("Hevc") + avc : std::string(avc);
    }

    AMF_RESULT SetProperty(const WCHAR* name, AMFVariantStruct value) override {
        if (!name) return AMF_INVALID_POINTER;
        const std::string n = AmfName(name);
        // The property's name is the instance, so a script can make a single setting fail while
        // the others succeed.
        AMF_SCRIPTED_ON("AMFComponent::SetProperty", n);
        const Known* k = kind_ == Kind::EncodeAvc   ? Find(kAvcEncoder, n)
                         : kind_ == Kind::EncodeHevc ? Find(kHevcEncoder, n)
                                                     : Find(kDecoder, n);
        if (!k) return AMF_NOT_FOUND;
        // Booleans may come as integers, as the runtime's variants convert them.
        const bool typeOk = value.type == k->type || (k->type == AMF_VARIANT_BOOL && value.type == AMF_VARIANT_INT64);
        // A boolean given as an integer is kept as an integer: FullRangeColor set to 1 is recorded
        // as "1" and not "true", and AmfProperties::Int reads either form.
        if (!typeOk) return AMF_INVALID_DATA_TYPE;
        if (k->type == AMF_VARIANT_SIZE) {
            const AMFSize s = value.sizeValue;
            // The signed test for less than 2 comes first, so a negative size is refused before
            // the casts could turn it into a large unsigned number.
            if (s.width < 2 || s.height < 2 || static_cast<std::uint32_t>(s.width) > limits_.maxWidth ||
                static_cast<std::uint32_t>(s.height) > limits_.maxHeight)
                return AMF_OUT_OF_RANGE;
        }
        // Reached only by a value that passed all checks, so a refused setting changes neither the
        // stored properties nor the record.
        std::lock_guard<std::mutex> hold(lock_);
        props.Set(n, value);
        record_->Set(n, AmfVariantText(value));
        return AMF_OK;
    }

    AMF_RESULT GetCaps(AMFCaps** caps) override {
        AMF_SCRIPTED("AMFComponent::GetCaps");
        if (!caps) return AMF_INVALID_POINTER;
        // The new object starts with one reference, which passes to the caller.
        auto* c = new CapsObject;
        AMFVariantStruct v;
        AMFVariantInit(&v);
        AMFVariantAssignInt64(&v, 1);
        c->props.Set(Encoding() ? P("MinReferenceFrames") : "MinReferenceFrames", v);
        // v can be reused without a clear, because integers own nothing and Set stores a copy.
        AMFVariantAssignInt64(&v, static_cast<amf_int64>(limits_.maxWidth));
        c->props.Set("MaxWidth", v);
        AMFVariantAssignInt64(&v, static_cast<amf_int64>(limits_.maxHeight));
        c->props.Set("MaxHeight", v);
        *caps = c;
        return AMF_OK;
    }

    AMF_RESULT Init(AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) override {
        AMF_SCRIPTED("AMFComponent::Init");
        std::lock_guard<std::mutex> hold(lock_);
        // A component holds one session at a time; Terminate must come before another Init.
        if (encoder_ || decoder_) return AMF_ALREADY_INITIALIZED;
        if (format != AMF_SURFACE_NV12) return AMF_NOT_SUPPORTED;
        if (width <= 0 || height <= 0) return AMF_INVALID_ARG;
        // Recorded before the limits are checked and the session is opened, so an attempt that
        // fails there still shows its size.
        record_->Set("Init", "NV12 " + std::to_string(width) + "x" + std::to_string(height));
        std::string error;
        if (!Encoding()) {
            if (static_cast<std::uint32_t>(width) > limits_.maxWidth ||
                static_cast<std::uint32_t>(height) > limits_.maxHeight)
                return AMF_OUT_OF_RANGE;
            // A null session means failure, with the reason in error. width_ and height_ are not
            // set on this path, since they serve the encoder's input check.
            decoder_ = SimDecodeSession::Open(Hevc() ? SimCodec::H265 : SimCodec::H264, limits_, &error);
            if (!decoder_) return Failed(error);
            return AMF_OK;
        }
        SimEncodeConfig c;
        c.codec = Hevc() ? SimCodec::H265 : SimCodec::H264;
        c.width = static_cast<std::uint32_t>(width);
        c.height = static_cast<std::uint32_t>(height);
        AMFVariantStruct v;
        AMFVariantInit(&v);
        // The property is optional, but once set it must equal the size given here. Reading
        // sizeValue without a type check relies on SetProperty having let only a size through.
        if (props.Get(P("FrameSize"), &v) == AMF_OK &&
            (v.sizeValue.width != width || v.sizeValue.height != height))
            return Failed("the frame size property differs from the size given to Init");
        if (props.Get(P("FrameRate"), &v) == AMF_OK) {
            c.frameRateNum = v.rateValue.num;
            // A zero denominator is read as 1, so 30/0 becomes 30/1.
            c.frameRateDen = v.rateValue.den ? v.rateValue.den : 1;
        }
        // The group length has a different name for each codec, not just a prefix; unset, it is
        // passed on as 0.
        c.gop = static_cast<std::uint32_t>(props.Int(Hevc() ? "HevcGOPSize" : "IDRPeriod", 0));
        // Any method other than 0 selects variable bitrate; 0 or an unset property means constant
        // QP.
        const bool vbr = props.Int(P("RateControlMethod"), 0) != 0;
        c.rateControl = vbr ? SimRateControl::Vbr : SimRateControl::ConstQp;
        c.averageBitrate = static_cast<std::uint32_t>(props.Int(P("TargetBitrate"), 10000000));
        c.maxBitrate = static_cast<std::uint32_t>(props.Int(P("PeakBitrate"), c.averageBitrate));
        // Keeps the maximum at or above the average: a target of 10000000 with a peak of 8000000
        // runs with a maximum of 10000000. An unset peak already equals the target.
        if (c.maxBitrate < c.averageBitrate) c.maxBitrate = c.averageBitrate;
        // The session takes a single QP and a single range, read from the I-picture names where
        // the codec has separate ones. Unset, they are 22 within 0 to 51.
        c.qp = static_cast<int>(props.Int(Hevc() ? "HevcQP_I" : "QPI", 22));
        c.minQp = static_cast<int>(props.Int(Hevc() ? "HevcMinQP_I" : "MinQP", 0));
        c.maxQp = static_cast<int>(props.Int(Hevc() ? "HevcMaxQP_I" : "MaxQP", 51));
        encoder_ = SimEncodeSession::Open(c, limits_, &error);
        if (!encoder_) return Failed(error);
        // Stored only once the session is open; SubmitPicture compares each input texture with
        // this size.
        width_ = width;
        height_ = height;
        return AMF_OK;
    }

    // Ends the session but keeps the properties, so a following Init starts from the same
    // settings.
    AMF_RESULT Terminate() override {
        std::lock_guard<std::mutex> hold(lock_);
        encoder_.reset();
        decoder_.reset();
        // Outputs that nobody fetched still hold the queue's reference, which has to be given back
        // here.
        for (AMFData* d : output_) d->Release();
        output_.clear();
        return AMF_OK;
    }

    // Has no effect: outputs already queued stay there for QueryOutput, and no end of stream is
    // noted.
    AMF_RESULT Drain() override { return AMF_OK; }

    AMF_RESULT SubmitInput(AMFData* data) override {
        // The script is asked before the input is touched, so a scripted answer leaves the
        // session, the counts and the queue as they were.
        AMF_SCRIPTED("AMFComponent::SubmitInput");
        if (!data) return AMF_INVALID_POINTER;
        // Held through the whole encode or decode, so Terminate cannot destroy the session in the
        // middle of it.
        std::lock_guard<std::mutex> hold(lock_);
        return Encoding() ? SubmitPicture(data) : SubmitStream(data);
    }

    AMF_RESULT QueryOutput(AMFData** data) override {
        if (!data) return AMF_INVALID_POINTER;
        *data = nullptr;
        // Comes after the pointer was cleared, so even a scripted AMF_OK leaves the caller with
        // null and the queue unchanged.
        AMF_SCRIPTED("AMFComponent::QueryOutput");
        std::lock_guard<std::mutex> hold(lock_);
        if (!encoder_ && !decoder_) return AMF_NOT_INITIALIZED;
        if (output_.empty()) return Encoding() ? AMF_REPEAT : AMF_OK;
        *data = output_.front();
        // Removed without a Release: the queue's reference is now the caller's.
        output_.pop_front();
        return AMF_OK;
    }

private:
    // Adds the fault point for reading a capability. GetCaps fills props directly, so the script
    // acts only on the caller's reads.
    class CapsObject final : public AmfStorage<AMFCaps> {
    public:
        AMF_RESULT GetProperty(const WCHAR* name, AMFVariantStruct* value) const override {
            AMF_SCRIPTED("AMFCaps::GetProperty");
            return AmfStorage<AMFCaps>::GetProperty(name, value);
        }
    };

    // The caller sees just AMF_FAIL; the reason is kept in the record under "error".
    AMF_RESULT Failed(const std::string& why) {
        record_->Set("error", why);
        return AMF_FAIL;
    }

    AMF_RESULT SubmitPicture(AMFData* data) {
        if (!encoder_) return AMF_NOT_INITIALIZED;
        AMFSurface* surface = nullptr;
        // On success this gives an extra reference, which both paths below release. Data that is
        // not a surface is refused without touching the session.
        if (AMFQuery(data, &surface) != AMF_OK) return AMF_INVALID_DATA_TYPE;
        auto* s = static_cast<AmfSurfaceObject*>(surface);
        SimTexture* t = s->Texture() ? SimTextureOf(s->Texture()) : nullptr;
        // Only a texture of exactly the size given to Init is accepted; a surface without a
        // texture fails here too.
        if (!t || t->Desc().Width != static_cast<UINT>(width_) || t->Desc().Height != static_cast<UINT>(height_)) {
            surface->Release();
            return AMF_INVALID_ARG;
        }
        // The view points straight into the texture's rows without a copy, so the texture must
        // stay alive until Encode returns; the caller's own reference to data sees to that.
        SimPictureView view;
        view.layout = SimLayout::NV12;
        view.width = t->Desc().Width;
        view.height = t->Desc().Height;
        view.plane[0] = t->Row(0);
        view.plane[1] = t->UvRow(0);
        view.pitch[0] = view.pitch[1] = t->RowPitch();
        // These two are settings of the single picture, stored on the surface and not on the
        // component. The HEVC encoder looks for "HevcForcePictureType".
        const bool idr = s->props.Int(P("ForcePictureType"), 0) == AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR;
        const bool statistics = s->props.Int(P("StatisticsFeedback"), 0) != 0;
        surface->Release();
        std::vector<SimPacket> packets;
        std::string error;
        // A failed picture is neither counted nor queued.
        if (!encoder_->Encode(view, idr, &packets, &error)) return Failed(error);
        record_->CountPicture();
        // One picture may yield no packet, one or several. Each becomes a buffer whose first
        // reference belongs to the queue.
        for (SimPacket& p : packets) {
            // Only the bytes are moved out of the packet, so its QP and IDR flag can still be read
            // below.
            auto* b = new AmfHostBuffer(std::move(p.bytes));
            if (statistics) SetQp(b, p.qp);
            record_->CountPacket(p.idr);
            output_.push_back(b);
        }
        return AMF_OK;
    }

    // Attaches the QP statistic to an output buffer, by default as an integer. Here the scripted
    // code is not an answer but picks the variant type, so a caller's handling of other types can
    // be exercised.
    void SetQp(AmfHostBuffer* b, int qp) {
        AMF_RESULT type = AMF_OK;
        const bool scripted = Scripted("AMF frame QP type", &type);
        AMFVariantStruct v;
        AMFVariantInit(&v);
        if (!scripted) {
            AMFVariantAssignInt64(&v, qp);
        } else if (type == static_cast<AMF_RESULT>(-1)) {
            return;  // no statistic
        } else if (type == static_cast<AMF_RESULT>(AMF_VARIANT_DOUBLE)) {
            // The added quarter makes the value fractional: a QP of 22 is reported as 22.25.
            AMFVariantAssignDouble(&v, qp + 0.25);
        } else if (type == static_cast<AMF_RESULT>(AMF_VARIANT_STRING)) {
            AMFVariantAssignString(&v, std::to_string(qp).c_str());
        }
        // A scripted type without a branch above leaves v empty, and the property is then stored
        // as an empty variant.
        b->props.Set(P("StatisticsFeedbackFrameQP"), v);
        // Set made its own copy, so the string that v may hold is freed here.
        AMFVariantClear(&v);
    }

    AMF_RESULT SubmitStream(AMFData* data) {
        if (!decoder_) return AMF_NOT_INITIALIZED;
        AMFBuffer* buffer = nullptr;
        if (AMFQuery(data, &buffer) != AMF_OK) return AMF_INVALID_DATA_TYPE;
        std::vector<SimDecodedPicture> pictures;
        std::string error;
        // The session reads the buffer's memory directly, so the buffer is released only after the
        // call.
        const bool ok = decoder_->Decode(static_cast<const std::uint8_t*>(buffer->GetNative()), buffer->GetSize(),
                                         &pictures, &error);
        buffer->Release();
        // Counted before the result is looked at, so a submission that fails to decode counts as
        // well, unlike on the encoder's side.
        record_->CountPicture();
        if (!ok) return Failed(error);
        AmfHostLayout layout;
        AMF_RESULT value = AMF_OK;
        // For these three points the scripted code is the value itself. The layout is fixed when
        // the picture is queued, so arming one later does not affect pictures already waiting.
        if (Scripted("AMF host pitch", &value)) layout.pitchMin = value;
        if (Scripted("AMF host offset x", &value)) layout.offsetX = value;
        if (Scripted("AMF host offset y", &value)) layout.offsetY = value;
        for (SimDecodedPicture& p : pictures) {
            // Interleave the chroma planes.
            std::vector<std::uint8_t> uv(static_cast<std::size_t>(p.width) * (p.height / 2));
            // For a 4x2 picture, u = {U0, U1} and v = {V0, V1} become the row U0 V0 U1 V1. A row
            // of pairs is as long as a luma row, so row r starts at r * width.
            for (std::uint32_t r = 0; r < p.height / 2; ++r)
                for (std::uint32_t c = 0; c < p.width / 2; ++c) {
                    uv[r * p.width + 2 * c] = p.u[r * (p.width / 2) + c];
                    uv[r * p.width + 2 * c + 1] = p.v[r * (p.width / 2) + c];
                }
            record_->CountPacket(p.key);
            // The object starts with one reference, held by the queue until QueryOutput hands it
            // on.
            output_.push_back(new Decoded(std::move(p.y), std::move(uv), static_cast<amf_int32>(p.width),
                                          static_cast<amf_int32>(p.height), layout));
        }
        return AMF_OK;
    }

    // A decoded picture whose conversion to host memory can be scripted.
    class Decoded final : public AMFSurface {
    public:
        Decoded(std::vector<std::uint8_t> y, std::vector<std::uint8_t> uv, amf_int32 w, amf_int32 h,
                const AmfHostLayout& layout)
            : inner_(new AmfSurfaceObject(std::move(y), std::move(uv), w, h, layout)) {}
        amf_long Acquire() override { return inner_->Acquire(); }
        // At zero the inner surface has already deleted itself and the wrapper follows. The count
        // is kept in a local, so no member is read after the delete.
        amf_long Release() override {
            const amf_long left = inner_->Release();
            if (left == 0) delete this;
            return left;
        }
        // Answered here and not passed on, because the inner surface would return itself and its
        // Convert does not ask the fault point.
        AMF_RESULT QueryInterface(const AMFGuid& iid, void** object) override {
            if (!object) return AMF_INVALID_POINTER;
            *object = nullptr;
            if (!(iid == AMFSurface::kIid || iid == AMFData::kIid || iid == AMFPropertyStorage::kIid ||
                  iid == AMFInterface::kIid))
                return AMF_NO_INTERFACE;
            Acquire();
            *object = static_cast<AMFSurface*>(this);
            return AMF_OK;
        }
        AMF_RESULT SetProperty(const WCHAR* n, AMFVariantStruct v) override { return inner_->SetProperty(n, v); }
        AMF_RESULT GetProperty(const WCHAR* n, AMFVariantStruct* v) const override { return inner_->GetProperty(n, v); }
        amf_bool HasProperty(const WCHAR* n) const override { return inner_->HasProperty(n); }
        AMF_MEMORY_TYPE GetMemoryType() override { return inner_->GetMemoryType(); }
        AMF_DATA_TYPE GetDataType() override { return AMF_DATA_SURFACE; }
        AMF_RESULT Convert(AMF_MEMORY_TYPE type) override {
            // Asked on each call, even when the picture already lies in host memory and the
            // conversion would do nothing.
            AMF_SCRIPTED("AMFData::Convert");
            return inner_->Convert(type);
        }
        AMF_SURFACE_FORMAT GetFormat() override { return AMF_SURFACE_NV12; }
        amf_size GetPlanesCount() override { return 2; }
        AMFPlane* GetPlaneAt(amf_size i) override { return inner_->GetPlaneAt(i); }
        AMFPlane* GetPlane(AMF_PLANE_TYPE t) override { return inner_->GetPlane(t); }

    private:
        // Private, so the object can only be ended through Release.
        ~Decoded() = default;
        AmfSurfaceObject* inner_;  // its reference count is this object's
    };

    Context* const context_;  // holds a reference
    const Kind kind_;
    SimCodecLimits limits_;
    std::shared_ptr<SimCodecRecord> record_;
    // Guards the sessions, the queue and the input size.
    std::mutex lock_;
    // At most one of the two sessions is set, according to kind_; while both are null the
    // component counts as uninitialized.
    std::unique_ptr<SimEncodeSession> encoder_;
    std::unique_ptr<SimDecodeSession> decoder_;
    amf_int32 width_ = 0, height_ = 0;
    // Finished objects, oldest first; each entry owns one reference.
    std::deque<AMFData*> output_;
};

// ---- the factory ----

class Factory final : public AMFFactory {
public:
    AMF_RESULT CreateContext(AMFContext** context) override {
        // The new context has one reference, owned by the caller, and no adapter until InitDX11 is
        // called on it.
        AMF_SCRIPTED("AMFFactory::CreateContext");
        if (!context) return AMF_INVALID_POINTER;
        *context = new Context;
        return AMF_OK;
    }

    AMF_RESULT CreateComponent(AMFContext* context, const WCHAR* id, AMFComponent** component) override {
        if (!component) return AMF_INVALID_POINTER;
        *component = nullptr;
        AMF_SCRIPTED("AMFFactory::CreateComponent");
        // Rejects a null context as well as one of another implementation, before any of its
        // methods is used.
        auto* c = dynamic_cast<Context*>(context);
        if (!c || !id) return AMF_INVALID_ARG;
        // InitDX11 must have succeeded first, because the codec limits depend on the adapter.
        if (c->Adapter() < 0) return AMF_NOT_INITIALIZED;
        const std::string name = AmfName(id);
        const SimCodecLimits limits = SimCodecLimitsOf(c->Adapter());
        Kind kind;
        if (name == "AMFVideoEncoderVCE_AVC") kind = Kind::EncodeAvc;
        else if (name == "AMFVideoEncoderHW_HEVC") kind = Kind::EncodeHevc;
        else if (name == "AMFVideoDecoderUVD_H264_AVC") kind = Kind::DecodeAvc;
        else if (name == "AMFVideoDecoderHW_H265_HEVC") kind = Kind::DecodeHevc;
        else return AMF_NOT_SUPPORTED;
        // An adapter without HEVC refuses both HEVC components here, so no component or record is
        // created.
        if ((kind == Kind::EncodeHevc || kind == Kind::DecodeHevc) && !limits.hevc) return AMF_NOT_SUPPORTED;
        // The encoders work on the caller's Direct3D 11 device.
        if ((kind == Kind::EncodeAvc || kind == Kind::EncodeHevc) && !c->HasDevice()) return AMF_NOT_INITIALIZED;
        *component = new Component(c, kind);
        return AMF_OK;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) AMF_RESULT AMFInit(amf_uint64 version, AMFFactory** factory) {
    AMF_SCRIPTED("AMFInit");
    if (!factory) return AMF_INVALID_POINTER;
    *factory = nullptr;
    // Callers built for the same or an older version are accepted; a newer one is refused.
    if (version > AMF_FULL_VERSION) return AMF_NOT_SUPPORTED;
    // Created once, on the first call that gets this far, and shared by all later callers. It has
    // no state of its own and is not freed.
    static Factory* instance = new Factory;
    *factory = instance;
    return AMF_OK;
}
