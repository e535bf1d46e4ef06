// The access-unit probe on streams written field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "Helper/AccessUnitProbe.h"
#include "Helper/BitReader.h"
#include "NalWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Codec selectors in the form ProbeAccessUnit takes them; the argument test passes 2 and 5 as
// values it refuses.
constexpr std::uint32_t kH264 = 0;
constexpr std::uint32_t kH265 = 1;

// The fields of an H.264 sequence parameter set that the probe looks at.
struct H264Sps {
    // The profile decides which fields exist at all: 100 is one of those for which the chroma, bit
    // depth and scaling fields are written.
    std::uint32_t profile = 100;
    std::uint32_t chroma = 1;  // written only for the profiles that carry it
    bool separateColourPlanes = false;
    // Present when the SPS carries a scaling matrix: one entry per list, each
    // either absent or the delta_scale values written for it.
    std::optional<std::vector<std::optional<std::vector<int>>>> scalingLists;
    std::uint32_t log2MaxFrameNumMinus4 = 0;
    std::uint32_t pocType = 0;
    std::uint32_t pocCycleCount = 0;       // num_ref_frames_in_pic_order_cnt_cycle
    std::vector<int> pocCycleOffsets;      // the offsets actually written
    // Counted in macroblocks of 16 samples, less one: (119 + 1) * 16 = 1920 wide and (67 + 1) * 16
    // = 1088 high. With frameMbsOnly false a map unit covers 32 rows, so 33 then gives 1088.
    std::uint32_t widthMbsMinus1 = 119;
    std::uint32_t heightMapUnitsMinus1 = 67;
    bool frameMbsOnly = true;
    bool crop = false;
    // Offsets in crop units, not samples. A unit is 2 by 2 samples for 4:2:0 frames, so bottom = 4
    // removes 8 rows and turns 1088 into 1080.
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

// For a profile outside this list no chroma format is written, and the parser has to take 4:2:0.
// Writer and parser must agree on the list, or each field after the level is read from the wrong
// bit.
bool HasChromaInfo(std::uint32_t profile) {
    for (std::uint32_t p : {100u, 110u, 122u, 144u, 244u, 44u, 83u, 86u, 118u, 128u, 138u})
        if (p == profile) return true;
    return false;
}

// Returns the writer instead of the bytes so that a caller can take the same SPS as a NAL unit or
// as the raw payload, and compare the two.
NalWriter WriteH264Sps(const H264Sps& s) {
    NalWriter w;
    // NAL header for type 7, profile, constraint flags, level 40 and SPS id 0.
    w.Bits(0x67, 8).Bits(s.profile, 8).Bits(0, 8).Bits(40, 8).Ue(0);
    if (HasChromaInfo(s.profile)) {
        w.Ue(s.chroma);
        if (s.chroma == 3) w.Flag(s.separateColourPlanes);
        // Both bit depths less 8, the transform bypass flag, then the flag that announces the
        // scaling matrix.
        w.Ue(0).Ue(0).Flag(false).Flag(s.scalingLists.has_value());
        if (s.scalingLists) {
            // The number of lists is not coded in the stream. The caller must supply as many as
            // the parser expects, 8 or, for chroma format 3, 12, since the writer does not check
            // it.
            for (const auto& list : *s.scalingLists) {
                w.Flag(list.has_value());
                if (list)
                    for (int d : *list) w.Se(d);
            }
        }
    }
    w.Ue(s.log2MaxFrameNumMinus4).Ue(s.pocType);
    if (s.pocType == 0) {
        // Only order count type 0 carries this field and only type 1 the cycle below; another type
        // writes nothing here.
        w.Ue(2);
    } else if (s.pocType == 1) {
        // The announced count and the offsets written are independent, so a test can announce 255
        // offsets and supply three.
        w.Flag(false).Se(-2).Se(1).Ue(s.pocCycleCount);
        for (int o : s.pocCycleOffsets) w.Se(o);
    }
    w.Ue(4).Flag(false).Ue(s.widthMbsMinus1).Ue(s.heightMapUnitsMinus1).Flag(s.frameMbsOnly);
    // The macroblock-adaptive flag exists only when field coding is possible; writing it for
    // frame-only streams would shift the crop fields by one bit.
    if (!s.frameMbsOnly) w.Flag(true);
    w.Flag(true).Flag(s.crop);
    if (s.crop) w.Ue(s.left).Ue(s.right).Ue(s.top).Ue(s.bottom);
    w.Flag(false);  // vui_parameters_present_flag
    return w.Trailing();
}

Bytes H264SpsNal(const H264Sps& s) { return WriteH264Sps(s).Nal(); }

// The low five bits of the first byte are the H.264 NAL type: 0x68 gives 8 (PPS), 0x65 gives 5
// (IDR), 0x41 gives 1 (other slice) and 0x06 gives 6 (SEI).
const Bytes kH264Pps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kH264Idr = {0x65, 0x88, 0x84, 0x00, 0x33, 0xFF};
const Bytes kH264Slice = {0x41, 0x9A, 0x02, 0x04, 0x55};
const Bytes kH264Sei = {0x06, 0x05, 0x01, 0x00, 0x80};

struct Probe {
    std::int32_t result;
    AccessUnitInfo info;
};

// Works on a copy of start, so a test can preload fields and see which of them the probe leaves as
// they were.
Probe ProbeBytes(std::uint32_t codec, const Bytes& bytes, AccessUnitInfo start = {}) {
    Probe p{0, start};
    p.result = ProbeAccessUnit(codec, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &p.info);
    return p;
}

// The fields of an H.265 sequence parameter set that the probe looks at.
struct H265Sps {
    std::uint32_t maxSubLayersMinus1 = 0;
    // Needs at least maxSubLayersMinus1 entries, because H265SpsNal indexes it up to that count
    // without a check.
    std::vector<std::pair<bool, bool>> subLayerPresent;  // profile, level flag per sub-layer
    std::uint32_t profile = 1;
    std::uint32_t level = 120;
    std::uint32_t spsId = 0;
    std::uint32_t chroma = 1;
    // H.265 codes the size directly in samples, unlike the macroblock counts of H.264.
    std::uint32_t width = 1920;
    std::uint32_t height = 1088;
    bool window = false;
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    std::uint32_t bitDepthLuma = 0, bitDepthChroma = 0;
};

Bytes H265SpsNal(const H265Sps& s) {
    NalWriter w;
    w.Bits(33 << 1, 8).Bits(1, 8);                      // NAL unit header, type 33
    // Four bits of VPS id, three of sub-layer count less one and the nesting flag fill byte 2 of
    // the NAL unit, which a later test patches in place.
    w.Bits(0, 4).Bits(s.maxSubLayersMinus1, 3).Flag(true);
    w.Bits(0, 2).Flag(false).Bits(s.profile, 5);
    // Compatibility flags, four source flags, 44 constraint bits and the level. With the profile
    // byte before them, the general part is 8 + 32 + 4 + 44 + 8 = 96 bits.
    w.Bits(0x60000000, 32).Bits(0xB, 4).Bits(0, 44).Bits(s.level, 8);
    if (s.maxSubLayersMinus1 > 0) {
        for (std::uint32_t i = 0; i < s.maxSubLayersMinus1; ++i)
            w.Flag(s.subLayerPresent[i].first).Flag(s.subLayerPresent[i].second);
        // Once there is one sub-layer, the flag pairs are padded to eight. Three sub-layers give 3
        // written and 5 empty pairs, 16 bits in total.
        for (std::uint32_t i = s.maxSubLayersMinus1; i < 8; ++i) w.Bits(0, 2);
        for (std::uint32_t i = 0; i < s.maxSubLayersMinus1; ++i) {
            // A sub-layer profile takes 8 + 32 + 4 + 44 = 88 bits and a level 8. A parser that
            // skips a wrong amount reads the SPS id and the size from shifted bits.
            if (s.subLayerPresent[i].first) w.Bits(0x3F, 8).Bits(0xFFFFFFFF, 32).Bits(0xF, 4).Bits(0, 44);
            if (s.subLayerPresent[i].second) w.Bits(0xAB, 8);
        }
    }
    w.Ue(s.spsId).Ue(s.chroma);
    // The separate colour plane flag is present for 4:4:4 only.
    if (s.chroma == 3) w.Flag(false);
    w.Ue(s.width).Ue(s.height).Flag(s.window);
    if (s.window) w.Ue(s.left).Ue(s.right).Ue(s.top).Ue(s.bottom);
    w.Ue(s.bitDepthLuma).Ue(s.bitDepthChroma);
    w.Ue(4).Flag(true).Ue(4).Ue(0).Ue(0);  // a few of the fields that follow
    return w.Trailing().Nal();
}

// The type sits in bits 1 to 6 of the first header byte, so 0 to 63 fit. The second byte stands
// for layer 0 and the lowest temporal layer.
Bytes H265Nal(std::uint32_t type, Bytes payload = {0xAF, 0x12, 0x34, 0x56}) {
    Bytes nal = {static_cast<std::uint8_t>(type << 1), 0x01};
    nal.insert(nal.end(), payload.begin(), payload.end());
    return nal;
}

const Bytes kH265Vps = {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF};
const Bytes kH265Pps = {0x44, 0x01, 0xC1, 0x72, 0xB4};

}  // namespace

