// Writes the library's nine test streams into Resources/streams: an IDR
// picture with its parameter sets and two following pictures each, as
//   H.264 High, level 5.1, 3840x2160 4:2:0, the IDR in three slices (ids 102-104),
//   H.265 Main, level 5.1, 3840x2160 4:2:0 coded as 3840x2176 (ids 105-107),
//   H.265 range extensions, level 5.1, 4096x2160 4:4:4 coded as 4096x2176 (ids 108-110).
// The H.265 encoder codes the padded height; the tool then gives the sequence
// parameter set a conformance window that crops the 16 extra rows, and marks
// the IDR picture IDR_W_RADL.
//
// Usage: StreamGen <Resources folder>. Not run by the build: its output is kept
// in the source tree and embedded from there.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct StreamRecipe {
    const char* encoder;
    AVPixelFormat format;
    int width;       // coded width
    int height;      // coded height
    int shownHeight; // displayed height
    const char* profile;
    const char* options;  // encoder option string ("x264-params" / "x265-params")
    int firstId;
    const char* name;
};

// Flat grey pictures with a small square that moves, so the following
// pictures are real but tiny.
void Paint(AVFrame* frame, int index, bool chroma444) {
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 || chroma444 ? frame->width : frame->width / 2;
        const int h = plane == 0 || chroma444 ? frame->height : frame->height / 2;
        const uint8_t flat = plane == 0 ? 96 : 128;
        for (int y = 0; y < h; ++y) std::memset(frame->data[plane] + y * frame->linesize[plane], flat, w);
        const int scale = plane == 0 || chroma444 ? 1 : 2;
        const int x0 = (256 + 32 * index) / scale, y0 = 256 / scale, size = 64 / scale;
        for (int y = y0; y < y0 + size; ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane] + x0, plane == 0 ? 200 : 90, size);
    }
}

