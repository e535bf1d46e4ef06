// The simulated NVIDIA encode API ("nvEncodeAPI.dll"): the function list of
// the driver's encode interface over the shared codec engine. Sessions open on
// a Direct3D 11 device of an NVIDIA adapter of the simulated machine, encode
// the bytes of its registered textures for real and record every setting the
// caller made (SimCodecRecords, vendor "NVIDIA", kind "encode").
//
// A synchronous session (enableEncodeAsync 0) encodes in nvEncEncodePicture:
// the picture's bitstream is ready when the call returns. An asynchronous one
// (where the adapter's "asyncEncode" allows it, as NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT
// answers) copies the input in nvEncEncodePicture and encodes it on the
// session's own thread, which signals the picture's completion event, an
// event the caller registered; nvEncLockBitstream waits for the picture
// unless told not to. A call scripted to answer NV_ENC_ERR_NEED_MORE_INPUT
// holds its picture until the next one is submitted (or the end of the
// stream); locking a bitstream whose picture is held answers
// NV_ENC_ERR_LOCK_BUSY. kSimNvencCompletion scripts a completion that never
// signals or comes late. Under the manual clock the thread that drives it
// never waits for a completion (its waits end at once): tests wait on events
// from another thread.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "D3d11Device.h"
#include "D3d11Texture.h"
#include "DxgiAdapter.h"
#include "NvCodecHeaders.h"
#include "SimCodecRecord.h"
#include "SimCodecScript.h"
#include "SimEncodeSession.h"
#include "SimMachine.h"
#include "WinKernel.h"
#include "WtsSession.h"

namespace {

// The PCI vendor id that OpenSessionEx compares with the adapter's vendorId; a device on another
// vendor's adapter is refused with NV_ENC_ERR_NO_ENCODE_DEVICE.
constexpr std::uint32_t kNvidia = 0x10DE;

// Turns a GUID into the text kept in the session's record: a short name for the codecs, presets
// and profiles in the table, a hexadecimal form for the rest, so that an unknown value is still
// visible in the record rather than rejected here.
std::string GuidText(const GUID& g) {
    static const struct {
        const GUID* guid;
        const char* name;
    } kNames[] = {{&NV_ENC_CODEC_H264_GUID, "H264"},
                  {&NV_ENC_CODEC_HEVC_GUID, "HEVC"},
                  {&NV_ENC_PRESET_P1_GUID, "P1"},
                  {&NV_ENC_PRESET_P2_GUID, "P2"},
                  {&NV_ENC_PRESET_P3_GUID, "P3"},
                  {&NV_ENC_PRESET_P4_GUID, "P4"},
                  {&NV_ENC_PRESET_P5_GUID, "P5"},
                  {&NV_ENC_PRESET_P6_GUID, "P6"},
                  {&NV_ENC_PRESET_P7_GUID, "P7"},
                  {&NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID, "autoselect"},
                  {&NV_ENC_H264_PROFILE_HIGH_GUID, "H264 high"},
                  {&NV_ENC_H264_PROFILE_HIGH_444_GUID, "H264 high 444"},
                  {&NV_ENC_HEVC_PROFILE_MAIN_GUID, "HEVC main"},
                  {&NV_ENC_HEVC_PROFILE_FREXT_GUID, "HEVC frext"}};
    for (const auto& n : kNames)
        if (*n.guid == g) return n.name;
    // The text takes 8+1+4+1+4+1+4 = 23 characters and a terminator, well within 40. Of Data4 it
    // keeps just the first two bytes, so two unknown GUIDs that differ only in the last six read
    // the same.
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X", static_cast<unsigned>(g.Data1), g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1]);
    return text;
}

// True for P1 to P7. A caller's GUID is checked with this before PresetDefaults relies on it.
bool IsPreset(const GUID& g) {
    for (const GUID* p : {&NV_ENC_PRESET_P1_GUID, &NV_ENC_PRESET_P2_GUID, &NV_ENC_PRESET_P3_GUID,
                          &NV_ENC_PRESET_P4_GUID, &NV_ENC_PRESET_P5_GUID, &NV_ENC_PRESET_P6_GUID,
                          &NV_ENC_PRESET_P7_GUID})
        if (*p == g) return true;
    return false;
}
// The number in the preset's name, P1 giving 1 and P7 giving 7, and 0 for a GUID that is no
// preset. PresetDefaults compares it with 3, so the array must stay in ascending order.
int PresetNumber(const GUID& g) {
    const GUID* presets[] = {&NV_ENC_PRESET_P1_GUID, &NV_ENC_PRESET_P2_GUID, &NV_ENC_PRESET_P3_GUID,
                             &NV_ENC_PRESET_P4_GUID, &NV_ENC_PRESET_P5_GUID, &NV_ENC_PRESET_P6_GUID,
                             &NV_ENC_PRESET_P7_GUID};
    for (int i = 0; i < 7; ++i)
        if (*presets[i] == g) return i + 1;
    return 0;
}

// A texture the caller registered as input. Its address is the handle given out as
// registeredResource, so the object must not move while the session owns it.
struct Registered {
    SimTexture* texture;  // holds a reference while registered
    NV_ENC_BUFFER_FORMAT format;
    // The picture area the caller declared, which may be smaller than the texture but not larger,
    // and must cover the session's encode size when a picture is submitted.
    std::uint32_t width, height;
    // Set while a Mapped object points here; a resource has at most one mapping at a time.
    bool mapped = false;
};
// One mapping of a registered resource. Its address is the handle that EncodePicture takes as
// inputBuffer, so a resource that is registered but not mapped cannot be encoded.
struct Mapped {
    Registered* resource;
};
// An output buffer and the state of the picture in it. In synchronous mode it goes from empty to
// ready, or to held and then ready. In asynchronous mode it is inFlight first, and ends ready,
// held or failed. Locking needs ready, and unlocking returns it to empty. EncodePicture refuses a
// buffer that is locked, held or in flight.
struct Bitstream {
    std::vector<std::uint8_t> bytes;
    bool ready = false;     // holds a picture's output
    bool held = false;      // its picture waits for more input
    bool inFlight = false;  // its picture is on the session's thread
    bool failed = false;    // its picture could not be encoded there
    // Stays 0 until an asynchronous picture is assigned; those are numbered from 1, so a new
    // buffer cannot be mistaken for one a job was given.
    std::uint64_t use = 0;  // which picture it was last given
    bool locked = false;
    bool idr = false, intra = false;
    int qp = 0;
    std::uint32_t frameIdx = 0;
    std::uint64_t timeStamp = 0, duration = 0;
};

// One open encoder. Its address is the handle the caller holds. The calls and the worker thread
// share this state under lock, which the worker gives up only while it waits, for work or for a
// late completion.
struct Session {
    std::mutex lock;
    SimD3d11Device* device;  // holds a reference
    int adapter;
    SimCodecLimits limits;
    std::shared_ptr<SimCodecRecord> record;
    // Null until initialisation succeeds; the calls that need an initialised encoder test this
    // pointer.
    std::unique_ptr<SimEncodeSession> engine;
    GUID codec{};
    GUID preset{};
    // The three sets own their objects and hand out the raw addresses as handles. Owned looks a
    // handle up before it is used, so a stale or foreign one is answered with an error instead of
    // being dereferenced.
    std::set<std::unique_ptr<Registered>> registered;
    std::set<std::unique_ptr<Mapped>> mapped;
    std::set<std::unique_ptr<Bitstream>> bitstreams;
    // An encoded picture on its way to its output buffer. The buffer pointer is not owning, which
    // is why DestroyBitstreamBuffer must remove the entries that point at the buffer it frees.
    struct HeldPicture {
        SimPacket packet;
        Bitstream* into;
        std::uint32_t frameIdx;
        std::uint64_t timeStamp, duration;
        void* event = nullptr;  // asynchronous mode: signalled as the output is delivered
        bool silent = false;    // unless a script keeps it silent
    };
    // In submission order. Several can pile up when consecutive pictures are scripted to need more
    // input; the next picture that is not held releases them together.
    std::vector<HeldPicture> held;
    std::string lastError;

