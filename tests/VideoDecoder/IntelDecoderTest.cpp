// The Quick Sync decoder: opening, the set-up from the first input and its
// failures, pictures against libavcodec's own decode of the same stream, crop
// shapes, size changes, damaged access units, the bitstream's growth and the
// bounded waits, on a simulated session that decodes with libavcodec; and the
// real library's failure on a machine without the GPU.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Helper/GpuMachine.h"
#include "../VideoEncoder/IntelSimSession.h"
#include "D3d11Texture.h"
#include "DoZevivArerAz.h"
#include "H264TestStreams.h"
#include "Interface/ResourceData.h"
#include "HwCodecTestSupport.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimMachineTest.h"
#include "VideoDecoder/CVideoDecoderHwIntel.h"
#include "VideoEncoder/HwCodecUsable.h"

namespace {

using teststream::Bytes;
using teststream::Picture;
using teststream::StreamRecipe;

// The stream constants go to VideoDecoderParams, while the two below are the flag numbers that
// ClearedHwCodecs lists, cast to int so that they compare with its vector.
constexpr u32 H264 = VideoCodec::H264, H265 = VideoCodec::H265;
constexpr u32 Y420 = VideoChroma::Yuv420, Y444 = VideoChroma::Yuv444;
constexpr int kIntelDecH265 = static_cast<int>(HwCodec::IntelDecodeH265);
constexpr int kIntelDecH264 = static_cast<int>(HwCodec::IntelDecodeH264);

// Rounds up to a multiple of 16: 44 gives (44 + 15) & ~15 = 48, 30 gives 32, and 64 stays 64.
mfxU16 Align16(int v) { return static_cast<mfxU16>((v + 15) & ~15); }

// The engine's decoder: libavcodec behind the library's calls. It splits the
// bitstream into access units as the library does (a unit is complete when the
// next one starts), decodes each into the texture of the work surface, placed
// at (placeX, placeY), and reports the crop.
class SimDecode : public MFXVideoDECODE {
public:
    explicit SimDecode(SimMfx& mfx) : MFXVideoDECODE(nullptr), mfx_(mfx) {}
    // CloseCodec and not Close: destruction frees the libavcodec objects without asking mfx_ for
    // another "DECODE::Close" answer.
    ~SimDecode() override { CloseCodec(); }