bool Encode(const StreamRecipe& s, std::vector<Bytes>* pictures) {
    const AVCodec* codec = avcodec_find_encoder_by_name(s.encoder);
    if (!codec) {
        std::fprintf(stderr, "no encoder %s\n", s.encoder);
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = s.width;
    ctx->height = s.height;
    ctx->pix_fmt = s.format;
    ctx->time_base = AVRational{1, 60};
    ctx->framerate = AVRational{60, 1};
    ctx->gop_size = 600;
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    av_opt_set(ctx->priv_data, "profile", s.profile, 0);
    av_opt_set(ctx->priv_data, std::strcmp(s.encoder, "libx264") == 0 ? "x264-params" : "x265-params", s.options, 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        std::fprintf(stderr, "cannot open %s\n", s.encoder);
        avcodec_free_context(&ctx);
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = s.width;
    frame->height = s.height;
    frame->format = s.format;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i <= 3; ++i) {
        if (i < 3) {
            av_frame_make_writable(frame);
            Paint(frame, i, s.format == AV_PIX_FMT_YUV444P);
            frame->pts = i;
        }
        avcodec_send_frame(ctx, i < 3 ? frame : nullptr);
        while (avcodec_receive_packet(ctx, packet) == 0) {
            pictures->emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return pictures->size() == 3;
}

// --- the conformance window of an H.265 sequence parameter set ---

class BitReader {
public:
    explicit BitReader(const Bytes& rbsp) : data_(rbsp) {}
    uint32_t Bits(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | Bit();
        return v;
    }
    uint32_t Bit() {
        const size_t byte = pos_ >> 3;
        const uint32_t b = byte < data_.size() ? (data_[byte] >> (7 - (pos_ & 7))) & 1 : 0;
        ++pos_;
        return b;
    }
    uint32_t Ue() {
        int zeros = 0;
        while (Bit() == 0 && zeros < 32) ++zeros;
        return (1u << zeros) - 1 + Bits(zeros);
    }
    size_t Position() const { return pos_; }

private:
    const Bytes& data_;
    size_t pos_ = 0;
};

class BitWriter {
public:
    void Bits(uint32_t v, int n) {
        while (n-- > 0) Bit((v >> n) & 1);
    }
    void Bit(uint32_t b) {
        if ((count_ & 7) == 0) out_.push_back(0);
        if (b) out_.back() |= static_cast<uint8_t>(0x80 >> (count_ & 7));
        ++count_;
    }
    void Ue(uint32_t v) {
        const uint64_t code = uint64_t{v} + 1;
        int len = 0;
        while ((code >> len) > 1) ++len;
        Bits(0, len);
        Bits(static_cast<uint32_t>(code), len + 1);
    }
    Bytes Finish() {
        Bit(1);  // rbsp_stop_one_bit, then zeros to the byte boundary
        return out_;
    }

private:
    Bytes out_;
    size_t count_ = 0;
};

Bytes Unescape(const uint8_t* p, size_t n) {
    Bytes out;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

Bytes Escape(const Bytes& rbsp) {
    Bytes out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

// The SPS (RBSP, from its two header bytes on) with conformance_window_flag set
// and a bottom offset of cropRows luma rows.
bool AddBottomCrop(Bytes* rbsp, int cropRows) {
    BitReader r(*rbsp);
    BitWriter w;
    auto copy = [&](int n) { w.Bits(r.Bits(n), n); };
    copy(16);  // NAL unit header
    copy(4);   // sps_video_parameter_set_id
    const uint32_t maxSubLayersMinus1 = r.Bits(3);
    w.Bits(maxSubLayersMinus1, 3);
    copy(1);
    if (maxSubLayersMinus1 != 0) return false;  // the encoder writes no temporal layers
    copy(32), copy(32), copy(32);               // profile_tier_level: 88 general bits + level
    w.Ue(r.Ue());                               // sps_seq_parameter_set_id
    const uint32_t chromaFormat = r.Ue();
    w.Ue(chromaFormat);
    if (chromaFormat == 3) copy(1);
    w.Ue(r.Ue());  // pic_width_in_luma_samples
    w.Ue(r.Ue());  // pic_height_in_luma_samples
    if (r.Bit() != 0) return false;  // already cropped
    const int subHeight = chromaFormat == 1 ? 2 : 1;
    w.Bit(1);
    w.Ue(0), w.Ue(0), w.Ue(0);
    w.Ue(static_cast<uint32_t>(cropRows / subHeight));
    // The rest up to the stop bit stays as it was.
    size_t end = rbsp->size() * 8;
    while (end > 0 && !(((*rbsp)[(end - 1) >> 3] >> (7 - ((end - 1) & 7))) & 1)) --end;
    if (end == 0) return false;
    while (r.Position() < end - 1) w.Bit(r.Bit());
    *rbsp = w.Finish();
    return true;
}

// Start-code positions of an Annex B stream: {offset of the header byte, end}.
std::vector<std::pair<size_t, size_t>> NalUnits(const Bytes& s) {
    std::vector<std::pair<size_t, size_t>> units;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (!units.empty()) units.back().second = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            units.push_back({i + 3, s.size()});
            i += 2;
        }
    }
    return units;
}

// Crops the SPS by cropRows (when not 0) and marks the IDR picture as one that
// may have leading pictures (IDR_W_RADL; it has none, so nothing else changes).
bool FixH265Idr(Bytes* stream, int cropRows) {
    Bytes out;
    bool done = cropRows == 0;
    for (auto [start, end] : NalUnits(*stream)) {
        Bytes unit(stream->begin() + static_cast<long>(start), stream->begin() + static_cast<long>(end));
        const int type = (unit[0] >> 1) & 0x3F;
        if (type == 20) unit[0] = static_cast<uint8_t>((unit[0] & 0x81) | (19 << 1));
        if (type == 33 && cropRows != 0) {
            Bytes rbsp = Unescape(unit.data(), unit.size());
            if (!AddBottomCrop(&rbsp, cropRows)) return false;
            unit = Escape(rbsp);
            done = true;
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    *stream = out;
    return done;
}

bool Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Resources folder>\n", argv[0]);
        return 2;
    }
    const StreamRecipe recipes[] = {
        {"libx264", AV_PIX_FMT_YUV420P, 3840, 2160, 2160, "high", "level=5.1:slices=3:bframes=0:scenecut=0",
         102, "h264"},
        {"libx265", AV_PIX_FMT_YUV420P, 3840, 2176, 2160, "main",
         "level-idc=51:info=0:bframes=0:scenecut=0:log-level=warning", 105, "h265"},
        {"libx265", AV_PIX_FMT_YUV444P, 4096, 2176, 2160, "main444-8",
         "level-idc=51:info=0:bframes=0:scenecut=0:log-level=warning", 108, "h265-444"},
    };
    for (const StreamRecipe& s : recipes) {
        std::vector<Bytes> pictures;
        if (!Encode(s, &pictures)) return 1;
        if (std::strcmp(s.encoder, "libx265") == 0 && !FixH265Idr(&pictures[0], s.height - s.shownHeight)) {
            std::fprintf(stderr, "cannot crop the %s stream\n", s.name);
            return 1;
        }
        for (int i = 0; i < 3; ++i) {
            const std::string path = std::string(argv[1]) + "/streams/" + std::to_string(s.firstId + i) + "-" +
                                     s.name + (i == 0 ? "-idr" : "-next") + ".bin";
            if (!Write(path, pictures[static_cast<size_t>(i)])) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            std::printf("%s: %zu bytes\n", path.c_str(), pictures[static_cast<size_t>(i)].size());
        }
    }
    return 0;
}
