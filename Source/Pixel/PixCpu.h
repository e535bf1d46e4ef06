#pragma once
// What the processor offers the picture library.
//
// Two things live here:
// - the processor probes and the feature record, each a direct reading of the
//   processor identification instruction (CPUID on x86-64; every probe answers 0
//   elsewhere). Nothing in the engine calls them; they stand beside the dispatch.
// - the instruction sets the level-0 code may use for its row kernels: read once
//   from the processor (first use, thread-safe), narrowed by a mask that tests set
//   to force the portable loops or one particular kernel family, the way libyuv's
//   CPU-flag mask does. The engine itself never sets the mask.
#include "PixTypes.h"

// ---- the record the feature reader fills --------------------------------------
struct PixCpuFeatures {
    u32 family, stepping, model, type;  // processor signature of leaf 1
    u32 featuresEdx;                    // EDX feature word of leaf 1
    u32 cacheEax, cacheEdx;             // cache-descriptor words of leaf 2
    u32 mmx, sse, sse2, multipleLogical, sse3, longMode, ssse3;  // 0 or 1
    u32 coresPerPackage;
    u32 sse41, sse42;
    u32 extendedFamily, extendedModel;
    u32 movbe, avx, osxsave;  // avx: the feature bit alone
};
void PixGetCpuFeatures(PixCpuFeatures* out);

// ---- processor probes (1 or 0 unless a number is named) ------------------------
i32 PixCpuidPresent();        // bit 21 of the flags register can be toggled
u32 PixCpuMaxLeaf();          // highest standard leaf
i32 PixCpuHasTsc();           // leaf 1 EDX bit 4
i32 PixCpuHasMmx();           // leaf 1 EDX bit 23
i32 PixCpuHasSse();           // leaf 1 EDX bit 25
i32 PixCpuHasSse2();          // leaf 1 EDX bit 26
i32 PixCpuHasMultipleLogical();  // leaf 1 EDX bit 28 and EBX bits 16-23 above 1
i32 PixCpuHasSse3();          // leaf 1 ECX bit 0
i32 PixCpuHasSsse3();         // leaf 1 ECX bit 9
i32 PixCpuHasSse41();         // leaf 1 ECX bit 19
i32 PixCpuHasSse42();         // leaf 1 ECX bit 20
i32 PixCpuHasMovbe();         // leaf 1 ECX bit 22
i32 PixCpuHasAvxUsable();     // leaf 1 ECX bits 27 and 28, XCR0 bits 1 and 2
u32 PixCpuCoresPerPackage();  // leaf 4 EAX bits 26-31 plus 1; 1 below leaf 4
i32 PixCpuHasLongMode();      // extended leaf 0x80000001 EDX bit 29
i32 PixCpuIsIntel();          // leaf 0 vendor identification "GenuineIntel"
u64 PixCpuReadTsc();          // the time-stamp counter
// EAX, EBX, ECX, EDX of the leaf and sub-leaf.
void PixCpuid(u32 out[4], u32 leaf, u32 subLeaf);
// A table of (descriptor, value) pairs ending with descriptor 0: the value of the
// first entry whose descriptor byte leaf 2 reports, else -1.
struct PixCacheDescriptor {
    u32 descriptor;
    i32 value;
};
i32 PixCpuCacheLookup(const PixCacheDescriptor* table);

// ---- instruction sets of the level-0 kernels ------------------------------------
enum PixCpuFeature : u32 {
    kPixCpuSse2 = 1u << 0,
    kPixCpuSsse3 = 1u << 1,
    kPixCpuSse41 = 1u << 2,
    kPixCpuAvx2 = 1u << 3,  // AVX2 with the operating system saving the registers
    kPixCpuAllFeatures = 0xFFFFFFFFu,
};

// The sets this processor offers (read once, at first use).
u32 PixDetectedCpuFeatures();
// The sets the kernels may use: the detected ones the mask allows.
u32 PixUsableCpuFeatures();
// Allows only the sets in `allowed` from now on (0: the portable loops alone;
// kPixCpuAllFeatures: everything the processor offers, the state at load).
// Answers the mask it replaces. For tests; safe to call from any thread.
u32 PixMaskCpuFeatures(u32 allowed);
