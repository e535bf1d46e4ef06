#pragma once
// Writes H.264 and H.265 bitstream pieces for the probe tests: fields into an
// RBSP bit by bit, then NAL units with emulation prevention and start codes.
#include <cstdint>
#include <vector>

class NalWriter {
public:
    NalWriter& Bits(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) Bit(static_cast<unsigned>((value >> i) & 1u));
        return *this;
    }
    NalWriter& Flag(bool value) { return Bit(value ? 1u : 0u); }
    NalWriter& Ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        Bits(0, length);
        return Bits(code, length + 1);
    }
    NalWriter& Se(std::int64_t value) {
        return Ue(value > 0 ? static_cast<std::uint64_t>(2 * value - 1)
                            : static_cast<std::uint64_t>(-2 * value));
    }
    // A ue(v) prefix of `zeros` zero bits and its 1 bit, the suffix left to the caller.
    NalWriter& ZeroRun(int zeros) { return Bits(0, zeros); }
    // rbsp_trailing_bits: a 1 bit, then zeros to the byte boundary.
    NalWriter& Trailing() {
        Bit(1);
        while (bitCount_ % 8 != 0) Bit(0);
        return *this;
    }
    // The bytes written so far; a partial last byte is padded with zeros.
    std::vector<std::uint8_t> Rbsp() const { return bytes_; }

    // The NAL unit: RBSP bytes with 03 inserted wherever two zero bytes would
    // be followed by a byte of 3 or less.
    std::vector<std::uint8_t> Nal() const {
        std::vector<std::uint8_t> out;
        int zeros = 0;
        for (std::uint8_t b : bytes_) {
            if (zeros == 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    NalWriter& Bit(unsigned bit) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bitCount_ % 8));
        ++bitCount_;
        return *this;
    }

    std::vector<std::uint8_t> bytes_;
    std::uint64_t bitCount_ = 0;
};

// An access unit: NAL units one after another, each behind a start code.
class AccessUnitBuilder {
public:
    AccessUnitBuilder& Add(const std::vector<std::uint8_t>& nal, bool longStartCode = true) {
        if (longStartCode) bytes_.push_back(0);
        bytes_.insert(bytes_.end(), {0, 0, 1});
        bytes_.insert(bytes_.end(), nal.begin(), nal.end());
        return *this;
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};
