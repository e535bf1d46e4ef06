// The shared simulated codec engine: real streams out, checked by decoding
// them back with plain libavcodec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "SimCodecRecord.h"
#include "SimDecodeSession.h"
#include "SimEncodeSession.h"
#include "RuntimeTestSupport.h"
#include "SimMachineTest.h"

namespace {

// Describes an NV12 picture without copying it, so the picture must outlive the view. Both pitches
// equal the width because a chroma row holds half as many samples as a luma row but two bytes for
// each: at width 176 that is 88 pairs, again 176 bytes.
SimPictureView Nv12View(const Nv12& n, std::uint32_t w, std::uint32_t h) {
    SimPictureView v;
    v.layout = SimLayout::NV12;
    v.width = w;
    v.height = h;
    v.plane[0] = n.y.data();
    v.plane[1] = n.uv.data();
    v.pitch[0] = v.pitch[1] = w;
    return v;
}
// The 4:4:4 counterpart borrows its planes in the same way. The three planes have full size, so
// one pitch serves them all, and the size comes from the picture itself.
SimPictureView PlanarView(const Planes444& p) {
    SimPictureView v;
    v.layout = SimLayout::Planar444;
    v.width = p.w;
    v.height = p.h;
    v.plane[0] = p.y.data();
    v.plane[1] = p.u.data();
    v.plane[2] = p.v.data();
    v.pitch[0] = v.pitch[1] = v.pitch[2] = p.w;
    return v;
}

class CodecEngineTest : public SimMachineTest {};

struct Case {
    SimCodec codec;
    SimChroma chroma;
};
// Runs the round trip once for each codec and chroma pair listed in the instantiation below.
class CodecEngineRoundTrip : public CodecEngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CodecEngineRoundTrip, EncodesARealStreamThatPlainLibavcodecDecodesClose) {
    const Case c = GetParam();
    SimEncodeConfig config;
    config.codec = c.codec;
    config.chroma = c.chroma;
    config.width = 176;
    config.height = 144;
    // A low QP keeps the coding loss small enough for the PSNR floors checked below.
    config.qp = 20;
    std::string error;
    auto session = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
    ASSERT_TRUE(session) << error;
    // One decoder serves the whole loop, because the second and third pictures are not IDR
    // pictures and need the ones decoded before them.
    PlainDecoder plain(c.codec);
    for (int n = 0; n < 3; ++n) {
        const Planes444 pic = TestPicture(176, 144, n);
        const Nv12 nv12 = ToNv12(pic);
        std::vector<SimPacket> out;
        // The view points into nv12 or pic, which is why both are locals that live until the end
        // of the iteration.
        const SimPictureView view = c.chroma == SimChroma::Yuv420 ? Nv12View(nv12, 176, 144) : PlanarView(pic);
        ASSERT_TRUE(session->Encode(view, false, &out, &error)) << error;
        ASSERT_EQ(out.size(), 1u) << "one access unit for each picture";
        EXPECT_EQ(out[0].index, static_cast<std::uint64_t>(n));
        EXPECT_EQ(out[0].idr, n == 0) << "only the first picture is an IDR picture with gop 0";
        Planes444 got;
        int format = -1;
        ASSERT_TRUE(plain.Decode(out[0].bytes, &got, &format)) << "picture " << n;
        ASSERT_EQ(got.w, 176u);
        ASSERT_EQ(got.h, 144u);
        if (c.chroma == SimChroma::Yuv420) {
            EXPECT_EQ(format, AV_PIX_FMT_YUV420P);
            EXPECT_GT(Psnr(got.y, pic.y), 38.0);
            // The decoded chroma is 88x72 here while pic.u and pic.v are 176x144, so it is
            // compared with the NV12 chroma, split into two planes: even bytes are U, odd bytes V.
            std::vector<std::uint8_t> u, v;  // the chroma the NV12 picture carried
            for (std::size_t i = 0; i < nv12.uv.size(); i += 2) {
                u.push_back(nv12.uv[i]);
                v.push_back(nv12.uv[i + 1]);
            }
            EXPECT_GT(Psnr(got.u, u), 35.0) << "U and V taken from their interleaved places";
            EXPECT_GT(Psnr(got.v, v), 35.0);
        } else {
            EXPECT_EQ(format, AV_PIX_FMT_YUV444P);
            EXPECT_GT(Psnr(got.y, pic.y), 38.0);
            EXPECT_GT(Psnr(got.u, pic.u), 35.0) << "chroma kept at full resolution";
            EXPECT_GT(Psnr(got.v, pic.v), 35.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, CodecEngineRoundTrip,
                         ::testing::Values(Case{SimCodec::H264, SimChroma::Yuv420}, Case{SimCodec::H264, SimChroma::Yuv444},
                                           Case{SimCodec::H265, SimChroma::Yuv420}, Case{SimCodec::H265, SimChroma::Yuv444}),
                         [](const auto& info) {
                             // The codec and chroma names joined by an underscore become the
                             // test's suffix, so a failure tells which pair broke. GoogleTest
                             // accepts only letters, digits and underscores there.
                             return std::string(SimCodecName(info.param.codec)) + "_" + SimChromaName(info.param.chroma);
                         });

// Encodes count pictures, forcing IDR at the listed indices; the packets.
std::vector<SimPacket> EncodeRun(SimEncodeSession& s, int count, const std::vector<int>& forced = {}) {
    std::vector<SimPacket> all;
    const SimEncodeConfig& c = s.Config();
    for (int n = 0; n < count; ++n) {
        const Planes444 pic = TestPicture(c.width, c.height, n);
        const Nv12 nv12 = ToNv12(pic);
        std::string error;
        const bool force = std::find(forced.begin(), forced.end(), n) != forced.end();
        EXPECT_TRUE(s.Encode(Nv12View(nv12, c.width, c.height), force, &all, &error)) << error;
    }
    return all;
}

// Sets the format and size and leaves rate control, QP and gop at their defaults, which callers
// then change as they need.
SimEncodeConfig Config(SimCodec codec, SimChroma chroma, std::uint32_t w, std::uint32_t h) {
    SimEncodeConfig c;
    c.codec = codec;
    c.chroma = chroma;
    c.width = w;
    c.height = h;
    return c;
}

// Uses the number stored in the packet rather than its place in the list, so wrong numbering would
// show up as well.
std::vector<int> IdrIndices(const std::vector<SimPacket>& packets) {
    std::vector<int> idr;
    for (const SimPacket& p : packets)
        if (p.idr) idr.push_back(static_cast<int>(p.index));
    return idr;
}

TEST_F(CodecEngineTest, IdrPicturesComeEveryGopAndWhenForced) {
    for (SimCodec codec : {SimCodec::H264, SimCodec::H265}) {
        SCOPED_TRACE(SimCodecName(codec));
        SimEncodeConfig config = Config(codec, SimChroma::Yuv420, 128, 96);
        // With a period of 4, ten pictures numbered 0 to 9 have IDR pictures at 0, 4 and 8; the
        // next would be 12.
        config.gop = 4;
        std::string error;
        auto periodic = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
        ASSERT_TRUE(periodic) << error;
        EXPECT_EQ(IdrIndices(EncodeRun(*periodic, 10)), (std::vector<int>{0, 4, 8}));

        config.gop = 0;
        auto infinite = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
        ASSERT_TRUE(infinite) << error;
        // With gop 0 nothing is periodic, so beyond the first picture just the two forced ones, 3
        // and 6, may be IDR.
        const std::vector<SimPacket> packets = EncodeRun(*infinite, 8, {3, 6});
        EXPECT_EQ(IdrIndices(packets), (std::vector<int>{0, 3, 6}));
        for (const SimPacket& p : packets) EXPECT_EQ(p.intra, p.idr) << "no intra picture besides the IDR ones";
    }
}

TEST_F(CodecEngineTest, ReportsEachPicturesQpInsideTheRange) {
    for (SimCodec codec : {SimCodec::H264, SimCodec::H265}) {
        SCOPED_TRACE(SimCodecName(codec));
        SimEncodeConfig config = Config(codec, SimChroma::Yuv420, 128, 96);
        config.qp = 27;
        std::string error;
        auto fixed = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
        ASSERT_TRUE(fixed) << error;
        // The reported value may differ by one from the one asked for, so 26 to 28 pass.
        for (const SimPacket& p : EncodeRun(*fixed, 3)) EXPECT_NEAR(p.qp, 27, 1) << "picture " << p.index;

        // The same config is changed step by step, so what is set here stays in force until it is
        // overwritten. QP 5 is lifted to the lower bound of 30.
        config.qp = 5;  // below the range: the range wins
        config.minQp = 30;
        config.maxQp = 40;
        auto clamped = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
        ASSERT_TRUE(clamped) << error;
        for (const SimPacket& p : EncodeRun(*clamped, 2)) EXPECT_NEAR(p.qp, 30, 1);

        // With a variable rate the encoder picks the QP itself, so only the bounds can be checked,
        // widened by one at both ends: 19 to 36.
        config.rateControl = SimRateControl::Vbr;
        config.averageBitrate = 200000;
        config.maxBitrate = 300000;
        config.minQp = 20;
        config.maxQp = 35;
        auto vbr = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
        ASSERT_TRUE(vbr) << error;
        for (const SimPacket& p : EncodeRun(*vbr, 4)) {
            EXPECT_GE(p.qp, 20 - 1);
            EXPECT_LE(p.qp, 35 + 1);
        }
    }
}

// Two sessions with equal settings must not differ through anything outside their input. VBR makes
// this stricter, since the QP choices of rate control have to repeat too.
TEST_F(CodecEngineTest, SameInputGivesTheSameBytes) {
    SimEncodeConfig config;
    config.codec = SimCodec::H265;
    config.width = 96;
    config.height = 64;
    config.rateControl = SimRateControl::Vbr;
    config.averageBitrate = 100000;
    std::string error;
    auto a = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
    auto b = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
    ASSERT_TRUE(a && b) << error;
    const auto pa = EncodeRun(*a, 3), pb = EncodeRun(*b, 3);
    // The sizes are compared first because the loop indexes both lists by the length of pa.
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t i = 0; i < pa.size(); ++i) EXPECT_EQ(pa[i].bytes, pb[i].bytes) << "packet " << i;
}

TEST_F(CodecEngineTest, RefusesWhatTheEngineCannotDo) {
    // An engine limited in size, codec and chroma. The cases that test these limits use it; the
    // others take the default limits, so that the configuration alone is at fault.
    SimCodecLimits small;
    small.maxWidth = 1920;
    small.maxHeight = 1080;
    small.hevc = false;
    small.encode444 = false;
    struct Refused {
        const char* why;
        SimEncodeConfig config;
        SimCodecLimits limits;
    };
    const auto make = &Config;
    SimEncodeConfig badQp = make(SimCodec::H264, SimChroma::Yuv420, 64, 64);
    badQp.minQp = 40;
    badQp.maxQp = 30;
    SimEncodeConfig noRate = make(SimCodec::H264, SimChroma::Yuv420, 64, 64);
    noRate.rateControl = SimRateControl::Vbr;
    // Each case breaks a single rule, so no other check can cause the refusal. The sizes 1922 and
    // 1082 are the next even numbers above the limits, which keeps the odd-size rule out of it.
    const Refused cases[] = {
        {"wider than the largest size", make(SimCodec::H264, SimChroma::Yuv420, 1922, 1080), small},
        {"taller than the largest size", make(SimCodec::H264, SimChroma::Yuv420, 1920, 1082), small},
        {"H.265 on an engine without it", make(SimCodec::H265, SimChroma::Yuv420, 64, 64), small},
        {"4:4:4 on an engine without it", make(SimCodec::H264, SimChroma::Yuv444, 64, 64), small},
        {"odd 4:2:0 width", make(SimCodec::H264, SimChroma::Yuv420, 63, 64), SimCodecLimits{}},
        {"empty size", make(SimCodec::H264, SimChroma::Yuv420, 0, 64), SimCodecLimits{}},
        {"crossed QP range", badQp, SimCodecLimits{}},
        {"VBR without a rate", noRate, SimCodecLimits{}},
    };
    for (const Refused& r : cases) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy the
        // check.
        std::string error;
        EXPECT_EQ(SimEncodeSession::Open(r.config, r.limits, &error), nullptr) << r.why;
        EXPECT_FALSE(error.empty()) << r.why;
    }
    std::string error;
    // The limits are inclusive: 1920x1080 opens where two pixels more in either direction failed
    // above.
    EXPECT_NE(SimEncodeSession::Open(make(SimCodec::H264, SimChroma::Yuv420, 1920, 1080), small, &error), nullptr)
        << "the largest size itself is fine: " << error;
    // 4:4:4 has one chroma sample for each pixel, so nothing has to be halved and 63x65 can be
    // coded.
    EXPECT_NE(SimEncodeSession::Open(make(SimCodec::H264, SimChroma::Yuv444, 63, 65), SimCodecLimits{}, &error), nullptr)
        << "4:4:4 takes odd sizes: " << error;
}

TEST_F(CodecEngineTest, RefusesPicturesThatDoNotMatchTheSession) {
    SimEncodeConfig config;
    config.width = 64;
    config.height = 64;
    std::string error;
    auto s = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
    ASSERT_TRUE(s) << error;
    const Planes444 pic = TestPicture(64, 64, 0);
    const Nv12 nv12 = ToNv12(pic);
    std::vector<SimPacket> out;
    // The session was opened with the default chroma, which is 4:2:0.
    EXPECT_FALSE(s->Encode(PlanarView(pic), false, &out, &error)) << "a 4:4:4 layout into a 4:2:0 session";
    SimPictureView wrongSize = Nv12View(nv12, 64, 64);
    // Only the stated width changes; the pitch stays 64 and the planes are complete, so the
    // mismatch with the session is the sole reason to refuse.
    wrongSize.width = 62;
    EXPECT_FALSE(s->Encode(wrongSize, false, &out, &error));
    SimPictureView noPlane = Nv12View(nv12, 64, 64);
    // NV12 needs its second plane for the chroma, so a null there has to be caught before any
    // pixel is read.
    noPlane.plane[1] = nullptr;
    EXPECT_FALSE(s->Encode(noPlane, false, &out, &error));
    EXPECT_TRUE(out.empty());
    // Refused pictures neither produce packets nor count as encoded.
    EXPECT_EQ(s->Pictures(), 0u);
}

TEST_F(CodecEngineTest, BgraAndAyuvInputsConvertToTheExpectedYuv) {
    // One flat colour: red 200, green 100, blue 50 converts (BT.601, limited
    // range) to Y 123, U 91, V 175 (rounded).
    const std::uint32_t w = 32, h = 32;
    std::vector<std::uint8_t> bgra(w * h * 4), ayuv(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        // BGRA is stored as blue, green, red, alpha, and AYUV as V, U, Y, alpha. The AYUV bytes
        // are the converted colour itself, so both layouts must decode to the same values. For
        // luma: 16 + 0.257 * 200 + 0.504 * 100 + 0.098 * 50 is about 122.7, rounded to 123.
        bgra[4 * i] = 50, bgra[4 * i + 1] = 100, bgra[4 * i + 2] = 200, bgra[4 * i + 3] = 255;
        ayuv[4 * i] = 175, ayuv[4 * i + 1] = 91, ayuv[4 * i + 2] = 123, ayuv[4 * i + 3] = 255;
    }
    for (SimLayout layout : {SimLayout::BGRA, SimLayout::AYUV}) {
        SimEncodeConfig config;
        // Full chroma resolution keeps averaging out of the result, so any error comes from the
        // conversion or the coding.
        config.chroma = SimChroma::Yuv444;
        config.width = w;
        config.height = h;
        config.qp = 10;
        // The QP range overrides qp, so the lower bound has to come down with it for 10 to take
        // effect.
        config.minQp = 10;
        std::string error;
        auto s = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
        ASSERT_TRUE(s) << error;
        SimPictureView v;
        v.layout = layout;
        v.width = w;
        v.height = h;
        v.plane[0] = layout == SimLayout::BGRA ? bgra.data() : ayuv.data();
        // Packed layouts use one plane with four bytes for each pixel, so a row of 32 pixels takes
        // 128 bytes.
        v.pitch[0] = w * 4;
        std::vector<SimPacket> out;
        ASSERT_TRUE(s->Encode(v, false, &out, &error)) << error;
        ASSERT_EQ(out.size(), 1u);
        PlainDecoder plain(SimCodec::H264);
        Planes444 got;
        int format;
        ASSERT_TRUE(plain.Decode(out[0].bytes, &got, &format));
        // In planes 32 wide, index 100 is row 3, column 4. The colour is flat, so one sample
        // stands for the rest, within one step of coding loss.
        EXPECT_NEAR(got.y[100], 123, 1);
        EXPECT_NEAR(got.u[100], 91, 1);
        EXPECT_NEAR(got.v[100], 175, 1);
    }
}

TEST_F(CodecEngineTest, DecodeSessionGivesBackThePicturesOfARealStream) {
    for (SimChroma chroma : {SimChroma::Yuv420, SimChroma::Yuv444}) {
        SCOPED_TRACE(SimChromaName(chroma));
        SimEncodeConfig config;
        config.codec = SimCodec::H265;
        config.chroma = chroma;
        config.width = 80;
        config.height = 48;
        config.qp = 18;
        std::string error;
        auto enc = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
        ASSERT_TRUE(enc) << error;
        // The decoder is told the codec but not the size or chroma, which it has to find in the
        // stream; the checks below compare what it found with the encoder's settings.
        auto dec = SimDecodeSession::Open(SimCodec::H265, SimCodecLimits{}, &error);
        ASSERT_TRUE(dec) << error;
        for (int n = 0; n < 3; ++n) {
            const Planes444 pic = TestPicture(80, 48, n);
            const Nv12 nv12 = ToNv12(pic);
            std::vector<SimPacket> packets;
            ASSERT_TRUE(enc->Encode(chroma == SimChroma::Yuv420 ? Nv12View(nv12, 80, 48) : PlanarView(pic), false,
                                    &packets, &error));
            std::vector<SimDecodedPicture> pictures;
            ASSERT_TRUE(dec->Decode(packets[0].bytes.data(), packets[0].bytes.size(), &pictures, &error)) << error;
            ASSERT_EQ(pictures.size(), 1u) << "a picture comes out of the packet that completes it";
            const SimDecodedPicture& p = pictures[0];
            EXPECT_EQ(p.width, 80u);
            EXPECT_EQ(p.height, 48u);
            EXPECT_EQ(p.chroma, chroma);
            EXPECT_EQ(p.key, n == 0);
            EXPECT_GT(Psnr(p.y, pic.y), 38.0);
            // The chroma planes keep the stream's own resolution: 40 * 24 = 960 samples for 4:2:0
            // and 80 * 48 = 3840 for 4:4:4.
            EXPECT_EQ(p.u.size(), chroma == SimChroma::Yuv420 ? 40u * 24 : 80u * 48);
        }
        std::vector<SimDecodedPicture> rest;
        // A null pointer with length 0 succeeds and yields nothing, because each picture already
        // came out with its own packet.
        EXPECT_TRUE(dec->Decode(nullptr, 0, &rest, &error));
        EXPECT_TRUE(rest.empty());
    }
}

TEST_F(CodecEngineTest, DecodeSessionHoldsTheEnginesLimits) {
    SimEncodeConfig config;
    config.codec = SimCodec::H265;
    config.chroma = SimChroma::Yuv444;
    config.width = 96;
    config.height = 64;
    std::string error;
    auto enc = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
    ASSERT_TRUE(enc) << error;
    const Planes444 pic = TestPicture(96, 64, 0);
    std::vector<SimPacket> packets;
    ASSERT_TRUE(enc->Encode(PlanarView(pic), false, &packets, &error));

    SimCodecLimits no444;
    no444.decode444 = false;
    SimCodecLimits narrow;
    narrow.maxWidth = 64;
    // Both limit sets allow H.265, so opening succeeds. Chroma and size become known only from the
    // stream, so the refusal comes from Decode: one set has no 4:4:4, the other allows a width of
    // 64 and the stream has 96.
    for (const SimCodecLimits& limits : {no444, narrow}) {
        auto dec = SimDecodeSession::Open(SimCodec::H265, limits, &error);
        ASSERT_TRUE(dec) << error;
        std::vector<SimDecodedPicture> pictures;
        EXPECT_FALSE(dec->Decode(packets[0].bytes.data(), packets[0].bytes.size(), &pictures, &error));
        EXPECT_TRUE(pictures.empty());
    }
    SimCodecLimits noHevc;
    noHevc.hevc = false;
    // The codec is known when the session is opened, so a missing one is refused there and not at
    // the first packet.
    EXPECT_EQ(SimDecodeSession::Open(SimCodec::H265, noHevc, &error), nullptr);

    auto dec = SimDecodeSession::Open(SimCodec::H264, SimCodecLimits{}, &error);
    ASSERT_TRUE(dec);
    const std::uint8_t garbage[] = {0, 0, 1, 0x65, 0xFF, 0x12, 0x00, 0x00, 0x01, 0x41, 0x9A};
    std::vector<SimDecodedPicture> pictures;
    dec->Decode(garbage, sizeof(garbage), &pictures, &error);  // refused or ignored, never a picture
    EXPECT_TRUE(pictures.empty());
}

TEST_F(CodecEngineTest, LimitsComeFromTheMachinesAdapter) {
    std::string error;
    ASSERT_TRUE(SimMachine::LoadJson(R"({"adapters": [
        {"description": "first", "vendorId": "0x10DE"},
        {"description": "second", "vendorId": "0x1002",
         "codec": {"maxWidth": 2048, "maxHeight": 1152, "hevc": false, "encode444": false, "decode444": false}}]})",
                                     &error))
        << error;
    // The index follows the order of the adapters in the JSON. The first has no codec entry and
    // takes the defaults; the second replaces all five values, so a key that was not read would
    // show.
    const SimCodecLimits first = SimCodecLimitsOf(0), second = SimCodecLimitsOf(1);
    EXPECT_EQ(first.maxWidth, 4096u);
    EXPECT_TRUE(first.hevc && first.encode444 && first.decode444);
    EXPECT_EQ(second.maxWidth, 2048u);
    EXPECT_EQ(second.maxHeight, 1152u);
    EXPECT_FALSE(second.hevc || second.encode444 || second.decode444);
    // Refusing unknown keys keeps a typing error from silently leaving the default in place.
    EXPECT_FALSE(SimMachine::LoadJson(R"({"adapters": [{"codec": {"maxWidht": 1}}]})", &error))
        << "a misspelt key is refused";
}

