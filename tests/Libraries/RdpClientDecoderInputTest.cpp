// The graphics decoder library against messages it must refuse: what it does
// not support, what is cut short or corrupted, what breaks the protocol's rules
// or its size limits. Every refusal leaves the instance able to go on.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "RdpGfxWriter.h"
#include "RdpTestDecoder.h"

namespace {

// Wraps PDU bytes as a single uncompressed segment.
std::vector<std::uint8_t> Single(const std::vector<std::uint8_t>& pdus) {
    // 0xE0 is the descriptor of a one-segment message and 0x04 the bulk header of a segment sent
    // as is; the compressed variant in the truncation cases carries 0x24. These two bytes are also
    // the 2 that the prefix test adds to its PDU offsets.
    std::vector<std::uint8_t> m = {0xE0, 0x04};
    m.insert(m.end(), pdus.begin(), pdus.end());
    return m;
}

// Puts a correct header in front of a hand-made body, so a case can be wrong in its body alone. A
// case that needs a wrong header patches the returned bytes or spells them out.
std::vector<std::uint8_t> PduOf(std::uint16_t cmdId, const std::vector<std::uint8_t>& body) {
    RdpGfxWriter w;
    w.Pdu(cmdId, body);
    return w.Pdus();
}

// A decoder of 32 x 16 with surface 1 (32 x 16) mapped at the origin.
class RdpInput : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // decoder that could not be created or has no surface.
        ASSERT_TRUE(dec.Ok());
        RdpGfxWriter w;
        w.CreateSurface(1, 32, 16);
        // Mapping at the origin makes surface pixel (0, 0) the picture's pixel (0, 0), which
        // ExpectStillWorks reads back.
        w.MapSurfaceToOutput(1, 0, 0);
        ASSERT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    }
    // A whole frame still decodes and is reported.
    void ExpectStillWorks() {
        RdpGfxWriter w;
        // Pictures pile up in the decoder over a test, so the check is for one more than before
        // and not for exactly one.
        const std::size_t before = dec.pictures.size();
        // This start is itself a probe: a frame left open by an earlier message would make it a
        // second start, which is refused with a state error. The fill likewise needs surface 1 to
        // have survived.
        w.StartFrame(1000);
        w.SolidFill(1, {1, 2, 3, 0}, {{0, 0, 1, 1}});
        w.EndFrame(1000);
        EXPECT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
        // Must be fatal, as back() on an empty vector is undefined. It leaves only this helper;
        // the calling test goes on.
        ASSERT_EQ(dec.pictures.size(), before + 1);
        // The fill's fourth byte is 0, yet the reported pixel is expected to be opaque.
        EXPECT_EQ(dec.pictures.back().At(0, 0), RdpOpaque(1, 2, 3));
    }
    // GoogleTest builds a new fixture for each test, so state carries over between the cases of
    // one test but not between tests.
    RdpTestDecoder dec{32, 16};
};

// One message with the exact code it must be refused with. The code matters as much as the
// refusal, since it tells which check caught the message. The struct does not own the text in
// what; the tables use string literals.
struct BadCase {
    const char* what;
    std::vector<std::uint8_t> message;
    std::int32_t result;
};

// Feeds all cases to the same decoder, one after the other, so damage done by one case would show
// in its after step or in later cases.
void RunCases(RdpTestDecoder& dec, const std::vector<BadCase>& cases, const std::function<void()>& after) {
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, because after usually adds a picture of its own.
        const std::size_t before = dec.pictures.size();
        EXPECT_EQ(dec.Feed(c.message.data(), c.message.size()), c.result);
        EXPECT_EQ(dec.pictures.size(), before);
        // Runs while the trace is still in scope, so a failure inside it also names the case.
        after();
    }
}

// The front part of a wire-to-surface body for surface 1. Length is only what is announced; the
// caller appends the data itself, so the two can be made to disagree, such as 8 announced with 4
// bytes sent.
RdpGfxBytes W2s(std::uint16_t codec, std::uint8_t format, RdpGfxRect rect, std::uint32_t length) {
    RdpGfxBytes b;
    b.U16(1).U16(codec).U8(format).Rect(rect).U32(length);
    return b;
}

}  // namespace