    // Fills in the frame description from the first input without consuming it: DataOffset and
    // DataLength stay as they are, so the same bytes are still there for the first submission. An
    // armed status comes back before anything but the codec is noted.
    mfxStatus DecodeHeader(mfxBitstream* bs, mfxVideoParam* par) override {
        headerCodec = par->mfx.CodecId;
        const mfxStatus armed = mfx_.Answer("DECODE::DecodeHeader");
        if (armed != MFX_ERR_NONE) return armed;
        int w = fixedWidth, h = fixedHeight;
        // A fixed size skips the probe, which lets a test feed bytes that are no stream of the
        // codec asked for. Otherwise an input that yields no picture counts as too short for a
        // header.
        if (w == 0 && !Probe(par->mfx.CodecId, bs->Data + bs->DataOffset, bs->DataLength, &w, &h))
            return MFX_ERR_MORE_DATA;
        mfxFrameInfo& f = par->mfx.FrameInfo;
        f.FourCC = MFX_FOURCC_NV12;
        f.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
        f.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
        // The surface has to hold the picture at its place: 48x30 at (18, 10) gives 66 and 40, so
        // a surface of 80x48. The crop below still starts at 0, 0. The true place is given with
        // each decoded surface by Write, so a reader that trusts the header's crop copies the
        // wrong pixels.
        f.Width = Align16(w + placeX);
        f.Height = Align16(h + placeY);
        f.CropX = 0;
        f.CropY = 0;
        f.CropW = static_cast<mfxU16>(w);
        f.CropH = static_cast<mfxU16>(h);
        return MFX_ERR_NONE;
    }
    mfxStatus Query(mfxVideoParam* in, mfxVideoParam* out) override {
        // The decoder is expected to let the query correct its parameters in place.
        EXPECT_EQ(in, out);
        return mfx_.Answer("DECODE::Query");
    }
    mfxStatus QueryIOSurf(mfxVideoParam* par, mfxFrameAllocRequest* request) override {
        *request = mfxFrameAllocRequest{};
        request->Info = par->mfx.FrameInfo;
        // Minimum and suggestion are the same number, so a test that sets suggested decides how
        // many surfaces the decoder gets to work with.
        request->NumFrameMin = suggested;
        request->NumFrameSuggested = suggested;
        request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE;
        return mfx_.Answer("DECODE::QueryIOSurf");
    }
    mfxStatus Init(mfxVideoParam* par) override {
        // Kept before the answer is asked, so the tests can read what was passed and GetVideoParam
        // can return it.
        initParam = *par;
        const mfxStatus st = mfx_.Answer("DECODE::Init");
        // Negative values are errors and end here. A warning is positive: the codec is still
        // opened and the warning is returned at the end.
        if (st < MFX_ERR_NONE) return st;
        const AVCodecID id = par->mfx.CodecId == MFX_CODEC_HEVC ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
        const AVCodec* codec = avcodec_find_decoder(id);
        context_ = avcodec_alloc_context3(codec);
        // One thread and low delay keep libavcodec from holding pictures back for its own frame
        // threading, so a completed unit gives its picture in the same submission.
        context_->thread_count = 1;
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // Makes libavcodec report damage as an error instead of concealing it. Without this a
        // broken unit could come out as a picture, and the damaged-unit test would see no failure.
        context_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
        if (avcodec_open2(context_, codec, nullptr) < 0) return MFX_ERR_UNSUPPORTED;
        parser_ = av_parser_init(id);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        return st;
    }
    mfxStatus GetVideoParam(mfxVideoParam* par) override {
        *par = initParam;
        return mfx_.Answer("DECODE::GetVideoParam");
    }
    mfxStatus Close() override {
        // The codec is freed before the answer is asked, so an armed failure of Close leaks
        // nothing.
        CloseCodec();
        return mfx_.Answer("DECODE::Close");
    }
    // Returns at most one picture and leaves the remaining bytes in the bitstream, so the caller
    // has to submit again until it is told MFX_ERR_MORE_DATA. The work is finished on return; the
    // sync point is just the surface's address, a token that is not null.
    mfxStatus DecodeFrameAsync(mfxBitstream* bs, mfxFrameSurface1* work, mfxFrameSurface1** out,
                               mfxSyncPoint* syncp) override {
        const mfxStatus armed = mfx_.Answer("DECODE::DecodeFrameAsync");
        if (armed != MFX_ERR_NONE) return armed;
        // A scripted answer is used up by one submission and takes no bytes, so once the script is
        // empty the same input decodes as if nothing had happened.
        if (!script.empty()) {
            const mfxStatus st = script.front();
            script.erase(script.begin());
            return st;
        }
        if (holdSurfaces) {  // takes a byte into every surface it is given and keeps them all
            // Nothing here lowers the count again, so a surface handed in once stays in use. With
            // four surfaces the fifth request finds none free.
            ++work->Data.Locked;
            if (bs->DataLength) {
                ++bs->DataOffset;
                --bs->DataLength;
            }
            return MFX_ERR_MORE_SURFACE;
        }
        if (keepData) return MFX_ERR_MORE_DATA;  // wants more before it takes anything
        // The parser hands a unit out when it sees the start of the following one and keeps the
        // unfinished tail in its own buffer. That is the source of the delay of one input that the
        // tests count on.
        while (bs->DataLength > 0) {
            uint8_t* unit = nullptr;
            int unitSize = 0;
            const int used = av_parser_parse2(parser_, context_, &unit, &unitSize, bs->Data + bs->DataOffset,
                                              static_cast<int>(bs->DataLength), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
            // The bytes are taken off before the unit is decoded. When the decode fails, the
            // damaged unit is therefore already gone and the next submission starts behind it.
            bs->DataOffset += static_cast<mfxU32>(used);
            bs->DataLength -= static_cast<mfxU32>(used);
            if (unitSize == 0) {
                // Neither a unit nor progress: without leaving here the loop would turn forever on
                // the same bytes.
                if (used == 0) break;
                continue;
            }
            // The packet only borrows the parser's memory, which the next parse may reuse, so the
            // pointer and size are taken out again right after sending.
            packet_->data = unit;
            packet_->size = unitSize;
            const int sent = avcodec_send_packet(context_, packet_);
            packet_->data = nullptr;
            packet_->size = 0;
            if (sent < 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
            const int got = avcodec_receive_frame(context_, frame_);
            // The unit was accepted but gave no picture yet; the loop goes on with the rest of the
            // input.
            if (got == AVERROR(EAGAIN)) continue;
            if (got < 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
            const bool written = Write(*work);
            // Released before the result of Write is looked at, so both outcomes leave the frame
            // empty for the next unit.
            av_frame_unref(frame_);
            if (!written) return MFX_ERR_UNDEFINED_BEHAVIOR;
            *out = work;
            *syncp = reinterpret_cast<mfxSyncPoint>(work);
            ++decoded;
            return MFX_ERR_NONE;
        }
        return MFX_ERR_MORE_DATA;
    }

    mfxU16 suggested = 4;
    // Where the picture lies inside the surface, in pixels. Both must be even, since the chroma
    // planes have half the resolution.
    int placeX = 0, placeY = 0;
    int fixedWidth = 0, fixedHeight = 0;  // a header of this size, without decoding
    bool holdSurfaces = false;
    bool keepData = false;
    std::vector<mfxStatus> script;  // answers of the next submissions, before any decoding
    // Noted even when the header call is armed to fail.
    mfxU32 headerCodec = 0;
    mfxVideoParam initParam{};
    int decoded = 0;

private:
    // Finds the picture size by decoding the bytes as a single unit with the reference decoder.
    // The input must therefore hold a picture that decodes by itself, such as the first unit of a
    // stream; otherwise it returns false and leaves w and h alone.
    static bool Probe(mfxU32 codecId, const mfxU8* data, mfxU32 size, int* w, int* h) {
        std::vector<Bytes> one{Bytes(data, data + size)};
        const std::vector<Picture> p =
            teststream::DecodeReference(one, codecId == MFX_CODEC_HEVC ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        if (p.empty()) return false;
        *w = p[0].width;
        *h = p[0].height;
        return true;
    }
    // The decoded picture into the surface's texture, at the place asked for.
    bool Write(mfxFrameSurface1& work) {
        // For Direct3D 11 the handle is a pair of texture and subresource index, hence the cast of
        // the pair to a single handle pointer. Only the texture is used.
        mfxHDLPair pair{};
        if (mfx_.allocator->GetHDL(mfx_.allocator->pthis, work.Data.MemId, reinterpret_cast<mfxHDL*>(&pair)) !=
            MFX_ERR_NONE)
            return false;
        SimTexture* t = SimTextureOf(static_cast<ID3D11Texture2D*>(pair.first));
        const int w = frame_->width, h = frame_->height;
        // A picture that would pass the texture's edge is refused before a byte is written, for
        // instance when the surfaces were allocated for a smaller stream.
        if (!t || placeX + w > static_cast<int>(t->Desc().Width) || placeY + h > static_cast<int>(t->Desc().Height))
            return false;
        for (int y = 0; y < h; ++y) std::memcpy(t->Row(placeY + y) + placeX, frame_->data[0] + y * frame_->linesize[0], w);
        // The two chroma planes of libavcodec become one plane of U and V pairs. The row offset is
        // halved but the byte offset is not, because a pair takes two bytes and covers two pixels:
        // place (18, 10) starts at chroma row 5, byte 18.
        for (int y = 0; y < h / 2; ++y) {
            u8* uv = t->UvRow(placeY / 2 + y) + placeX;
            for (int x = 0; x < w / 2; ++x) {
                uv[2 * x] = frame_->data[1][y * frame_->linesize[1] + x];
                uv[2 * x + 1] = frame_->data[2][y * frame_->linesize[2] + x];
            }
        }
        // Replaces the crop from the header with the true place, which is what the decoder has to
        // copy from.
        work.Info.CropX = static_cast<mfxU16>(placeX);
        work.Info.CropY = static_cast<mfxU16>(placeY);
        work.Info.CropW = static_cast<mfxU16>(w);
        work.Info.CropH = static_cast<mfxU16>(h);
        return true;
    }
    // May run twice, from Close and again from the destructor: the parser is checked and set to
    // null, and the libavcodec free functions accept null and reset the pointers themselves.
    void CloseCodec() {
        if (parser_) av_parser_close(parser_);
        parser_ = nullptr;
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    // A reference, so the simulated library has to outlive the decoder that owns this object.
    SimMfx& mfx_;
    AVCodecContext* context_ = nullptr;
    AVCodecParserContext* parser_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

class SimDecodeMfx : public SimMfx {
public:
    // The configuration runs before the object is handed over, so its settings are in place when
    // DecodeHeader asks for them. The object itself does not exist until the decoder asks for it,
    // which is why tests set configure and not decode beforehand.
    MFXVideoDECODE* NewDecode(MFXVideoSession&) override {
        decode = new SimDecode(*this);
        if (configure) configure(*decode);
        return decode;
    }
    // Dangles once the decoder has released its libmfx state, so it may be read only while that
    // state lives.
    SimDecode* decode = nullptr;  // owned by the decoder
    std::function<void(SimDecode&)> configure;
};

// The NV12 picture the decoder should report for a reference picture: rows of
// pitch bytes, the first width of each row the picture's.
struct Nv12View {
    const std::vector<u8>& bytes;
    u32 pitch;
    // Stops at the first difference and names its place in why, in plane coordinates. The padding
    // between the picture's width and the pitch is not compared.
    bool Equals(const Picture& ref, std::string* why) const {
        const int w = ref.width, h = ref.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (bytes[std::size_t(y) * pitch + x] != ref.At(0, x, y)) {
                    *why = "Y at " + std::to_string(x) + "," + std::to_string(y);
                    return false;
                }
        // The chroma plane follows directly after the picture's own rows, not after the aligned
        // rows of the surface: for 80x44 it starts at 44 * pitch and not at 48 * pitch.
        const std::size_t uv = std::size_t(h) * pitch;
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                const std::size_t at = uv + std::size_t(y) * pitch + 2 * x;
                if (bytes[at] != ref.At(1, x, y) || bytes[at + 1] != ref.At(2, x, y)) {
                    *why = "UV at " + std::to_string(x) + "," + std::to_string(y);
                    return false;
                }
            }
        return true;
    }
};

// Keeps a copy of every NV12 picture reported: pitch x rows x 3/2 bytes.
struct Nv12Sink : IVideoDecoderEvent {
    // Keeps the pointer beside the copy: the pointer shows which buffer was reported, and the
    // bytes hold what was in it at that moment.
    struct Report {
        const u8* picture;
        u32 pitch;
        std::vector<u8> bytes;
    };
    void OnDecodedFrame(const u8* picture, u32 pitch) override {
        // The copy is needed because the decoder reports the same buffer for each picture and
        // overwrites it. With a pitch of 128 and 44 rows it takes 128 * 44 * 3 / 2 = 8448 bytes.
        reports.push_back({picture, pitch, std::vector<u8>(picture, picture + std::size_t(pitch) * rows * 3 / 2)});
    }
    // The callback is not told the height, so this must equal the opened height before the first
    // picture arrives. Too large a value would read past the decoder's buffer.
    u32 rows = 0;
    std::vector<Report> reports;
};

class IntelDecoderTest : public SimMachineTest {
protected:
    // The owner and the log callback share this key, which is how the decoder's lines reach log.
    static constexpr u32 kKey = 0x1DEC;
    void SetUp() override {
        SimMachineTest::SetUp();
        // The flags outlive a decoder, and a cleared one makes the next Open refuse its codec.
        // Resetting them before and after keeps one test's failure out of the next.
        ResetHwCodecUsable();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        // The decoder goes first, while the log callback, the simulated library and the machine it
        // uses are still there.
        decoder.reset();
        VcUnregisterCallbacks(kKey);
        ResetHwCodecUsable();
        SimMachineTest::TearDown();
    }
    // Without an argument the fixture's own library is used. A second call destroys the earlier
    // decoder, so references returned before it are dead.
    CVideoDecoderHwIntel& Make(IMfxLibrary* library = nullptr) {
        decoder = std::make_unique<CVideoDecoderHwIntel>(&owner, &sink, library ? library : &mfx);
        return *decoder;
    }
    // Sets the sink's rows together with the height, then opens for 4:2:0. The libmfx decoder is
    // not made here but with the first input, so mfx.decode is still null afterwards.
    CVideoDecoderHwIntel& Opened(u32 codec, u32 w, u32 h) {
        sink.rows = h;
        CVideoDecoderHwIntel& d = Make();
        const VideoDecoderParams p{codec, Y420, w, h, 0};
        EXPECT_EQ(d.Open(&p), VideoStatus::Ok);
        return d;
    }
    static std::vector<int> Cleared() { return ClearedHwCodecs(); }
    static std::vector<Bytes> Stream(const StreamRecipe& s) {
        std::vector<Bytes> aus = teststream::Encode(s);
        // The tests count inputs and pictures against each other, which works only when the
        // encoder gives one access unit per frame.
        EXPECT_EQ(aus.size(), std::size_t(s.frames)) << "libx264 through libavcodec";
        return aus;
    }
    // The reports since `from` against the reference pictures from `first` on.
    void ExpectPictures(const std::vector<Picture>& ref, std::size_t first, std::size_t from = 0) {
        // Checks the pictures there are, not how many: with no reports it passes, so the callers
        // assert the count themselves.
        ASSERT_LE(from, sink.reports.size());
        for (std::size_t i = from; i < sink.reports.size(); ++i) {
            // With first = 6 and from two before the end, the last two reports are held against
            // reference pictures 6 and 7.
            const std::size_t k = first + (i - from);
            ASSERT_LT(k, ref.size());
            std::string why;
            // The extra parentheses keep the macro from splitting its argument at the comma inside
            // the braces.
            EXPECT_TRUE((Nv12View{sink.reports[i].bytes, sink.reports[i].pitch}.Equals(ref[k], &why)))
                << "picture " << k << ": " << why;
        }
    }

    CVideoObject owner{kKey};
    LogCapture log;
    Nv12Sink sink;
    SimDecodeMfx mfx;
    std::unique_ptr<CVideoDecoderHwIntel> decoder;
};

}  // namespace

// Accepted pairs must open a session and fill in the public fields; refused ones must be turned
// away by name without touching the library.
TEST_F(IntelDecoderTest, OpenTakesH264AndH265In420) {
    const struct {
        u32 codec, chroma;
        int status;
        const char* line;
    } cases[] = {
        {H264, Y420, 0, "[DecIntel] impl 0x00000302, 0x00000000"},
        {H265, Y420, 0, "[DecIntel] impl 0x00000302, 0x00000000"},
        {H264, Y444, -5, "[DecIntel] not support H264-444"},
        {H265, Y444, -5, "[DecIntel] not support H265-444"},
        {VideoCodec::Raw, Y420, -5, "[DecIntel] not support RAW-420"},
        {VideoCodec::Rdp, 7, -5, "[DecIntel] not support Unknown-Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        // Emptied for each case, so the size of 1 or 0 below speaks of this Open alone.
        mfx.initParams.clear();
        CVideoDecoderHwIntel& d = Make();
        const VideoDecoderParams p{c.codec, c.chroma, 640, 360, 1};
        EXPECT_EQ(d.Open(&p), c.status);
        EXPECT_TRUE(log.Contains(c.line));
        if (c.status == 0) {
            ASSERT_EQ(mfx.initParams.size(), 1u);
            // MFX_IMPL_HARDWARE_ANY with MFX_IMPL_VIA_D3D11 is what is asked for. The 0x302 in the
            // log line is what the session answers, MFX_IMPL_HARDWARE with the same interface.
            EXPECT_EQ(mfx.initParams[0].Implementation, 0x304);
            EXPECT_EQ(mfx.initParams[0].Version.Major, 1);
            EXPECT_EQ(mfx.initParams[0].Version.Minor, 0);
            EXPECT_EQ(d.width, 640u);
            EXPECT_EQ(d.height, 360u);
            EXPECT_EQ(d.codec, c.codec);
            EXPECT_EQ(d.outputFormat, static_cast<u32>(VideoPictureFormat::Nv12));
            EXPECT_EQ(mfx.openSessions, 1);
        } else {
            EXPECT_TRUE(mfx.initParams.empty()) << "refused before the library";
            EXPECT_EQ(d.session, nullptr);
        }
        EXPECT_EQ(d.type, static_cast<u32>(DecoderType::Intel));
        decoder.reset();
        EXPECT_EQ(mfx.openSessions, 0);
    }
    EXPECT_TRUE(Cleared().empty()) << "no flag exists for refused pairs";
}

// The flags add up through this test, as nothing resets them between the steps, so the order of
// the steps matters.
TEST_F(IntelDecoderTest, OpenFailuresClearTheirFlags) {
    // Null record: nothing to clear.
    CVideoDecoderHwIntel& d = Make();
    EXPECT_EQ(d.Open(nullptr), -5);
    EXPECT_TRUE(Cleared().empty());
    // No sink: a failure of the configuration.
    CVideoDecoderHwIntel noSink(&owner, nullptr, &mfx);
    const VideoDecoderParams h265{H265, Y420, 64, 32, 0};
    EXPECT_EQ(noSink.Open(&h265), -5);
    EXPECT_EQ(Cleared(), std::vector<int>{kIntelDecH265});
    EXPECT_TRUE(log.Lines().empty()) << "neither logs";
    // The cleared flag is checked before the library.
    EXPECT_EQ(d.Open(&h265), -5);
    // The decoder that is refused here is not the one that failed: the flag counts for the codec,
    // not for the object.
    EXPECT_TRUE(log.Contains("[DecIntel] pre-detect, not support H265-420"));
    EXPECT_TRUE(mfx.initParams.empty());
    // H.264 failing in the library takes both, and not the encoder's flags.
    mfx.fail["InitEx"] = MFX_ERR_UNSUPPORTED;
    const VideoDecoderParams h264{H264, Y420, 64, 32, 0};
    EXPECT_EQ(d.Open(&h264), -5);
    // The status is printed as 32 bits in hex: MFX_ERR_UNSUPPORTED is -3, so 0xFFFFFFFD. The last
    // number names the failing call.
    EXPECT_TRUE(log.Contains("[DecIntel] failed to init iqsv decoder, 0xFFFFFFFD, 218"));
    EXPECT_EQ(Cleared(), (std::vector<int>{kIntelDecH265, kIntelDecH264}));
    EXPECT_EQ(d.session, nullptr);
    EXPECT_EQ(mfx.openSessions, 0);
}

// On this machine the real library finds no GPU.
TEST_F(IntelDecoderTest, TheRealLibraryFailsWithoutTheGpu) {
    // No library is passed, so the decoder uses the real one.
    CVideoDecoderHwIntel d(&owner, &sink);
    const VideoDecoderParams p{H264, Y420, 1920, 1080, 0};
    EXPECT_EQ(d.Open(&p), -5);
    bool found = false;
    const std::string prefix = "[DecIntel] failed to init iqsv decoder, 0x";
    for (const std::string& l : log.Lines())
        if (l.rfind(prefix, 0) == 0) {
            found = true;
            // The last five characters are the comma, the space and the three digits of the call's
            // number.
            EXPECT_EQ(l.substr(l.size() - 5), ", 218") << l;
            const auto status = static_cast<u32>(std::stoul(l.substr(prefix.size(), 8), nullptr, 16));
            // The exact status depends on the machine, so only its sign is checked: a set top bit
            // means a negative status, an error and not a warning.
            EXPECT_GE(status, 0x80000000u) << l;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(Cleared(), (std::vector<int>{kIntelDecH265, kIntelDecH264}));
    EXPECT_EQ(d.Decode(reinterpret_cast<const u8*>("x"), 1), VideoStatus::DecodeFailed);
}

// The first input sets the decoder up and is kept; its picture comes with the
// second input, and so on, each picture libavcodec's own.
TEST_F(IntelDecoderTest, DecodesWhatLibavcodecDecodes) {
    StreamRecipe s;
    s.width = 80;
    s.height = 44;  // surfaces of 48 rows, cropped
    s.frames = 6;
    const std::vector<Bytes> aus = Stream(s);
    const std::vector<Picture> ref = teststream::DecodeReference(aus);
    ASSERT_EQ(ref.size(), aus.size());
    CVideoDecoderHwIntel& d = Opened(H264, 80, 44);
    ASSERT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), 0);
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_EQ(d.framesIn, 0u) << "the first input is not counted";
    EXPECT_EQ(mfx.decode->headerCodec, MFX_CODEC_AVC);
    EXPECT_EQ(mfx.decode->initParam.IOPattern, MFX_IOPATTERN_OUT_VIDEO_MEMORY);
    EXPECT_EQ(mfx.decode->initParam.AsyncDepth, 1);
    EXPECT_EQ(mfx.handleType, MFX_HANDLE_D3D11_DEVICE);
    EXPECT_NE(mfx.handle, nullptr);
    // The four frames that the simulated QueryIOSurf suggests.
    EXPECT_EQ(d.allocResponse.NumFrameActual, 4);
    for (std::size_t i = 1; i < aus.size(); ++i) {
        ASSERT_EQ(d.Decode(aus[i].data(), u32(aus[i].size())), 0) << i;
    }
    // The sixth unit stays in the parser, as no later input completes it: six inputs give five
    // pictures.
    ASSERT_EQ(sink.reports.size(), aus.size() - 1);
    const u32 pitch = sink.reports.back().pitch;
    EXPECT_GE(pitch, 80u);
    // The buffer is sized by the picture's 44 rows, not by the 48 of the surface.
    EXPECT_EQ(d.outputBufferSize, pitch * 44 * 3 / 2);
    for (const auto& r : sink.reports) EXPECT_EQ(r.picture, d.outputBuffer);
    EXPECT_EQ(d.framesIn, aus.size() - 1);
    EXPECT_EQ(d.framesOut, aus.size() - 1);
    ExpectPictures(ref, 0);
}

// Unit 0 is kept by the set-up. The joined units 1 to 3 complete 0, 1 and 2, so one call has to
// submit until the input is used up; unit 3 comes out with unit 4.
TEST_F(IntelDecoderTest, AnInputOfSeveralPicturesReportsEachInTheSameCall) {
    StreamRecipe s;
    s.frames = 5;
    const std::vector<Bytes> aus = Stream(s);
    const std::vector<Picture> ref = teststream::DecodeReference(aus);
    CVideoDecoderHwIntel& d = Opened(H264, 64, 32);
    ASSERT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), 0);
    Bytes three;
    for (int i = 1; i <= 3; ++i) three.insert(three.end(), aus[i].begin(), aus[i].end());
    ASSERT_EQ(d.Decode(three.data(), u32(three.size())), 0);
    EXPECT_EQ(sink.reports.size(), 3u) << "the kept picture and the two complete ones of the input";
    ASSERT_EQ(d.Decode(aus[4].data(), u32(aus[4].size())), 0);
    EXPECT_EQ(sink.reports.size(), 4u);
    ExpectPictures(ref, 0);
    // Inputs are counted here, not pictures: the joined input counts once, and the first one does
    // not count.
    EXPECT_EQ(d.framesIn, 2u);
    EXPECT_EQ(d.framesOut, 4u);
}

// Pictures that lie inside a larger surface: from its first column (copied as
// one block from the crop's first row) or further in (row by row).
TEST_F(IntelDecoderTest, CopiesTheCropOfTheSurface) {
    const struct {
        int x, y;
    } places[] = {{0, 0}, {0, 6}, {16, 0}, {18, 10}};
    StreamRecipe s;
    s.width = 48;
    s.height = 30;
    s.frames = 3;
    const std::vector<Bytes> aus = Stream(s);
    const std::vector<Picture> ref = teststream::DecodeReference(aus);
    for (const auto& place : places) {
        SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y));
        sink.reports.clear();
        // Lives for one round of the loop, which is why the decoder is reset at the end of the
        // round: it still points to this library.
        SimDecodeMfx library;
        library.configure = [&](SimDecode& dec) {
            dec.placeX = place.x;
            dec.placeY = place.y;
        };
        // Set by hand, because this test opens the decoder without the helper that does it.
        sink.rows = 30;
        CVideoDecoderHwIntel& d = Make(&library);
        const VideoDecoderParams p{H264, Y420, 48, 30, 0};
        ASSERT_EQ(d.Open(&p), 0);
        for (const Bytes& au : aus) ASSERT_EQ(d.Decode(au.data(), u32(au.size())), 0);
        ASSERT_EQ(sink.reports.size(), 2u);
        ExpectPictures(ref, 0);
        decoder.reset();
    }
}

// A picture of another size is not copied: its size is reported and the
// decoder is done.
TEST_F(IntelDecoderTest, APictureOfAnotherSizeIsSizeChanged) {
    StreamRecipe s;
    s.width = 80;
    s.height = 44;
    const std::vector<Bytes> aus = Stream(s);
    CVideoDecoderHwIntel& d = Opened(H264, 64, 32);
    EXPECT_EQ(d.changedWidth, 0u);
    // The header already says 80x44, yet the set-up succeeds. The sizes are compared when a
    // picture comes out, which is with the second input.
    ASSERT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), 0);
    EXPECT_EQ(d.Decode(aus[1].data(), u32(aus[1].size())), VideoStatus::SizeChanged);
    EXPECT_EQ(d.changedWidth, 80u);
    EXPECT_EQ(d.changedHeight, 44u);
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_EQ(d.session, nullptr) << "the libmfx state is released";
    EXPECT_EQ(Cleared(), (std::vector<int>{kIntelDecH265, kIntelDecH264}));
    // Without the reset the flags would still be cleared from the size change, and the last check
    // would prove nothing.
    ResetHwCodecUsable();
    EXPECT_EQ(d.Decode(aus[2].data(), u32(aus[2].size())), VideoStatus::DecodeFailed);
    EXPECT_EQ(Cleared(), (std::vector<int>{kIntelDecH265, kIntelDecH264})) << "cleared again";
}