    // Asynchronous mode.
    bool async = false;
    // Completion looks an event up here before signalling it, so an event unregistered in the
    // meantime is left alone.
    std::set<void*> events;  // registered completion events
    std::uint64_t eventsRegistered = 0, eventsUnregistered = 0;
    // One queued picture or end-of-stream mark. The view points into planes, and moving a job
    // keeps those pointers valid because a moved vector keeps its storage. A copied job would
    // still point at the original's bytes, so jobs are moved through the queue.
    struct Job {
        std::vector<std::uint8_t> planes[2];  // the input as it was at submission
        SimPictureView view;
        bool forceIdr = false;
        bool holdForInput = false;  // answered NV_ENC_ERR_NEED_MORE_INPUT
        bool endOfStream = false;
        Bitstream* into = nullptr;
        std::uint64_t use = 0;
        std::uint32_t frameIdx = 0;
        std::uint64_t timeStamp = 0, duration = 0;
        void* event = nullptr;
    };
    std::deque<Job> jobs;
    std::condition_variable changed;  // a job queued or completed, or the session ending
    // The last number given to a submitted picture; JobOutput compares it with the buffer's own.
    std::uint64_t uses = 0;
    bool stopping = false;
    HANDLE stopEvent = nullptr;  // cuts a late completion short
    std::thread worker;
};

// The registry of open sessions, keyed by the handle. Its lock guards the map alone; what is
// inside a session is guarded by that session's lock.
struct Sessions {
    std::mutex lock;
    std::map<void*, std::shared_ptr<Session>> live;
};
// Created on first use and deliberately not deleted, so the registry stays usable for calls made
// while static objects are being destroyed at exit.
Sessions& S() {
    static auto* sessions = new Sessions;
    return *sessions;
}

// The session behind a handle, locked; null for anything that is not one.
// Sessions lock one at a time: a long call of one does not hold up another.
struct Held {
    // The order of the members matters: they are destroyed in reverse, so the lock is released
    // before the last reference to the session can go and take the mutex with it.
    std::shared_ptr<Session> owner;
    Session* session = nullptr;
    std::unique_lock<std::mutex> hold;
};
Held Find(void* encoder) {
    Held h;
    {
        // The registry lock is dropped before the session's is taken, so waiting for a busy
        // session does not block lookups of others. The shared pointer copied here keeps the
        // session alive if DestroyEncoder removes it during that wait.
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().live.find(encoder);
        if (it == S().live.end()) return h;
        h.owner = it->second;
    }
    h.hold = std::unique_lock<std::mutex>(h.owner->lock);
    h.session = h.owner.get();
    return h;
}

// The owned object at this address, or null. The handle is compared and not dereferenced, so
// whatever pointer a caller passes, null included, can be looked up. The scan is linear.
template <class T>
T* Owned(const std::set<std::unique_ptr<T>>& items, const void* handle) {
    for (const auto& item : items)
        if (item.get() == handle) return item.get();
    return nullptr;
}
// Destroys the owned object at this address and does nothing when there is none. Pointers to the
// object are dead afterwards, so callers clear up whatever refers to it first.
template <class T>
void Erase(std::set<std::unique_ptr<T>>& items, const void* handle) {
    for (auto it = items.begin(); it != items.end(); ++it)
        if (it->get() == handle) {
            // The iterator is invalid after this, so the loop has to end here.
            items.erase(it);
            return;
        }
}

// Stores the reason for GetLastErrorString and passes the status through. Paths that return a
// status directly leave the earlier text in place, and so do successful calls.
NVENCSTATUS Failed(Session* s, NVENCSTATUS status, const std::string& why) {
    if (s) s->lastError = why;
    return status;
}

// A call scripted to answer a code: the code.
#define NV_SCRIPTED(call)                                       \
    do {                                                        \
        std::int32_t scripted_;                                 \
        if (SimCodecScripted(call, &scripted_)) return static_cast<NVENCSTATUS>(scripted_); \
    } while (0)

// H.264 is available on every session, HEVC where the adapter's limits allow it. The GUID lists
// and their counts follow the same rule and have to change with it.
bool CodecSupported(const Session& s, const GUID& codec) {
    return codec == NV_ENC_CODEC_H264_GUID || (codec == NV_ENC_CODEC_HEVC_GUID && s.limits.hevc);
}

// The defaults of a preset and tuning: no look-ahead; the latency tunings
// code without B pictures at constant rate, the others from P3 on with two B
// pictures at variable rate.
void PresetDefaults(const GUID& codec, const GUID& preset, NV_ENC_TUNING_INFO tuning, NV_ENC_CONFIG* cfg) {
    // Everything not set below is zero, which leaves look-ahead and the minimum, maximum and
    // initial QP switches off.
    std::memset(cfg, 0, sizeof(*cfg));
    cfg->version = NV_ENC_CONFIG_VER;
    cfg->profileGUID = NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID;
    cfg->gopLength = 250;
    const bool latency = tuning == NV_ENC_TUNING_INFO_LOW_LATENCY || tuning == NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY;
    // The distance between P pictures: 1 means no B pictures, 3 means two between them. P4 with
    // high quality gives 3, P4 with low latency gives 1, and P2 gives 1 under either tuning.
    // EngineConfig accepts only 1, so a caller that starts from P3 or higher without a latency
    // tuning has to lower this before initialising.
    cfg->frameIntervalP = !latency && PresetNumber(preset) >= 3 ? 3 : 1;
    cfg->frameFieldMode = NV_ENC_PARAMS_FRAME_FIELD_MODE_FRAME;
    cfg->mvPrecision = NV_ENC_MV_PRECISION_QUARTER_PEL;
    cfg->rcParams.version = NV_ENC_RC_PARAMS_VER;
    cfg->rcParams.rateControlMode = latency ? NV_ENC_PARAMS_RC_CBR : NV_ENC_PARAMS_RC_VBR;
    cfg->rcParams.averageBitRate = 5000000;
    // In the order inter P, inter B, intra. EngineConfig reads these only when the caller switches
    // the mode to constant QP.
    cfg->rcParams.constQP = NV_ENC_QP{28, 31, 25};
    if (codec == NV_ENC_CODEC_H264_GUID) {
        // Equal to the GOP length, so every GOP starts with an IDR picture; a caller that changes
        // gopLength has to change this too, since EngineConfig prefers a nonzero idrPeriod.
        cfg->encodeCodecConfig.h264Config.idrPeriod = cfg->gopLength;
        cfg->encodeCodecConfig.h264Config.chromaFormatIDC = 1;
        cfg->encodeCodecConfig.h264Config.maxNumRefFrames = 0;
    } else {
        cfg->encodeCodecConfig.hevcConfig.idrPeriod = cfg->gopLength;
        cfg->encodeCodecConfig.hevcConfig.chromaFormatIDC = 1;
    }
}

// Stores the three parts under a common prefix, for example "rcParams.minQP.qpIntra".
void RecordQp(SimCodecRecord& r, const std::string& name, const NV_ENC_QP& qp) {
    r.Set(name + ".qpInterP", qp.qpInterP);
    r.Set(name + ".qpInterB", qp.qpInterB);
    r.Set(name + ".qpIntra", qp.qpIntra);
}

// Writes the caller's parameters and the configuration in effect into the record as they were
// given, before EngineConfig replaces zeros with defaults. A zero frame rate is therefore recorded
// as 0 although the engine runs at 30.
void RecordInit(SimCodecRecord& r, const NV_ENC_INITIALIZE_PARAMS& p, const NV_ENC_CONFIG& c, bool given) {
    r.Set("encodeGUID", GuidText(p.encodeGUID));
    r.Set("presetGUID", GuidText(p.presetGUID));
    r.Set("tuningInfo", static_cast<std::uint32_t>(p.tuningInfo));
    r.Set("encodeWidth", p.encodeWidth);
    r.Set("encodeHeight", p.encodeHeight);
    r.Set("darWidth", p.darWidth);
    r.Set("darHeight", p.darHeight);
    r.Set("frameRateNum", p.frameRateNum);
    r.Set("frameRateDen", p.frameRateDen);
    r.Set("enableEncodeAsync", p.enableEncodeAsync);
    r.Set("enablePTD", p.enablePTD);
    r.Set("maxEncodeWidth", p.maxEncodeWidth);
    r.Set("maxEncodeHeight", p.maxEncodeHeight);
    r.Set("bufferFormat", static_cast<std::uint32_t>(p.bufferFormat));
    // Tells whether the values from here on came from the caller's own configuration or were
    // filled in by PresetDefaults.
    r.Set("encodeConfig", given ? "given" : "preset");
    r.Set("profileGUID", GuidText(c.profileGUID));
    r.Set("gopLength", c.gopLength);
    r.Set("frameIntervalP", c.frameIntervalP);
    const NV_ENC_RC_PARAMS& rc = c.rcParams;
    r.Set("rcParams.rateControlMode", static_cast<std::uint32_t>(rc.rateControlMode));
    RecordQp(r, "rcParams.constQP", rc.constQP);
    r.Set("rcParams.averageBitRate", rc.averageBitRate);
    r.Set("rcParams.maxBitRate", rc.maxBitRate);
    r.Set("rcParams.vbvBufferSize", rc.vbvBufferSize);
    r.Set("rcParams.vbvInitialDelay", rc.vbvInitialDelay);
    r.Set("rcParams.enableMinQP", static_cast<std::uint32_t>(rc.enableMinQP));
    r.Set("rcParams.enableMaxQP", static_cast<std::uint32_t>(rc.enableMaxQP));
    r.Set("rcParams.enableInitialRCQP", static_cast<std::uint32_t>(rc.enableInitialRCQP));
    r.Set("rcParams.enableLookahead", static_cast<std::uint32_t>(rc.enableLookahead));
    r.Set("rcParams.lookaheadDepth", static_cast<std::uint32_t>(rc.lookaheadDepth));
    RecordQp(r, "rcParams.minQP", rc.minQP);
    RecordQp(r, "rcParams.maxQP", rc.maxQP);
    RecordQp(r, "rcParams.initialRCQP", rc.initialRCQP);
    // The codec settings are a union, so only the member that belongs to the chosen codec may be
    // read.
    if (p.encodeGUID == NV_ENC_CODEC_H264_GUID) {
        const NV_ENC_CONFIG_H264& h = c.encodeCodecConfig.h264Config;
        r.Set("h264.idrPeriod", h.idrPeriod);
        r.Set("h264.chromaFormatIDC", h.chromaFormatIDC);
        r.Set("h264.level", h.level);
        r.Set("h264.vui.videoSignalTypePresentFlag", h.h264VUIParameters.videoSignalTypePresentFlag);
        r.Set("h264.vui.videoFullRangeFlag", h.h264VUIParameters.videoFullRangeFlag);
        r.Set("h264.vui.colourDescriptionPresentFlag", h.h264VUIParameters.colourDescriptionPresentFlag);
        r.Set("h264.vui.colourPrimaries", h.h264VUIParameters.colourPrimaries);
        r.Set("h264.vui.transferCharacteristics", h.h264VUIParameters.transferCharacteristics);
        r.Set("h264.vui.colourMatrix", h.h264VUIParameters.colourMatrix);
    } else {
        const NV_ENC_CONFIG_HEVC& h = c.encodeCodecConfig.hevcConfig;
        r.Set("hevc.idrPeriod", h.idrPeriod);
        r.Set("hevc.chromaFormatIDC", static_cast<std::uint32_t>(h.chromaFormatIDC));
        r.Set("hevc.level", h.level);
    }
}

// The engine's configuration for the caller's parameters; false with *why when
// the simulated engine cannot do them.
bool EngineConfig(const Session& s, const NV_ENC_INITIALIZE_PARAMS& p, const NV_ENC_CONFIG& c, SimEncodeConfig* out,
                  NVENCSTATUS* status, std::string* why) {
    SimEncodeConfig e;
    e.codec = p.encodeGUID == NV_ENC_CODEC_H264_GUID ? SimCodec::H264 : SimCodec::H265;
    const std::uint32_t idc = e.codec == SimCodec::H264 ? c.encodeCodecConfig.h264Config.chromaFormatIDC
                                                        : c.encodeCodecConfig.hevcConfig.chromaFormatIDC;
    *status = NV_ENC_ERR_INVALID_PARAM;
    // 0 is what a zeroed configuration holds, and it is taken as 4:2:0 just like 1; 3 is 4:4:4.
    if (idc != 0 && idc != 1 && idc != 3) return *why = "chroma format IDC must be 1 or 3", false;
    e.chroma = idc == 3 ? SimChroma::Yuv444 : SimChroma::Yuv420;
    if (e.chroma == SimChroma::Yuv444 && !s.limits.encode444) {
        *status = NV_ENC_ERR_UNSUPPORTED_PARAM;
        return *why = "the device does not encode YUV444", false;
    }
    if (p.encodeWidth == 0 || p.encodeHeight == 0 || p.encodeWidth > s.limits.maxWidth ||
        p.encodeHeight > s.limits.maxHeight)
        return *why = "picture size outside the device's range", false;
    // This also refuses 0 and the infinite GOP's intra-only setups, not just B pictures.
    // EncodePicture relies on the rule that one picture in gives one packet out.
    if (c.frameIntervalP != 1) {
        *status = NV_ENC_ERR_UNSUPPORTED_PARAM;
        return *why = "the simulated engine encodes no B pictures (frameIntervalP must be 1)", false;
    }
    if (c.rcParams.enableLookahead || c.rcParams.lookaheadDepth != 0) {
        *status = NV_ENC_ERR_UNSUPPORTED_PARAM;
        return *why = "the simulated engine has no look-ahead", false;
    }
    e.width = p.encodeWidth;
    e.height = p.encodeHeight;
    // A rate left at zero becomes 30 pictures over 1 second.
    e.frameRateNum = p.frameRateNum ? p.frameRateNum : 30;
    e.frameRateDen = p.frameRateDen ? p.frameRateDen : 1;
    std::uint32_t idr = e.codec == SimCodec::H264 ? c.encodeCodecConfig.h264Config.idrPeriod
                                                  : c.encodeCodecConfig.hevcConfig.idrPeriod;
    // An unset IDR period falls back to the GOP length: idrPeriod 0 with gopLength 250 gives 250.
    // The infinite value, from either field, becomes 0 for the engine.
    if (idr == 0) idr = c.gopLength;
    e.gop = idr == NVENC_INFINITE_GOPLENGTH ? 0 : idr;
    const NV_ENC_RC_PARAMS& rc = c.rcParams;
    // One bound serves all picture types: the inter P value is used and the B and intra values are
    // merely recorded. Without a bound the range is 0 to 51, the QP range of 8-bit H.264 and HEVC.
    e.minQp = rc.enableMinQP ? static_cast<int>(rc.minQP.qpInterP) : 0;
    e.maxQp = rc.enableMaxQP ? static_cast<int>(rc.maxQP.qpInterP) : 51;
    if (rc.rateControlMode == NV_ENC_PARAMS_RC_CONSTQP) {
        e.rateControl = SimRateControl::ConstQp;
        e.qp = static_cast<int>(rc.constQP.qpInterP);
    } else {
        // Whatever is neither constant QP nor constant bitrate is run as variable bitrate.
        e.rateControl = rc.rateControlMode == NV_ENC_PARAMS_RC_CBR ? SimRateControl::Cbr : SimRateControl::Vbr;
        e.averageBitrate = rc.averageBitRate;
        e.maxBitrate = rc.maxBitRate;
        e.vbvBufferSize = rc.vbvBufferSize;
        // With a bitrate mode this is the starting QP, 23 unless the caller enabled one of its
        // own.
        e.qp = rc.enableInitialRCQP ? static_cast<int>(rc.initialRCQP.qpInterP) : 23;
    }
    *out = e;
    return true;
}

// Shared by InitializeEncoder and ReconfigureEncoder, which pass their own name for the record;
// the session must be locked. The engine, codec and preset are replaced only once a new engine has
// opened, so a failure leaves those three as they were.
NVENCSTATUS Initialize(Session& s, const NV_ENC_INITIALIZE_PARAMS& p, const char* what) {
    if (!CodecSupported(s, p.encodeGUID)) return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "codec not supported");
    if (p.enableEncodeAsync && !s.limits.asyncEncode)
        return Failed(&s, NV_ENC_ERR_UNSUPPORTED_PARAM, "the device has no asynchronous mode");
    const bool given = p.encodeConfig != nullptr;
    NV_ENC_CONFIG config;
    // A given configuration is used as it is, and the preset GUID is then recorded but not
    // checked. Without one the preset supplies the values and therefore has to be a known one.
    if (given) {
        if (p.encodeConfig->version != NV_ENC_CONFIG_VER)
            return Failed(&s, NV_ENC_ERR_INVALID_VERSION, "NV_ENC_CONFIG version");
        config = *p.encodeConfig;
    } else {
        if (!IsPreset(p.presetGUID)) return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "preset not supported");
        PresetDefaults(p.encodeGUID, p.presetGUID, p.tuningInfo, &config);
    }
    // Recorded before the engine is asked, so settings that are then refused can still be
    // inspected.
    s.record->Set("call", what);
    RecordInit(*s.record, p, config, given);
    SimEncodeConfig e;
    NVENCSTATUS status;
    std::string why;
    if (!EngineConfig(s, p, config, &e, &status, &why)) return Failed(&s, status, why);
    // Opened into a local first: a failed open must not cost the session the engine it has.
    auto engine = SimEncodeSession::Open(e, s.limits, &why);
    if (!engine) return Failed(&s, NV_ENC_ERR_INVALID_PARAM, why);
    s.engine = std::move(engine);
    s.codec = p.encodeGUID;
    s.preset = p.presetGUID;
    return NV_ENC_SUCCESS;
}

