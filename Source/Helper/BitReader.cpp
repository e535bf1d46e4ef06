#include "Helper/BitReader.h"

void BitReader::Stop() {
    stopped_ = true;
    bitsLeft_ = 0;
    current_ = 0;
}

std::uint32_t BitReader::ReadBit() {
    if (bitsLeft_ == 0) {
        if (stopped_ || pos_ >= size_) {
            // Past the end the bytes are zeros; nothing after this is real data.
            stopped_ = true;
            current_ = 0;
        } else {
            current_ = data_[pos_++];
            if (current_ == 0) {
                ++zeroCount_;
                if (zeroCount_ == 2 && pos_ < size_ && data_[pos_] == 0x03) {
                    ++pos_;
                    zeroCount_ = 0;
                }
            } else {
                zeroCount_ = 0;
            }
        }
        bitsLeft_ = 8;
    }
    --bitsLeft_;
    return (current_ >> bitsLeft_) & 1u;
}

std::uint32_t BitReader::ReadBits(std::int32_t n) {
    std::uint32_t value = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        value = (value << 1) | ReadBit();
    }
    return value;
}

std::uint32_t BitReader::ReadUE() {
    std::int32_t zeros = 0;
    for (;;) {
        if (Exhausted()) {
            // No terminating 1 bit within the data.
            Stop();
            return 0;
        }
        if (ReadBit() != 0) {
            break;
        }
        if (++zeros >= 32) {
            // 2^32 - 1 and more do not fit the value.
            Stop();
            return 0;
        }
    }
    const std::uint32_t suffix = ReadBits(zeros);
    if (stopped_) {
        // The code's suffix ran past the end.
        return 0;
    }
    return ((1u << zeros) - 1u) + suffix;
}

std::int32_t BitReader::ReadSE() {
    const std::uint32_t k = ReadUE();
    // k = 2|v| - (v > 0): odd codes are positive. Computed without overflow for
    // every 32-bit k.
    const std::uint32_t magnitude = k / 2 + (k & 1u);
    return (k & 1u) ? static_cast<std::int32_t>(magnitude)
                    : -static_cast<std::int32_t>(magnitude);
}
