#include "PixCpu.h"

#include <atomic>

#if PIX_ON_X86
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

struct Regs {
    u32 a = 0, b = 0, c = 0, d = 0;
};

Regs Leaf(u32 leaf, u32 subLeaf = 0) {
    Regs r;
#if PIX_ON_X86
    __cpuid_count(leaf, subLeaf, r.a, r.b, r.c, r.d);
#else
    (void)leaf, (void)subLeaf;
#endif
    return r;
}

// Leaf 1 only where the processor has it.
Regs Leaf1() { return PixCpuMaxLeaf() >= 1 ? Leaf(1) : Regs{}; }

i32 Bit(u32 word, int bit) { return static_cast<i32>((word >> bit) & 1u); }

u64 ReadXcr0() {
#if PIX_ON_X86
    u32 lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return u64(hi) << 32 | lo;
#else
    return 0;
#endif
}

u32 Detect() {
    u32 f = 0;
    if (!PixCpuidPresent()) return 0;
    const Regs l1 = Leaf1();
    if (Bit(l1.d, 26)) f |= kPixCpuSse2;
    if (Bit(l1.c, 9)) f |= kPixCpuSsse3;
    if (Bit(l1.c, 19)) f |= kPixCpuSse41;
    // AVX2: the leaf 7 bit, with the operating system saving the YMM state.
    if (PixCpuHasAvxUsable() && PixCpuMaxLeaf() >= 7 && Bit(Leaf(7, 0).b, 5)) f |= kPixCpuAvx2;
    return f;
}

// Constant-initialised: no code runs at load time.
std::atomic<u32> g_allowed{kPixCpuAllFeatures};

}  // namespace

i32 PixCpuidPresent() {
#if defined(__x86_64__)
    // Every 64-bit processor has the instruction; the flag still toggles. The
    // pushes step below the red zone, where the compiler may keep locals.
    u64 before, after;
    __asm__ volatile(
        "subq $128, %%rsp\n\t"
        "pushfq\n\tpopq %0\n\tmovq %0, %1\n\txorq $0x200000, %1\n\t"
        "pushq %1\n\tpopfq\n\tpushfq\n\tpopq %1\n\tpushq %0\n\tpopfq\n\t"
        "addq $128, %%rsp"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000) ? 1 : 0;
#elif defined(__i386__)
    return __get_cpuid_max(0, nullptr) != 0 ? 1 : 0;
#else
    return 0;
#endif
}

u32 PixCpuMaxLeaf() { return PixCpuidPresent() ? Leaf(0).a : 0; }
i32 PixCpuHasTsc() { return Bit(Leaf1().d, 4); }
i32 PixCpuHasMmx() { return Bit(Leaf1().d, 23); }
i32 PixCpuHasSse() { return Bit(Leaf1().d, 25); }
i32 PixCpuHasSse2() { return Bit(Leaf1().d, 26); }
i32 PixCpuHasMultipleLogical() {
    const Regs r = Leaf1();
    return Bit(r.d, 28) && ((r.b >> 16) & 0xFF) > 1 ? 1 : 0;
}
i32 PixCpuHasSse3() { return Bit(Leaf1().c, 0); }
i32 PixCpuHasSsse3() { return Bit(Leaf1().c, 9); }
i32 PixCpuHasSse41() { return Bit(Leaf1().c, 19); }
i32 PixCpuHasSse42() { return Bit(Leaf1().c, 20); }
i32 PixCpuHasMovbe() { return Bit(Leaf1().c, 22); }
i32 PixCpuHasAvxUsable() {
    const Regs r = Leaf1();
    if (!Bit(r.c, 27) || !Bit(r.c, 28)) return 0;  // OSXSAVE and AVX
    return (ReadXcr0() & 6) == 6 ? 1 : 0;          // XMM and YMM state saved
}
u32 PixCpuCoresPerPackage() {
    if (PixCpuMaxLeaf() < 4) return 1;
    return (Leaf(4, 0).a >> 26) + 1;
}
i32 PixCpuHasLongMode() {
    if (!PixCpuidPresent() || Leaf(0x80000000u).a < 0x80000001u) return 0;
    return Bit(Leaf(0x80000001u).d, 29);
}
i32 PixCpuIsIntel() {
    if (!PixCpuidPresent()) return 0;
    const Regs r = Leaf(0);
    // "GenuineIntel" in EBX, EDX, ECX.
    return r.b == 0x756E6547u && r.d == 0x49656E69u && r.c == 0x6C65746Eu ? 1 : 0;
}
u64 PixCpuReadTsc() {
#if PIX_ON_X86
    return __rdtsc();
#else
    return 0;
#endif
}
void PixCpuid(u32 out[4], u32 leaf, u32 subLeaf) {
    const Regs r = PixCpuidPresent() ? Leaf(leaf, subLeaf) : Regs{};
    out[0] = r.a, out[1] = r.b, out[2] = r.c, out[3] = r.d;
}