// --- BitReader ------------------------------------------------------------------

TEST(BitReader, DropsTheEmulationPreventionByteOnlyAfterExactlyTwoZeros) {
    struct Case {
        Bytes in;
        std::uint32_t bits;
        std::uint32_t expected;
    };
    // A 03 after one zero or after three is data. In the fourth case the zero count starts afresh
    // after a dropped byte, so both 03 bytes go and five bytes, 00 00 00 00 02, remain.
    const Case cases[] = {
        {{0x00, 0x00, 0x03, 0x01}, 24, 0x000001},
        {{0x00, 0x03, 0x01}, 24, 0x000301},
        {{0x00, 0x00, 0x00, 0x03}, 32, 0x00000003},
        {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, 40, 0x0000000002},
        {{0x12, 0x00, 0x00, 0x03}, 24, 0x120000},  // 03 is the buffer's last byte
    };
    for (const Case& c : cases) {
        BitReader r(c.in.data(), static_cast<std::uint32_t>(c.in.size()));
        std::uint64_t value = 0;
        // Collected one bit at a time in 64 bits because a single ReadBits call keeps only its
        // last 32 bits, while the fourth case needs 40.
        for (std::uint32_t i = 0; i < c.bits; ++i) value = (value << 1) | r.ReadBits(1);
        EXPECT_EQ(value, c.expected) << "case of " << c.in.size() << " bytes";
    }
}

