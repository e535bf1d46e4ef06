#include "Helper/AccessUnitProbe.h"

#include "Helper/BitReader.h"

namespace {

constexpr std::uint32_t kCodecH264 = 0;
constexpr std::uint32_t kCodecH265 = 1;

bool H264ProfileHasChromaInfo(std::uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 144: case 244:
    case 44: case 83: case 86: case 118: case 128: case 138:
        return true;
    default:
        return false;
    }
}

// scaling_list(): only the bits are consumed, the list itself is not needed.
void SkipH264ScalingList(BitReader& reader, int entries) {
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < entries; ++j) {
        if (next != 0) {
            const std::int64_t delta = reader.ReadSE();
            next = ((last + delta) % 256 + 256) % 256;
        }
        if (next != 0) {
            last = next;
        }
    }
}

// full - crop as a picture size; false when the crop is larger than the
// picture, which would make the size wrap. The crop is summed in 64 bits so
// that offsets near 2^32 cannot wrap back into range.
bool CroppedSize(std::uint32_t full, std::uint64_t crop, std::uint32_t* size) {
    if (crop > full) {
        return false;
    }
    *size = static_cast<std::uint32_t>(full - crop);
    return true;
}

// profile_tier_level() without its profile and level: the sub-layer part.
void SkipH265SubLayers(BitReader& reader, std::uint32_t maxSubLayersMinus1) {
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = reader.ReadFlag();
        levelPresent[i] = reader.ReadFlag();
    }
    for (std::uint32_t i = maxSubLayersMinus1; i < 8; ++i) {
        reader.ReadBits(2);  // reserved_zero_2bits
    }
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            reader.ReadBits(2 + 1 + 5);
            reader.ReadBits(32);
            reader.ReadBits(4);
            reader.ReadBits(44);
        }
        if (levelPresent[i]) {
            reader.ReadBits(8);
        }
    }
}

}  // namespace

bool ParseH264Sps(const std::uint8_t* nal, std::uint32_t size, std::uint32_t* width,
                  std::uint32_t* height) {
    if (nal == nullptr || size == 0 || width == nullptr || height == nullptr ||
        (nal[0] & 0x1F) != 7) {
        return false;
    }
    BitReader reader(nal, size);
    reader.ReadBits(8);  // NAL header
    const std::uint32_t profile = reader.ReadBits(8);
    reader.ReadBits(8);  // constraint flags
    reader.ReadBits(8);  // level_idc
    reader.SkipExpGolomb();  // seq_parameter_set_id

    std::uint32_t chromaFormat = 1;  // 4:2:0 when the profile does not say
    bool separateColourPlanes = false;
    if (H264ProfileHasChromaInfo(profile)) {
        chromaFormat = reader.ReadUE();
        if (chromaFormat == 3) {
            separateColourPlanes = reader.ReadFlag();
        }
        reader.SkipExpGolomb();  // bit_depth_luma_minus8
        reader.SkipExpGolomb();  // bit_depth_chroma_minus8
        reader.ReadFlag();       // qpprime_y_zero_transform_bypass_flag
        if (reader.ReadFlag()) {  // seq_scaling_matrix_present_flag
            const int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                if (reader.ReadFlag()) {
                    SkipH264ScalingList(reader, i < 6 ? 16 : 64);
                }
            }
        }
    }

    reader.SkipExpGolomb();  // log2_max_frame_num_minus4
    const std::uint32_t pocType = reader.ReadUE();
    if (pocType == 0) {
        reader.SkipExpGolomb();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        reader.ReadFlag();       // delta_pic_order_always_zero_flag
        reader.SkipExpGolomb();  // offset_for_non_ref_pic
        reader.SkipExpGolomb();  // offset_for_top_to_bottom_field
        // Every offset takes at least one bit, so the loop ends with the data
        // whatever count the stream announces.
        const std::uint32_t cycle = reader.ReadUE();
        for (std::uint32_t i = 0; i < cycle && !reader.Exhausted(); ++i) {
            reader.SkipExpGolomb();  // offset_for_ref_frame[i]
        }
    }

    reader.SkipExpGolomb();  // max_num_ref_frames
    reader.ReadFlag();       // gaps_in_frame_num_value_allowed_flag
    const std::uint32_t widthInMbs = reader.ReadUE() + 1u;
    const std::uint32_t heightInMapUnits = reader.ReadUE() + 1u;
    const bool frameMbsOnly = reader.ReadFlag();
    if (!frameMbsOnly) {
        reader.ReadFlag();  // mb_adaptive_frame_field_flag
    }
    reader.ReadFlag();  // direct_8x8_inference_flag
    std::uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (reader.ReadFlag()) {  // frame_cropping_flag
        cropLeft = reader.ReadUE();
        cropRight = reader.ReadUE();
        cropTop = reader.ReadUE();
        cropBottom = reader.ReadUE();
    }

    // A map unit is a macroblock pair of two fields when frames may hold
    // fields. Crop units follow the chroma sampling; monochrome and separately
    // coded colour planes crop in luma samples. A chroma_format_idc the
    // standard does not define crops as 4:2:0 does.
    const std::uint32_t fieldFactor = frameMbsOnly ? 1 : 2;
    std::uint64_t cropUnitX = 2;
    std::uint64_t cropUnitY = 2 * fieldFactor;
    if (separateColourPlanes || chromaFormat == 0 || chromaFormat == 3) {
        cropUnitX = 1;
        cropUnitY = fieldFactor;
    } else if (chromaFormat == 2) {
        cropUnitY = fieldFactor;
    }
    // The full size in 32-bit unsigned arithmetic, as the size fields are kept.
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!CroppedSize(16u * widthInMbs, cropUnitX * (cropLeft + cropRight), &w) ||
        !CroppedSize(16u * heightInMapUnits * fieldFactor, cropUnitY * (cropTop + cropBottom), &h)) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