// Writes a picture's output into its bitstream buffer.
void Deliver(Session& s, Session::HeldPicture&& pic) {
    Bitstream& b = *pic.into;
    b.bytes = std::move(pic.packet.bytes);
    b.idr = pic.packet.idr;
    b.intra = pic.packet.intra;
    // LockBitstream reports this as an unsigned value, where -1 would read as 4294967295, so a
    // negative QP becomes 0.
    b.qp = pic.packet.qp < 0 ? 0 : pic.packet.qp;
    b.frameIdx = pic.frameIdx;
    b.timeStamp = pic.timeStamp;
    b.duration = pic.duration;
    b.held = false;
    b.ready = true;
    s.record->CountPacket(b.idr);
}
// Delivers the output and, in asynchronous mode, signals the picture's event.
void Complete(Session& s, Session::HeldPicture&& pic) {
    // Taken out before the picture is moved on. A picture scripted to be silent still gets its
    // output delivered; only the signal is withheld.
    void* event = pic.silent ? nullptr : pic.event;
    Deliver(s, std::move(pic));
    // Signalled after the delivery, so a caller woken by the event finds its output ready. An
    // event unregistered since submission is skipped, as the caller may have closed it.
    if (event && s.events.count(event)) SetEvent(event);
}
// Releases the held outputs oldest first. It is called before the current picture is completed,
// which keeps outputs and signals in submission order, and at the end of the stream.
void DeliverHeld(Session& s) {
    for (Session::HeldPicture& h : s.held) Complete(s, std::move(h));
    s.held.clear();
}