TEST_F(CodecEngineTest, ExampleMachinesDescribeTheirCodecEngines) {
    // The expected values for each shipped machine file. The width limit of 4096 and H.265 support
    // are the same for the three and are checked directly in the loop.
    const struct {
        const char* file;
        std::uint32_t maxHeight;
        bool encode444, decode444;
    } machines[] = {{"nvidia.json", 4096, true, true}, {"amd.json", 2176, false, false}, {"intel.json", 2304, false, false}};
    for (const auto& m : machines) {
        std::string error;
        ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/" + m.file, &error)) << error;
        // Loading a file replaces the machine from the previous round, so adapter 0 is the one
        // this file describes.
        const SimCodecLimits l = SimCodecLimitsOf(0);
        EXPECT_EQ(l.maxWidth, 4096u) << m.file;
        EXPECT_EQ(l.maxHeight, m.maxHeight) << m.file << ": a 4096 x 2160 picture fits";
        EXPECT_EQ(l.encode444, m.encode444) << m.file;
        EXPECT_EQ(l.decode444, m.decode444) << m.file;
        EXPECT_TRUE(l.hevc) << m.file;
    }
}

TEST_F(CodecEngineTest, PackedPicturesGoIntoA420SessionAveragedOverTwoByTwo) {
    // Left half red 200 / green 100 / blue 50, right half black: the 4:2:0
    // chroma of each side is that side's colour.
    const std::uint32_t w = 64, h = 32;
    // Zero-filled, so the right half is already black and the loops below paint just the left one.
    std::vector<std::uint8_t> bgra(w * h * 4, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w / 2; ++x) {
            // Pixels lie row by row with four bytes each: x 4 in row 5 starts at byte (5 * 64 + 4)
            // * 4 = 1296.
            std::uint8_t* p = &bgra[(y * w + x) * 4];
            p[0] = 50, p[1] = 100, p[2] = 200, p[3] = 255;
        }
    SimEncodeConfig config = Config(SimCodec::H264, SimChroma::Yuv420, w, h);
    config.qp = 10;
    config.minQp = 10;
    std::string error;
    auto s = SimEncodeSession::Open(config, SimCodecLimits{}, &error);
    ASSERT_TRUE(s) << error;
    SimPictureView v;
    v.layout = SimLayout::BGRA;
    v.width = w;
    v.height = h;
    v.plane[0] = bgra.data();
    v.pitch[0] = w * 4;
    std::vector<SimPacket> out;
    ASSERT_TRUE(s->Encode(v, false, &out, &error)) << error;
    PlainDecoder plain(SimCodec::H264);
    Planes444 got;
    int format;
    ASSERT_TRUE(plain.Decode(out[0].bytes, &got, &format));
    EXPECT_EQ(format, AV_PIX_FMT_YUV420P);
    // The samples lie well away from the edge at column 32, where coding could mix the two
    // colours. Luma is read at row 5, column 4. The chroma planes are 32 wide, so index 2 * 32 + 4
    // is row 2, column 4, which covers luma columns 8 and 9.
    EXPECT_NEAR(got.y[5 * w + 4], 123, 2);
    EXPECT_NEAR(got.u[2 * (w / 2) + 4], 91, 2);
    EXPECT_NEAR(got.v[2 * (w / 2) + 4], 175, 2);
    EXPECT_NEAR(got.y[5 * w + 50], 16, 2) << "black at limited range";
    // Chroma column 25 covers luma columns 50 and 51, in the black half, where a colour without
    // tint gives 128.
    EXPECT_NEAR(got.u[2 * (w / 2) + 25], 128, 2);
}

