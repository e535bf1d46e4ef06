// The CPU-level setter and its code table, the instruction-set mask, the
// processor probes and the floating-point control routines.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>

#include "GuardedBuffer.h"
#include "Pixel/Convert/PixConvert.h"
#include "Pixel/PixCpu.h"
#include "Pixel/PixFloatControl.h"

namespace {

// Every test leaves level 0 behind, whatever it did.
class PixCpuLevelTest : public ::testing::Test {
protected:
    // The level is global to the process. TearDown also runs after a failed ASSERT, so a test that
    // stops halfway does not pass its level on.
    void TearDown() override {
        PixSetCpuType(0);
        EXPECT_EQ(g_pixCpuLevel.load(), 0);
    }
};

// The filled codes of the setter's table and the level each sets.
const std::map<i32, i32>& FilledCodes() {
    // Besides giving the expected levels, the 30 entries decide which codes count as refused: a
    // code absent here must be rejected by the setter.
    static const std::map<i32, i32> codes = {
        {-1, 0},  {0, 0},    {1, 0},    {2, 0},    {3, 0},    {4, 0},    {5, 0},    {16, 0},
        {0x40, 0}, {0x60, 0}, {6, 1},   {7, 1},    {9, 1},    {17, 1},   {0x41, 1}, {8, 2},
        {10, 2},  {11, 2},   {32, 2},   {0x42, 2}, {33, 3},   {34, 3},   {36, 3},   {0x43, 3},
        {35, 4},  {37, 4},   {38, 4},   {0x44, 4}, {0x45, 4}, {0x46, 5}};
    return codes;
}

TEST_F(PixCpuLevelTest, LevelIsZeroAtLoad) { EXPECT_EQ(g_pixCpuLevel.load(), 0); }

TEST_F(PixCpuLevelTest, EveryCodeOfTheTableSetsItsLevel) {
    for (const auto& [code, level] : FilledCodes()) {
        // Code 0x46 sets level 5, so codes of level 5 start from 0 instead. Without a different
        // start, a setter that did nothing would pass.
        PixSetCpuType(level == 5 ? 0 : 0x46);  // start from another level
        EXPECT_EQ(PixSetCpuType(code), PixStatus::Ok) << "code " << code;
        EXPECT_EQ(g_pixCpuLevel.load(), level) << "code " << code;
    }
}

TEST_F(PixCpuLevelTest, CodesOutsideTheTableAreRefusedAndChangeNothing) {
    // Every empty entry of codes -1 to 96, and codes beyond the table.
    std::vector<i32> refused = {-2, 97, 98, 255, INT_MIN, INT_MAX};
    for (i32 code = -1; code <= 96; ++code)
        if (!FilledCodes().count(code)) refused.push_back(code);
    // Six codes beyond the table plus the 98 codes from -1 to 96, less the 30 filled ones, leave
    // 74.
    EXPECT_EQ(refused.size(), 6u + 98u - FilledCodes().size());
    // Checks the expected table itself, so that a wrong entry in it cannot quietly shorten the
    // refused list.
    for (i32 code : {12, 13, 14, 15, 18, 31, 39, 63, 71, 95}) {
        EXPECT_FALSE(FilledCodes().count(code)) << code;
    }
    // Level 3 is a useful start because it differs from the default: a refusal that reset the
    // level to 0 would be seen.
    ASSERT_EQ(PixSetCpuType(0x43), PixStatus::Ok);
    for (i32 code : refused) {
        EXPECT_EQ(PixSetCpuType(code), PixStatus::UnknownCpuType) << "code " << code;
        EXPECT_EQ(g_pixCpuLevel.load(), 3) << "code " << code;
    }
}

TEST_F(PixCpuLevelTest, EntryPointsFollowTheLevel) {
    // Every level answers the same codes and bytes; a 2x2 white BGRx picture gives
    // Y 235, U = V = 128 at every level.
    for (i32 code : {0, 6, 8, 33, 35, 0x46}) {
        // The six codes stand for levels 0 to 5, one each.
        ASSERT_EQ(PixSetCpuType(code), PixStatus::Ok);
        // Two rows of two 4-byte pixels, which is why the source step passed below is 8.
        const u8 white[16] = {255, 255, 255, 0, 255, 255, 255, 0,
                              255, 255, 255, 0, 255, 255, 255, 0};
        u8 y[4] = {}, u = 0, v = 0;
        u8* const planes[3] = {y, &u, &v};
        const i32 steps[3] = {2, 1, 1};
        EXPECT_EQ(PixBgrxToI420(white, 8, planes, steps, 2, 2), PixStatus::Ok);
        // By the reference formulas, white gives (56296 * 255 + 0x108000) >> 16 = 235. The chroma
        // weights add up to zero, so only the offset remains and both chroma values are 128.
        EXPECT_EQ(y[0], 235);
        EXPECT_EQ(y[3], 235);
        EXPECT_EQ(u, 128);
        EXPECT_EQ(v, 128);
        // Width 1 is below this conversion's minimum, and each level has to say so with the same
        // status.
        EXPECT_EQ(PixBgrxToI420(white, 8, planes, steps, 1, 2), PixStatus::BadSize);
    }
}

TEST(PixCpuFeaturesMask, MaskNarrowsWhatTheKernelsMayUse) {
    const u32 detected = PixDetectedCpuFeatures();
    // Keeps the mask found on entry, which has to go back at the end because later tests in the
    // process share it.
    const u32 before = PixMaskCpuFeatures(0);
    EXPECT_EQ(PixUsableCpuFeatures(), 0u);
    EXPECT_EQ(PixMaskCpuFeatures(kPixCpuSse2), 0u);  // answers the mask it replaces
    EXPECT_EQ(PixUsableCpuFeatures(), detected & kPixCpuSse2);
    PixMaskCpuFeatures(kPixCpuAllFeatures);
    EXPECT_EQ(PixUsableCpuFeatures(), detected);
    PixMaskCpuFeatures(before);
    // Holds only if whatever ran earlier also put the program's mask back.
    EXPECT_EQ(before, pixtest::kProgramMask);
}

#if defined(__x86_64__)
TEST(PixCpuProbes, AgreeWithTheProcessorIdentification) {
    EXPECT_EQ(PixCpuidPresent(), 1);
    // Every 64-bit processor has SSE2 and long mode.
    EXPECT_EQ(PixCpuHasSse2(), 1);
    EXPECT_EQ(PixCpuHasSse(), 1);
    EXPECT_EQ(PixCpuHasMmx(), 1);
    EXPECT_EQ(PixCpuHasLongMode(), 1);
    EXPECT_NE(PixDetectedCpuFeatures() & kPixCpuSse2, 0u);

    // The registers arrive as EAX, EBX, ECX, EDX in r[0] to r[3].
    u32 r[4];
    PixCpuid(r, 0, 0);
    EXPECT_EQ(PixCpuMaxLeaf(), r[0]);
    // The vendor words are laid out in EBX, EDX, ECX, hence the order 1, 3, 2.
    const bool intel = r[1] == 0x756E6547u && r[3] == 0x49656E69u && r[2] == 0x6C65746Eu;
    EXPECT_EQ(PixCpuIsIntel(), intel ? 1 : 0);

    PixCpuid(r, 1, 0);
    const u32 ecx = r[2], edx = r[3];
    EXPECT_EQ(PixCpuHasTsc(), i32((edx >> 4) & 1));
    EXPECT_EQ(PixCpuHasSse3(), i32(ecx & 1));
    EXPECT_EQ(PixCpuHasSsse3(), i32((ecx >> 9) & 1));
    EXPECT_EQ(PixCpuHasSse41(), i32((ecx >> 19) & 1));
    EXPECT_EQ(PixCpuHasSse42(), i32((ecx >> 20) & 1));
    EXPECT_EQ(PixCpuHasMovbe(), i32((ecx >> 22) & 1));
    // Needs both the flag and a logical processor count above 1; the flag with a count of 1 gives
    // 0.
    EXPECT_EQ(PixCpuHasMultipleLogical(),
              ((edx >> 28) & 1) && ((r[1] >> 16) & 0xFF) > 1 ? 1 : 0);
    // Checked in one direction only. With the bit set, AVX is usable only if the operating system
    // also saves its registers, so the answer may be either.
    if (!((ecx >> 28) & 1)) {
        EXPECT_EQ(PixCpuHasAvxUsable(), 0);
    }
    // The AVX2 kernels need usable AVX.
    if (PixDetectedCpuFeatures() & kPixCpuAvx2) {
        EXPECT_EQ(PixCpuHasAvxUsable(), 1);
    }
    // The count depends on the machine, so only its range is checked.
    EXPECT_GE(PixCpuCoresPerPackage(), 1u);
    EXPECT_LE(PixCpuCoresPerPackage(), 64u);
}

TEST(PixCpuProbes, FeatureRecordHoldsTheProbesAnswers) {
    PixCpuFeatures f;
    // Filled with a pattern first, so a field that is left unwritten cannot pass as a plausible 0.
    std::memset(&f, 0xEE, sizeof f);
    PixGetCpuFeatures(&f);
    u32 r[4];
    PixCpuid(r, 1, 0);
    EXPECT_EQ(f.featuresEdx, r[3]);
    // The identification fields are stored raw, not combined. For example, 0x906EA splits into
    // stepping 10, model 14, family 6, extended model 9 and extended family 0.
    EXPECT_EQ(f.stepping, r[0] & 0xF);
    EXPECT_EQ(f.model, (r[0] >> 4) & 0xF);
    EXPECT_EQ(f.family, (r[0] >> 8) & 0xF);
    EXPECT_EQ(f.extendedModel, (r[0] >> 16) & 0xF);
    EXPECT_EQ(f.extendedFamily, (r[0] >> 20) & 0xFF);
    EXPECT_EQ(f.mmx, u32(PixCpuHasMmx()));
    EXPECT_EQ(f.sse, u32(PixCpuHasSse()));
    EXPECT_EQ(f.sse2, u32(PixCpuHasSse2()));
    EXPECT_EQ(f.sse3, u32(PixCpuHasSse3()));
    EXPECT_EQ(f.ssse3, u32(PixCpuHasSsse3()));
    EXPECT_EQ(f.sse41, u32(PixCpuHasSse41()));
    EXPECT_EQ(f.sse42, u32(PixCpuHasSse42()));
    EXPECT_EQ(f.movbe, u32(PixCpuHasMovbe()));
    EXPECT_EQ(f.longMode, 1u);
    EXPECT_EQ(f.multipleLogical, u32(PixCpuHasMultipleLogical()));
    EXPECT_EQ(f.coresPerPackage, PixCpuCoresPerPackage());
    // This is the processor's bare AVX bit, which can be 1 where PixCpuHasAvxUsable answers 0.
    EXPECT_EQ(f.avx, (r[2] >> 28) & 1);
    EXPECT_EQ(f.osxsave, (r[2] >> 27) & 1);
    PixGetCpuFeatures(nullptr);  // nothing to fill: no crash
}

TEST(PixCpuProbes, CacheLookupAndCounter) {
    // A zero descriptor ends a table, so this one has no entries to match.
    const PixCacheDescriptor empty[] = {{0, 0}};
    EXPECT_EQ(PixCpuCacheLookup(empty), -1);
    EXPECT_EQ(PixCpuCacheLookup(nullptr), -1);
    // A table holding every possible descriptor byte answers -1 only when leaf 2
    // gives no descriptor at all.
    std::vector<PixCacheDescriptor> all;
    // Each value equals its descriptor, so any hit must lie between 1 and 255, whichever
    // descriptor the processor reports.
    for (u32 d = 1; d < 256; ++d) all.push_back({d, i32(d)});
    all.push_back({0, 0});
    const i32 found = PixCpuCacheLookup(all.data());
    EXPECT_TRUE(found == -1 || (found >= 1 && found <= 255)) << found;
    // Declarators are initialised from left to right, so t0 is read first.
    const u64 t0 = PixCpuReadTsc(), t1 = PixCpuReadTsc();
    EXPECT_GE(t1, t0);
}

TEST(PixFloatControl, X87ControlWordRoundTripsThroughThePortableEncoding) {
    // The control word belongs to the thread. It is reloaded at the end, or later code would go on
    // with changed rounding and precision.
    const u16 saved = PixFpuControlWord();
    // Round toward zero, 53-bit precision, under their masks.
    const u32 word = PixFpControl(kPixFpRoundTowardZero | kPixFpPrecision53,
                                  kPixFpRoundMask | kPixFpPrecisionMask);
    EXPECT_EQ(word & kPixFpRoundMask, kPixFpRoundTowardZero);
    EXPECT_EQ(word & kPixFpPrecisionMask, kPixFpPrecision53);
    EXPECT_EQ((PixFpuControlWord() >> 10) & 3, 3);  // RC field: toward zero
    EXPECT_EQ((PixFpuControlWord() >> 8) & 3, 2);   // PC field: 53 bits
    // Exception masks keep what they were.
    EXPECT_EQ(word & kPixFpInvalid, (saved & 1) ? kPixFpInvalid : 0u);
    // The first argument holds the new bits and the second the mask of bits to change. The return
    // value is the word from before, so it still shows the rounding set above.
    EXPECT_EQ(PixFpuSetControlWord(0x0400, 0x0C00) & 0x0C00, 0x0C00);  // old: toward zero
    EXPECT_EQ(PixFpuControlWord() & 0x0C00, 0x0400);                    // now: down
    PixFpuUpdateControlWord(0x0400, 0x0C00);                            // no change needed
    EXPECT_EQ(PixFpuControlWord() & 0x0C00, 0x0400);
    PixFpuLoadControlWord(saved);
    EXPECT_EQ(PixFpuControlWord(), saved);
}

TEST(PixFloatControl, X87StatusFlagsAreReadAndCleared) {
    // Clears flags that earlier code may have left, so the flag tested below can only come from
    // this division.
    PixFpuStatusWordAndClear();
    // The low six bits are the exception flags.
    EXPECT_EQ(PixFpuStatusWord() & 0x3F, 0);
    // An x87 division by zero (masked by default) raises the zero-divide flag.
    volatile long double one = 1.0L, zero = 0.0L;
    // The volatile operands force the division to happen at run time instead of being folded by
    // the compiler.
    volatile long double q = one / zero;
    (void)q;
    // The order matters: the plain read must leave the flag for the next call, which answers it
    // once more and then clears it.
    EXPECT_NE(PixFpStatus() & kPixFpZeroDivide, 0u);
    EXPECT_NE(PixFpStatusAndClear() & kPixFpZeroDivide, 0u);
    EXPECT_EQ(PixFpStatus(), 0u);
}

TEST(PixFloatControl, SseControlWord) {
    const u32 saved = PixSseControlWord();
    // Setting answers the word from before the change. The mask 0x6000 covers both rounding bits,
    // so the other bits stay as they are.
    EXPECT_EQ(PixSseSetControlWord(0x6000, 0x6000), saved);  // round toward zero
    EXPECT_EQ(PixSseControlWord() & 0x6000, 0x6000u);
    PixSseSetRounding(0x2000);  // round down
    EXPECT_EQ(PixSseControlWord() & 0x6000, 0x2000u);
    // The reset also answers the old word, which still holds the round-down bits.
    EXPECT_EQ(PixSseResetControlWord() & 0x6000, 0x2000u);
    // The mask drops the low six bits, which are sticky exception flags and may be set by any
    // arithmetic.
    EXPECT_EQ(PixSseControlWord() & 0xFFC0, 0x1F80u);
    PixSseLoadControlWord(saved);
    EXPECT_EQ(PixSseControlWord(), saved);
    EXPECT_EQ(PixDenormalsAreZeroSupported(), PixDenormalsAreZeroSupported());
}
#endif

// Infinity and NaN share the all-ones exponent and differ only in the fraction, so infinity is the
// value that tells the two functions apart.
TEST(PixFloatControl, NanAndFiniteTests) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double snan = std::numeric_limits<double>::signaling_NaN();
    EXPECT_EQ(PixIsNan(nan), 1);
    // The sign bit plays no part in being a NaN.
    EXPECT_EQ(PixIsNan(-nan), 1);
    EXPECT_EQ(PixIsNan(snan), 1);
    EXPECT_EQ(PixIsNan(inf), 0);
    EXPECT_EQ(PixIsNan(0.0), 0);
    EXPECT_EQ(PixIsFinite(inf), 0);
    EXPECT_EQ(PixIsFinite(-inf), 0);
    EXPECT_EQ(PixIsFinite(nan), 0);
    EXPECT_EQ(PixIsFinite(1e308), 1);
    // The smallest subnormal has a zero exponent field and must still count as finite.
    EXPECT_EQ(PixIsFinite(std::numeric_limits<double>::denorm_min()), 1);
}

}  // namespace