// The NV12 default is reached by NV12 alone, because RegisterResource lets through just the three
// formats that Matches knows.
SimLayout LayoutOf(NV_ENC_BUFFER_FORMAT f) {
    switch (f) {
    case NV_ENC_BUFFER_FORMAT_ARGB: return SimLayout::BGRA;
    case NV_ENC_BUFFER_FORMAT_AYUV: return SimLayout::AYUV;
    default: return SimLayout::NV12;
    }
}
// The pairs of API format and texture format that may be registered together. A new pair also
// needs a case in LayoutOf and an entry in kInputFormats.
bool Matches(NV_ENC_BUFFER_FORMAT f, DXGI_FORMAT d) {
    return (f == NV_ENC_BUFFER_FORMAT_NV12 && d == DXGI_FORMAT_NV12) ||
           (f == NV_ENC_BUFFER_FORMAT_ARGB && d == DXGI_FORMAT_B8G8R8A8_UNORM) ||
           (f == NV_ENC_BUFFER_FORMAT_AYUV && d == DXGI_FORMAT_AYUV);
}

// The bitstream a job was given, when it still exists for that job.
Bitstream* JobOutput(Session& s, const Session::Job& job) {
    Bitstream* b = Owned(s.bitstreams, job.into);
    // The address alone is not enough: a buffer destroyed while its picture was being worked on
    // may be followed by a new one at the same address. The number tells them apart, so the old
    // picture does not land in the new buffer.
    return b && b->use == job.use ? b : nullptr;
}

// The session's own thread in asynchronous mode: encodes the queued pictures
// in order and completes them.
void Work(Session* session) {
    Session& s = *session;
    // Held during encoding as well, so other calls on this session wait for the picture in
    // progress.
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.changed.wait(hold, [&] { return s.stopping || !s.jobs.empty(); });
        // Tested before the queue is looked at, so pictures still queued at shutdown are not
        // encoded.
        if (s.stopping) return;
        Session::Job job = std::move(s.jobs.front());
        // The queue is already empty while its last picture is encoded, but the lock is not
        // released until that is done. ReconfigureEncoder can therefore take an empty queue to
        // mean that no picture still needs the engine.
        s.jobs.pop_front();
        // The mark has no picture of its own; queued behind the others, it releases held outputs
        // only after those pictures were encoded.
        if (job.endOfStream) {
            DeliverHeld(s);
            s.changed.notify_all();
            continue;
        }
        std::vector<SimPacket> packets;
        std::string why;
        const bool encoded = s.engine && s.engine->Encode(job.view, job.forceIdr, &packets, &why);
        if (encoded && packets.size() == 1) s.record->CountPicture();
        // A completion scripted to stay silent or to come late.
        std::int32_t delay = 0;
        bool scripted = false;
        // An exception leaving a thread's function would end the process, so a raised script is
        // swallowed here and the completion goes ahead as if unscripted.
        try {
            scripted = SimCodecScripted(kSimNvencCompletion, &delay);
        } catch (const SimCodecRaised&) {
        }
        // A positive value is a delay in milliseconds and 0 means the event stays silent: 200
        // delivers and signals 200 ms late, 0 delivers at once without a signal.
        const bool late = scripted && delay > 0;
        if (late) {
            // The session is unlocked for the delay so that other calls can go on. The buffer
            // stays in flight, so LockBitstream waits for it or answers busy. The wait is on the
            // stop event, which lets StopAsync end it early.
            hold.unlock();
            WaitForSingleObject(s.stopEvent, static_cast<DWORD>(delay));
            hold.lock();
            if (s.stopping) return;
        }
        // Looked up only now, because the buffer may have been destroyed while the lock was
        // released.
        Bitstream* out = JobOutput(s, job);
        if (!out) continue;  // the buffer went while the picture was on its way
        out->inFlight = false;
        if (!encoded || packets.size() != 1) {
            // The submitting call has long returned, so the failure is left on the buffer for
            // LockBitstream to report. The event is signalled all the same, or a caller waiting on
            // it would not learn that the picture is finished.
            s.lastError = why.empty() ? "no output" : why;
            out->failed = true;
            if (job.event && s.events.count(job.event)) SetEvent(job.event);
            s.changed.notify_all();
            continue;
        }
        Session::HeldPicture pic{std::move(packets[0]), out, job.frameIdx, job.timeStamp, job.duration, job.event,
                                 scripted && delay == 0};
        if (job.holdForInput) {
            // The picture is no longer in flight but has no output to read yet; LockBitstream
            // answers busy until DeliverHeld runs. Its event, too, is signalled only then.
            out->held = true;
            s.held.push_back(std::move(pic));
        } else {
            DeliverHeld(s);
            Complete(s, std::move(pic));
        }
        s.changed.notify_all();
    }
}

// Starts the session's thread; the session is unlocked by the caller's Held
// only after this returns, so the thread begins once the call is done.
NVENCSTATUS StartAsync(Session& s) {
    // Manual reset and initially unsignalled: once set it stays set, so a delay that begins just
    // after the stop request still ends at once.
    s.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s.stopEvent) return Failed(&s, NV_ENC_ERR_OUT_OF_MEMORY, "no event for the session's thread");
    s.async = true;
    s.worker = std::thread(&Work, &s);
    return NV_ENC_SUCCESS;
}

// Ends the session's thread: pictures still queued are dropped, a late
// completion is cut short. Called with the session unlocked.
void StopAsync(Session& s) {
    {
        // Set under the lock so that a thread between testing its condition and going to sleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> hold(s.lock);
        s.stopping = true;
        s.jobs.clear();
    }
    s.changed.notify_all();
    if (s.stopEvent) SetEvent(s.stopEvent);
    if (s.worker.joinable()) s.worker.join();
    // Closed after the join, because the thread may be waiting on this handle until then.
    if (s.stopEvent) CloseHandle(s.stopEvent);
    s.stopEvent = nullptr;
}

// The job of one picture: a copy of the input planes the engine reads.
Session::Job CopyInput(const SimTexture& t, SimLayout layout, std::uint32_t width, std::uint32_t height) {
    Session::Job job;
    const std::size_t pitch = t.RowPitch();
    const std::uint8_t* y = t.Bytes();
    // Whole rows are copied, padding included, so the texture's pitch stays valid for the copy.
    // With a pitch of 2048 and a height of 1080 this plane takes 2211840 bytes, and the NV12
    // chroma plane below half of that, 1105920.
    job.planes[0].assign(y, y + pitch * t.Desc().Height);
    job.view.layout = layout;
    job.view.width = width;
    job.view.height = height;
    job.view.plane[0] = job.planes[0].data();
    job.view.pitch[0] = static_cast<std::uint32_t>(pitch);
    if (layout == SimLayout::NV12) {
        const std::uint8_t* uv = t.UvRow(0);
        job.planes[1].assign(uv, uv + pitch * (t.Desc().Height / 2));
        job.view.plane[1] = job.planes[1].data();
        job.view.pitch[1] = static_cast<std::uint32_t>(pitch);
    }
    return job;
}

// ---- the function list ----

NVENCSTATUS NVENCAPI OpenSessionEx(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params, void** encoder) {
    NV_SCRIPTED("nvEncOpenEncodeSessionEx");
    if (!params || !encoder) return NV_ENC_ERR_INVALID_PTR;
    *encoder = nullptr;
    if (params->version != NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER) return NV_ENC_ERR_INVALID_VERSION;
    if (params->apiVersion != NVENCAPI_VERSION) return NV_ENC_ERR_INVALID_VERSION;
    if (params->deviceType != NV_ENC_DEVICE_TYPE_DIRECTX) return NV_ENC_ERR_UNSUPPORTED_DEVICE;
    if (!params->device) return NV_ENC_ERR_INVALID_PTR;
    // A device that is not one of the simulated machine's fails the cast and is refused instead of
    // being misread.
    auto* device = dynamic_cast<SimD3d11Device*>(static_cast<ID3D11Device*>(params->device));
    if (!device) return NV_ENC_ERR_INVALID_DEVICE;
    const int adapter = device->Adapter()->Index();
    const auto& adapters = SimMachine::Description().gpu.adapters;
    // The index is checked against the machine's description first, as it is used to read the
    // vendor from it.
    if (adapter < 0 || static_cast<std::size_t>(adapter) >= adapters.size() ||
        adapters[static_cast<std::size_t>(adapter)].vendorId != kNvidia)
        return NV_ENC_ERR_NO_ENCODE_DEVICE;
    auto owned = std::make_shared<Session>();
    Session* s = owned.get();
    // Keeps the device alive for as long as the session; DestroyEncoder gives the reference back.
    device->AddRef();
    s->device = device;
    s->adapter = adapter;
    s->limits = SimCodecLimitsOf(adapter);
    s->record = SimCodecRecords::Open("NVIDIA", "encode");
    s->record->Set("adapter", adapter);
    // The session is filled in before it enters the registry, so another thread cannot find it
    // half built.
    std::lock_guard<std::mutex> g(S().lock);
    S().live[s] = std::move(owned);
    *encoder = s;
    return NV_ENC_SUCCESS;
}