// The two failures differ in their flags: without an Open there is no codec to clear, while a null
// input on an opened H.265 decoder clears that codec and closes the session.
TEST_F(IntelDecoderTest, NullInputOrNoSessionIsDecodeFailed) {
    CVideoDecoderHwIntel& unopened = Make();
    const u8 byte = 0;
    EXPECT_EQ(unopened.Decode(&byte, 1), VideoStatus::DecodeFailed);
    EXPECT_TRUE(Cleared().empty()) << "a decoder never opened has no configuration";
    CVideoDecoderHwIntel& d = Opened(H265, 64, 32);
    EXPECT_EQ(d.Decode(nullptr, 10), VideoStatus::DecodeFailed);
    EXPECT_EQ(Cleared(), std::vector<int>{kIntelDecH265});
    EXPECT_EQ(mfx.openSessions, 0);
}

// Every set-up call that fails: its line with the status and the call's number,
// DecoderInitFailed, and nothing held.
TEST_F(IntelDecoderTest, EachSetUpFailureIsLoggedWithItsNumber) {
    const struct {
        const char* call;
        mfxStatus status;
        const char* line;
    } cases[] = {
        {"DECODE::DecodeHeader", MFX_ERR_MORE_DATA, "failed to init iqsv decoder, 0xFFFFFFF6, 312"},
        {"SetHandle", MFX_ERR_UNDEFINED_BEHAVIOR, "failed to init iqsv decoder, 0xFFFFFFF0, 339"},
        {"SetFrameAllocator", MFX_ERR_NULL_PTR, "failed to init iqsv decoder, 0xFFFFFFFE, 350"},
        {"DECODE::Query", MFX_ERR_UNSUPPORTED, "failed to init iqsv decoder, 0xFFFFFFFD, 364"},
        {"DECODE::QueryIOSurf", MFX_ERR_INVALID_VIDEO_PARAM, "failed to init iqsv decoder, 0xFFFFFFF1, 373"},
        {"DECODE::Init", MFX_ERR_MEMORY_ALLOC, "failed to init iqsv decoder, 0xFFFFFFFC, 407"},
        {"DECODE::GetVideoParam", MFX_ERR_NOT_INITIALIZED, "failed to init iqsv decoder, 0xFFFFFFF8, 414"},
    };
    StreamRecipe s;
    const std::vector<Bytes> aus = Stream(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The case before cleared the H.264 flag, and Open would be refused without this.
        ResetHwCodecUsable();
        log.Clear();
        SimDecodeMfx library;
        library.fail[c.call] = c.status;
        CVideoDecoderHwIntel& d = Make(&library);
        const VideoDecoderParams p{H264, Y420, 64, 32, 0};
        // Open succeeds although a call is armed to fail, since these calls are made with the
        // first input. The cases stand in the order of the calls.
        ASSERT_EQ(d.Open(&p), 0);
        EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::DecoderInitFailed);
        EXPECT_TRUE(log.Contains(std::string("[DecIntel] ") + c.line));
        EXPECT_EQ(d.session, nullptr);
        EXPECT_EQ(d.mfxDecoder, nullptr);
        EXPECT_EQ(d.frameAllocator, nullptr);
        EXPECT_EQ(d.d3dDevice, nullptr);
        EXPECT_EQ(library.openSessions, 0);
        EXPECT_EQ(Cleared(), (std::vector<int>{kIntelDecH265, kIntelDecH264}));
        decoder.reset();
    }
}

