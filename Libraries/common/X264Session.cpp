/*
 * Wraps one x264 encoder in a session object and supplies the parameter, layout and memory helpers
 * around it. A caller fills the parameters with ApplyPreset first, then its own fields and
 * ApplyOptions, and passes them to X264Session::Open, which checks the size and reads back what
 * x264 settled on. Encode then turns planes shaped as LayoutOf describes into NAL units that x264
 * owns. Sessions share a Book, which must outlive them; they take its lock themselves, so a caller
 * must not hold it while opening, encoding or deleting.
 */
#include "X264Session.h"

#include <cstdlib>
#include <cstring>

namespace swenc {

namespace {

// The list ends with a null pointer, as x264's name tables do. The match is exact, including case.
bool Known(const char* const* names, const std::string& name) {
    for (; *names; ++names)
        if (name == *names) return true;
    return false;
}

void Append(std::string* list, const std::string& name) {
    // A null list means the caller does not want the skipped names.
    if (!list) return;
    if (!list->empty()) *list += ':';
    *list += name;
}

// Pieces of text between separators, empty pieces dropped.
std::vector<std::string> Split(const char* text, char separator) {
    std::vector<std::string> parts;
    if (!text) return parts;
    std::string piece;
    for (const char* c = text;; ++c) {
        // The terminator counts as a separator, so the last piece is stored before the loop ends:
        // "a::b" gives "a" and "b".
        if (*c == separator || *c == '\0') {
            if (!piece.empty()) parts.push_back(piece);
            piece.clear();
            if (*c == '\0') break;
        } else {
            piece += *c;
        }
    }
    return parts;
}

// The largest picture side x264 encodes.
constexpr std::int64_t kMaxSide = 16384;

}  // namespace

void ApplyPreset(x264_param_t* param, const char* preset, const char* tunes, std::string* ignored) {
    const char* usedPreset = nullptr;
    if (preset && *preset) {
        if (Known(x264_preset_names, preset))
            usedPreset = preset;
        else
            Append(ignored, preset);
    }
    std::string kept;
    // Filtered beforehand because x264 rejects the whole tuning list over one unknown name.
    // "film,foo,zerolatency" keeps "film,zerolatency" and reports "foo".
    for (const std::string& tune : Split(tunes, ',')) {
        if (Known(x264_tune_names, tune))
            kept += (kept.empty() ? "" : ",") + tune;
        else
            Append(ignored, tune);
    }
    // Writes every field of param, so it must precede any other setting. Without a known preset or
    // tuning, null leaves x264's defaults.
    x264_param_default_preset(param, usedPreset, kept.empty() ? nullptr : kept.c_str());
    param->i_log_level = X264_LOG_NONE;
}

bool ApplyOptions(x264_param_t* param, const char* options, std::string* ignored) {
    for (const std::string& option : Split(options, ':')) {
        const auto equals = option.find('=');
        // Without '=' the position is npos and substr takes the whole option. Only the first '='
        // splits, so "a=b=c" has the value "b=c".
        const std::string name = option.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : option.substr(equals + 1);
        // A null value makes x264 read the name as a switch turned on, while "name=" passes an
        // empty text.
        const int result =
            x264_param_parse(param, name.c_str(), equals == std::string::npos ? nullptr : value.c_str());
        // An unknown name does not stop the loop. A refused value does, and the options before it
        // stay applied to param.
        if (result == X264_PARAM_BAD_NAME)
            Append(ignored, name);
        else if (result != 0)
            return false;
    }
    return true;
}

int KeyInterval(std::int64_t pictures) {
    // Compared in 64 bits before the cast, so a large count cannot wrap into a short interval.
    if (pictures <= 0 || pictures >= X264_KEYINT_MAX_INFINITE) return X264_KEYINT_MAX_INFINITE;
    return static_cast<int>(pictures);
}

bool SidesFit(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

bool SizeFits(int csp, std::int64_t width, std::int64_t height) {
    if (!SidesFit(width, height)) return false;
    // Chroma is halved both ways, so I420 needs even sides: 1919x1080 is refused here but accepted
    // as BGRA.
    if (csp == X264_CSP_I420) return width % 2 == 0 && height % 2 == 0;
    return csp == X264_CSP_BGRA;
}

// Rows are packed without padding. BGRA at width 1920 has a stride of 7680; I420 at 5x5 has one
// 5x5 plane and two of 3x3. Another colour space yields zero planes.
PlaneLayout LayoutOf(int csp, int width, int height) {
    PlaneLayout layout;
    if (csp == X264_CSP_BGRA) {
        layout.planes = 1;
        layout.stride[0] = width * 4;
        layout.rows[0] = height;
    } else if (csp == X264_CSP_I420) {
        layout.planes = 3;
        layout.stride[0] = width;
        layout.rows[0] = height;
        for (int p = 1; p < 3; ++p) {
            layout.stride[p] = (width + 1) / 2;
            layout.rows[p] = (height + 1) / 2;
        }
    }
    return layout;
}

X264Session* X264Session::Open(Book& book, x264_param_t* param) {
    if (!SizeFits(param->i_csp, param->i_width, param->i_height)) return nullptr;
    x264_t* encoder = x264_encoder_open(param);
    if (!encoder) return nullptr;
    // x264 may adjust what it was given, so the session and the book take the values read back
    // from the encoder. The caller owns the returned session and deletes it.
    x264_param_t settled;
    x264_encoder_parameters(encoder, &settled);
    return new X264Session(book, encoder, settled);
}

X264Session::X264Session(Book& book, x264_t* encoder, const x264_param_t& p)
    : book_(book), encoder_(encoder), csp_(p.i_csp), width_(p.i_width), height_(p.i_height) {
    // Each open overwrites the settings, so the book describes the latest session, while the
    // counters add up over all of them.
    std::lock_guard<std::mutex> hold(book_.lock);
    ++book_.counters.opened;
    ++book_.counters.live;
    SwEncoderSettings& s = book_.settings;
    s.width = p.i_width;
    s.height = p.i_height;
    s.colorSpace = p.i_csp;
    s.threads = p.i_threads;
    s.slicedThreads = p.b_sliced_threads;
    s.fpsNum = static_cast<int32_t>(p.i_fps_num);
    s.fpsDen = static_cast<int32_t>(p.i_fps_den);
    s.timebaseNum = static_cast<int32_t>(p.i_timebase_num);
    s.timebaseDen = static_cast<int32_t>(p.i_timebase_den);
    s.annexB = p.b_annexb;
    s.repeatHeaders = p.b_repeat_headers;
    s.rcMethod = p.rc.i_rc_method;
    s.rateFactor = p.rc.f_rf_constant;
    s.vbvMaxRateKbps = p.rc.i_vbv_max_bitrate;
    s.vbvBufferKbit = p.rc.i_vbv_buffer_size;
    s.qpMin = p.rc.i_qp_min;
    s.qpMax = p.rc.i_qp_max;
    s.rateTolerance = p.rc.f_rate_tolerance;
    s.chromaQpOffset = p.analyse.i_chroma_qp_offset;
    s.keyIntMax = p.i_keyint_max;
    s.scenecut = p.i_scenecut_threshold;
    s.bFrames = p.i_bframe;
    s.rcLookahead = p.rc.i_lookahead;
    s.syncLookahead = p.i_sync_lookahead;
    s.sliceMaxSize = p.i_slice_max_size;
    s.cabac = p.b_cabac;
    s.transform8x8 = p.analyse.b_transform_8x8;
    s.partitions = p.analyse.inter;
    s.refFrames = p.i_frame_reference;
    s.mbTree = p.rc.b_mb_tree;
}

X264Session::~X264Session() {
    // Frees the encoder's memory, including NAL units from the last Encode, before the book counts
    // the session as closed.
    x264_encoder_close(encoder_);
    std::lock_guard<std::mutex> hold(book_.lock);
    ++book_.counters.closed;
    --book_.counters.live;
}

std::int32_t X264Session::Encode(std::uint8_t* const planes[3], const int strides[3], bool key, std::int64_t pts,
                                 Encoded* out) {
    const PlaneLayout layout = LayoutOf(csp_, width_, height_);
    x264_picture_t in;
    x264_picture_init(&in);
    in.i_type = key ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_pts = pts;
    in.img.i_csp = csp_;
    in.img.i_plane = layout.planes;
    for (int p = 0; p < layout.planes; ++p) {
        in.img.plane[p] = planes[p];
        in.img.i_stride[p] = strides[p];
    }
    // Describes the picture that came out, which with B pictures or look-ahead can be an earlier
    // one than the input. Type, QP and timestamps are therefore read from here.
    x264_picture_t coded;
    x264_picture_init(&coded);
    *out = Encoded{};
    const int size = x264_encoder_encode(encoder_, &out->nals, &out->nalCount, &in, &coded);
    {
        // Taken after the encode, so sessions on other threads do not wait for each other's
        // encoding. A failed picture is counted as well.
        std::lock_guard<std::mutex> hold(book_.lock);
        ++book_.counters.pictures;
        if (key) ++book_.counters.keyRequests;
        if (size > 0) {
            ++book_.counters.outputs;
            if (coded.i_type == X264_TYPE_IDR) ++book_.counters.keyOutputs;
        }
    }
    if (size < 0) {
        *out = Encoded{};
        return -1;
    }
    out->size = size;
    if (size > 0) {
        out->idr = coded.i_type == X264_TYPE_IDR;
        // x264 stores the QP plus one: 24 means QP 23.
        out->qp = coded.i_qpplus1 - 1;
        out->pts = coded.i_pts;
        out->dts = coded.i_dts;
    }
    return size;
}

bool X264Session::Reconfigure(int maxRateKbps, int bufferKbit) {
    x264_param_t param;
    // Starts from the encoder's current parameters so that only the peak rate and buffer change.
    // The book keeps the values recorded at the open.
    x264_encoder_parameters(encoder_, &param);
    param.rc.i_vbv_max_bitrate = maxRateKbps;
    param.rc.i_vbv_buffer_size = bufferKbit;
    return x264_encoder_reconfig(encoder_, &param) == 0;
}

std::uint8_t* AllocatePlane(std::uint64_t bytes) {
    constexpr std::uint64_t kAlign = 64;
    // The upper bound keeps the rounding below from overflowing.
    if (bytes == 0 || bytes > (std::uint64_t{1} << 40)) return nullptr;
    // aligned_alloc expects a multiple of the alignment: 100 bytes become 128, while 64 stay 64.
    const std::uint64_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
    return static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, static_cast<std::size_t>(rounded)));
}

// Null is allowed, as free ignores it.
void FreePlane(std::uint8_t* block) { std::free(block); }

}  // namespace swenc
