// di264.dll: the entry points over one x264 session per handle.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "X264Session.h"
#include "di264.h"

struct Di264Encoder {
    swenc::X264Session* session = nullptr;
    // Backs the array handed out by di264encoder_encode_frame and is reused, so that array lasts
    // until the next picture that comes out or the close.
    std::vector<Di264Nal> nals;
};

namespace {

swenc::Book g_book;
Di264TestState g_state{};  // guarded by g_book.lock

// An unknown value becomes 0. SizeFits refuses it at the open, and it cannot equal the colour
// space of an open session.
int X264Csp(int32_t colorSpace) {
    if (colorSpace == DI264_CSP_I420) return X264_CSP_I420;
    if (colorSpace == DI264_CSP_BGRX) return X264_CSP_BGRA;
    return 0;
}

// Building a std::string from a null pointer is undefined, so null becomes empty text.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// Keeps what an open received, before anything is checked.
void RecordOpen(const Di264Config* config, const char* options) {
    std::lock_guard<std::mutex> hold(g_book.lock);
    g_state.config = config ? *config : Di264Config{};
    // The caller's strings may be gone when the test hook reads the record, so the pointers are
    // dropped and the texts copied into fixed arrays, cut to fit.
    g_state.config.preset = nullptr;
    g_state.config.tune = nullptr;
    swenc::CopyText(g_state.preset, Text(config ? config->preset : nullptr));
    swenc::CopyText(g_state.tune, Text(config ? config->tune : nullptr));
    swenc::CopyText(g_state.options, Text(options));
    // Emptied so that names skipped by an earlier open do not show up under this one.
    g_state.ignored[0] = '\0';
}

// Stores the code for both the caller and the test hook, and returns null so that an open can
// leave with one statement. It takes the lock, so the caller must not hold it.
Di264Handle Fail(int32_t* error, int32_t code, const std::string& ignored) {
    if (error) *error = code;
    std::lock_guard<std::mutex> hold(g_book.lock);
    g_state.lastError = code;
    swenc::CopyText(g_state.ignored, ignored);
    return nullptr;
}

}  // namespace