TEST_F(IntelDecoderTest, TooFewSuggestedFramesFailTheSetUp) {
    mfx.configure = [](SimDecode& dec) {
        dec.suggested = 0;
        // The stream is H.264 while the decoder is opened for H.265, so a probe would find no
        // picture. The fixed size takes the set-up past the header to the number of frames.
        dec.fixedWidth = 64;
        dec.fixedHeight = 32;
    };
    StreamRecipe s;
    const std::vector<Bytes> aus = Stream(s);
    CVideoDecoderHwIntel& d = Opened(H265, 64, 32);
    EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::DecoderInitFailed);
    EXPECT_TRUE(log.Contains("[DecIntel] failed to init iqsv decoder, 0, 1, 379"));
    EXPECT_EQ(Cleared(), std::vector<int>{kIntelDecH265});
}

// The decoder's own device is made on the adapter that the session's
// implementation names; a session without a handle is asked through a
// session of its own.
TEST_F(IntelDecoderTest, TheDeviceIsOnTheImplementationsAdapter) {
    UseGpuMachine(Machine(), 0x8086);  // two adapters: 0 and 1
    // HARDWARE stands for adapter 0 and HARDWARE2 for adapter 1, which exist here. HARDWARE3 and
    // HARDWARE4 would be adapters 2 and 3, so making the device fails.
    const struct {
        mfxIMPL impl;
        bool sessionHandle;
        bool ok;
    } cases[] = {
        {MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11, true, true},
        {MFX_IMPL_SOFTWARE, true, true},
        {MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D11, true, true},
        {MFX_IMPL_HARDWARE3 | MFX_IMPL_VIA_D3D11, true, false},
        {MFX_IMPL_HARDWARE4, true, false},
        {MFX_IMPL_HARDWARE2, false, true},
    };
    StreamRecipe s;
    const std::vector<Bytes> aus = Stream(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.impl) + (c.sessionHandle ? "" : " without handle"));
        ResetHwCodecUsable();
        log.Clear();
        SimDecodeMfx library;
        library.impl = c.impl;
        library.sessionHasHandle = c.sessionHandle;
        CVideoDecoderHwIntel& d = Make(&library);
        const VideoDecoderParams p{H264, Y420, 64, 32, 0};
        ASSERT_EQ(d.Open(&p), 0);
        const int st = d.Decode(aus[0].data(), u32(aus[0].size()));
        if (c.ok) {
            EXPECT_EQ(st, 0);
        } else {
            EXPECT_EQ(st, VideoStatus::DecoderInitFailed);
            EXPECT_TRUE(log.Contains("[DecIntel] failed to init iqsv decoder, 0xFFFFFFEF, 323")) << "no such adapter";
        }
        if (!c.sessionHandle) {
            EXPECT_EQ(library.initImpl, std::vector<mfxIMPL>{MFX_IMPL_HARDWARE_ANY});
            // Counted while the decoder's own session is still open, so the one Close can only be
            // the probing session's.
            EXPECT_EQ(library.Count("Close"), 1) << "the probing session is closed";
        } else {
            EXPECT_TRUE(library.initImpl.empty());
        }
        decoder.reset();
        EXPECT_EQ(library.openSessions, 0);
    }
}