TEST(BitReader, ReadsZerosPastTheEndAndKeepsTheLastThirtyTwoBits) {
    const Bytes in = {0xFF, 0x81};
    BitReader r(in.data(), 2);
    // Zero and negative counts return 0 and consume nothing; the later 0xF810 comes out only if
    // the reader is still at bit 4 after the next read.
    EXPECT_EQ(r.ReadBits(0), 0u);
    EXPECT_EQ(r.ReadBits(-3), 0u);
    EXPECT_EQ(r.ReadBits(4), 0xFu);
    EXPECT_FALSE(r.Exhausted());
    EXPECT_EQ(r.ReadBits(16), 0xF810u);  // 12 real bits, then 4 zeros
    EXPECT_TRUE(r.Exhausted());
    EXPECT_EQ(r.ReadBits(32), 0u);

    const Bytes five = {0xAB, 0x12, 0x34, 0x56, 0x78};
    BitReader longRun(five.data(), 5);
    // The first 8 of the 40 bits, 0xAB, are shifted out of the 32-bit result.
    EXPECT_EQ(longRun.ReadBits(40), 0x12345678u);
}

TEST(BitReader, ExpGolombValues) {
    NalWriter w;
    // An unsigned value v is coded as v + 1 in binary behind one zero fewer than its digits: 254
    // becomes 255, seven zeros and eight ones. Signed values are mapped first: 7 to 13, -7 to 14
    // and 0 to 0.
    w.Ue(0).Ue(1).Ue(2).Ue(254).Ue(0xFFFFFFFEull).Se(-7).Se(7).Se(0);
    const Bytes b = w.Trailing().Rbsp();
    BitReader r(b.data(), static_cast<std::uint32_t>(b.size()));
    EXPECT_EQ(r.ReadUE(), 0u);
    EXPECT_EQ(r.ReadUE(), 1u);
    EXPECT_EQ(r.ReadUE(), 2u);
    EXPECT_EQ(r.ReadUE(), 254u);
    EXPECT_EQ(r.ReadUE(), 0xFFFFFFFEu);  // 31 leading zeros: the largest code there is
    EXPECT_EQ(r.ReadSE(), -7);
    EXPECT_EQ(r.ReadSE(), 7);
    EXPECT_EQ(r.ReadSE(), 0);
    // The trailing bits are still unread; a reader counts as exhausted only once a read goes past
    // the data or meets a code it cannot use.
    EXPECT_FALSE(r.Exhausted());
}

TEST(BitReader, UnusableCodesReadAsZeroAndStopTheReader) {
    {   // 32 leading zeros cannot be a 32-bit value.
        NalWriter w;
        w.ZeroRun(32).Bits(1, 1).Bits(5, 32).Ue(3).Bits(0xFF, 8);
        const Bytes b = w.Rbsp();
        BitReader r(b.data(), static_cast<std::uint32_t>(b.size()));
        EXPECT_EQ(r.ReadUE(), 0u);
        EXPECT_TRUE(r.Exhausted());
        // Real bits remain, the code for 3 and eight ones, yet they read as 0. Parsers rely on
        // this: after one bad code the rest of the set consists of zeros, not of misplaced bits.
        EXPECT_EQ(r.ReadUE(), 0u);
        EXPECT_EQ(r.ReadBits(8), 0u);
    }
    {   // No 1 bit before the end.
        const Bytes b = {0x00, 0x00};
        BitReader r(b.data(), 2);
        EXPECT_EQ(r.ReadUE(), 0u);
        EXPECT_TRUE(r.Exhausted());
    }
    {   // The suffix runs past the end: 0001 then only two suffix bits.
        const Bytes b = {0x1B};  // 000 1 101 and one bit more: the code fits
        BitReader r(b.data(), 1);
        // Three zeros, the 1 and the suffix 101 give 2^3 - 1 + 5 = 12. One bit is left over, so
        // the reader is not exhausted.
        EXPECT_EQ(r.ReadUE(), 12u);
        EXPECT_FALSE(r.Exhausted());
        const Bytes c = {0x01, 0x80};  // 7 zeros, 1, suffix needs 7 bits, 1 real bit then the end
        // The length handed over is 1, so the reader sees seven zeros and the 1 but no suffix bit.
        // The result is 0, not the 127 that a suffix filled up with zeros would give.
        BitReader s(c.data(), 1);
        EXPECT_EQ(s.ReadUE(), 0u);
        EXPECT_TRUE(s.Exhausted());
    }
    {   // Nothing to read at the start.
        BitReader r(nullptr, 0);
        EXPECT_EQ(r.ReadUE(), 0u);
        EXPECT_EQ(r.ReadBits(5), 0u);
    }
}

// --- ProbeAccessUnit: arguments and scanning -------------------------------------

