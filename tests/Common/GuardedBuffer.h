#pragma once
// A guarded picture plane for pixel tests (header-only: the pixel test programs
// link no engine code).
//
// The plane has `rows` rows of `rowBytes` bytes, `step` bytes apart. Canary bytes
// sit before the first row, in each row's padding (the step - rowBytes bytes after
// the row's last pixel, also after the last row) and after the last row's
// padding. The canary pattern varies with the position and with each buffer, so a
// stray write - even one copying another guarded buffer's bytes - shows, and
// DamagedCanary() names the first canary that was hit.
//
//   GuardedBuffer y(width, height, width + 16);
//   Convert(y.Data(), y.Step(), ...);           // top-down
//   Convert(y.LastRow(), -y.Step(), ...);       // bottom-up
//   EXPECT_TRUE(y.CanariesIntact());
//   auto before = y.Snapshot(); ...; EXPECT_TRUE(y.Unchanged(before));
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Every program with pixel tests honours VC_PIX_PORTABLE.
#include "PixPortableSwitch.h"

class GuardedBuffer {
public:
    // step 0 means a tight plane (step == rowBytes); a step below rowBytes is raised to it.
    GuardedBuffer(std::size_t rowBytes, std::size_t rows, std::size_t step = 0,
                  std::size_t guardBytes = 32)
        : rowBytes_(rowBytes),
          rows_(rows),
          step_(step < rowBytes ? rowBytes : step),
          guard_(guardBytes),
          salt_(NextSalt()),
          storage_(guard_ + rows_ * step_ + guard_) {
        for (std::size_t k = 0; k < storage_.size(); ++k) storage_[k] = Canary(k);
        Fill(0);
    }

    std::uint8_t* Data() { return storage_.data() + guard_; }
    const std::uint8_t* Data() const { return storage_.data() + guard_; }
    std::uint8_t* Row(std::size_t r) { return Data() + r * step_; }
    const std::uint8_t* Row(std::size_t r) const { return Data() + r * step_; }
    // The last row, for a bottom-up walk with the step -Step().
    std::uint8_t* LastRow() { return Row(rows_ == 0 ? 0 : rows_ - 1); }
    std::uint8_t& At(std::size_t x, std::size_t y) { return Row(y)[x]; }
    std::uint8_t At(std::size_t x, std::size_t y) const { return Row(y)[x]; }
    std::int32_t Step() const { return static_cast<std::int32_t>(step_); }
    std::size_t RowBytes() const { return rowBytes_; }
    std::size_t Rows() const { return rows_; }

    // Fill the pixel bytes only; canaries stay.
    void Fill(std::uint8_t value) {
        for (std::size_t r = 0; r < rows_; ++r)
            for (std::size_t x = 0; x < rowBytes_; ++x) Row(r)[x] = value;
    }
    void FillRandom(std::uint32_t seed) {
        std::mt19937 gen(seed);
        for (std::size_t r = 0; r < rows_; ++r)
            for (std::size_t x = 0; x < rowBytes_; ++x)
                Row(r)[x] = static_cast<std::uint8_t>(gen());
    }

    // Empty when every canary holds; otherwise where the first damaged one is.
    std::string DamagedCanary() const {
        for (std::size_t k = 0; k < storage_.size(); ++k) {
            if (IsPixel(k) || storage_[k] == Canary(k)) continue;
            return Describe(k);
        }
        return {};
    }
    ::testing::AssertionResult CanariesIntact() const {
        const std::string hit = DamagedCanary();
        if (hit.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "canary overwritten: " << hit;
    }

    // The pixel bytes, row after row, without padding.
    std::vector<std::uint8_t> Pixels() const {
        std::vector<std::uint8_t> out;
        out.reserve(rowBytes_ * rows_);
        for (std::size_t r = 0; r < rows_; ++r) out.insert(out.end(), Row(r), Row(r) + rowBytes_);
        return out;
    }
    // Every byte, canaries included: compare with Unchanged() after a call that
    // must write nothing.
    std::vector<std::uint8_t> Snapshot() const { return storage_; }
    ::testing::AssertionResult Unchanged(const std::vector<std::uint8_t>& before) const {
        for (std::size_t k = 0; k < storage_.size(); ++k) {
            if (storage_[k] == before[k]) continue;
            return ::testing::AssertionFailure() << "byte changed: " << Describe(k);
        }
        return ::testing::AssertionSuccess();
    }

private:
    static std::uint32_t NextSalt() {
        static std::uint32_t counter = 0;
        return ++counter * 0x9E3779B1u;
    }
    std::uint8_t Canary(std::size_t k) const {
        std::uint32_t h = static_cast<std::uint32_t>(k) * 0x85EBCA6Bu + salt_;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        return static_cast<std::uint8_t>(h >> 24);
    }
    bool IsPixel(std::size_t k) const {
        if (step_ == 0 || k < guard_ || k >= guard_ + rows_ * step_) return false;
        return (k - guard_) % step_ < rowBytes_;
    }
    std::string Describe(std::size_t k) const {
        if (k < guard_) return "front guard, " + std::to_string(guard_ - k) + " bytes before row 0";
        if (k >= guard_ + rows_ * step_)
            return "back guard, byte " + std::to_string(k - guard_ - rows_ * step_) +
                   " after the last row's padding";
        const std::size_t r = (k - guard_) / step_, x = (k - guard_) % step_;
        if (x < rowBytes_)
            return "pixel byte " + std::to_string(x) + " of row " + std::to_string(r);
        return "padding of row " + std::to_string(r) + ", byte " + std::to_string(x - rowBytes_) +
               " after its last pixel";
    }

    std::size_t rowBytes_, rows_, step_, guard_;
    std::uint32_t salt_;
    std::vector<std::uint8_t> storage_;
};