// A damaged access unit answers a decoder code and is dropped; the decoder goes
// on, and the pictures from the next IDR on are libavcodec's own again.
TEST_F(IntelDecoderTest, ADamagedUnitAnswersACodeAndTheNextIdrDecodes) {
    StreamRecipe s;
    s.frames = 9;
    // A key picture at units 0, 3 and 6, so the damage to unit 4 can spread to unit 5 but not past
    // unit 6.
    s.keyint = 3;
    std::vector<Bytes> aus = Stream(s);
    // Decoded before the damage is done, so it also holds the pictures that the decoder cannot
    // give.
    const std::vector<Picture> ref = teststream::DecodeReference(aus);
    // Unit 4 (a P picture): its slice after the NAL header overwritten, so
    // that the slice header names a slice type that does not exist.
    Bytes& bad = aus[4];
    std::size_t slice = 0;
    for (std::size_t i = 0; i + 3 < bad.size(); ++i)
        if (bad[i] == 0 && bad[i + 1] == 0 && bad[i + 2] == 1 && (bad[i + 3] & 0x1F) == 1) slice = i + 4;
    ASSERT_GT(slice, 0u);
    // The bits then read 1, which is macroblock 0, followed by seven zeros, a one and seven zeros,
    // which is 127 as an Exp-Golomb number. Slice types end at 9. The value 0x80 also forms no new
    // start code.
    for (std::size_t i = slice; i < bad.size(); ++i) bad[i] = 0x80;
    CVideoDecoderHwIntel& d = Opened(H264, 64, 32);
    std::vector<int> results;
    std::vector<std::size_t> reportsAfter;
    for (const Bytes& au : aus) {
        // The results are collected first and judged afterwards, because the answer to a unit
        // comes with the input after it.
        results.push_back(d.Decode(au.data(), u32(au.size())));
        reportsAfter.push_back(sink.reports.size());
    }
    bool answered = false;
    for (int r : results) {
        EXPECT_TRUE(r == 0 || r == VideoStatus::DecoderSubmitFailed) << r;
        answered |= r == VideoStatus::DecoderSubmitFailed;
    }
    EXPECT_TRUE(answered) << "the damaged unit is answered with a code";
    EXPECT_EQ(results[4], 0) << "the unit is judged when the next one completes it";
    EXPECT_EQ(results[5], VideoStatus::DecoderSubmitFailed);
    ASSERT_NE(d.session, nullptr) << "the decoder lives on";
    EXPECT_TRUE(Cleared().empty());
    // The pictures of units 6 and 7 (the IDR and the P after it) come with the
    // inputs 7 and 8, as before the damage.
    ASSERT_EQ(sink.reports.size(), reportsAfter[8]);
    // How many pictures came between the damage and unit 6 is left open; the last two inputs must
    // have added two.
    ASSERT_GE(reportsAfter[8], reportsAfter[6] + 2);
    ExpectPictures(ref, 6, reportsAfter[8] - 2);
    // Before the damage, the pictures of units 0 to 3.
    ASSERT_EQ(reportsAfter[4], 4u);
    // ExpectPictures runs to the end of the reports, so they are cut down to the first four for
    // this comparison.
    std::vector<Nv12Sink::Report> all = sink.reports;
    sink.reports.assign(all.begin(), all.begin() + 4);
    ExpectPictures(ref, 0);
}