// The older way to open a session is answered as unimplemented; OpenSessionEx is the one that
// works.
NVENCSTATUS NVENCAPI OpenSession(void*, uint32_t, void**) { return NV_ENC_ERR_UNIMPLEMENTED; }

NVENCSTATUS NVENCAPI GetEncodeGuidCount(void* encoder, uint32_t* count) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!count) return NV_ENC_ERR_INVALID_PTR;
    *count = h.session->limits.hevc ? 2 : 1;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetEncodeGuids(void* encoder, GUID* guids, uint32_t size, uint32_t* count) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!guids || !count) return NV_ENC_ERR_INVALID_PTR;
    const GUID all[] = {NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_HEVC_GUID};
    // Never writes more than the caller's array holds. H.264 comes first, so cutting the list to 1
    // on a device without HEVC leaves the right entry.
    const uint32_t n = std::min<uint32_t>(size, h.session->limits.hevc ? 2 : 1);
    std::copy(all, all + n, guids);
    *count = n;
    return NV_ENC_SUCCESS;
}

// The first entry lets the encoder choose. A codec that is not H.264 gets the HEVC list, so
// callers check the codec with CodecSupported beforehand.
std::vector<GUID> Profiles(const GUID& codec) {
    if (codec == NV_ENC_CODEC_H264_GUID)
        return {NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID, NV_ENC_H264_PROFILE_HIGH_GUID, NV_ENC_H264_PROFILE_HIGH_444_GUID};
    return {NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID, NV_ENC_HEVC_PROFILE_MAIN_GUID, NV_ENC_HEVC_PROFILE_FREXT_GUID};
}

NVENCSTATUS NVENCAPI GetProfileGuidCount(void* encoder, GUID codec, uint32_t* count) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!count) return NV_ENC_ERR_INVALID_PTR;
    if (!CodecSupported(*h.session, codec)) return NV_ENC_ERR_INVALID_PARAM;
    *count = static_cast<uint32_t>(Profiles(codec).size());
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetProfileGuids(void* encoder, GUID codec, GUID* guids, uint32_t size, uint32_t* count) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!guids || !count) return NV_ENC_ERR_INVALID_PTR;
    if (!CodecSupported(*h.session, codec)) return NV_ENC_ERR_INVALID_PARAM;
    const std::vector<GUID> all = Profiles(codec);
    // A short array gets the first entries and *count says how many were written;
    // GetProfileGuidCount gives the full number.
    const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(all.size()));
    std::copy(all.begin(), all.begin() + n, guids);
    *count = n;
    return NV_ENC_SUCCESS;
}

// The formats RegisterResource can accept. GetInputFormatCount and GetInputFormats state the
// number 3 themselves and have to follow a change here.
const NV_ENC_BUFFER_FORMAT kInputFormats[] = {NV_ENC_BUFFER_FORMAT_NV12, NV_ENC_BUFFER_FORMAT_ARGB,
                                              NV_ENC_BUFFER_FORMAT_AYUV};

NVENCSTATUS NVENCAPI GetInputFormatCount(void* encoder, GUID codec, uint32_t* count) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!count) return NV_ENC_ERR_INVALID_PTR;
    if (!CodecSupported(*h.session, codec)) return NV_ENC_ERR_INVALID_PARAM;
    *count = 3;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetInputFormats(void* encoder, GUID codec, NV_ENC_BUFFER_FORMAT* formats, uint32_t size,
                                     uint32_t* count) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!formats || !count) return NV_ENC_ERR_INVALID_PTR;
    if (!CodecSupported(*h.session, codec)) return NV_ENC_ERR_INVALID_PARAM;
    const uint32_t n = std::min<uint32_t>(size, 3);
    std::copy(kInputFormats, kInputFormats + n, formats);
    *count = n;
    return NV_ENC_SUCCESS;
}

// Answers from the same limits that Initialize enforces, so a caller that asks first is not
// surprised later. A capability not listed is answered with 0 and success, not with an error.
NVENCSTATUS NVENCAPI GetEncodeCaps(void* encoder, GUID codec, NV_ENC_CAPS_PARAM* caps, int* value) {
    NV_SCRIPTED("nvEncGetEncodeCaps");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!caps || !value) return NV_ENC_ERR_INVALID_PTR;
    if (caps->version != NV_ENC_CAPS_PARAM_VER) return NV_ENC_ERR_INVALID_VERSION;
    if (!CodecSupported(*h.session, codec)) return NV_ENC_ERR_INVALID_PARAM;
    const SimCodecLimits& l = h.session->limits;
    switch (caps->capsToQuery) {
    case NV_ENC_CAPS_WIDTH_MAX: *value = static_cast<int>(l.maxWidth); break;
    case NV_ENC_CAPS_HEIGHT_MAX: *value = static_cast<int>(l.maxHeight); break;
    case NV_ENC_CAPS_WIDTH_MIN:
    case NV_ENC_CAPS_HEIGHT_MIN: *value = 2; break;
    case NV_ENC_CAPS_SUPPORT_YUV444_ENCODE: *value = l.encode444 ? 1 : 0; break;
    // A bit mask. The constant QP mode has the value 0 and adds no bit, so the result is 1 | 2 =
    // 3.
    case NV_ENC_CAPS_SUPPORTED_RATECONTROL_MODES:
        *value = NV_ENC_PARAMS_RC_CONSTQP | NV_ENC_PARAMS_RC_VBR | NV_ENC_PARAMS_RC_CBR;
        break;
    case NV_ENC_CAPS_SUPPORT_DYN_BITRATE_CHANGE:
    case NV_ENC_CAPS_SUPPORT_CUSTOM_VBV_BUF_SIZE:
    case NV_ENC_CAPS_SUPPORT_CABAC:
    case NV_ENC_CAPS_NUM_ENCODER_ENGINES: *value = 1; break;
    case NV_ENC_CAPS_NUM_MAX_TEMPORAL_LAYERS: *value = 1; break;
    case NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT: *value = l.asyncEncode ? 1 : 0; break;
    default: *value = 0; break;  // among them: B pictures, look-ahead
    }
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetPresetCount(void* encoder, GUID codec, uint32_t* count) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!count) return NV_ENC_ERR_INVALID_PTR;
    if (!CodecSupported(*h.session, codec)) return NV_ENC_ERR_INVALID_PARAM;
    *count = 7;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetPresetGuids(void* encoder, GUID codec, GUID* guids, uint32_t size, uint32_t* count) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!guids || !count) return NV_ENC_ERR_INVALID_PTR;
    if (!CodecSupported(*h.session, codec)) return NV_ENC_ERR_INVALID_PARAM;
    const GUID all[] = {NV_ENC_PRESET_P1_GUID, NV_ENC_PRESET_P2_GUID, NV_ENC_PRESET_P3_GUID, NV_ENC_PRESET_P4_GUID,
                        NV_ENC_PRESET_P5_GUID, NV_ENC_PRESET_P6_GUID, NV_ENC_PRESET_P7_GUID};
    const uint32_t n = std::min<uint32_t>(size, 7);
    std::copy(all, all + n, guids);
    *count = n;
    return NV_ENC_SUCCESS;
}

// Serves both preset calls. The caller has to fill in the version of the outer structure and of
// the configuration inside it, since PresetDefaults overwrites the latter completely.
NVENCSTATUS PresetConfig(void* encoder, GUID codec, GUID preset, NV_ENC_TUNING_INFO tuning,
                         NV_ENC_PRESET_CONFIG* out) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!out) return NV_ENC_ERR_INVALID_PTR;
    if (out->version != NV_ENC_PRESET_CONFIG_VER || out->presetCfg.version != NV_ENC_CONFIG_VER)
        return NV_ENC_ERR_INVALID_VERSION;
    if (!CodecSupported(*h.session, codec) || !IsPreset(preset)) return NV_ENC_ERR_INVALID_PARAM;
    // The undefined tuning lies below this range and is refused, so the plain call passes high
    // quality explicitly.
    if (tuning < NV_ENC_TUNING_INFO_HIGH_QUALITY || tuning > NV_ENC_TUNING_INFO_LOSSLESS)
        return NV_ENC_ERR_INVALID_PARAM;
    PresetDefaults(codec, preset, tuning, &out->presetCfg);
    // Leaves a trace of which preset was asked for, for example "H264 P4 tuning 1".
    h.session->record->Set("presetConfig", GuidText(codec) + " " + GuidText(preset) + " tuning " +
                                               std::to_string(static_cast<int>(tuning)));
    return NV_ENC_SUCCESS;
}

