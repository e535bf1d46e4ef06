#pragma once
// Reads a NAL unit's payload most significant bit first, dropping the
// emulation-prevention byte of every 00 00 03 on the way.
//
// Reading never leaves the buffer: bits past its end read as 0. A ue(v) code
// that cannot be a 32-bit value (32 or more leading zeros) or that runs past the
// end reads as 0 and stops the reader, so every later read gives 0 as well and
// loops driven by stream values can end on Exhausted().
#include <cstdint>

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::uint32_t size) : data_(data), size_(size) {}

    // The next n bits (n below 1 reads nothing and gives 0; above 32 the run is
    // read and only its last 32 bits are kept).
    std::uint32_t ReadBits(std::int32_t n);
    // One bit as a flag.
    bool ReadFlag() { return ReadBits(1) != 0; }
    // One unsigned Exp-Golomb value, ue(v).
    std::uint32_t ReadUE();
    // Skips one Exp-Golomb code; se(v) and ue(v) take the same bits.
    void SkipExpGolomb() { (void)ReadUE(); }
    // One signed Exp-Golomb value, se(v).
    std::int32_t ReadSE();

    // True once every bit of the buffer was read or the reader was stopped.
    bool Exhausted() const { return stopped_ || (pos_ >= size_ && bitsLeft_ == 0); }

private:
    std::uint32_t ReadBit();
    void Stop();

    const std::uint8_t* data_;
    std::uint32_t size_;
    std::uint32_t pos_ = 0;       // next byte to load
    std::int32_t bitsLeft_ = 0;   // unread bits of current_
    std::uint8_t current_ = 0;
    std::uint32_t zeroCount_ = 0; // zero bytes loaded in a row
    bool stopped_ = false;        // a read went past the end, or a code was unusable
};