// The embedded H.265 test units, as the hardware player's 4K test feeds them:
// each answers 0, and the pictures are libavcodec's.
TEST_F(IntelDecoderTest, DecodesTheEmbeddedH265Units) {
    std::vector<Bytes> aus;
    for (u16 id = 105; id <= 107; ++id) {
        u8* data = nullptr;
        u32 size = 0;
        ASSERT_TRUE(LoadResourceData(id, &data, "H265", &size)) << id;
        aus.emplace_back(data, data + size);
        // LoadResourceData hands over an array that the caller has to delete; the unit has been
        // copied by then.
        delete[] data;
    }
    const std::vector<Picture> ref = teststream::DecodeReference(aus, AV_CODEC_ID_HEVC);
    ASSERT_EQ(ref.size(), 3u);
    CVideoDecoderHwIntel& d = Opened(H265, u32(ref[0].width), u32(ref[0].height));
    for (const Bytes& au : aus) EXPECT_EQ(d.Decode(au.data(), u32(au.size())), 0);
    EXPECT_EQ(mfx.decode->headerCodec, MFX_CODEC_HEVC);
    ASSERT_EQ(sink.reports.size(), 2u);
    ExpectPictures(ref, 0);
}

// Two inputs that together pass the first capacity double it, the pending
// bytes kept in order; an input larger than any one doubling grows it as far
// as it needs.
TEST_F(IntelDecoderTest, TheBitstreamGrowsAsFarAsTheInputNeeds) {
    // The input is a byte pattern and no stream, so the size is fixed, and keepData leaves the
    // bytes pending in the bitstream.
    mfx.configure = [](SimDecode& dec) {
        dec.fixedWidth = 64;
        dec.fixedHeight = 32;
        dec.keepData = true;
    };
    CVideoDecoderHwIntel& d = Opened(H264, 64, 32);
    const u32 mb = 1u << 20;
    ASSERT_EQ(d.bitstream.MaxLength, 8 * mb);
    Bytes first(5 * mb), second(5 * mb);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Two different patterns, so that lost, swapped or shifted bytes show in the comparison.
        first[i] = static_cast<u8>(i * 7);
        second[i] = static_cast<u8>(i * 13 + 1);
    }
    ASSERT_EQ(d.Decode(first.data(), u32(first.size())), 0);
    ASSERT_EQ(d.Decode(second.data(), u32(second.size())), 0);
    // 5 + 5 MiB do not fit into 8, and one doubling to 16 is enough.
    EXPECT_EQ(d.bitstream.MaxLength, 16 * mb);
    ASSERT_EQ(d.bitstream.DataLength, 10 * mb);
    const u8* held = d.bitstream.Data + d.bitstream.DataOffset;
    EXPECT_EQ(std::memcmp(held, first.data(), first.size()), 0);
    EXPECT_EQ(std::memcmp(held + first.size(), second.data(), second.size()), 0);
    Bytes large(40 * mb, 0x5A);
    ASSERT_EQ(d.Decode(large.data(), u32(large.size())), 0);
    // 10 MiB are pending and 40 come in: 50 needs two doublings, from 16 over 32 to 64.
    EXPECT_EQ(d.bitstream.MaxLength, 64 * mb);
    EXPECT_EQ(d.bitstream.DataLength, 50 * mb);

    // The first input alone may pass the first capacity too.
    SimDecodeMfx library;
    library.configure = mfx.configure;
    CVideoDecoderHwIntel big(&owner, &sink, &library);
    const VideoDecoderParams p{H264, Y420, 64, 32, 0};
    ASSERT_EQ(big.Open(&p), 0);
    ASSERT_EQ(big.Decode(large.data(), u32(large.size())), 0);
    EXPECT_EQ(big.bitstream.MaxLength, 64 * mb);
    // Compared from the start of the buffer, as nothing has been taken from it.
    EXPECT_EQ(std::memcmp(big.bitstream.Data, large.data(), large.size()), 0);
}