TEST_F(CodecEngineTest, RecordsKeepSettingsInOrderUntilTheMachineIsReset) {
    auto a = SimCodecRecords::Open("NVIDIA", "encode");
    a->Set("gopLength", 30u);
    a->Set("encodeGUID", "H264");
    // Setting a name again adds an entry instead of replacing the old one: Entries then has three,
    // Names still lists gopLength once in its first place, and Value returns the latest, 60.
    a->Set("gopLength", 60u);
    auto b = SimCodecRecords::Open("AMD", "decode");
    EXPECT_EQ(a->Value("gopLength"), "60") << "the last value set";
    EXPECT_EQ(a->Names(), (std::vector<std::string>{"gopLength", "encodeGUID"}));
    EXPECT_EQ(a->Entries().size(), 3u);
    EXPECT_FALSE(a->Value("nothing").has_value());
    // With a vendor given, Last skips newer records of other vendors; without one it returns the
    // newest, which is b.
    EXPECT_EQ(SimCodecRecords::Last("NVIDIA"), a);
    EXPECT_EQ(SimCodecRecords::Last(), b);
    EXPECT_EQ(SimCodecRecords::OpenCount(), 2u);
    // Closing takes a record out of the open count but does not remove it; the reset below is what
    // empties the list.
    a->SetClosed();
    EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA"), 0u);
    SimMachine::Reset();
    EXPECT_TRUE(SimCodecRecords::All().empty());
}

}  // namespace
