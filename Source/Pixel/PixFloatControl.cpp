/*
 * Reads and changes the x87 control and status words and the SSE control word, translates the x87
 * words to and from a portable encoding, and classifies doubles by their bits. The state lives in
 * processor registers, so a change affects the calling thread alone. PixFpControl follows the
 * longest path: read the word, translate, merge under the mask, translate back over the old word,
 * load, and read again. The x87 and SSE functions are independent: changing rounding in one unit
 * leaves the other as it was.
 */
#include "PixFloatControl.h"

#include <cstring>

#if PIX_ON_X86
#include <xmmintrin.h>
#endif

namespace {

// x87 control word fields.
constexpr u16 kX87Exceptions = 0x3F;  // IM DM ZM OM UM PM, bits 0-5
constexpr u16 kX87PrecisionShift = 8, kX87RoundingShift = 10;
constexpr u16 kX87Infinity = 0x1000;

// The six x87 exception bits (invalid, denormal, zero divide, overflow, underflow,
// precision) and their portable values, in bit order.
constexpr u32 kPortableOfX87Bit[6] = {kPixFpInvalid,  kPixFpDenormal,  kPixFpZeroDivide,
                                      kPixFpOverflow, kPixFpUnderflow, kPixFpInexact};

// Goes bit by bit because the two orders differ: x87 bits 0 and 2 (0x05, invalid and zero divide)
// become 0x10 | 0x08 = 0x18. The same mapping serves control masks and status flags.
u32 ExceptionsToPortable(u16 bits) {
    u32 out = 0;
    for (int k = 0; k < 6; ++k)
        if (bits & (1u << k)) out |= kPortableOfX87Bit[k];
    return out;
}
u16 ExceptionsFromPortable(u32 portable) {
    u16 bits = 0;
    for (int k = 0; k < 6; ++k)
        if (portable & kPortableOfX87Bit[k]) bits = static_cast<u16>(bits | (1u << k));
    return bits;
}

// x87 precision control: 0 single (24 bits), 2 double (53), 3 extended (64).
u32 ToPortable(u16 cw) {
    // For the word 0x037F the result is 0x8001F: six exceptions masked, with nearest rounding and
    // 64-bit precision both encoded as 0.
    u32 out = ExceptionsToPortable(cw & kX87Exceptions);
    out |= u32((cw >> kX87RoundingShift) & 3) << 8;  // the two encodings agree
    switch ((cw >> kX87PrecisionShift) & 3) {
    case 0: out |= kPixFpPrecision24; break;
    case 2: out |= kPixFpPrecision53; break;
    // Also catches the reserved field value 1, which FromPortable would then write back as 3.
    default: out |= kPixFpPrecision64; break;
    }
    if (cw & kX87Infinity) out |= kPixFpInfinityControl;
    return out;
}
u16 FromPortable(u32 portable, u16 old) {
    // 0x0F00 covers the precision and rounding fields. Bits that the portable form cannot express
    // are carried over from old.
    u16 cw = static_cast<u16>(old & ~(kX87Exceptions | 0x0F00 | kX87Infinity));
    cw = static_cast<u16>(cw | ExceptionsFromPortable(portable));
    cw = static_cast<u16>(cw | (((portable >> 8) & 3) << kX87RoundingShift));
    // Extended precision is the fallback, so a portable field with both precision bits set also
    // ends up here.
    u16 pc = 3;
    if ((portable & kPixFpPrecisionMask) == kPixFpPrecision24) pc = 0;
    else if ((portable & kPixFpPrecisionMask) == kPixFpPrecision53) pc = 2;
    cw = static_cast<u16>(cw | (pc << kX87PrecisionShift));
    if (portable & kPixFpInfinityControl) cw = static_cast<u16>(cw | kX87Infinity);
    return cw;
}

}  // namespace

u16 PixFpuControlWord() {
    u16 cw = 0;
#if PIX_ON_X86
    __asm__ volatile("fnstcw %0" : "=m"(cw));
#endif
    return cw;
}