TEST(ProbeAccessUnit, RefusesBadArgumentsAndShortBuffers) {
    // A valid IDR unit, so that each refusal below is due to the one bad argument and not to the
    // data.
    const Bytes unit = AccessUnitBuilder().Add(kH264Idr).Bytes();
    AccessUnitInfo info{};
    EXPECT_EQ(ProbeAccessUnit(kH264, nullptr, 100, &info), 0);
    EXPECT_EQ(ProbeAccessUnit(kH264, unit.data(), static_cast<std::uint32_t>(unit.size()), nullptr), 0);
    EXPECT_EQ(ProbeAccessUnit(5, unit.data(), static_cast<std::uint32_t>(unit.size()), &info), 0);
    EXPECT_EQ(ProbeAccessUnit(2, unit.data(), static_cast<std::uint32_t>(unit.size()), &info), 0);
    const AccessUnitInfo zero{};
    // Refused calls leave the caller's structure as it was.
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);

    // A start code and its header within 6 bytes: scanned; within 5: not.
    const Bytes six = {0x00, 0x00, 0x01, 0x65, 0x88, 0x80};
    EXPECT_EQ(ProbeBytes(kH264, six).result, 1);
    // The start code and the IDR header are still complete in five bytes, so it is the length
    // alone that makes the result 0.
    const Bytes five(six.begin(), six.begin() + 5);
    const Probe p = ProbeBytes(kH264, five);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.info.isIdr, 0u);
}

TEST(ProbeAccessUnit, FindsStartCodesOfThreeAndFourBytes) {
    // The SEI is no picture, so the probe has to go on past it to the second start code.
    const Bytes unit = AccessUnitBuilder().Add(kH264Sei, false).Add(kH264Slice, true).Bytes();
    const Probe p = ProbeBytes(kH264, unit);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.info.isSlice, 1u);
    EXPECT_EQ(p.info.isIdr, 0u);
}

TEST(ProbeAccessUnit, KeyFrameWithParameterSets) {
    H264Sps sps;
    sps.crop = true;
    // 1088 - 2 * 4 = 1080.
    sps.bottom = 4;
    const Bytes au = AccessUnitBuilder().Add(H264SpsNal(sps)).Add(kH264Pps).Add(kH264Idr, false).Bytes();
    const Probe p = ProbeBytes(kH264, au);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.info.hasSps, 1u);
    EXPECT_EQ(p.info.isIdr, 1u);
    EXPECT_EQ(p.info.isSlice, 0u);
    EXPECT_EQ(p.info.width, 1920u);
    EXPECT_EQ(p.info.height, 1080u);
    EXPECT_EQ(p.info.profile, 0u);  // H.264 leaves profile and level alone
    EXPECT_EQ(p.info.level, 0u);
}

TEST(ProbeAccessUnit, ParameterSetsAloneAreNoPicture) {
    const Bytes au = AccessUnitBuilder().Add(H264SpsNal({})).Add(kH264Pps).Bytes();
    const Probe p = ProbeBytes(kH264, au);
    // The result only says whether a picture was found. With 0 the structure can still hold a
    // parsed SPS and its size.
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.info.hasSps, 1u);
    EXPECT_EQ(p.info.width, 1920u);
    EXPECT_EQ(p.info.height, 1088u);
}

TEST(ProbeAccessUnit, StopsAtTheFirstPicture) {
    H264Sps late;
    // This set would give (39 + 1) * 16 = 640; a width of 0 below shows that nothing behind the
    // first slice was read.
    late.widthMbsMinus1 = 39;
    const Bytes au = AccessUnitBuilder().Add(kH264Slice).Add(H264SpsNal(late)).Add(kH264Idr).Bytes();
    const Probe p = ProbeBytes(kH264, au);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.info.isSlice, 1u);
    EXPECT_EQ(p.info.isIdr, 0u);
    EXPECT_EQ(p.info.hasSps, 0u);
    EXPECT_EQ(p.info.width, 0u);
}

TEST(ProbeAccessUnit, OnlySetsFields) {
    AccessUnitInfo start{};
    // The probe does not clear the structure. A caller that reuses one without resetting it gets a
    // picture reported for this unit, which holds just an SEI and a PPS.
    start.isIdr = 1;
    start.width = 77;
    const Probe p = ProbeBytes(kH264, AccessUnitBuilder().Add(kH264Sei).Add(kH264Pps).Bytes(), start);
    EXPECT_EQ(p.result, 1);  // at the first start code, because isIdr came in set
    EXPECT_EQ(p.info.width, 77u);
}

TEST(ProbeAccessUnit, RefusedSpsEndsTheProbeBeforeAPicture) {
    H264Sps bad;
    bad.crop = true;
    bad.left = 961;  // 2 * (961 + 0) > 1920
    const Probe p = ProbeBytes(kH264, AccessUnitBuilder().Add(H264SpsNal(bad)).Add(kH264Idr).Bytes());
    // The IDR follows the refused SPS and is not reached, so a picture whose parameters could not
    // be read is not reported.
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.info.hasSps, 0u);
    EXPECT_EQ(p.info.isIdr, 0u);
    EXPECT_EQ(p.info.width, 0u);
}

// --- H.264 sequence parameter sets -----------------------------------------------