// This call has no tuning argument and is treated as high quality, so from P3 on it returns a
// configuration with two B pictures.
NVENCSTATUS NVENCAPI GetPresetConfig(void* encoder, GUID codec, GUID preset, NV_ENC_PRESET_CONFIG* out) {
    return PresetConfig(encoder, codec, preset, NV_ENC_TUNING_INFO_HIGH_QUALITY, out);
}

NVENCSTATUS NVENCAPI GetPresetConfigEx(void* encoder, GUID codec, GUID preset, NV_ENC_TUNING_INFO tuning,
                                       NV_ENC_PRESET_CONFIG* out) {
    NV_SCRIPTED("nvEncGetEncodePresetConfigEx");
    return PresetConfig(encoder, codec, preset, tuning, out);
}

NVENCSTATUS NVENCAPI InitializeEncoder(void* encoder, NV_ENC_INITIALIZE_PARAMS* params) {
    NV_SCRIPTED("nvEncInitializeEncoder");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_INITIALIZE_PARAMS_VER) return NV_ENC_ERR_INVALID_VERSION;
    // Initialising twice is refused; later changes go through ReconfigureEncoder, which keeps the
    // old engine in case the new settings fail.
    if (h.session->engine) return Failed(h.session, NV_ENC_ERR_INVALID_CALL, "already initialised");
    const NVENCSTATUS status = Initialize(*h.session, *params, "nvEncInitializeEncoder");
    // A synchronous session is complete at this point; an asynchronous one still needs its thread.
    if (status != NV_ENC_SUCCESS || !params->enableEncodeAsync) return status;
    const NVENCSTATUS started = StartAsync(*h.session);
    // Without its thread the session could not encode, so it goes back to uninitialised and the
    // caller may try again.
    if (started != NV_ENC_SUCCESS) h.session->engine.reset();
    return started;
}

// Replaces the engine of a running session. The codec, the chroma format and the asynchronous mode
// have to stay the same, while size, rate and bitrate may change. Buffers, registrations and held
// pictures are untouched.
NVENCSTATUS NVENCAPI ReconfigureEncoder(void* encoder, NV_ENC_RECONFIGURE_PARAMS* params) {
    NV_SCRIPTED("nvEncReconfigureEncoder");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_RECONFIGURE_PARAMS_VER ||
        params->reInitEncodeParams.version != NV_ENC_INITIALIZE_PARAMS_VER)
        return NV_ENC_ERR_INVALID_VERSION;
    Session& s = *h.session;
    if (!s.engine) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
    // A copy, because the engine it comes from is moved away and replaced below.
    const SimEncodeConfig before = s.engine->Config();
    if (!(params->reInitEncodeParams.encodeGUID == s.codec))
        return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "the codec cannot change");
    if ((params->reInitEncodeParams.enableEncodeAsync != 0) != s.async)
        return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "the asynchronous mode cannot change");
    // Pictures already submitted are encoded with the settings they were given.
    s.changed.wait(h.hold, [&] { return s.jobs.empty() || s.stopping; });
    // Kept aside until the new engine has passed the checks, so that a refused change leaves the
    // session encoding as before.
    std::unique_ptr<SimEncodeSession> old = std::move(s.engine);
    const NVENCSTATUS status = Initialize(s, params->reInitEncodeParams, "nvEncReconfigureEncoder");
    if (status != NV_ENC_SUCCESS) {
        s.engine = std::move(old);
        return status;
    }
    // Known only after the new engine is open, since the format follows from the codec settings;
    // the old engine is put back on a mismatch.
    if (s.engine->Config().chroma != before.chroma) {
        s.engine = std::move(old);
        return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "the chroma format cannot change");
    }
    // The stream goes on: its next picture is an IDR picture only when asked.
    s.record->Set("resetEncoder", static_cast<std::uint32_t>(params->resetEncoder));
    s.record->Set("forceIDR", static_cast<std::uint32_t>(params->forceIDR));
    return NV_ENC_SUCCESS;
}

// Input is taken from registered textures alone, so the four calls for buffers allocated by the
// encoder answer unimplemented.
NVENCSTATUS NVENCAPI CreateInputBuffer(void*, NV_ENC_CREATE_INPUT_BUFFER*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI DestroyInputBuffer(void*, NV_ENC_INPUT_PTR) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI LockInputBuffer(void*, NV_ENC_LOCK_INPUT_BUFFER*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI UnlockInputBuffer(void*, NV_ENC_INPUT_PTR) { return NV_ENC_ERR_UNIMPLEMENTED; }

NVENCSTATUS NVENCAPI CreateBitstreamBuffer(void* encoder, NV_ENC_CREATE_BITSTREAM_BUFFER* params) {
    NV_SCRIPTED("nvEncCreateBitstreamBuffer");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_CREATE_BITSTREAM_BUFFER_VER) return NV_ENC_ERR_INVALID_VERSION;
    if (!h.session->engine) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
    auto b = std::make_unique<Bitstream>();
    // The address is taken before ownership moves into the set; the object itself stays where it
    // is.
    params->bitstreamBuffer = b.get();
    // The contents are reachable only between LockBitstream and UnlockBitstream, so no pointer is
    // given out here.
    params->bitstreamBufferPtr = nullptr;
    h.session->bitstreams.insert(std::move(b));
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI DestroyBitstreamBuffer(void* encoder, NV_ENC_OUTPUT_PTR buffer) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    Bitstream* b = Owned(h.session->bitstreams, buffer);
    if (!b) return NV_ENC_ERR_INVALID_PARAM;
    // Held pictures and queued jobs point at the buffer without owning it, so they go before it is
    // freed. A job the thread has already taken is not in the queue; JobOutput finds its buffer
    // gone and the thread drops the output.
    auto& held = h.session->held;
    held.erase(std::remove_if(held.begin(), held.end(), [b](const Session::HeldPicture& p) { return p.into == b; }),
               held.end());
    auto& jobs = h.session->jobs;
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [b](const Session::Job& j) { return j.into == b; }),
               jobs.end());
    Erase(h.session->bitstreams, buffer);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI RegisterResource(void* encoder, NV_ENC_REGISTER_RESOURCE* params) {
    NV_SCRIPTED("nvEncRegisterResource");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_REGISTER_RESOURCE_VER) return NV_ENC_ERR_INVALID_VERSION;
    // Cleared early so that the refusals below leave no old handle behind.
    params->registeredResource = nullptr;
    if (params->resourceType != NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX || params->bufferUsage != NV_ENC_INPUT_IMAGE)
        return NV_ENC_ERR_UNIMPLEMENTED;
    if (!params->resourceToRegister) return NV_ENC_ERR_INVALID_PTR;
    SimTexture* t = SimTextureOf(static_cast<ID3D11Texture2D*>(params->resourceToRegister));
    // The texture must belong to the very device the session was opened on, and only its first
    // subresource can be read.
    if (!t || t->Device() != h.session->device || params->subResourceIndex != 0)
        return NV_ENC_ERR_RESOURCE_REGISTER_FAILED;
    if (!Matches(params->bufferFormat, t->Desc().Format) || params->width == 0 || params->height == 0 ||
        params->width > t->Desc().Width || params->height > t->Desc().Height)
        return NV_ENC_ERR_INVALID_PARAM;
    auto r = std::make_unique<Registered>(Registered{t, params->bufferFormat, params->width, params->height});
    // The session's own reference: the caller may release the texture while it is registered.
    // UnregisterResource or DestroyEncoder gives it back.
    t->AddRef();
    params->registeredResource = r.get();
    h.session->registered.insert(std::move(r));
    return NV_ENC_SUCCESS;
}

// Drops the mapping of a resource that is about to be unregistered, so that no Mapped object is
// left pointing at freed memory.
void Unmap(Session& s, Registered* r) {
    for (auto it = s.mapped.begin(); it != s.mapped.end();)
        it = (*it)->resource == r ? s.mapped.erase(it) : std::next(it);
    r->mapped = false;
}

NVENCSTATUS NVENCAPI UnregisterResource(void* encoder, NV_ENC_REGISTERED_PTR resource) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    Registered* r = Owned(h.session->registered, resource);
    if (!r) return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
    Unmap(*h.session, r);
    // Before the erase, which frees the object that holds the pointer. Pictures already queued are
    // not affected, as they carry copies of the input.
    r->texture->Release();
    Erase(h.session->registered, resource);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI MapInputResource(void* encoder, NV_ENC_MAP_INPUT_RESOURCE* params) {
    NV_SCRIPTED("nvEncMapInputResource");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_MAP_INPUT_RESOURCE_VER) return NV_ENC_ERR_INVALID_VERSION;
    Registered* r = Owned(h.session->registered, params->registeredResource);
    if (!r) return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
    // A second mapping is refused until the first is undone, so one flag is enough and unmapping
    // can simply clear it.
    if (r->mapped) return NV_ENC_ERR_MAP_FAILED;
    auto m = std::make_unique<Mapped>(Mapped{r});
    r->mapped = true;
    params->mappedResource = m.get();
    params->mappedBufferFmt = r->format;
    h.session->mapped.insert(std::move(m));
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI UnmapInputResource(void* encoder, NV_ENC_INPUT_PTR mapped) {
    NV_SCRIPTED("nvEncUnmapInputResource");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    Mapped* m = Owned(h.session->mapped, mapped);
    if (!m) return NV_ENC_ERR_RESOURCE_NOT_MAPPED;
    // The flag is reached through the mapping, so it has to be cleared before the mapping is
    // erased.
    m->resource->mapped = false;
    Erase(h.session->mapped, mapped);
    return NV_ENC_SUCCESS;
}

