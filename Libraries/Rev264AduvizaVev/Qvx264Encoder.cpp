// Rev264AduvizaVev.dll: the entry points over one x264 session per instance.
#include <new>

#include "Rev264AduvizaVev.h"
#include "X264Session.h"

namespace {

// The instance behind a handle; the handle points to its first member.
struct Instance {
    // Has to stay the first member: callers read the encoded picture through this record, and Of()
    // casts its address straight back to the instance.
    Qvx264Output output{};
    // Owned by the instance. Qvx264Alloc hands out no handle without a session, so the entry
    // points use it without a null check.
    swenc::X264Session* session = nullptr;
    // Borrowed from the caller; Qvx264Free does not release them.
    uint8_t* planes[3] = {};
    // Applies to one picture: Qvx264EncodeFrame reads it and sets it back to automatic.
    uint32_t pictureType = QVX264_TYPE_AUTO;
    // Where data points while no picture is there, so that copying size bytes
    // from data is always a valid copy.
    uint8_t nothing[16] = {};
};
static_assert(offsetof(Instance, output) == 0, "the handle is the output record");

swenc::Book g_book;
// Guarded by g_book.lock. g_state.config is the last record of any thread,
// for the test hook only.
Qvx264TestState g_state{};

// The record an instance is made with is the one its own thread gave last:
// two callers that configure and allocate on two threads at the same moment
// never take each other's record.
thread_local Qvx264Config t_config{};
// Tells a thread that gave a record from one whose t_config is still all zeros; Qvx264Alloc
// refuses the latter.
thread_local bool t_configured = false;

Instance* Of(Qvx264Handle handle) { return reinterpret_cast<Instance*>(handle); }

// An unknown value becomes 0, which SizeFits refuses, so the mistake surfaces as a null handle
// from Qvx264Alloc.
int X264Csp(uint32_t colorSpace) {
    if (colorSpace == QVX264_CSP_I420) return X264_CSP_I420;
    if (colorSpace == QVX264_CSP_BGRX) return X264_CSP_BGRA;
    return 0;
}

// x264's parameters for an instance of this size under the configuration.
void Settle(const Qvx264Config& c, uint32_t width, uint32_t height, x264_param_t* param) {
    // Comes first because it fills the whole parameter record; any field set earlier would be
    // lost. The lines below then override what the preset and tuning chose.
    swenc::ApplyPreset(param, "ultrafast", "zerolatency", nullptr);
    param->i_csp = X264Csp(c.colorSpace);
    // The size comes from the Qvx264Alloc arguments; width and height in the configuration record
    // are not used here.
    param->i_width = static_cast<int>(width);
    param->i_height = static_cast<int>(height);
    param->i_threads = c.threads > 0 ? static_cast<int>(c.threads) : X264_THREADS_AUTO;
    param->b_sliced_threads = c.slicedThreads != 0;
    param->i_bframe = static_cast<int>(c.bFrames);
    param->rc.i_lookahead = static_cast<int>(c.rcLookahead);
    param->i_sync_lookahead = static_cast<int>(c.syncLookahead);
    param->i_slice_max_size = static_cast<int>(c.sliceMaxSize);
    param->rc.i_rc_method = X264_RC_CRF;
    param->rc.f_rf_constant = c.qp;
    param->rc.i_vbv_max_bitrate = static_cast<int>(c.vbvMaxRateKbps);
    param->rc.i_vbv_buffer_size = c.vbvBufferKbit > 0 ? c.vbvBufferKbit : 0;
    param->i_keyint_max = swenc::KeyInterval(c.gop);
    param->rc.i_qp_min = static_cast<int>(c.minQp);
    param->rc.i_qp_max = static_cast<int>(c.maxQp);
    // One timebase tick is one picture, which fits the picture count passed as the timestamp: at
    // 30 frames per second, picture 60 has timestamp 60, or two seconds. A rate of 0 keeps x264's
    // defaults.
    if (c.frameRate > 0) {
        param->i_fps_num = c.frameRate;
        param->i_fps_den = 1;
        param->i_timebase_num = 1;
        param->i_timebase_den = c.frameRate;
    }
    param->b_annexb = 1;
    param->b_repeat_headers = 1;
}

}  // namespace