i32 PixCpuCacheLookup(const PixCacheDescriptor* table) {
    if (table == nullptr || PixCpuMaxLeaf() < 2) return -1;
    const Regs r = Leaf(2);
    if ((r.a & 0xFF) != 1) return -1;  // the descriptors need one run of the leaf
    u8 bytes[16];
    int n = 0;
    const u32 words[4] = {r.a & 0xFFFFFF00u, r.b, r.c, r.d};  // AL is the run count
    for (u32 w : words) {
        if (w & 0x80000000u) continue;  // the register holds no descriptors
        for (int k = 0; k < 4; ++k) bytes[n++] = static_cast<u8>(w >> (8 * k));
    }
    for (const PixCacheDescriptor* e = table; e->descriptor != 0; ++e)
        for (int k = 0; k < n; ++k)
            if (bytes[k] == static_cast<u8>(e->descriptor)) return e->value;
    return -1;
}

void PixGetCpuFeatures(PixCpuFeatures* out) {
    if (out == nullptr) return;
    const Regs l1 = Leaf1();
    const Regs l2 = PixCpuMaxLeaf() >= 2 ? Leaf(2) : Regs{};
    PixCpuFeatures f{};
    f.stepping = l1.a & 0xF;
    f.model = (l1.a >> 4) & 0xF;
    f.family = (l1.a >> 8) & 0xF;
    f.type = (l1.a >> 12) & 0x3;
    f.extendedModel = (l1.a >> 16) & 0xF;
    f.extendedFamily = (l1.a >> 20) & 0xFF;
    f.featuresEdx = l1.d;
    f.cacheEax = l2.a;
    f.cacheEdx = l2.d;
    f.mmx = PixCpuHasMmx();
    f.sse = PixCpuHasSse();
    f.sse2 = PixCpuHasSse2();
    f.multipleLogical = PixCpuHasMultipleLogical();
    f.sse3 = PixCpuHasSse3();
    f.longMode = PixCpuHasLongMode();
    f.ssse3 = PixCpuHasSsse3();
    f.coresPerPackage = PixCpuCoresPerPackage();
    f.sse41 = PixCpuHasSse41();
    f.sse42 = PixCpuHasSse42();
    f.movbe = PixCpuHasMovbe();
    f.avx = Bit(l1.c, 28);
    f.osxsave = Bit(l1.c, 27);
    *out = f;
}

u32 PixDetectedCpuFeatures() {
    // A function-local constant: initialised once, at the first call, under the
    // compiler's thread-safe guard (no load-time resolver runs before sanitizers).
    static const u32 detected = Detect();
    return detected;
}

u32 PixUsableCpuFeatures() {
    return PixDetectedCpuFeatures() & g_allowed.load(std::memory_order_relaxed);
}

u32 PixMaskCpuFeatures(u32 allowed) { return g_allowed.exchange(allowed, std::memory_order_relaxed); }