// A busy device is asked again; one that stays busy, and surfaces that never
// come free, end the call instead of holding the host's thread.
TEST_F(IntelDecoderTest, BusyDevicesAndHeldSurfacesAreWaitedForBoundedly) {
    StreamRecipe s;
    s.frames = 3;
    const std::vector<Bytes> aus = Stream(s);
    const std::vector<Picture> ref = teststream::DecodeReference(aus);
    {
        CVideoDecoderHwIntel& d = Opened(H264, 64, 32);
        ASSERT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), 0);
        // Three warnings answer before the real decode, and one Decode call has to get past them:
        // the two busy answers by asking again, the changed parameters by going on.
        mfx.decode->script = {MFX_WRN_DEVICE_BUSY, MFX_WRN_DEVICE_BUSY, MFX_WRN_VIDEO_PARAM_CHANGED};
        ASSERT_EQ(d.Decode(aus[1].data(), u32(aus[1].size())), 0);
        ASSERT_EQ(sink.reports.size(), 1u);
        ExpectPictures(ref, 0);
        // Armed for good, unlike the script, so asking again cannot help and the decoder has to
        // give up.
        mfx.fail["DECODE::DecodeFrameAsync"] = MFX_WRN_DEVICE_BUSY;
        EXPECT_EQ(d.Decode(aus[2].data(), u32(aus[2].size())), VideoStatus::DecoderOutputFailed);
        EXPECT_EQ(d.session, nullptr);
        EXPECT_EQ(Cleared(), (std::vector<int>{kIntelDecH265, kIntelDecH264}));
    }
    // The failure above cleared the H.264 flag, which would make the next Open fail.
    ResetHwCodecUsable();
    SimDecodeMfx holding;
    holding.configure = [](SimDecode& dec) { dec.holdSurfaces = true; };
    CVideoDecoderHwIntel d(&owner, &sink, &holding);
    const VideoDecoderParams p{H264, Y420, 64, 32, 0};
    ASSERT_EQ(d.Open(&p), 0);
    ASSERT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), 0);
    EXPECT_EQ(d.Decode(aus[1].data(), u32(aus[1].size())), VideoStatus::DecoderNoBuffer);
    // The first input submits nothing, so these four belong to the second: each locks one of the
    // four surfaces, and then none is free.
    EXPECT_EQ(holding.Count("DECODE::DecodeFrameAsync"), 4) << "one submission per surface";
}