// Submits one picture or the end of the stream. A synchronous session encodes here and returns
// with the output ready; an asynchronous one copies the input, queues a job and returns, so an
// encoding error shows up later in LockBitstream.
NVENCSTATUS NVENCAPI EncodePicture(void* encoder, NV_ENC_PIC_PARAMS* params) {
    std::int32_t scripted = NV_ENC_SUCCESS;
    const bool isScripted = SimCodecScripted("nvEncEncodePicture", &scripted);
    // Other scripted codes end the call before anything is looked at. The code for more input does
    // not: the picture is really accepted and encoded, and just its output is held back.
    if (isScripted && scripted != NV_ENC_ERR_NEED_MORE_INPUT) return static_cast<NVENCSTATUS>(scripted);
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_PIC_PARAMS_VER) return NV_ENC_ERR_INVALID_VERSION;
    Session& s = *h.session;
    if (!s.engine) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
    // Checked on submission, including the end of the stream, because the thread has no way to
    // report a bad event to the caller.
    if (s.async && !s.events.count(params->completionEvent))
        return Failed(&s, NV_ENC_ERR_EVENT_NOT_REGISTERD, "completion event not registered");
    if (params->encodePicFlags & NV_ENC_PIC_FLAG_EOS) {
        if (!s.async) {
            DeliverHeld(s);
            return NV_ENC_SUCCESS;
        }
        // Queued rather than handled here, so that it takes effect after the pictures submitted
        // before it.
        Session::Job job;
        job.endOfStream = true;
        s.jobs.push_back(std::move(job));
        s.changed.notify_all();
        return NV_ENC_SUCCESS;
    }
    Mapped* m = Owned(s.mapped, params->inputBuffer);
    Bitstream* out = Owned(s.bitstreams, params->outputBitstream);
    if (!m) return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "input is not a mapped resource");
    if (!out) return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "output is not a bitstream buffer");
    // A buffer that is merely ready may be given again; its unread output is then lost.
    if (out->locked || out->held || out->inFlight)
        return Failed(&s, NV_ENC_ERR_INVALID_CALL, "output bitstream in use");
    const SimEncodeConfig& c = s.engine->Config();
    // The size given for the picture must match the session's exactly, while the registered area
    // may be larger; the engine then reads the part at the top left.
    if (params->inputWidth != c.width || params->inputHeight != c.height || m->resource->width < c.width ||
        m->resource->height < c.height)
        return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "input size differs from the session's");
    if (params->pictureStruct != NV_ENC_PIC_STRUCT_FRAME)
        return Failed(&s, NV_ENC_ERR_UNSUPPORTED_PARAM, "only progressive frames");
    SimTexture& t = *m->resource->texture;
    SimPictureView view;
    view.layout = LayoutOf(m->resource->format);
    view.width = c.width;
    view.height = c.height;
    view.plane[0] = t.Bytes();
    view.pitch[0] = t.RowPitch();
    if (view.layout == SimLayout::NV12) {
        view.plane[1] = t.UvRow(0);
        view.pitch[1] = t.RowPitch();
    }
    // A request for an intra picture is served with an IDR picture as well; the engine is given a
    // single flag for both.
    const bool forceIdr = (params->encodePicFlags & (NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_FORCEINTRA)) != 0;
    if (s.async) {
        Session::Job job;
        {
            // The surface's mutex is held just for the copy, so drawing can continue while the
            // picture waits in the queue.
            std::lock_guard<std::mutex> surface(t.Surface().Mutex());
            job = CopyInput(t, view.layout, c.width, c.height);
        }
        job.forceIdr = forceIdr;
        job.holdForInput = isScripted;
        job.into = out;
        // The job and the buffer get the same new number, starting at 1; JobOutput delivers only
        // while they still agree.
        job.use = out->use = ++s.uses;
        job.frameIdx = params->frameIdx;
        job.timeStamp = params->inputTimeStamp;
        job.duration = params->inputDuration;
        job.event = params->completionEvent;
        // Marks the buffer as taken until the thread is done with it. The older flags are cleared
        // so that a later lock cannot return the previous picture or its error.
        out->inFlight = true;
        out->ready = false;
        out->failed = false;
        s.jobs.push_back(std::move(job));
        s.changed.notify_all();
        return isScripted ? NV_ENC_ERR_NEED_MORE_INPUT : NV_ENC_SUCCESS;
    }
    std::vector<SimPacket> packets;
    std::string why;
    bool encoded;
    {
        // No copy is made in this mode, so the surface stays locked while the engine reads the
        // texture's own bytes.
        std::lock_guard<std::mutex> surface(t.Surface().Mutex());
        encoded = s.engine->Encode(view, forceIdr, &packets, &why);
    }
    // Without B pictures and look-ahead one picture gives exactly one packet; another number is
    // treated as a failure, and the buffer is left as it was.
    if (!encoded || packets.size() != 1) return Failed(&s, NV_ENC_ERR_GENERIC, why.empty() ? "no output" : why);
    s.record->CountPicture();
    Session::HeldPicture pic{std::move(packets[0]), out, params->frameIdx, params->inputTimeStamp,
                             params->inputDuration};
    if (isScripted) {  // NV_ENC_ERR_NEED_MORE_INPUT: the output waits for the next picture
        out->held = true;
        out->ready = false;
        s.held.push_back(std::move(pic));
        return NV_ENC_ERR_NEED_MORE_INPUT;
    }
    // Earlier held outputs first, then this picture. If pictures 1 and 2 were held, submitting 3
    // makes their buffers ready in the order 1, 2, 3.
    DeliverHeld(s);
    Deliver(s, std::move(pic));
    return NV_ENC_SUCCESS;
}

// Hands out a finished picture and keeps its buffer locked until UnlockBitstream. Held pictures
// are answered as busy even when the caller is willing to wait, because the output depends on a
// further submission that a waiting caller could not make.
NVENCSTATUS NVENCAPI LockBitstream(void* encoder, NV_ENC_LOCK_BITSTREAM* params) {
    NV_SCRIPTED("nvEncLockBitstream");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_LOCK_BITSTREAM_VER) return NV_ENC_ERR_INVALID_VERSION;
    Bitstream* b = Owned(h.session->bitstreams, params->outputBitstream);
    if (!b) return NV_ENC_ERR_INVALID_PARAM;
    if (b->inFlight) {
        if (params->doNotWait) return NV_ENC_ERR_LOCK_BUSY;
        // Waits for the picture whether or not its event was waited on.
        Session& s = *h.session;
        const void* wanted = params->outputBitstream;
        // The wait releases the session's lock, so the buffer may be destroyed meanwhile. It is
        // therefore looked up by its handle on each wake-up, and again afterwards, instead of
        // trusting the earlier pointer.
        s.changed.wait(h.hold, [&] {
            Bitstream* now = Owned(s.bitstreams, wanted);
            return s.stopping || !now || !now->inFlight;
        });
        b = Owned(s.bitstreams, wanted);
        if (!b || b->inFlight) return Failed(&s, NV_ENC_ERR_INVALID_CALL, "the session ended");
    }
    if (b->held) return NV_ENC_ERR_LOCK_BUSY;
    // An encoding failure is reported once. After that the buffer counts as empty: a second lock
    // answers NV_ENC_ERR_INVALID_CALL, and a new picture may be given to it.
    if (b->failed) {
        b->failed = false;
        return NV_ENC_ERR_GENERIC;
    }
    if (b->locked || !b->ready) return Failed(h.session, NV_ENC_ERR_INVALID_CALL, "no picture in the bitstream");
    b->locked = true;
    // Points into the buffer's own storage. It stays valid while locked because EncodePicture
    // refuses the buffer until then; unlocking clears the bytes.
    params->bitstreamBufferPtr = b->bytes.data();
    params->bitstreamSizeInBytes = static_cast<uint32_t>(b->bytes.size());
    params->frameIdx = b->frameIdx;
    params->hwEncodeStatus = 0;
    params->numSlices = 1;
    params->outputTimeStamp = b->timeStamp;
    params->outputDuration = b->duration;
    params->pictureType = b->idr ? NV_ENC_PIC_TYPE_IDR : b->intra ? NV_ENC_PIC_TYPE_I : NV_ENC_PIC_TYPE_P;
    params->pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    params->frameAvgQP = static_cast<uint32_t>(b->qp);
    params->frameSatd = 0;
    params->ltrFrameIdx = 0;
    params->ltrFrameBitmap = 0;
    params->temporalId = 0;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI UnlockBitstream(void* encoder, NV_ENC_OUTPUT_PTR buffer) {
    NV_SCRIPTED("nvEncUnlockBitstream");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    Bitstream* b = Owned(h.session->bitstreams, buffer);
    if (!b) return NV_ENC_ERR_INVALID_PARAM;
    if (!b->locked) return NV_ENC_ERR_INVALID_CALL;
    // Unlocking uses up the output: it cannot be locked a second time, and the buffer is free for
    // the next picture.
    b->locked = false;
    b->ready = false;
    b->bytes.clear();
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetEncodeStats(void*, NV_ENC_STAT*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI GetSequenceParams(void*, NV_ENC_SEQUENCE_PARAM_PAYLOAD*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI GetSequenceParamEx(void*, NV_ENC_INITIALIZE_PARAMS*, NV_ENC_SEQUENCE_PARAM_PAYLOAD*) {
    return NV_ENC_ERR_UNIMPLEMENTED;
}
// Called after each change of the counters, so the record is current even while the session is
// still open.
void RecordEvents(Session& s) {
    s.record->Set("asyncEvents.registered", s.eventsRegistered);
    s.record->Set("asyncEvents.unregistered", s.eventsUnregistered);
}

// Completion events belong to asynchronous sessions, once initialised.
NVENCSTATUS NVENCAPI RegisterAsyncEvent(void* encoder, NV_ENC_EVENT_PARAMS* params) {
    NV_SCRIPTED("nvEncRegisterAsyncEvent");
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params || !params->completionEvent) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_EVENT_PARAMS_VER) return NV_ENC_ERR_INVALID_VERSION;
    Session& s = *h.session;
    if (!s.engine) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
    if (!s.async) return Failed(&s, NV_ENC_ERR_UNSUPPORTED_PARAM, "the session is synchronous");
    // An event can be registered once at a time, though several pictures may name the same one.
    if (!s.events.insert(params->completionEvent).second)
        return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "event registered already");
    ++s.eventsRegistered;
    RecordEvents(s);
    return NV_ENC_SUCCESS;
}

