/*
 * Runs one hardware encode session over a ring of slots, each with a registered input, a bitstream
 * buffer and, in asynchronous mode, a completion event. The constructor loads the driver library
 * and opens the session, CreateDefaultEncoderParams fills in settings that the caller may adjust,
 * and CreateEncoder applies them and builds the ring. EncodeFrame then submits a picture and
 * collects those that are due. The counters sent_ and collected_, taken modulo the ring size, tie
 * each picture to its slot. Failures are thrown as NVENCException, except during teardown, where
 * they are swallowed.
 */
#include "VideoEncoder/Nv/NvEncoder.h"

#include <cstring>

#include "WinKernel.h"
#include "WinLoader.h"
#include "WtsSession.h"

namespace {

// The driver library that carries the encode API (the name of the 32-bit
// build the engine is).
constexpr const char* kApiLibrary = "nvEncodeAPI.dll";

using GetMaxSupportedVersionFn = NVENCSTATUS (*)(uint32_t* version);
using CreateInstanceFn = NVENCSTATUS (*)(NV_ENCODE_API_FUNCTION_LIST* functionList);

// Runs one call of the end of a session, whose failures are of no use to
// anyone: nothing may escape it, as it runs in destructors.
template <class F>
void Quietly(F&& call) noexcept {
    // The function is noexcept, so an exception that got past this catch would end the process.
    try {
        call();
    } catch (...) {
    }
}

[[noreturn]] void Throw(const std::string& message, NVENCSTATUS status) { throw NVENCException(message, status); }

void Check(NVENCSTATUS status, const char* call) {
    if (status != NV_ENC_SUCCESS) Throw(std::string(call) + " API failed", status);
}

}  // namespace

// A failed call reads like "nvEncLockBitstream API failed, error N". The status is also kept by
// itself, so a handler need not parse the text.
NVENCException::NVENCException(const std::string& message, NVENCSTATUS status)
    : text_(message + ", error " + std::to_string(static_cast<int>(status))), status_(status) {}