struct H264SizeCase {
    const char* name;
    std::uint32_t profile;
    std::uint32_t chroma;
    bool separate;
    bool frameMbsOnly;
    std::uint32_t widthMbsMinus1, heightMapUnitsMinus1;
    // Crop offsets in units that depend on the chroma format and on field coding; width and height
    // below are the samples expected after the crop.
    std::uint32_t left, right, top, bottom;
    std::uint32_t width, height;
};

namespace {

// The SPS written as a NAL unit parses, to the size given (each written over
// a value it cannot keep by accident).
void ExpectParsedSize(const H264Sps& s, std::uint32_t width, std::uint32_t height, const char* name) {
    const Bytes nal = H264SpsNal(s);
    std::uint32_t w = 12345, h = 6789;
    EXPECT_TRUE(ParseH264Sps(nal.data(), static_cast<std::uint32_t>(nal.size()), &w, &h)) << name;
    EXPECT_EQ(w, width) << name;
    EXPECT_EQ(h, height) << name;
}

}  // namespace

TEST(ParseH264Sps, SizeByChromaFormatCropUnitsAndFields) {
    // A crop unit is 2 samples wide for 4:2:0 and 4:2:2, and 2 rows high for 4:2:0 only;
    // monochrome, 4:4:4 and separate planes use 1 by 1. Field coding doubles the height. So 4:2:2
    // frames give 1920 - 2 * (1 + 2) = 1914 by 1088 - (1 + 4) = 1083, and 4:2:0 fields give 1088 -
    // 4 * 2 = 1080.
    const H264SizeCase cases[] = {
        {"4:2:0", 100, 1, false, true, 119, 67, 0, 0, 0, 4, 1920, 1080},
        {"4:4:4", 244, 3, false, true, 119, 67, 0, 0, 0, 4, 1920, 1084},
        {"4:2:2", 122, 2, false, true, 119, 67, 1, 2, 1, 4, 1914, 1083},
        {"baseline, chroma not coded", 66, 0, false, true, 79, 44, 2, 2, 0, 0, 1272, 720},
        {"monochrome", 100, 0, false, true, 119, 67, 3, 1, 0, 4, 1916, 1084},
        {"4:4:4 as separate planes", 244, 3, true, true, 119, 67, 3, 1, 2, 2, 1916, 1084},
        {"4:2:0 fields", 100, 1, false, false, 119, 33, 0, 0, 0, 2, 1920, 1080},
        {"monochrome fields", 100, 0, false, false, 119, 33, 0, 0, 1, 3, 1920, 1080},
        {"4:2:2 fields", 122, 2, false, false, 44, 17, 0, 0, 0, 4, 720, 568},
    };
    for (const H264SizeCase& c : cases) {
        H264Sps s;
        s.profile = c.profile;
        s.chroma = c.chroma;
        s.separateColourPlanes = c.separate;
        s.frameMbsOnly = c.frameMbsOnly;
        s.widthMbsMinus1 = c.widthMbsMinus1;
        s.heightMapUnitsMinus1 = c.heightMapUnitsMinus1;
        // The crop flag follows from the offsets; a row with four zeros would be written without
        // crop fields.
        s.crop = c.left + c.right + c.top + c.bottom != 0;
        s.left = c.left;
        s.right = c.right;
        s.top = c.top;
        s.bottom = c.bottom;
        ExpectParsedSize(s, c.width, c.height, c.name);
    }
}

TEST(ParseH264Sps, ReadsThePayloadWithoutEmulationPreventionBytes) {
    // A long run of zero bits in log2_max_frame_num_minus4 makes the writer
    // insert emulation-prevention bytes ahead of the picture size.
    H264Sps s;
    // The standard allows 0 to 12 here. The parser accepts this value, so the field is not
    // range-checked.
    s.log2MaxFrameNumMinus4 = 0x7FFFFFFF;  // 31 zeros, 1, 31 zeros
    s.crop = true;
    s.bottom = 4;
    const Bytes nal = H264SpsNal(s);
    const Bytes raw = WriteH264Sps(s).Rbsp();
    // Without inserted bytes the test would pass and prove nothing. With them, a parser that kept
    // them would read the size 8 or more bits too late.
    ASSERT_GT(nal.size(), raw.size()) << "the SPS must carry emulation-prevention bytes";
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(ParseH264Sps(nal.data(), static_cast<std::uint32_t>(nal.size()), &w, &h));
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
}