// After this returns the session no longer signals the event, so the caller can close it. Pictures
// still queued with it are encoded and delivered without a signal.
NVENCSTATUS NVENCAPI UnregisterAsyncEvent(void* encoder, NV_ENC_EVENT_PARAMS* params) {
    Held h = Find(encoder);
    if (!h.session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    if (!params || !params->completionEvent) return NV_ENC_ERR_INVALID_PTR;
    if (params->version != NV_ENC_EVENT_PARAMS_VER) return NV_ENC_ERR_INVALID_VERSION;
    Session& s = *h.session;
    if (s.events.erase(params->completionEvent) == 0)
        return Failed(&s, NV_ENC_ERR_INVALID_PARAM, "event not registered");
    ++s.eventsUnregistered;
    RecordEvents(s);
    return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI InvalidateRefFrames(void*, uint64_t) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI CreateMvBuffer(void*, NV_ENC_CREATE_MV_BUFFER*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI DestroyMvBuffer(void*, NV_ENC_OUTPUT_PTR) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI RunMotionEstimationOnly(void*, NV_ENC_MEONLY_PARAMS*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI SetIoCudaStreams(void*, NV_ENC_CUSTREAM_PTR, NV_ENC_CUSTREAM_PTR) {
    return NV_ENC_ERR_UNIMPLEMENTED;
}

// The text belongs to the session and is not copied: it lasts until another failure replaces it or
// the session is destroyed. An unknown handle gets a fixed text instead.
const char* NVENCAPI GetLastErrorString(void* encoder) {
    Held h = Find(encoder);
    return h.session ? h.session->lastError.c_str() : "invalid encoder";
}

// Takes the session apart in an order that matters: out of the registry, so new calls no longer
// find it; then the thread is stopped; then the references are returned. The local shared pointer
// keeps the object alive throughout, and the lock taken later is released before it.
NVENCSTATUS NVENCAPI DestroyEncoder(void* encoder) {
    NV_SCRIPTED("nvEncDestroyEncoder");
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().live.find(encoder);
        if (it == S().live.end()) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
        s = std::move(it->second);
        S().live.erase(it);
    }
    // Comes before the session's lock is taken here, since StopAsync takes it itself and the
    // thread needs it to finish.
    StopAsync(*s);
    std::lock_guard<std::mutex> hold(s->lock);  // after any call still running on it
    // Events still registered when the session ends (the caller should have
    // unregistered them all).
    s->record->Set("asyncEvents.leftAtDestroy", s->events.size());
    // The references of resources the caller did not unregister. Registered does not release them
    // itself, so clearing the set alone would leak the textures.
    for (const auto& r : s->registered) r->texture->Release();
    s->registered.clear();
    s->record->SetClosed();
    // After the textures, which belong to this device.
    s->device->Release();
    return NV_ENC_SUCCESS;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

// Packs the version as the API defines it here, with the minor number in the low four bits: a
// major of 3 and a minor of 2 would give (3 << 4) | 2 = 50. This layout is the one for this call;
// sessions are checked against NVENCAPI_VERSION instead.
NVENCSTATUS NVENCAPI NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
    if (!version) return NV_ENC_ERR_INVALID_PTR;
    *version = (NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION;
    return NV_ENC_SUCCESS;
}

// The entry point through which a caller reaches the functions above. The list is written only
// after its version is accepted. The unimplemented calls are filled in too, so using one gives
// NV_ENC_ERR_UNIMPLEMENTED instead of a jump through a null pointer.
NVENCSTATUS NVENCAPI NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
    NV_SCRIPTED("NvEncodeAPICreateInstance");
    if (!list) return NV_ENC_ERR_INVALID_PTR;
    if (list->version != NV_ENCODE_API_FUNCTION_LIST_VER) return NV_ENC_ERR_INVALID_VERSION;
    list->nvEncOpenEncodeSession = &OpenSession;
    list->nvEncGetEncodeGUIDCount = &GetEncodeGuidCount;
    list->nvEncGetEncodeProfileGUIDCount = &GetProfileGuidCount;
    list->nvEncGetEncodeProfileGUIDs = &GetProfileGuids;
    list->nvEncGetEncodeGUIDs = &GetEncodeGuids;
    list->nvEncGetInputFormatCount = &GetInputFormatCount;
    list->nvEncGetInputFormats = &GetInputFormats;
    list->nvEncGetEncodeCaps = &GetEncodeCaps;
    list->nvEncGetEncodePresetCount = &GetPresetCount;
    list->nvEncGetEncodePresetGUIDs = &GetPresetGuids;
    list->nvEncGetEncodePresetConfig = &GetPresetConfig;
    list->nvEncInitializeEncoder = &InitializeEncoder;
    list->nvEncCreateInputBuffer = &CreateInputBuffer;
    list->nvEncDestroyInputBuffer = &DestroyInputBuffer;
    list->nvEncCreateBitstreamBuffer = &CreateBitstreamBuffer;
    list->nvEncDestroyBitstreamBuffer = &DestroyBitstreamBuffer;
    list->nvEncEncodePicture = &EncodePicture;
    list->nvEncLockBitstream = &LockBitstream;
    list->nvEncUnlockBitstream = &UnlockBitstream;
    list->nvEncLockInputBuffer = &LockInputBuffer;
    list->nvEncUnlockInputBuffer = &UnlockInputBuffer;
    list->nvEncGetEncodeStats = &GetEncodeStats;
    list->nvEncGetSequenceParams = &GetSequenceParams;
    list->nvEncRegisterAsyncEvent = &RegisterAsyncEvent;
    list->nvEncUnregisterAsyncEvent = &UnregisterAsyncEvent;
    list->nvEncMapInputResource = &MapInputResource;
    list->nvEncUnmapInputResource = &UnmapInputResource;
    list->nvEncDestroyEncoder = &DestroyEncoder;
    list->nvEncInvalidateRefFrames = &InvalidateRefFrames;
    list->nvEncOpenEncodeSessionEx = &OpenSessionEx;
    list->nvEncRegisterResource = &RegisterResource;
    list->nvEncUnregisterResource = &UnregisterResource;
    list->nvEncReconfigureEncoder = &ReconfigureEncoder;
    list->nvEncCreateMVBuffer = &CreateMvBuffer;
    list->nvEncDestroyMVBuffer = &DestroyMvBuffer;
    list->nvEncRunMotionEstimationOnly = &RunMotionEstimationOnly;
    list->nvEncGetLastErrorString = &GetLastErrorString;
    list->nvEncSetIOCudaStreams = &SetIoCudaStreams;
    list->nvEncGetEncodePresetConfigEx = &GetPresetConfigEx;
    list->nvEncGetSequenceParamEx = &GetSequenceParamEx;
    return NV_ENC_SUCCESS;
}

}  // extern "C"
#pragma GCC visibility pop