TEST_F(RdpInput, NullOrEmptyMessageIsRefused) {
    const RdpLibrary& lib = RdpLibrary::Get();
    const std::uint8_t byte = 0xE0;
    // The pointer is valid here, so the length of 0 alone must cause the refusal. The two calls
    // below pass null as first argument instead, once with a byte and once with nothing.
    EXPECT_EQ(dec.Feed(&byte, 0), RDP_GFX_ERROR_ARGUMENT);
    EXPECT_EQ(lib.update(nullptr, &byte, 1), RDP_GFX_ERROR_ARGUMENT);
    std::vector<std::uint8_t> none;
    EXPECT_EQ(lib.update(nullptr, none.data(), 0), RDP_GFX_ERROR_ARGUMENT);
    ExpectStillWorks();
}

TEST_F(RdpInput, WhatIsNotSupportedAnswersUnsupported) {
    // Sixteen bytes match the length of 16 announced in the codec cases, so a size mismatch cannot
    // be the reason for the refusal and the codec id has to be.
    std::vector<std::uint8_t> sixteen(16, 0);
    // The expected code separates a well-formed request for a missing feature from a damaged one:
    // a body cut short would be expected to give RDP_GFX_ERROR_MALFORMED instead.
    const std::vector<BadCase> cases = {
        {"RemoteFX codec", Single(PduOf(0x0001, W2s(0x0003, 0x20, {0, 0, 4, 4}, 16).Bytes(sixteen.data(), 16).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"ClearCodec", Single(PduOf(0x0001, W2s(0x0008, 0x20, {0, 0, 4, 4}, 16).Bytes(sixteen.data(), 16).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"AVC420 codec", Single(PduOf(0x0001, W2s(0x000B, 0x20, {0, 0, 4, 4}, 16).Bytes(sixteen.data(), 16).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"AVC444 codec", Single(PduOf(0x0001, W2s(0x000E, 0x20, {0, 0, 4, 4}, 16).Bytes(sixteen.data(), 16).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"alpha codec", Single(PduOf(0x0001, W2s(0x000C, 0x21, {0, 0, 4, 4}, 16).Bytes(sixteen.data(), 16).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"bitmap pixel format 0x10", Single(PduOf(0x0001, W2s(0x0000, 0x10, {0, 0, 1, 1}, 4).U32(0).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"surface pixel format 0x10", Single(PduOf(0x0009, RdpGfxBytes().U16(2).U16(4).U16(4).U8(0x10).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"progressive wire-to-surface",
         Single(PduOf(0x0002, RdpGfxBytes().U16(1).U16(0x0009).U32(1).U8(0x20).U32(0).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"delete encoding context", Single(PduOf(0x0003, RdpGfxBytes().U16(1).U32(1).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"surface to cache",
         Single(PduOf(0x0006, RdpGfxBytes().U16(1).U32(1).U32(0).U16(1).Rect({0, 0, 1, 1}).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"cache to surface", Single(PduOf(0x0007, RdpGfxBytes().U16(1).U16(1).U16(1).U16(0).U16(0).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"evict cache entry", Single(PduOf(0x0008, RdpGfxBytes().U16(1).Get())), RDP_GFX_ERROR_UNSUPPORTED},
        {"cache import reply", Single(PduOf(0x0011, RdpGfxBytes().U16(1).U16(1).Get())), RDP_GFX_ERROR_UNSUPPORTED},
        {"map surface to window",
         Single(PduOf(0x0015, RdpGfxBytes().U16(1).U32(5).U32(0).U32(32).U32(16).Get())), RDP_GFX_ERROR_UNSUPPORTED},
        {"map surface to scaled output",
         Single(PduOf(0x0017, RdpGfxBytes().U16(1).U16(0).U32(0).U32(0).U32(64).U32(32).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"frame acknowledge (a client's PDU)", Single(PduOf(0x000D, RdpGfxBytes().U32(0).U32(1).U32(1).Get())),
         RDP_GFX_ERROR_UNSUPPORTED},
        {"unknown command", Single(PduOf(0x0042, {})), RDP_GFX_ERROR_UNSUPPORTED},
    };
    // Surface 1 and its mapping are set up once in SetUp and not renewed between cases, so this
    // also shows that no refusal drops them.
    RunCases(dec, cases, [this] { ExpectStillWorks(); });
}

TEST_F(RdpInput, TruncatedOrCorruptedMessagesAreRefused) {
    // Count and total go out as given, unchecked, while each segment's size field is its true
    // size. That lets a case lie about one number at a time.
    auto multipart = [](std::uint16_t count, std::uint32_t total, const std::vector<std::vector<std::uint8_t>>& segs,
                        std::size_t extra = 0) {
        RdpGfxBytes b;
        b.U8(0xE1).U16(count).U32(total);
        for (const auto& s : segs) b.U32(static_cast<std::uint32_t>(s.size())).Bytes(s.data(), s.size());
        for (std::size_t i = 0; i < extra; ++i) b.U8(0);
        return b.Get();
    };
    // 8 header bytes and 4 body bytes make 12, the right total for one such segment. No frame is
    // open, so running this PDU would give a state error; expecting RDP_GFX_ERROR_MALFORMED
    // therefore also shows that the segment framing is checked before any PDU runs.
    const std::vector<std::uint8_t> endFrame = PduOf(0x000C, RdpGfxBytes().U32(1).Get());
    // With its bulk header the segment is 13 bytes long, but the total counts only the 12 bytes of
    // PDU data. A total of 13 is thus a mismatch.
    std::vector<std::uint8_t> endSeg = {0x04};
    endSeg.insert(endSeg.end(), endFrame.begin(), endFrame.end());
    // One pixel. The 2 x 1 bitmap case announces and sends these 4 bytes consistently, so it is
    // the rectangle, needing 8, that exposes the shortage.
    const std::vector<std::uint8_t> pixel(4, 0x11);

    // Most cases fail on structure. The last two get past the framing and fail deeper, in the
    // planar codec and in bulk decompression, and so expect codes of their own.
    const std::vector<BadCase> cases = {
        {"unknown descriptor", {0x00, 0x04, 0x0B, 0x00}, RDP_GFX_ERROR_MALFORMED},
        {"single descriptor alone", {0xE0}, RDP_GFX_ERROR_MALFORMED},
        {"multipart header cut", {0xE1, 0x01, 0x00, 0x0C}, RDP_GFX_ERROR_MALFORMED},
        {"multipart without segments", multipart(0, 0, {}), RDP_GFX_ERROR_MALFORMED},
        {"segment longer than the message", [&] {
             auto m = multipart(1, 12, {endSeg});
             // The first size field follows 1 descriptor byte, 2 of count and 4 of total, hence
             // offset 7. It changes from 13 to 64 while only 13 bytes follow.
             m[7] = 0x40;  // size field of the segment
             return m;
         }(),
         RDP_GFX_ERROR_MALFORMED},
        {"fewer segments than counted", multipart(2, 12, {endSeg}), RDP_GFX_ERROR_MALFORMED},
        {"total size not the segments' sum", multipart(1, 13, {endSeg}), RDP_GFX_ERROR_MALFORMED},
        {"bytes after the last segment", multipart(1, 12, {endSeg}, 3), RDP_GFX_ERROR_MALFORMED},
        {"empty segment", multipart(1, 0, {{}}), RDP_GFX_ERROR_MALFORMED},
        {"no PDU at all (a compressed segment of no tokens)", {0xE0, 0x24, 0x00}, RDP_GFX_ERROR_MALFORMED},
        {"PDU header cut", Single({0x0B, 0x00, 0x00, 0x00, 0x10, 0x00}), RDP_GFX_ERROR_MALFORMED},
        {"PDU length below its header", Single({0x0B, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}),
         RDP_GFX_ERROR_MALFORMED},
        {"PDU length beyond the message", [&] {
             auto p = PduOf(0x000B, RdpGfxBytes().U32(0).U32(1).Get());
             // Low byte of the PDU length, which sits at offset 4 of the header. 8 header and 8
             // body bytes give 0x10; 0x11 claims one byte more than there is.
             p[4] = 0x11;
             return Single(p);
         }(),
         RDP_GFX_ERROR_MALFORMED},
        {"start frame body cut", Single(PduOf(0x000B, RdpGfxBytes().U32(0).Get())), RDP_GFX_ERROR_MALFORMED},
        {"create surface body cut", Single(PduOf(0x0009, RdpGfxBytes().U16(2).U16(4).U16(4).Get())),
         RDP_GFX_ERROR_MALFORMED},
        {"create surface of width 0", Single(PduOf(0x0009, RdpGfxBytes().U16(2).U16(0).U16(4).U8(0x20).Get())),
         RDP_GFX_ERROR_MALFORMED},
        {"solid fill with more rectangles than sent",
         Single(PduOf(0x0004, RdpGfxBytes().U16(1).U32(0).U16(2).Rect({0, 0, 1, 1}).Get())), RDP_GFX_ERROR_MALFORMED},
        {"inverted rectangle",
         Single(PduOf(0x0004, RdpGfxBytes().U16(1).U32(0).U16(1).Rect({4, 0, 3, 1}).Get())), RDP_GFX_ERROR_MALFORMED},
        {"bitmap longer than its PDU", Single(PduOf(0x0001, W2s(0, 0x20, {0, 0, 1, 1}, 8).U32(0).Get())),
         RDP_GFX_ERROR_MALFORMED},
        {"uncompressed bitmap one pixel short",
         Single(PduOf(0x0001, W2s(0, 0x20, {0, 0, 2, 1}, 4).Bytes(pixel.data(), 4).Get())), RDP_GFX_ERROR_MALFORMED},
        {"surface-to-surface points cut",
         Single(PduOf(0x0005, RdpGfxBytes().U16(1).U16(1).Rect({0, 0, 1, 1}).U16(2).U16(0).U16(0).Get())),
         RDP_GFX_ERROR_MALFORMED},
        {"reset graphics with 17 monitors", Single(PduOf(0x000E, RdpGfxBytes().U32(32).U32(16).U32(17).Get())),
         RDP_GFX_ERROR_MALFORMED},
        {"reset graphics monitors cut",
         Single(PduOf(0x000E, RdpGfxBytes().U32(32).U32(16).U32(2).U32(0).U32(0).U32(31).U32(15).U32(1).Get())),
         RDP_GFX_ERROR_MALFORMED},
        {"reset graphics to width 0", Single(PduOf(0x000E, RdpGfxBytes().U32(0).U32(16).U32(0).Get())),
         RDP_GFX_ERROR_MALFORMED},
        {"caps confirm data cut", Single(PduOf(0x0013, RdpGfxBytes().U32(0x00080004).U32(8).U32(0).Get())),
         RDP_GFX_ERROR_MALFORMED},
        {"planar data the codec refuses",
         Single(PduOf(0x0001, W2s(0x000A, 0x20, {0, 0, 4, 4}, 3).U8(0x10).U8(0xFF).U8(0xFF).Get())),
         RDP_GFX_ERROR_CODEC},
        {"segment of a bulk header alone", {0xE0, 0x04}, RDP_GFX_ERROR_BULK},
    };
    RunCases(dec, cases, [this] { ExpectStillWorks(); });
}

TEST_F(RdpInput, BreachesOfTheProtocolRulesAreRefused) {
    // Exactly the 4 bytes a 1 x 1 bitmap needs, so only the surface id or the position can be at
    // fault.
    const std::vector<std::uint8_t> px(4, 0x22);
    // Opens frame 8. The cleanup after each case ends a frame of this same id, so the two must
    // change together.
    const auto start = PduOf(0x000B, RdpGfxBytes().U32(0).U32(8).Get());
    // Takes its first argument by value, so start stays intact and can be used again.
    auto concat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Right and bottom edges are exclusive on the 32 x 16 surface: a right edge of 33 is one too
    // far, and a copy 4 wide to x = 29 ends at 33. Copy points are signed, so 0xFFFF is -1.
    const std::vector<BadCase> cases = {
        {"fill of an unknown surface",
         Single(PduOf(0x0004, RdpGfxBytes().U16(9).U32(0).U16(1).Rect({0, 0, 1, 1}).Get())), RDP_GFX_ERROR_STATE},
        {"fill past the surface's right edge",
         Single(PduOf(0x0004, RdpGfxBytes().U16(1).U32(0).U16(1).Rect({0, 0, 33, 1}).Get())), RDP_GFX_ERROR_STATE},
        {"bitmap past the surface's bottom edge",
         Single(PduOf(0x0001, W2s(0, 0x20, {0, 16, 1, 17}, 4).Bytes(px.data(), 4).Get())), RDP_GFX_ERROR_STATE},
        {"bitmap to an unknown surface",
         Single(PduOf(0x0001, RdpGfxBytes().U16(5).U16(0).U8(0x20).Rect({0, 0, 1, 1}).U32(4).Bytes(px.data(), 4).Get())),
         RDP_GFX_ERROR_STATE},
        {"surface created twice", Single(PduOf(0x0009, RdpGfxBytes().U16(1).U16(4).U16(4).U8(0x20).Get())),
         RDP_GFX_ERROR_STATE},
        {"delete of an unknown surface", Single(PduOf(0x000A, RdpGfxBytes().U16(3).Get())), RDP_GFX_ERROR_STATE},
        {"map of an unknown surface", Single(PduOf(0x000F, RdpGfxBytes().U16(3).U16(0).U32(0).U32(0).Get())),
         RDP_GFX_ERROR_STATE},
        {"end frame without a start", Single(PduOf(0x000C, RdpGfxBytes().U32(8).Get())), RDP_GFX_ERROR_STATE},
        {"end frame of another frame", Single(concat(start, PduOf(0x000C, RdpGfxBytes().U32(9).Get()))),
         RDP_GFX_ERROR_STATE},
        {"copy source outside the surface",
         Single(PduOf(0x0005, RdpGfxBytes().U16(1).U16(1).Rect({30, 0, 34, 2}).U16(1).U16(0).U16(0).Get())),
         RDP_GFX_ERROR_STATE},
        {"copy point running past the edge",
         Single(PduOf(0x0005, RdpGfxBytes().U16(1).U16(1).Rect({0, 0, 4, 2}).U16(1).U16(29).U16(0).Get())),
         RDP_GFX_ERROR_STATE},
        {"negative copy point",
         Single(PduOf(0x0005, RdpGfxBytes().U16(1).U16(1).Rect({0, 0, 4, 2}).U16(1).U16(0xFFFF).U16(0).Get())),
         RDP_GFX_ERROR_STATE},
    };
    // A failed message may leave a frame open; each case starts from none.
    RunCases(dec, cases, [this] {
        RdpGfxWriter w;
        w.EndFrame(8);
        // The result is ignored because it differs by case: the end-of-another-frame case leaves
        // frame 8 open and this closes it, while with no frame open the message is refused.
        // Without it, the start in ExpectStillWorks could be a second start.
        dec.Feed(w.Finish());
        dec.pictures.clear();
        ExpectStillWorks();
    });
    // A second start-frame while one is open.
    EXPECT_EQ(dec.Feed(Single(concat(start, start))), RDP_GFX_ERROR_STATE);
}

TEST_F(RdpInput, SizesBeyondTheLimitsAreRefused) {
    // Each side is tested one above the limit of 16384, or far above it where the field has 32
    // bits. The last case announces 4 GiB but holds a single tiny segment; expecting the limit
    // code and not the malformed one means the announced total is judged before it is compared
    // with the segments.
    const std::vector<BadCase> cases = {
        {"surface 16385 wide", Single(PduOf(0x0009, RdpGfxBytes().U16(2).U16(16385).U16(1).U8(0x20).Get())),
         RDP_GFX_ERROR_LIMIT},
        {"surface 16385 high", Single(PduOf(0x0009, RdpGfxBytes().U16(2).U16(1).U16(16385).U8(0x20).Get())),
         RDP_GFX_ERROR_LIMIT},
        {"output 16385 wide", Single(PduOf(0x000E, RdpGfxBytes().U32(16385).U32(1).U32(0).Get())),
         RDP_GFX_ERROR_LIMIT},
        {"output 4 Gi pixels high", Single(PduOf(0x000E, RdpGfxBytes().U32(1).U32(0xFFFFFFFFu).U32(0).Get())),
         RDP_GFX_ERROR_LIMIT},
        {"message of 4 GiB announced", RdpGfxBytes().U8(0xE1).U16(1).U32(0xFFFFFFFFu).U32(1).U8(0x04).Get(),
         RDP_GFX_ERROR_LIMIT},
    };
    RunCases(dec, cases, [this] { ExpectStillWorks(); });
    // The largest side is accepted.
    RdpGfxWriter w;
    // Reuses id 2 from the refused cases, so it would fail as created twice if one of them had
    // left a surface behind. A height of 1 keeps the surface small.
    w.CreateSurface(2, 16384, 1);
    EXPECT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
}

// Every prefix of a valid message: it decodes only where the cut falls between
// two PDUs, and nothing is ever reported from a cut message.
TEST(RdpClientDecoderInput, EveryPrefixOfAMessageIsRefusedUnlessItEndsBetweenPdus) {
    RdpGfxWriter w;
    std::set<std::size_t> boundaries;
    // Offsets are into the finished message, so the two bytes added by Single count too. The first
    // surface PDU has 8 + 7 = 15 bytes, which puts the first boundary at 17.
    auto mark = [&] { boundaries.insert(w.Pdus().size() + 2); };
    w.CreateSurface(1, 8, 8);
    mark();
    w.MapSurfaceToOutput(1, 0, 0);
    mark();
    w.StartFrame(1);
    mark();
    w.SolidFill(1, {1, 2, 3, 0}, {{0, 0, 4, 4}, {4, 4, 8, 8}});
    mark();
    // Room for 4 x 4 pixels in rows of 16 bytes. The uncompressed bitmap is 4 x 3 and uses the
    // first 48 bytes; the planar one uses all 64.
    std::vector<std::uint8_t> pic(4 * 4 * 4, 0x5A);
    w.Uncompressed(1, {1, 1, 5, 4}, pic.data(), 16);
    mark();
    ASSERT_TRUE(w.Planar(1, {2, 2, 6, 6}, pic.data(), 16));
    mark();
    // Not marked: the end of this PDU is the whole message, which the loop treats apart, and the
    // assertion below holds to that.
    w.EndFrame(1);
    const std::vector<std::uint8_t> message = Single(w.Pdus());
    ASSERT_EQ(boundaries.count(message.size()), 0u);

    // Starts at 1 because a length of 0 is an argument error with a test of its own.
    for (std::size_t n = 1; n <= message.size(); ++n) {
        // A new decoder for each length, as surface 1 left from a shorter prefix would make the
        // next creation a state error.
        RdpTestDecoder dec(8, 8);
        ASSERT_TRUE(dec.Ok());
        const std::int32_t r = dec.Feed(message.data(), n);
        if (n == message.size()) {
            EXPECT_EQ(r, RDP_GFX_OK);
            EXPECT_EQ(dec.pictures.size(), 1u);
        } else {
            // Checks both directions: a cut between PDUs must decode, and a cut anywhere else must
            // not. Lengths 1 and 2 hold no PDU at all and belong to the refused ones.
            EXPECT_EQ(r == RDP_GFX_OK, boundaries.count(n) == 1) << "cut after " << n << " bytes";
            // Holds for the accepted prefixes too, since a picture is reported at the end of a
            // frame and that PDU comes last.
            EXPECT_TRUE(dec.pictures.empty());
        }
    }
}

// Each byte of a valid message inverted in turn: whatever the result, the
// library neither crashes nor reads or writes outside its buffers (the
// sanitizer builds watch), and what it reports is a whole picture.
TEST(RdpClientDecoderInput, CorruptedBytesNeverBreakTheLibrary) {
    RdpGfxWriter w;
    w.ResetGraphics(24, 16);
    w.CreateSurface(1, 24, 16);
    // The offset pushes the surface's last 2 columns and last row outside the 24 x 16 output, as 2
    // + 24 = 26 and 1 + 16 = 17, so composing the picture has to clip.
    w.MapSurfaceToOutput(1, 2, 1);
    w.StartFrame(1);
    w.SolidFill(1, {1, 2, 3, 0}, {{0, 0, 10, 10}});
    w.SurfaceToSurface(1, 1, {0, 0, 8, 8}, {{12, 4}});
    std::vector<std::uint8_t> pic(10 * 6 * 4);
    // 7 is odd, so the 240 values are all different modulo 256 and the planar data is not one flat
    // colour.
    for (std::size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(w.Planar(1, {3, 5, 13, 11}, pic.data(), 40));
    // A 2 x 2 bitmap cut from the wider picture: its second row starts at byte 40, not 8.
    w.Uncompressed(1, {0, 0, 2, 2}, pic.data(), 40);
    w.EndFrame(1);
    const std::vector<std::uint8_t> message = Single(w.Pdus());
    for (std::size_t i = 0; i < message.size(); ++i) {
        std::vector<std::uint8_t> bad = message;
        // Flips all eight bits, so the byte always changes; the descriptor 0xE0, for example,
        // becomes 0x1F.
        bad[i] ^= 0xFF;
        // Needs to be new each time, so that the outcome depends on this one changed byte and not
        // on surfaces or frames from the round before.
        RdpTestDecoder dec(24, 16);
        ASSERT_TRUE(dec.Ok());
        (void)dec.Feed(bad);
        // The intact message ends one frame, and a changed byte must not yield more pictures than
        // that.
        ASSERT_LE(dec.pictures.size(), 1u);
        for (const RdpPicture& p : dec.pictures) {
            // Bounds instead of exactly 24, because a changed byte in the reset-graphics PDU can
            // give another output size that is still valid.
            EXPECT_GT(p.width, 0u);
            EXPECT_LE(p.width, RDP_GFX_MAX_SIDE);
        }
    }
}
