/*
 * Translates a feature level by linear search through a static table and falls back to its
 * hexadecimal number, writing the text into the caller's string.
 */
#include "Helper/FeatureLevelName.h"

#include "Interface/StringUtils.h"

std::string* FeatureLevelName(std::string* out, const D3D_FEATURE_LEVEL* level) {
    if (!level) {
        out->assign("NULL");
        return out;
    }
    // The loop below covers the whole table, so a further level needs only a row here.
    static const struct {
        D3D_FEATURE_LEVEL level;
        const char* name;
    } kNames[] = {
        {D3D_FEATURE_LEVEL_1_0_CORE, "1_0_CORE"}, {D3D_FEATURE_LEVEL_9_1, "9_1"},   {D3D_FEATURE_LEVEL_9_2, "9_2"},
        {D3D_FEATURE_LEVEL_9_3, "9_3"},           {D3D_FEATURE_LEVEL_10_0, "10_0"}, {D3D_FEATURE_LEVEL_10_1, "10_1"},
        {D3D_FEATURE_LEVEL_11_0, "11_0"},         {D3D_FEATURE_LEVEL_11_1, "11_1"}, {D3D_FEATURE_LEVEL_12_0, "12_0"},
        {D3D_FEATURE_LEVEL_12_1, "12_1"},         {D3D_FEATURE_LEVEL_12_2, "12_2"},
    };
    for (const auto& n : kNames) {
        if (n.level == *level) {
            out->assign(n.name);
            return out;
        }
    }
    // Padded to four hex digits: an unlisted 0x123 becomes "Unknown (0x0123)".
    return StringFormat(out, "Unknown (0x%04X)", static_cast<unsigned>(*level));
}
