// Aligned allocation through the replaceable allocator table, and the truncating
// conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "Pixel/Rotate/PixMemory.h"

namespace {

// Records what the library hands to the allocator entries.
struct AllocatorSpy {
    // The allocator table holds plain functions, which carry no object, so what they record has to
    // be static. It therefore outlives a test, and SetUp has to reset it.
    static inline int allocations = 0;
    static inline std::size_t lastRequest = 0;
    static inline void* lastAllocated = nullptr;
    static inline void* lastFreed = nullptr;
    static inline bool fail = false;
    static void* Allocate(std::size_t bytes) {
        ++allocations;
        lastRequest = bytes;
        // The count goes up before this choice, so a refused request is counted too.
        // AllocatorFailureGivesNull relies on that when it expects 2.
        lastAllocated = fail ? nullptr : std::malloc(bytes);
        return lastAllocated;
    }
    static void Free(void* block) {
        lastFreed = block;
        std::free(block);
    }
};

class PixMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the two entries are replaced; the other way round, TearDown would put the
        // spy back instead of the real table.
        saved_ = g_pixMemFuncs;
        AllocatorSpy::allocations = 0;
        AllocatorSpy::fail = false;
        AllocatorSpy::lastFreed = nullptr;
        g_pixMemFuncs.allocate = AllocatorSpy::Allocate;
        g_pixMemFuncs.free = AllocatorSpy::Free;
    }
    void TearDown() override { g_pixMemFuncs = saved_; }
    PixMemFuncs saved_{};
};

TEST_F(PixMemoryTest, BlocksAreAlignedAndFreeHandsBackTheAllocatorsOwnPointer) {
    // Sizes sit on both sides of the 32-byte alignment: one below, equal and one above, plus tiny
    // and large blocks.
    for (i32 bytes : {1, 2, 31, 32, 33, 1000}) {
        auto* block = static_cast<unsigned char*>(PixAlignedAlloc(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u) << bytes;
        auto* raw = static_cast<unsigned char*>(AllocatorSpy::lastAllocated);
        // The pointer slot and the n bytes lie inside the raw block.
        EXPECT_GE(block - raw, static_cast<std::ptrdiff_t>(sizeof(void*)));
        // For 33 bytes the request must cover those 33, the pointer slot and whatever was skipped
        // to reach a multiple of 32.
        EXPECT_LE(block + bytes, raw + AllocatorSpy::lastRequest);
        for (i32 i = 0; i < bytes; ++i) block[i] = 0xA5;  // the whole block is usable
        PixAlignedFree(block);
        // The aligned address usually differs from the one malloc returned, and std::free accepts
        // nothing but the latter, so the raw pointer has to be recovered from the block.
        EXPECT_EQ(AllocatorSpy::lastFreed, raw);
    }
}

TEST_F(PixMemoryTest, EmptyRequestsNeverReachTheAllocator) {
    EXPECT_EQ(PixAllocInts(0), nullptr);
    EXPECT_EQ(PixAllocBytes(-5), nullptr);
    EXPECT_EQ(PixAlignedAlloc(0), nullptr);
    EXPECT_EQ(PixAlignedAlloc(-1), nullptr);
    EXPECT_EQ(AllocatorSpy::allocations, 0);
    PixAlignedFree(nullptr);
    PixFree(nullptr);
    EXPECT_EQ(AllocatorSpy::lastFreed, nullptr);
}

TEST_F(PixMemoryTest, IntsAreFourBytesEachAndOversizedRequestsAreRefused) {
    i32* ints = PixAllocInts(10);
    ASSERT_NE(ints, nullptr);
    EXPECT_GE(AllocatorSpy::lastRequest, 40u);
    for (int i = 0; i < 10; ++i) ints[i] = i;
    PixFree(ints);
    // 4 * n beyond the i32 range is refused without an allocation.
    AllocatorSpy::allocations = 0;
    // 0x20000000 * 4 is 2^31, one more than the largest i32, so this is the smallest count whose
    // byte size no longer fits.
    EXPECT_EQ(PixAllocInts(0x20000000), nullptr);
    EXPECT_EQ(AllocatorSpy::allocations, 0);
}

TEST_F(PixMemoryTest, AllocatorFailureGivesNull) {
    AllocatorSpy::fail = true;
    EXPECT_EQ(PixAlignedAlloc(16), nullptr);
    EXPECT_EQ(PixAllocBytes(16), nullptr);
    // Two counted calls show that both nulls came from the allocator's refusal and not from an
    // early exit on the size.
    EXPECT_EQ(AllocatorSpy::allocations, 2);
}

TEST(PixTruncToIntTest, TruncatesTowardZeroAndGivesTheIndefiniteValueOutOfRange) {
    // This value is -2^31, so an input that truncates to -2^31 and one that is out of range give
    // the same result.
    const i32 indefinite = std::numeric_limits<i32>::min();
    const struct {
        double in;
        i32 out;
    } cases[] = {
        {3.7, 3},
        {-3.7, -3},
        {-0.9, 0},
        {2147483647.9, 2147483647},
        {2147483648.0, indefinite},
        {-2147483648.9, indefinite},
        {-2147483649.0, indefinite},
        {1e300, indefinite},
        {std::numeric_limits<double>::infinity(), indefinite},
        {-std::numeric_limits<double>::infinity(), indefinite},
        {std::nan(""), indefinite},
    };
    for (const auto& c : cases) EXPECT_EQ(PixTruncToInt(c.in), c.out) << c.in;
}

}  // namespace