bool ParseH265Sps(const std::uint8_t* nal, std::uint32_t size, AccessUnitInfo* out) {
    if (nal == nullptr || out == nullptr || size < 20) {
        return false;
    }
    BitReader reader(nal, size);
    reader.ReadBits(16);  // NAL unit header
    reader.ReadBits(4);   // sps_video_parameter_set_id
    const std::uint32_t maxSubLayersMinus1 = reader.ReadBits(3);
    if (maxSubLayersMinus1 > 6) {
        return false;
    }
    reader.ReadFlag();  // sps_temporal_id_nesting_flag

    reader.ReadBits(2);  // general_profile_space
    reader.ReadFlag();   // general_tier_flag
    out->profile = reader.ReadBits(5);
    reader.ReadBits(32);  // general_profile_compatibility_flags
    reader.ReadBits(4);   // source and constraint flags
    reader.ReadBits(44);
    out->level = reader.ReadBits(8);
    if (maxSubLayersMinus1 > 0) {
        SkipH265SubLayers(reader, maxSubLayersMinus1);
    }

    if (reader.ReadUE() > 15) {  // sps_seq_parameter_set_id
        return false;
    }
    const std::uint32_t chromaFormat = reader.ReadUE();
    if (chromaFormat > 3) {
        return false;
    }
    if (chromaFormat == 3) {
        reader.ReadFlag();  // separate_colour_plane_flag
    }
    out->width = reader.ReadUE();
    out->height = reader.ReadUE();
    std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
    if (reader.ReadFlag()) {  // conformance_window_flag
        left = reader.ReadUE();
        right = reader.ReadUE();
        top = reader.ReadUE();
        bottom = reader.ReadUE();
    }
    if (reader.ReadUE() != reader.ReadUE()) {  // bit depths of luma and chroma
        return false;
    }
    const std::uint64_t subWidth = (chromaFormat == 1 || chromaFormat == 2) ? 2 : 1;
    const std::uint64_t subHeight = chromaFormat == 1 ? 2 : 1;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!CroppedSize(out->width, subWidth * (left + right), &w) ||
        !CroppedSize(out->height, subHeight * (top + bottom), &h)) {
        return false;
    }
    out->hasSps = 1;
    out->width = w;
    out->height = h;
    return true;
}

std::int32_t ProbeAccessUnit(std::uint32_t codec, const std::uint8_t* data, std::uint32_t size,
                             AccessUnitInfo* out) {
    if (data == nullptr || out == nullptr || (codec != kCodecH264 && codec != kCodecH265)) {
        return 0;
    }
    // A start code needs its NAL header and a little more behind it.
    for (std::uint64_t i = 0; i + 5 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            continue;
        }
        const std::uint8_t* nal = data + i + 3;
        const std::uint32_t rest = static_cast<std::uint32_t>(size - (i + 3));
        if (codec == kCodecH264) {
            const std::uint32_t type = nal[0] & 0x1F;
            if (type == 1) {
                out->isSlice = 1;
            } else if (type == 5) {
                out->isIdr = 1;
            } else if (type == 7) {
                if (!ParseH264Sps(nal, rest, &out->width, &out->height)) {
                    return 0;
                }
                out->hasSps = 1;
            }
        } else {
            const std::uint32_t type = (nal[0] >> 1) & 0x3F;
            if (type <= 9) {
                out->isSlice = 1;
            } else if (type == 19 || type == 20) {
                out->isIdr = 1;
            } else if (type == 33) {
                if (!ParseH265Sps(nal, rest, out)) {
                    return 0;
                }
            }
        }
        if (out->isSlice != 0 || out->isIdr != 0) {
            return 1;
        }
    }
    return 0;
}