TEST(ParseH264Sps, ScalingListsAreParsed) {
    using List = std::optional<std::vector<int>>;
    std::vector<int> full4x4(16, 3);
    // Scales start at 8 and each delta is added modulo 256: five times 3 gives 23, -11 gives 12,
    // and ten more give 42. None is 0, so all 16 deltas are read.
    full4x4[5] = -11;
    std::vector<int> full8x8(64, -1);
    // 8 + 100 = 108, then 62 steps of -1 give 46, and 127 more gives 173. The scale does not reach
    // 0, so the list runs to its 64th entry.
    full8x8[0] = 100;
    full8x8[63] = 127;
    // Lists whose next scale reaches 0 end early: the rest repeats the last scale.
    const std::vector<int> endsAtOnce = {-8};        // next 0 at the first entry: the default list
    const std::vector<int> endsAfterTwo = {4, -12};  // 12, then 0
    H264Sps s;
    s.crop = true;
    s.bottom = 4;
    // The first six lists have 16 entries and the last two 64, so full8x8 must stand at index 6 or
    // 7. One delta too many or too few would spoil the size behind the lists.
    s.scalingLists = std::vector<List>{full4x4, std::nullopt, endsAtOnce, endsAfterTwo,
                                       std::nullopt, full4x4, full8x8, endsAtOnce};
    const Bytes nal = H264SpsNal(s);
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(ParseH264Sps(nal.data(), static_cast<std::uint32_t>(nal.size()), &w, &h));
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);

    // 4:4:4 carries twelve lists, the last six of 64 entries.
    H264Sps t = s;
    t.profile = 244;
    t.chroma = 3;
    std::vector<List> twelve(12, std::nullopt);
    // Index 0 is a list of 16 entries, while 9 and 11 lie in the half with 64.
    twelve[0] = full4x4;
    twelve[9] = full8x8;
    twelve[11] = endsAfterTwo;
    t.scalingLists = twelve;
    const Bytes nal444 = H264SpsNal(t);
    ASSERT_TRUE(ParseH264Sps(nal444.data(), static_cast<std::uint32_t>(nal444.size()), &w, &h));
    EXPECT_EQ(w, 1920u);
    // The copied crop of 4 counts single rows in 4:4:4: 1088 - 4 = 1084.
    EXPECT_EQ(h, 1084u);
}

TEST(ParseH264Sps, PictureOrderCountCycle) {
    H264Sps s;
    s.pocType = 1;
    s.pocCycleCount = 3;
    s.pocCycleOffsets = {-1, 5, 300};
    s.crop = true;
    s.bottom = 4;
    Bytes nal = H264SpsNal(s);
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(ParseH264Sps(nal.data(), static_cast<std::uint32_t>(nal.size()), &w, &h));
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);

    // The standard's largest cycle, with far fewer offsets than it announces:
    // the loop ends at the end of the data.
    s.pocCycleCount = 255;
    nal = WriteH264Sps(s).Nal();
    // Twelve bytes end inside the third offset: 70 bits precede the offsets, the first two take 3
    // and 7, and 16 of the third one's 19 are left. Only acceptance is checked, not the size.
    nal.resize(12);
    EXPECT_TRUE(ParseH264Sps(nal.data(), static_cast<std::uint32_t>(nal.size()), &w, &h));

    // Any longer count is read too: the offsets run into the fields after them
    // and the loop ends with the data, so the rest reads as zeros (one
    // macroblock wide, one field macroblock pair high).
    for (std::uint32_t count : {256u, 0xFFFFFFFEu}) {
        s.pocCycleCount = count;
        nal = H264SpsNal(s);
        w = h = 0;
        EXPECT_TRUE(ParseH264Sps(nal.data(), static_cast<std::uint32_t>(nal.size()), &w, &h)) << count;
        EXPECT_EQ(w, 16u) << count;
        EXPECT_EQ(h, 32u) << count;
    }
}

TEST(ParseH264Sps, TruncatedSetsGiveSizesBuiltFromZeros) {
    // Header, profile 66, flags, level and nothing more: every later field is 0,
    // so the picture is one macroblock wide and, with frame_mbs_only_flag read
    // as 0, one macroblock pair high.
    const Bytes nal = {0x67, 66, 0, 30};
    std::uint32_t w = 0, h = 0;
    // Truncation is no reason for refusal, so a true result does not prove that the set was
    // complete.
    ASSERT_TRUE(ParseH264Sps(nal.data(), 4, &w, &h));
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 32u);

    // A width code of 32 leading zeros stops the reader: everything after it is 0.
    NalWriter wr;
    // These fields are valid and lead exactly up to the width. The height code behind it, 10,
    // would give 11 * 16 = 176 rows if the reader went on after the bad code.
    wr.Bits(0x67, 8).Bits(66, 8).Bits(0, 8).Bits(30, 8).Ue(0).Ue(0).Ue(0).Ue(2).Ue(1).Flag(false);
    wr.ZeroRun(32).Bits(1, 1).Bits(0, 32).Ue(10).Flag(true).Flag(true).Flag(false);
    const Bytes huge = wr.Trailing().Nal();
    ASSERT_TRUE(ParseH264Sps(huge.data(), static_cast<std::uint32_t>(huge.size()), &w, &h));
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 32u);
}

TEST(ParseH264Sps, RefusesCropsLargerThanThePicture) {
    struct Case {
        const char* name;
        H264Sps sps;
    };
    // Starts from the default 1920 by 1088 set and changes just the fields under test.
    auto with = [](auto change) {
        H264Sps s;
        change(s);
        return s;
    };
    // 2 * (900 + 61) = 1922 exceeds 1920, and 2 * 545 = 1090 exceeds 1088. In the last case the
    // two offsets add up to 2^32, which in 32 bits would be 0 and look like no crop at all.
    const Case cases[] = {
        {"left and right crop beyond the width",
         with([](H264Sps& s) { s.crop = true; s.left = 900; s.right = 61; })},
        {"crop beyond the height", with([](H264Sps& s) { s.crop = true; s.top = 545; })},
        {"crop offsets that wrap 32 bits",
         with([](H264Sps& s) { s.crop = true; s.left = 0x80000000u; s.right = 0x80000000u; })},
    };
    for (const Case& c : cases) {
        const Bytes nal = H264SpsNal(c.sps);
        std::uint32_t w = 12345, h = 6789;
        EXPECT_FALSE(ParseH264Sps(nal.data(), static_cast<std::uint32_t>(nal.size()), &w, &h)) << c.name;
        // A refusal leaves both outputs as they were, so a caller can keep its previous size.
        EXPECT_EQ(w, 12345u) << c.name;
        EXPECT_EQ(h, 6789u) << c.name;
    }
    const Bytes pps = kH264Pps;
    std::uint32_t w = 0, h = 0;
    // Both another NAL type and a null pointer with a non-zero length are refused.
    EXPECT_FALSE(ParseH264Sps(pps.data(), static_cast<std::uint32_t>(pps.size()), &w, &h));
    EXPECT_FALSE(ParseH264Sps(nullptr, 10, &w, &h));
}