TEST_F(IntelDecoderTest, AFailedWaitForThePictureIsOutputFailed) {
    StreamRecipe s;
    const std::vector<Bytes> aus = Stream(s);
    CVideoDecoderHwIntel& d = Opened(H264, 64, 32);
    ASSERT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), 0);
    // A positive status, a warning that the work is not finished. It must not pass as success, or
    // an unfinished picture would be reported.
    mfx.fail["SyncOperation"] = MFX_WRN_IN_EXECUTION;
    EXPECT_EQ(d.Decode(aus[1].data(), u32(aus[1].size())), VideoStatus::DecoderOutputFailed);
    // One wait of 300000 milliseconds, not repeated after it runs out.
    EXPECT_EQ(mfx.syncWaits, std::vector<mfxU32>{300000});
    EXPECT_TRUE(sink.reports.empty());
}

// The exception is thrown inside the first Decode. It must not reach the caller but end like a
// failed call, with the session closed and the flags cleared.
TEST_F(IntelDecoderTest, AnExceptionInTheRuntimeIsAFailure) {
    StreamRecipe s;
    const std::vector<Bytes> aus = Stream(s);
    mfx.throwOn = "DECODE::Query";
    CVideoDecoderHwIntel& d = Opened(H264, 64, 32);
    EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::DecoderInitFailed);
    EXPECT_EQ(mfx.openSessions, 0);
    EXPECT_EQ(Cleared(), (std::vector<int>{kIntelDecH265, kIntelDecH264}));
}

// The decoder is also a surface pool: deleting it through that base releases
// everything (the sanitizer build checks the memory).
TEST_F(IntelDecoderTest, DeletingThroughThePoolBaseReleasesEverything) {
    StreamRecipe s;
    const std::vector<Bytes> aus = Stream(s);
    // A plain pointer instead of the fixture's, since the test itself deletes the object through
    // another type.
    auto* d = new CVideoDecoderHwIntel(&owner, &sink, &mfx);
    sink.rows = 32;
    const VideoDecoderParams p{H264, Y420, 64, 32, 0};
    ASSERT_EQ(d->Open(&p), 0);
    // The units are decoded first, so that there are surfaces, buffers and a session to release.
    for (const Bytes& au : aus) ASSERT_EQ(d->Decode(au.data(), u32(au.size())), 0);
    CBuffering* pool = d;
    delete pool;
    EXPECT_EQ(mfx.openSessions, 0);
}