// When a constructor throws, the destructor of its class does not run, so each failure below has
// to release what was acquired before it. The arguments are checked first, while there is nothing
// to release.
NvEncoder::NvEncoder(NV_ENC_DEVICE_TYPE deviceType, void* device, u32 width, u32 height,
                     NV_ENC_BUFFER_FORMAT format, u32 extraOutputDelay)
    : width_(width), height_(height), bufferFormat_(format), extraOutputDelay_(extraOutputDelay) {
    if (!device) Throw("Bad device pointer", NV_ENC_ERR_INVALID_PTR);
    if (width == 0 || height == 0) Throw("Invalid picture size", NV_ENC_ERR_INVALID_PARAM);
    LoadApi();
    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS open{};
    open.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
    open.deviceType = deviceType;
    open.device = device;
    open.apiVersion = NVENCAPI_VERSION;
    void* encoder = nullptr;
    const NVENCSTATUS status = api_.nvEncOpenEncodeSessionEx(&open, &encoder);
    if (status != NV_ENC_SUCCESS || !encoder) {
        // A failed open may still hand out a session that must be closed.
        if (encoder && api_.nvEncDestroyEncoder) api_.nvEncDestroyEncoder(encoder);
        FreeLibrary(module_);
        module_ = nullptr;
        // A call that reports success but gives no session is turned into an error code, so the
        // exception never carries a success status.
        Throw("nvEncOpenEncodeSessionEx API failed", status != NV_ENC_SUCCESS ? status : NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    encoder_ = encoder;
}

NvEncoder::~NvEncoder() {
    // A derived class ends the session in its own destructor, while its input
    // resources still exist; this only closes what remains.
    if (encoder_) {
        // Events are unregistered through the session, so this has to come before the session is
        // destroyed. After DestroyEncoder, encoder_ is null and this whole block is skipped.
        DestroyCompletionEvents();
        for (NV_ENC_REGISTERED_PTR r : registered_)
            if (r) Quietly([&] { api_.nvEncUnregisterResource(encoder_, r); });
        for (NV_ENC_OUTPUT_PTR b : bitstreams_)
            if (b) Quietly([&] { api_.nvEncDestroyBitstreamBuffer(encoder_, b); });
        Quietly([&] { api_.nvEncDestroyEncoder(encoder_); });
    }
    // Last, because the functions in api_ belong to the driver's encode library.
    if (module_) FreeLibrary(module_);
}

void NvEncoder::LoadApi() {
    module_ = LoadLibraryA(kApiLibrary);
    if (!module_) Throw("NVENC library file is not found. Please ensure NV driver is installed", NV_ENC_ERR_NO_ENCODE_DEVICE);
    try {
        const auto getVersion =
            reinterpret_cast<GetMaxSupportedVersionFn>(GetProcAddress(module_, "NvEncodeAPIGetMaxSupportedVersion"));
        const auto createInstance =
            reinterpret_cast<CreateInstanceFn>(GetProcAddress(module_, "NvEncodeAPICreateInstance"));
        if (!getVersion || !createInstance)
            Throw("NvEncodeAPI entry points not found in the driver library", NV_ENC_ERR_NO_ENCODE_DEVICE);
        uint32_t version = 0;
        Check(getVersion(&version), "NvEncodeAPIGetMaxSupportedVersion");
        // The driver answers major << 4 | minor.
        const uint32_t needed = (NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION;
        // With the minor number in the low four bits, a plain comparison ranks by major version
        // first. If the header were 12.1, needed would be 12 * 16 + 1 = 193: a driver answering
        // 11.1 (177) is refused, one answering 12.2 (194) is accepted.
        if (version < needed)
            Throw("Current Driver Version does not support this NvEncodeAPI version, please upgrade driver",
                  NV_ENC_ERR_INVALID_VERSION);
        api_ = NV_ENCODE_API_FUNCTION_LIST{};
        api_.version = NV_ENCODE_API_FUNCTION_LIST_VER;
        Check(createInstance(&api_), "NvEncodeAPICreateInstance");
        // Every call this session makes must be in the list.
        if (!api_.nvEncOpenEncodeSessionEx || !api_.nvEncGetEncodeCaps || !api_.nvEncGetEncodePresetConfigEx ||
            !api_.nvEncInitializeEncoder || !api_.nvEncCreateBitstreamBuffer || !api_.nvEncDestroyBitstreamBuffer ||
            !api_.nvEncRegisterResource || !api_.nvEncUnregisterResource || !api_.nvEncMapInputResource ||
            !api_.nvEncUnmapInputResource || !api_.nvEncEncodePicture || !api_.nvEncLockBitstream ||
            !api_.nvEncUnlockBitstream || !api_.nvEncDestroyEncoder)
            Throw("EncodeAPI not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
    } catch (...) {
        // This runs inside the constructor, so no destructor would free the library after the
        // rethrow.
        FreeLibrary(module_);
        module_ = nullptr;
        throw;
    }
}

// The caller passes in a params structure with its version set and encodeConfig pointing to a
// configuration. Only these two fields survive; all else in both structures is overwritten, so the
// caller's own settings have to be made after this call and before CreateEncoder.
void NvEncoder::CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, GUID codec, GUID preset,
                                           NV_ENC_TUNING_INFO tuning) {
    if (!encoder_) Throw("Encoder Initialization failed", NV_ENC_ERR_NO_ENCODE_DEVICE);
    if (!params || !params->encodeConfig) Throw("Initialization parameters missing", NV_ENC_ERR_INVALID_PTR);
    NV_ENC_CONFIG* config = params->encodeConfig;
    const uint32_t version = params->version;
    std::memset(params, 0, sizeof(*params));
    params->version = version;
    params->encodeConfig = config;
    std::memset(config, 0, sizeof(*config));
    config->version = NV_ENC_CONFIG_VER;

    params->encodeGUID = codec;
    params->presetGUID = preset;
    params->encodeWidth = width_;
    params->encodeHeight = height_;
    params->darWidth = width_;
    params->darHeight = height_;
    params->frameRateNum = 30;
    params->frameRateDen = 1;
    // Outputs are collected after their completion events where the device
    // can signal them, else by waiting on each bitstream lock.
    params->enableEncodeAsync = GetCapabilityValue(codec, NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT) != 0 ? 1 : 0;
    params->enablePTD = 1;
    // The maximum equals the current size, which leaves no room to reconfigure the session to a
    // larger picture.
    params->maxEncodeWidth = width_;
    params->maxEncodeHeight = height_;
    params->tuningInfo = tuning;
    params->bufferFormat = bufferFormat_;

    NV_ENC_PRESET_CONFIG presetConfig{};
    // The outer structure and the configuration nested in it each carry a version, and both are
    // set before the driver fills them.
    presetConfig.version = NV_ENC_PRESET_CONFIG_VER;
    presetConfig.presetCfg.version = NV_ENC_CONFIG_VER;
    Check(api_.nvEncGetEncodePresetConfigEx(encoder_, codec, preset, tuning, &presetConfig),
          "nvEncGetEncodePresetConfigEx");
    // The preset replaces the whole configuration, so the changes below have to follow this copy
    // or they would be lost.
    std::memcpy(config, &presetConfig.presetCfg, sizeof(*config));
    config->version = NV_ENC_CONFIG_VER;
    // An interval of 1 means no B-frames. It also adds only one slot to the ring that
    // CreateEncoder sizes.
    config->frameIntervalP = 1;
    // Together with the IDR period set to the same value below, this turns off periodic key
    // frames.
    config->gopLength = NVENC_INFINITE_GOPLENGTH;
    if (std::memcmp(&codec, &NV_ENC_CODEC_H264_GUID, sizeof(GUID)) == 0) {
        config->encodeCodecConfig.h264Config.idrPeriod = config->gopLength;
        // The value 1 stands for 4:2:0; a caller that encodes 4:4:4 has to change it afterwards.
        config->encodeCodecConfig.h264Config.chromaFormatIDC = 1;
    } else if (std::memcmp(&codec, &NV_ENC_CODEC_HEVC_GUID, sizeof(GUID)) == 0) {
        config->encodeCodecConfig.hevcConfig.idrPeriod = config->gopLength;
        config->encodeCodecConfig.hevcConfig.chromaFormatIDC = 1;
    }
}

// A missing session, a failed query and an absent capability all give 0. For asynchronous encoding
// this means falling back to the blocking mode.
int NvEncoder::GetCapabilityValue(GUID codec, NV_ENC_CAPS capability) {
    if (!encoder_) return 0;
    NV_ENC_CAPS_PARAM query{};
    query.version = NV_ENC_CAPS_PARAM_VER;
    query.capsToQuery = capability;
    int value = 0;
    if (api_.nvEncGetEncodeCaps(encoder_, codec, &query, &value) != NV_ENC_SUCCESS) return 0;
    return value;
}

void NvEncoder::CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params) {
    if (!encoder_) Throw("Encoder Initialization failed", NV_ENC_ERR_NO_ENCODE_DEVICE);
    if (!params || !params->encodeConfig) Throw("Invalid NV_ENC_INITIALIZE_PARAMS ptr", NV_ENC_ERR_INVALID_PTR);
    if (params->encodeWidth == 0 || params->encodeHeight == 0)
        Throw("Invalid encoder width and height", NV_ENC_ERR_INVALID_PARAM);
    if (initialized_) Throw("Encoder already created", NV_ENC_ERR_INVALID_CALL);
    initializeParams_ = *params;
    encodeConfig_ = *params->encodeConfig;
    // Points to the member copy, so the session's parameters do not depend on how long the
    // caller's configuration lives.
    initializeParams_.encodeConfig = &encodeConfig_;
    Check(api_.nvEncInitializeEncoder(encoder_, &initializeParams_), "nvEncInitializeEncoder");
    // Set before the ring is built: if a later step throws, a second CreateEncoder is refused, and
    // EncodeFrame rejects the incomplete ring by its sizes.
    initialized_ = true;

    const u32 lookahead = encodeConfig_.rcParams.enableLookahead ? encodeConfig_.rcParams.lookaheadDepth : 0;
    const u32 interval = encodeConfig_.frameIntervalP > 0 ? static_cast<u32>(encodeConfig_.frameIntervalP) : 1;
    // The interval counts as at least 1, so there is at least one slot and the subtraction below
    // cannot wrap. Interval 1 without lookahead or extra delay gives one slot and delay 0: each
    // picture comes back from the call that sent it. With lookahead 8 and extra delay 3 there are
    // 12 slots and a delay of 11.
    bufferCount_ = interval + lookahead + extraOutputDelay_;
    outputDelay_ = bufferCount_ - 1;
    mapped_.assign(bufferCount_, nullptr);

    AllocateInputBuffers(bufferCount_);
    for (u32 i = 0; i < bufferCount_; ++i) {
        NV_ENC_CREATE_BITSTREAM_BUFFER create{};
        create.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
        Check(api_.nvEncCreateBitstreamBuffer(encoder_, &create), "nvEncCreateBitstreamBuffer");
        // Stored as soon as it is created, so teardown finds the buffers made before a failure.
        bitstreams_.push_back(create.bitstreamBuffer);
    }
    async_ = initializeParams_.enableEncodeAsync != 0;
    if (async_) CreateCompletionEvents();
}

void NvEncoder::CreateCompletionEvents() {
    // LoadApi does not require these two functions, as a session without asynchronous encoding
    // never uses them.
    if (!api_.nvEncRegisterAsyncEvent || !api_.nvEncUnregisterAsyncEvent)
        Throw("EncodeAPI has no completion events", NV_ENC_ERR_UNSUPPORTED_PARAM);
    for (u32 i = 0; i < bufferCount_; ++i) {
        // Auto-reset and initially unsignalled: a successful wait in GetEncodedPacket rearms the
        // event for the slot's next picture.
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event) Throw("Failed to create completion event", NV_ENC_ERR_OUT_OF_MEMORY);
        events_.push_back(event);
        // The handle is recorded before it is registered. If registration throws, cleanup still
        // closes the handle, and the false entry keeps it from unregistering an event the session
        // never accepted.
        eventRegistered_.push_back(false);
        NV_ENC_EVENT_PARAMS params{};
        params.version = NV_ENC_EVENT_PARAMS_VER;
        params.completionEvent = event;
        Check(api_.nvEncRegisterAsyncEvent(encoder_, &params), "nvEncRegisterAsyncEvent");
        eventRegistered_.back() = true;
    }
}

void NvEncoder::DestroyCompletionEvents() {
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (eventRegistered_[i]) {
            NV_ENC_EVENT_PARAMS params{};
            params.version = NV_ENC_EVENT_PARAMS_VER;
            params.completionEvent = events_[i];
            // The session has to let go of the event before its handle is closed.
            Quietly([&] { api_.nvEncUnregisterAsyncEvent(encoder_, &params); });
        }
        CloseHandle(events_[i]);
    }
    events_.clear();
    eventRegistered_.clear();
}