u16 PixFpuStatusWord() {
    u16 sw = 0;
#if PIX_ON_X86
    __asm__ volatile("fnstsw %0" : "=m"(sw));
#endif
    return sw;
}

u16 PixFpuStatusWordAndClear() {
    // The read has to come before fnclex, which wipes the flags being returned.
    const u16 sw = PixFpuStatusWord();
#if PIX_ON_X86
    __asm__ volatile("fnclex");
#endif
    return sw;
}

void PixFpuLoadControlWord(u16 word) {
#if PIX_ON_X86
    __asm__ volatile("fldcw %0" : : "m"(word));
#else
    (void)word;
#endif
}

u16 PixFpuSetControlWord(u16 value, u16 mask) {
    const u16 old = PixFpuControlWord();
    PixFpuLoadControlWord(static_cast<u16>((old & ~mask) | (value & mask)));
    return old;
}

void PixFpuUpdateControlWord(u16 value, u16 mask) {
    const u16 old = PixFpuControlWord();
    // When the masked bits already match, the load is skipped and the register stays untouched.
    if ((old & mask) != (value & mask))
        PixFpuLoadControlWord(static_cast<u16>((old & ~mask) | (value & mask)));
}

u32 PixSseControlWord() {
#if PIX_ON_X86
    return _mm_getcsr();
#else
    return 0;
#endif
}

void PixSseLoadControlWord(u32 word) {
#if PIX_ON_X86
    // Setting a reserved MXCSR bit raises a processor fault, so callers must pass only bits the
    // processor supports.
    _mm_setcsr(word);
#else
    (void)word;
#endif
}

u32 PixSseSetControlWord(u32 value, u32 mask) {
    const u32 old = PixSseControlWord();
    PixSseLoadControlWord((old & ~mask) | (value & mask));
    return old;
}

u32 PixSseResetControlWord() {
    const u32 old = PixSseControlWord();
    // This also clears the sticky exception flags and the flush-to-zero and denormals-are-zero
    // bits.
    PixSseLoadControlWord(0x1F80);
    return old;
}

void PixSseSetRounding(u32 rounding) {
    constexpr u32 kField = 0x6000;  // bits 13-14
    const u32 old = PixSseControlWord();
    if ((old & kField) != (rounding & kField)) PixSseLoadControlWord((old & ~kField) | (rounding & kField));
}

u32 PixFpControl(u32 value, u32 mask) {
    const u16 old = PixFpuControlWord();
    const u32 merged = (ToPortable(old) & ~mask) | (value & mask);
    PixFpuLoadControlWord(FromPortable(merged, old));
    // Reads the register again, so the answer shows what was really loaded: a request for
    // precision 0x30000 comes back as 0.
    return ToPortable(PixFpuControlWord());
}

u32 PixFpStatus() { return ExceptionsToPortable(PixFpuStatusWord() & kX87Exceptions); }

u32 PixFpStatusAndClear() { return ExceptionsToPortable(PixFpuStatusWordAndClear() & kX87Exceptions); }

i32 PixIsNan(double v) {
    u64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    // An all-ones exponent with a non-zero fraction is a NaN; with a zero fraction it is an
    // infinity and gives 0. The sign bit plays no part.
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0xFFFFFFFFFFFFFull)
               ? 1
               : 0;
}

i32 PixIsFinite(double v) {
    u64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7FF0000000000000ull) != 0x7FF0000000000000ull ? 1 : 0;
}

i32 PixDenormalsAreZeroSupported() {
#if PIX_ON_X86
    // fxsave stores 512 bytes and faults if the area is not 16-byte aligned.
    alignas(16) u8 area[512] = {};
#if defined(__x86_64__)
    __asm__ volatile("fxsave64 %0" : "=m"(area));
#else
    __asm__ volatile("fxsave %0" : "=m"(area));
#endif
    u32 sseMask;
    std::memcpy(&sseMask, area + 28, sizeof sseMask);  // MXCSR_MASK
    // A zero mask stands for the default mask, in which bit 6 is clear, so the answer is 0 as
    // well.
    return sseMask != 0 && (sseMask & 0x40) ? 1 : 0;
#else
    return 0;
#endif
}