extern "C" {

// Fields not named here become zero. Width and height are among them, so a caller has to fill
// those in before an open succeeds.
void di264encoder_config_default(Di264Config* config) {
    if (!config) return;
    *config = Di264Config{};
    config->colorSpace = DI264_CSP_I420;
    config->fpsNum = 25;
    config->fpsDen = 1;
    // One tick per picture at 25 frames per second, so timestamps can simply count pictures. The
    // key interval of 250 is then ten seconds.
    config->timebaseNum = 1;
    config->timebaseDen = 25;
    config->annexB = 1;
    config->rateFactor = 23.0f;
    config->keyIntMax = 250;
}

// Settings are layered, later ones winning: preset and tuning, then the record's fields, then the
// option text, and last the colour space and size.
Di264Handle di264encoder_open_1201(const Di264Config* config, const char* options, int32_t* error) {
    RecordOpen(config, options);
    std::string ignored;
    if (!config) return Fail(error, DI264_ERROR_CONFIG, ignored);
    const int csp = X264Csp(config->colorSpace);
    if (!swenc::SizeFits(csp, config->width, config->height)) return Fail(error, DI264_ERROR_CONFIG, ignored);

    x264_param_t param;
    swenc::ApplyPreset(&param, config->preset, config->tune, &ignored);
    param.i_csp = csp;
    param.i_width = config->width;
    param.i_height = config->height;
    param.i_threads = config->threads > 0 ? config->threads : X264_THREADS_AUTO;
    // Both parts must be positive, otherwise x264's default rate stays. 30000 over 1001, for
    // example, is taken as it is.
    if (config->fpsNum > 0 && config->fpsDen > 0) {
        param.i_fps_num = static_cast<uint32_t>(config->fpsNum);
        param.i_fps_den = static_cast<uint32_t>(config->fpsDen);
    }
    if (config->timebaseNum > 0 && config->timebaseDen > 0) {
        param.i_timebase_num = static_cast<uint32_t>(config->timebaseNum);
        param.i_timebase_den = static_cast<uint32_t>(config->timebaseDen);
    }
    param.b_annexb = config->annexB != 0;
    param.b_repeat_headers = 1;
    param.rc.i_rc_method = X264_RC_CRF;
    param.rc.f_rf_constant = config->rateFactor;
    // A negative rate or buffer is treated as 0, which means no limit.
    param.rc.i_vbv_max_bitrate = config->vbvMaxRateKbps > 0 ? config->vbvMaxRateKbps : 0;
    param.rc.i_vbv_buffer_size = config->vbvBufferKbit > 0 ? config->vbvBufferKbit : 0;
    param.i_keyint_max = swenc::KeyInterval(config->keyIntMax);
    // Applied after the fields so that an option overrides them: "crf=18" wins over rateFactor. An
    // unknown name is only collected in ignored, but a refused value ends the open.
    if (!swenc::ApplyOptions(&param, options, &ignored)) return Fail(error, DI264_ERROR_OPTION_VALUE, ignored);
    // The picture arrives as configured, whatever the options said.
    param.i_csp = csp;
    param.i_width = config->width;
    param.i_height = config->height;

    Di264Encoder* encoder = new (std::nothrow) Di264Encoder;
    if (!encoder) return Fail(error, DI264_ERROR_MEMORY, ignored);
    encoder->session = swenc::X264Session::Open(g_book, &param);
    // The session is still null here, so only the handle's own record has to be released.
    if (!encoder->session) {
        delete encoder;
        return Fail(error, DI264_ERROR_OPEN, ignored);
    }
    if (error) *error = DI264_OK;
    // Taken only now because Open locks the same mutex while it records the session; locking
    // earlier would deadlock.
    std::lock_guard<std::mutex> hold(g_book.lock);
    g_state.lastError = DI264_OK;
    swenc::CopyText(g_state.ignored, ignored);
    return encoder;
}

int32_t di264encoder_encode_frame(Di264Handle handle, Di264Nal** nals, int32_t* nalCount, Di264Sample* input,
                                  Di264Sample* output) {
    // Cleared before the checks, so a failed call leaves no pointer to an earlier picture's NAL
    // units.
    if (nals) *nals = nullptr;
    if (nalCount) *nalCount = 0;
    if (!handle || !nals || !nalCount || !input || !output) return -1;
    swenc::X264Session& session = *handle->session;
    // The session's shape is fixed at the open, and a picture of another shape would make x264
    // read outside the planes.
    if (X264Csp(input->colorSpace) != session.Csp() || input->width != session.Width() ||
        input->height != session.Height())
        return -1;
    const swenc::PlaneLayout layout = swenc::LayoutOf(session.Csp(), session.Width(), session.Height());
    // A stride may exceed the packed row, which allows padded rows, but a shorter one would make
    // rows overlap.
    for (int p = 0; p < layout.planes; ++p)
        if (!input->plane[p] || input->stride[p] < layout.stride[p]) return -1;

    // Every other type value leaves the choice to x264.
    const bool key = input->type == DI264_TYPE_KEY;
    {
        // Released before Encode, which locks the same mutex.
        std::lock_guard<std::mutex> hold(g_book.lock);
        g_state.lastInputType = input->type;
    }
    swenc::Encoded encoded;
    const int32_t size = session.Encode(input->plane, input->stride, key, input->pts, &encoded);
    if (size < 0) return -1;
    // Clears the plane pointers too, so output must not be the record that holds planes from
    // di264_video_sample_alloc; their addresses would be lost.
    std::memset(output, 0, sizeof(*output));
    // x264 took the picture but gave nothing back yet. The NAL list stays null and the count 0.
    if (size == 0) return 0;
    handle->nals.resize(static_cast<std::size_t>(encoded.nalCount));
    for (int i = 0; i < encoded.nalCount; ++i) {
        const x264_nal_t& from = encoded.nals[i];
        // Copies the descriptions but not the bytes: each payload pointer still refers to x264's
        // memory, which the next encode reuses.
        handle->nals[static_cast<std::size_t>(i)] =
            Di264Nal{from.i_ref_idc, from.i_type, from.b_long_startcode, from.i_first_mb, from.i_last_mb,
                     from.i_payload, from.p_payload, from.i_padding};
    }
    output->type = encoded.idr ? DI264_TYPE_KEY : DI264_TYPE_AUTO;
    // These belong to the picture that came out, which need not be the one just passed in.
    output->pts = encoded.pts;
    output->dts = encoded.dts;
    *nals = handle->nals.data();
    *nalCount = encoded.nalCount;
    return size;
}

void di264encoder_close(Di264Handle handle) {
    if (!handle) return;
    // The session goes first, closing x264; NAL arrays and payloads handed out earlier end with
    // the handle.
    delete handle->session;
    delete handle;
}

int32_t di264_video_sample_alloc(Di264Sample* sample, int32_t colorSpace, int32_t width, int32_t height) {
    if (!sample) return -1;
    sample->colorSpace = colorSpace;
    sample->width = width;
    sample->height = height;
    // All pointers are nulled before the first check, so the sample can be passed to
    // di264_video_sample_free after a failure as well. Planes it already held are not released
    // here.
    for (int p = 0; p < 3; ++p) {
        sample->plane[p] = nullptr;
        sample->stride[p] = 0;
    }
    const int csp = X264Csp(colorSpace);
    // Uses SidesFit rather than SizeFits, so odd I420 sides are allowed here although an encoder
    // cannot be opened with them.
    if (csp == 0 || !swenc::SidesFit(width, height)) return -1;
    // Planes are sized by rounding odd sizes up, so a picture of any size fits.
    const swenc::PlaneLayout layout = swenc::LayoutOf(csp, width, height);
    for (int p = 0; p < layout.planes; ++p) {
        // I420 at 1920x1080 takes 2073600 bytes for the first plane and 960 x 540 = 518400 for
        // each of the others.
        const uint64_t bytes = static_cast<uint64_t>(layout.stride[p]) * static_cast<uint64_t>(layout.rows[p]);
        sample->plane[p] = swenc::AllocatePlane(bytes);
        sample->stride[p] = layout.stride[p];
        if (!sample->plane[p]) {
            // Releases the planes allocated so far; those not reached are still null, which the
            // free accepts.
            di264_video_sample_free(sample);
            return -1;
        }
    }
    return 0;
}

void di264_video_sample_free(Di264Sample* sample) {
    if (!sample) return;
    for (int p = 0; p < 3; ++p) {
        swenc::FreePlane(sample->plane[p]);
        // Nulled so that a second call on the same sample frees nothing twice.
        sample->plane[p] = nullptr;
        sample->stride[p] = 0;
    }
}

void di264_test_state(Di264TestState* state) {
    if (!state) return;
    std::lock_guard<std::mutex> hold(g_book.lock);
    *state = g_state;
    // Replaces the unfilled settings and counters of g_state with the book's, under the one lock
    // that guards both, so the snapshot is consistent.
    state->settings = g_book.settings;
    state->counters = g_book.counters;
}

}  // extern "C"