TEST(ParseH264Sps, OddSizesThatAreStillAccepted) {
    struct Case {
        const char* name;
        H264Sps sps;
        std::uint32_t width, height;
    };
    auto with = [](auto change) {
        H264Sps s;
        change(s);
        return s;
    };
    // Success does not promise a usable size: 1920 - 2 * 960 = 0 is accepted. The large counts
    // wrap: 0x10000001 * 16 leaves 16 and, as fields, 0x08000001 * 32 leaves 32.
    const Case cases[] = {
        // A crop of the whole width leaves width 0; nothing wraps.
        {"crop of the whole width", with([](H264Sps& s) { s.crop = true; s.right = 960; }), 0, 1088},
        // A chroma_format_idc the standard does not define crops as 4:2:0.
        {"chroma_format_idc 4", with([](H264Sps& s) { s.chroma = 4; s.crop = true; s.right = 1; s.bottom = 4; }),
         1918, 1080},
        // Sizes are kept in 32-bit unsigned arithmetic.
        {"width beyond 32 bits", with([](H264Sps& s) { s.widthMbsMinus1 = 0x10000000u; }), 16, 1088},
        {"height beyond 32 bits as fields",
         with([](H264Sps& s) { s.frameMbsOnly = false; s.heightMapUnitsMinus1 = 0x08000000u; }), 1920, 32},
    };
    for (const Case& c : cases) ExpectParsedSize(c.sps, c.width, c.height, c.name);
}

// --- H.265 ------------------------------------------------------------------------

TEST(ProbeAccessUnitH265, KeyFrameWithParameterSets) {
    H265Sps s;
    s.window = true;
    s.bottom = 4;
    // H.265 has two IDR types, with and without leading pictures; both must count as key frames.
    for (std::uint32_t idrType : {19u, 20u}) {
        const Bytes au = AccessUnitBuilder()
                             .Add(kH265Vps)
                             .Add(H265SpsNal(s))
                             .Add(kH265Pps)
                             .Add(H265Nal(39))  // prefix SEI
                             .Add(H265Nal(idrType), false)
                             .Bytes();
        const Probe p = ProbeBytes(kH265, au);
        EXPECT_EQ(p.result, 1) << idrType;
        EXPECT_EQ(p.info.isIdr, 1u);
        EXPECT_EQ(p.info.isSlice, 0u);
        EXPECT_EQ(p.info.hasSps, 1u);
        EXPECT_EQ(p.info.width, 1920u);
        EXPECT_EQ(p.info.height, 1080u);
        EXPECT_EQ(p.info.profile, 1u);
        EXPECT_EQ(p.info.level, 120u);
    }
}

TEST(ProbeAccessUnitH265, PictureTypes) {
    for (std::uint32_t type = 0; type < 64; ++type) {
        const Probe p = ProbeBytes(kH265, AccessUnitBuilder().Add(H265Nal(type)).Bytes());
        // Types 0 to 9 count as slices, 19 and 20 as IDR. The other random access types, such as
        // BLA at 16 to 18, yield no picture.
        const bool slice = type <= 9;
        const bool idr = type == 19 || type == 20;
        EXPECT_EQ(p.result, (slice || idr) ? 1 : 0) << "type " << type;
        EXPECT_EQ(p.info.isSlice, slice ? 1u : 0u) << "type " << type;
        EXPECT_EQ(p.info.isIdr, idr ? 1u : 0u) << "type " << type;
    }
    // A CRA picture alone is neither.
    EXPECT_EQ(ProbeBytes(kH265, AccessUnitBuilder().Add(H265Nal(21)).Bytes()).result, 0);
}

TEST(ProbeAccessUnitH265, ProfileLevelAndSubLayers) {
    H265Sps s;
    s.profile = 4;
    s.level = 153;
    s.spsId = 5;
    s.chroma = 3;
    s.width = 1280;
    s.height = 720;
    s.maxSubLayersMinus1 = 3;
    // Covers both parts, level only and profile only. The parser has to skip 16 flag bits and then
    // 96 + 8 + 88 bits before it reaches the SPS id.
    s.subLayerPresent = {{true, true}, {false, true}, {true, false}};
    const Probe p = ProbeBytes(kH265, AccessUnitBuilder().Add(H265SpsNal(s)).Add(H265Nal(1)).Bytes());
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.info.hasSps, 1u);
    EXPECT_EQ(p.info.profile, 4u);
    EXPECT_EQ(p.info.level, 153u);
    EXPECT_EQ(p.info.width, 1280u);
    EXPECT_EQ(p.info.height, 720u);

    s.maxSubLayersMinus1 = 6;
    // Six is the largest count accepted, and the list must grow with it before the set is written.
    s.subLayerPresent.assign(6, {true, true});
    const Probe six = ProbeBytes(kH265, AccessUnitBuilder().Add(H265SpsNal(s)).Bytes());
    EXPECT_EQ(six.info.hasSps, 1u);
    EXPECT_EQ(six.info.width, 1280u);
}