extern "C" {

int32_t Qvx264Init(const Qvx264Config* config) {
    if (!config) return -1;
    // Needs no lock because the record belongs to this thread; only the copy for the test hook is
    // shared.
    t_config = *config;
    t_configured = true;
    std::lock_guard<std::mutex> hold(g_book.lock);
    g_state.config = *config;
    ++g_state.inits;
    return 0;
}

Qvx264Handle Qvx264Alloc(uint32_t width, uint32_t height, uint32_t /*flags*/) {
    if (!t_configured) return nullptr;
    const Qvx264Config config = t_config;
    // Keeps the casts to int in Settle from turning a huge side into a negative one.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return nullptr;
    x264_param_t param;
    Settle(config, width, height, &param);
    Instance* instance = new (std::nothrow) Instance;
    if (!instance) return nullptr;
    instance->output.data = instance->nothing;
    instance->session = swenc::X264Session::Open(g_book, &param);
    if (!instance->session) {
        delete instance;
        return nullptr;
    }
    return &instance->output;
}

void Qvx264Free(Qvx264Handle handle) {
    if (!handle) return;
    Instance* instance = Of(handle);
    // Closes x264 first, which also ends the life of the bytes that output.data may point to.
    delete instance->session;
    delete instance;
}

void Qvx264SetPlaneBuffer(Qvx264Handle handle, uint32_t plane, uint8_t* address) {
    if (handle && plane < 3) Of(handle)->planes[plane] = address;
}

uint8_t* Qvx264GetPlaneAddr(Qvx264Handle handle, uint32_t plane) {
    return handle && plane < 3 ? Of(handle)->planes[plane] : nullptr;
}

void Qvx264SetPictureType(Qvx264Handle handle, uint32_t type) {
    if (handle) Of(handle)->pictureType = type;
}

int32_t Qvx264EncodeFrame(Qvx264Handle handle, int32_t* qp) {
    if (!handle) return -1;
    Instance& instance = *Of(handle);
    swenc::X264Session& session = *instance.session;
    // The output is emptied before anything can fail, so after an error or a call that yields no
    // picture the caller sees size 0 and a readable data pointer.
    instance.output.size = 0;
    instance.output.keyFrame = 0;
    instance.output.data = instance.nothing;
    const swenc::PlaneLayout layout = swenc::LayoutOf(session.Csp(), session.Width(), session.Height());
    for (int p = 0; p < layout.planes; ++p)
        if (!instance.planes[p]) return -1;
    // Taken only after the plane check, so a key request survives a call that failed for a missing
    // plane.
    const uint32_t type = instance.pictureType;
    instance.pictureType = QVX264_TYPE_AUTO;
    {
        // The lock ends with this block because Encode takes the same non-recursive mutex; holding
        // it across the call would deadlock.
        std::lock_guard<std::mutex> hold(g_book.lock);
        g_state.lastPictureType = type;
    }
    swenc::Encoded encoded;
    const int32_t size = session.Encode(instance.planes, layout.stride, type == QVX264_TYPE_KEY,
                                        static_cast<int64_t>(instance.output.pictures), &encoded);
    // Counts failed calls too, so no two pictures given to x264 share a timestamp.
    ++instance.output.pictures;
    if (size <= 0) return size;
    instance.output.size = static_cast<uint32_t>(size);
    instance.output.keyFrame = encoded.idr ? 1 : 0;
    // x264 lays the payloads of one picture end to end, so the first pointer together with size
    // covers all NAL units.
    instance.output.data = encoded.nals[0].p_payload;
    if (qp) *qp = encoded.qp;
    return size;
}

uint8_t* Qvx264MemMalloc(uint32_t size) {
    uint8_t* block = swenc::AllocatePlane(size);
    if (block) {
        std::lock_guard<std::mutex> hold(g_book.lock);
        ++g_state.liveBuffers;
    }
    return block;
}

void Qvx264MemFree(uint8_t* buffer) {
    if (!buffer) return;
    swenc::FreePlane(buffer);
    std::lock_guard<std::mutex> hold(g_book.lock);
    --g_state.liveBuffers;
}

int32_t Qvx264ResetBitrate(Qvx264Handle handle, uint32_t bitrateKbps) {
    if (!handle || bitrateKbps > 0x7FFFFFFFu) return -1;
    // The buffer holds half a second at the peak rate: 4000 kbit/s gives 2000 kbit.
    const int rate = static_cast<int>(bitrateKbps);
    return Of(handle)->session->Reconfigure(rate, rate / 2) ? 0 : -1;
}

void Qvx264GetTestState(Qvx264TestState* state) {
    if (!state) return;
    std::lock_guard<std::mutex> hold(g_book.lock);
    *state = g_state;
    // Follows the copy of g_state, whose own settings and counters are never filled; the live
    // values are in g_book.
    state->settings = g_book.settings;
    state->counters = g_book.counters;
}

}  // extern "C"
