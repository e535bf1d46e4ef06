#include "PixLagrange.h"

namespace {

// n / d rounded to nearest (d > 0); the table has no value halfway between two
// integers, so the direction of a tie never matters.
constexpr i64 RoundedQuotient(i64 n, i64 d) {
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

struct Table {
    PixLagrangeQ14 entry[kPixLagrangeEntries];
};

// With s = j / 512: 16384 L0(s) = -(j - 512)(j - 1024)(j - 1536) / (6 * 2^13) and
// 16384 L1(s) = j (j - 1024)(j - 1536) / 2^14, exact in integers before rounding.
constexpr Table BuildTable() {
    Table t{};
    for (i64 j = 0; j < kPixLagrangeEntries; ++j) {
        t.entry[j].a = static_cast<i16>(RoundedQuotient(-(j - 512) * (j - 1024) * (j - 1536), 49152));
        t.entry[j].b = static_cast<i16>(RoundedQuotient(j * (j - 1024) * (j - 1536), 16384));
    }
    return t;
}

alignas(16) constexpr Table kTable = BuildTable();

}  // namespace

const PixLagrangeQ14 (&g_pixLagrangeWeightsQ14)[kPixLagrangeEntries] = kTable.entry;

alignas(16) const float g_pixLagrangeScale[4] = {512.0f, 512.0f, 512.0f, 512.0f};

// Lanes 0..3: taps 3, 2, 1, 0 (offsets +2, +1, 0, -1 from the window's second tap).
alignas(16) const float g_pixLagrangeCoeffs[5][4] = {
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {-1.0f / 6.0f, 1.0f, -0.5f, -1.0f / 3.0f},
    {0.0f, 0.5f, -1.0f, 0.5f},
    {1.0f / 6.0f, -0.5f, 0.5f, -1.0f / 6.0f},
};