TEST(ProbeAccessUnitH265, ConformanceWindowByChromaFormat) {
    struct Case {
        std::uint32_t chroma;
        std::uint32_t width, height;
    };
    // left 1, right 2, top 3, bottom 4 in chroma units.
    const Case cases[] = {{0, 1917, 1081}, {1, 1914, 1074}, {2, 1914, 1081}, {3, 1917, 1081}};
    for (const Case& c : cases) {
        H265Sps s;
        s.chroma = c.chroma;
        s.window = true;
        s.left = 1;
        s.right = 2;
        s.top = 3;
        s.bottom = 4;
        const Probe p = ProbeBytes(kH265, AccessUnitBuilder().Add(H265SpsNal(s)).Bytes());
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.info.hasSps, 1u) << c.chroma;
        EXPECT_EQ(p.info.width, c.width) << c.chroma;
        EXPECT_EQ(p.info.height, c.height) << c.chroma;
    }
}

TEST(ProbeAccessUnitH265, RefusedSetsEndTheProbe) {
    struct Case {
        const char* name;
        H265Sps sps;
        bool sizeRead;  // width and height were read before the refusal
    };
    auto with = [](auto change) {
        H265Sps s;
        change(s);
        return s;
    };
    // The id must stay below 16 and the chroma format below 4, both checked before the size is
    // read. Bit depths must be equal, and the window must fit: 2 * (500 + 461) = 1922 does not. In
    // the last case the offsets add up to 2^32, which 32 bits would hold as 0.
    const Case cases[] = {
        {"sps id 16", with([](H265Sps& s) { s.spsId = 16; }), false},
        {"chroma_format_idc 4", with([](H265Sps& s) { s.chroma = 4; }), false},
        {"unequal bit depths", with([](H265Sps& s) { s.bitDepthChroma = 2; }), true},
        {"window wider than the picture",
         with([](H265Sps& s) { s.window = true; s.left = 500; s.right = 461; }), true},
        {"window offsets that wrap 32 bits",
         with([](H265Sps& s) { s.window = true; s.top = 0x80000000u; s.bottom = 0x80000000u; }), true},
    };
    for (const Case& c : cases) {
        const Probe p = ProbeBytes(kH265, AccessUnitBuilder().Add(H265SpsNal(c.sps)).Add(H265Nal(19)).Bytes());
        EXPECT_EQ(p.result, 0) << c.name;
        EXPECT_EQ(p.info.hasSps, 0u) << c.name;
        EXPECT_EQ(p.info.isIdr, 0u) << c.name;
        EXPECT_EQ(p.info.profile, 1u) << c.name;  // written when read
        // A refused set can leave profile, level and size behind, so these fields count only when
        // hasSps is set.
        EXPECT_EQ(p.info.width, c.sizeRead ? 1920u : 0u) << c.name;
    }

    // A window as high as the picture leaves height 0: accepted, nothing wraps.
    const Probe flat = ProbeBytes(kH265, AccessUnitBuilder()
                                             .Add(H265SpsNal(with([](H265Sps& s) { s.window = true; s.top = 544; })))
                                             .Add(H265Nal(19))
                                             .Bytes());
    // 1088 - 2 * 544 = 0, so a found picture can come with a height of 0 and a caller must be
    // ready for it.
    EXPECT_EQ(flat.result, 1);
    EXPECT_EQ(flat.info.hasSps, 1u);
    EXPECT_EQ(flat.info.width, 1920u);
    EXPECT_EQ(flat.info.height, 0u);

    // Seven sub-layers is one too many.
    Bytes nal = H265SpsNal({});
    // 0xF1 keeps the VPS id and the nesting flag and clears the three count bits between them; 7
    // << 1 then sets them, turning 0x01 into 0x0F.
    nal[2] = static_cast<std::uint8_t>((nal[2] & 0xF1) | (7 << 1));
    const Probe seven = ProbeBytes(kH265, AccessUnitBuilder().Add(nal).Add(H265Nal(19)).Bytes());
    EXPECT_EQ(seven.result, 0);
    // The count is checked before the profile is stored, so this refusal leaves no trace in the
    // structure.
    EXPECT_EQ(seven.info.profile, 0u);

    // An SPS with fewer than 20 bytes to the end of the buffer.
    Bytes shortSps = H265SpsNal({});
    // The set has to stay last in the unit, because bytes of a following NAL unit would count
    // towards the 20.
    shortSps.resize(19);
    EXPECT_EQ(ProbeBytes(kH265, AccessUnitBuilder().Add(shortSps).Bytes()).info.profile, 0u);
}