// The order of the resources becomes the slot order, and registered_ and inputFrames_ grow in
// step, so one index means the same resource in both. EncodeFrame accepts pictures only when
// exactly bufferCount_ resources are registered.
void NvEncoder::RegisterInputResources(const std::vector<void*>& resources, NV_ENC_INPUT_RESOURCE_TYPE type) {
    for (void* resource : resources) {
        NV_ENC_REGISTER_RESOURCE reg{};
        reg.version = NV_ENC_REGISTER_RESOURCE_VER;
        reg.resourceType = type;
        reg.resourceToRegister = resource;
        reg.width = width_;
        reg.height = height_;
        reg.pitch = 0;
        reg.bufferFormat = bufferFormat_;
        reg.bufferUsage = NV_ENC_INPUT_IMAGE;
        Check(api_.nvEncRegisterResource(encoder_, &reg), "nvEncRegisterResource");
        registered_.push_back(reg.registeredResource);
        NvEncInputFrame frame;
        frame.inputPtr = resource;
        frame.bufferFormat = bufferFormat_;
        inputFrames_.push_back(frame);
    }
}

// Works from the slots inwards: inputs are unmapped, then unregistered, then bitstreams and events
// go, and the session last. Each call is guarded by itself, so one failure does not keep the rest
// from being released. A second call returns at once.
void NvEncoder::DestroyEncoder() {
    if (!encoder_) return;
    for (u32 slot = 0; slot < mapped_.size(); ++slot) Quietly([&] { Unmap(slot, false); });
    for (NV_ENC_REGISTERED_PTR r : registered_)
        if (r) Quietly([&] { api_.nvEncUnregisterResource(encoder_, r); });
    registered_.clear();
    inputFrames_.clear();
    for (NV_ENC_OUTPUT_PTR b : bitstreams_)
        if (b) Quietly([&] { api_.nvEncDestroyBitstreamBuffer(encoder_, b); });
    bitstreams_.clear();
    DestroyCompletionEvents();
    Quietly([&] { api_.nvEncDestroyEncoder(encoder_); });
    // Only the constructor opens a session, so after this the object cannot encode again.
    encoder_ = nullptr;
    initialized_ = false;
    async_ = false;
    // The input resources are released only now, when the session no longer has them registered.
    ReleaseInputBuffers();
}

const NvEncInputFrame* NvEncoder::GetNextInputFrame() {
    if (!encoder_ || !initialized_ || inputFrames_.empty())
        Throw("Encoder device not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
    // The same slot that the next EncodeFrame will submit. Calling this repeatedly gives the same
    // frame, since only a successful submission advances sent_. The pointer is into inputFrames_
    // and is no longer valid after DestroyEncoder.
    return &inputFrames_[sent_ % inputFrames_.size()];
}

void NvEncoder::EncodeFrame(std::vector<std::vector<u8>>& packets, std::vector<i32>& packetQp,
                            NV_ENC_PIC_PARAMS* picParams) {
    packets.clear();
    // A ring left unfinished by a failed CreateEncoder takes no pictures.
    const bool ringComplete = bufferCount_ > 0 && registered_.size() == bufferCount_ &&
                              bitstreams_.size() == bufferCount_ && (!async_ || events_.size() == bufferCount_);
    if (!encoder_ || !initialized_ || !ringComplete) Throw("Encoder device not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
    const u32 slot = static_cast<u32>(sent_ % bufferCount_);

    NV_ENC_MAP_INPUT_RESOURCE map{};
    map.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
    map.registeredResource = registered_[slot];
    Check(api_.nvEncMapInputResource(encoder_, &map), "nvEncMapInputResource");
    // Remembered so that the mapping can be undone once the output is collected, or by
    // DestroyEncoder if it never is.
    mapped_[slot] = map.mappedResource;

    NV_ENC_PIC_PARAMS pic{};
    // The caller's picture settings are taken first; the fields assigned below always replace
    // whatever the caller put in them.
    if (picParams) pic = *picParams;
    pic.version = NV_ENC_PIC_PARAMS_VER;
    pic.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    pic.inputBuffer = map.mappedResource;
    pic.bufferFmt = bufferFormat_;
    pic.inputWidth = width_;
    pic.inputHeight = height_;
    pic.outputBitstream = bitstreams_[slot];
    pic.completionEvent = async_ ? events_[slot] : nullptr;
    const NVENCSTATUS status = api_.nvEncEncodePicture(encoder_, &pic);
    // A request for more input is no failure: the picture was accepted and its output follows
    // later, so it counts as sent.
    if (status != NV_ENC_SUCCESS && status != NV_ENC_ERR_NEED_MORE_INPUT) {
        // The slot is used again by the next picture: it must not stay mapped.
        Unmap(slot, false);
        Throw("nvEncEncodePicture API failed", status);
    }
    // Counted before collecting, because GetEncodedPacket works out from sent_ which pictures are
    // due. After a failed submission the count stays, and the next picture uses the same slot.
    ++sent_;
    GetEncodedPacket(bitstreams_, packets, packetQp, true);
}

void NvEncoder::GetEncodedPacket(std::vector<NV_ENC_OUTPUT_PTR>& bitstreams, std::vector<std::vector<u8>>& packets,
                                 std::vector<i32>& packetQp, bool outputDelay) {
    const u64 delay = outputDelay ? outputDelay_ : 0;
    // Pictures before end are due. With 4 slots and a delay of 3, the fourth submission makes end
    // 1, so picture 0 is collected and slot 0 is free when the fifth picture needs it. Without the
    // delay, everything sent is collected. The comparison keeps the unsigned subtraction from
    // wrapping while fewer pictures than the delay have been sent.
    const u64 end = sent_ >= delay ? sent_ - delay : 0;
    std::size_t i = 0;
    while (collected_ < end) {
        const u32 slot = static_cast<u32>(collected_ % bufferCount_);
        // On a timeout collected_ has not moved, so a later call starts with this same picture.
        if (async_ && WaitForSingleObject(events_[slot], kCompletionTimeoutMs) != WAIT_OBJECT_0)
            Throw("Failed to encode frame", NV_ENC_ERR_GENERIC);
        NV_ENC_LOCK_BITSTREAM lock{};
        lock.version = NV_ENC_LOCK_BITSTREAM_VER;
        lock.outputBitstream = bitstreams[slot];
        // The lock blocks until the output is ready, which is what synchronous mode relies on for
        // its waiting.
        lock.doNotWait = 0;
        Check(api_.nvEncLockBitstream(encoder_, &lock), "nvEncLockBitstream");
        if (packets.size() == i) packets.emplace_back();
        const u8* bytes = static_cast<const u8*>(lock.bitstreamBufferPtr);
        // A picture without bytes still takes an entry, an empty one, so packets keep the order of
        // the pictures collected.
        if (bytes && lock.bitstreamSizeInBytes > 0)
            packets[i].assign(bytes, bytes + lock.bitstreamSizeInBytes);
        else
            packets[i].clear();
        packetQp.push_back(static_cast<i32>(lock.frameAvgQP));
        ++i;
        // The bytes were copied above because the locked pointer must not be used after this call.
        Check(api_.nvEncUnlockBitstream(encoder_, lock.outputBitstream), "nvEncUnlockBitstream");
        // The input stays mapped until its output has been fetched, as the encoder may read it up
        // to then.
        Unmap(slot, true);
        ++collected_;
    }
}

// A slot that is not mapped is left alone, so cleanup can go through all slots. The entry is
// cleared even when the driver reports a failure, so no mapping is released twice. Collection asks
// for the exception; the cleanup paths do not, so that an earlier error is not replaced.
void NvEncoder::Unmap(u32 slot, bool throwOnFailure) {
    if (slot >= mapped_.size() || !mapped_[slot]) return;
    const NVENCSTATUS status = api_.nvEncUnmapInputResource(encoder_, mapped_[slot]);
    mapped_[slot] = nullptr;
    if (throwOnFailure) Check(status, "nvEncUnmapInputResource");
}
