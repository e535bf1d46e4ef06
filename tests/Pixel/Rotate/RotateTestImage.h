/*
 * Puts element access by channel and position in front of the pixel format, with values carried as
 * double, so one test body can run over packed or planar images of bytes, 16-bit values or floats.
 * The constructor decodes the format code once into planarity, channel count and element size, and
 * allocates one buffer per plane. Element turns channel and coordinates into an address from those
 * fields, and Value, SetValue, SameElement and FillRandom all go through it. A Snapshot taken
 * before a call lets Unchanged compare the planes after it.
 */
#pragma once
// An image of any of the eighteen rotation and warp formats for tests: guarded
// planes (canaries around each plane and after each row) and the image argument
// the primitives take (the first byte for packed layouts, the plane-pointer array
// for planar ones).
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "GuardedBuffer.h"
#include "Pixel/Rotate/PixGeometryTypes.h"

class RotateTestImage {
public:
    RotateTestImage(i32 format, i32 width, i32 height, i32 padding = 8)
        : format_(format), width_(width), height_(height) {
        const i32 layout = PixFormatLayout(format);
        planar_ = PixLayoutPlanar(layout);
        channels_ = PixLayoutChannels(layout);
        element_ = PixDepthBytes(PixFormatDepth(format));
        // A planar row holds one channel, a packed row all of them: 16 pixels of three 16-bit
        // channels take 32 bytes per plane or 96 bytes packed, and the default padding makes the
        // steps 40 and 104.
        const std::size_t rowBytes = std::size_t(width) * element_ * (planar_ ? 1 : channels_);
        const std::size_t step = rowBytes + padding;
        for (i32 k = 0; k < (planar_ ? channels_ : 1); ++k) {
            planes_.push_back(std::make_unique<GuardedBuffer>(rowBytes, height, step));
            pointers_[k] = planes_.back()->Data();
        }
    }

    // The planar result points into this object, so it must not be used after the image is gone.
    void* Arg() { return planar_ ? static_cast<void*>(pointers_) : pointers_[0]; }
    i32 Step() const { return planes_[0]->Step(); }
    i32 Width() const { return width_; }
    i32 Height() const { return height_; }
    i32 Channels() const { return channels_; }
    i32 ElementBytes() const { return element_; }
    bool Planar() const { return planar_; }
    i32 Format() const { return format_; }
    void* const* Pointers() const { return pointers_; }

    // Element k of pixel (x, y).
    unsigned char* Element(i32 k, i32 x, i32 y) {
        if (planar_) return planes_[k]->Row(y) + std::size_t(x) * element_;
        // For three 16-bit channels, element 1 of pixel 2 starts at byte (2 * 3 + 1) * 2 = 14 of
        // the row.
        return planes_[0]->Row(y) + (std::size_t(x) * channels_ + k) * element_;
    }
    // Compares bits, not values, so 0.0f and -0.0f differ. The length is this image's element
    // size, so both images need the same depth.
    bool SameElement(i32 k, i32 x, i32 y, RotateTestImage& other, i32 ok, i32 ox, i32 oy) {
        return std::memcmp(Element(k, x, y), other.Element(ok, ox, oy), element_) == 0;
    }
    double Value(i32 k, i32 x, i32 y) {
        const unsigned char* p = Element(k, x, y);
        if (element_ == 1) return *p;
        if (element_ == 2) {
            u16 v;
            std::memcpy(&v, p, 2);
            return v;
        }
        // Sizes other than 1 and 2 are taken as float; memcpy keeps the read valid at an unaligned
        // address.
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    // Integer depths truncate toward zero (12.7 is stored as 12), and v must fit the element type.
    void SetValue(i32 k, i32 x, i32 y, double v) {
        unsigned char* p = Element(k, x, y);
        if (element_ == 1) {
            *p = static_cast<unsigned char>(v);
        } else if (element_ == 2) {
            const u16 s = static_cast<u16>(v);
            std::memcpy(p, &s, 2);
        } else {
            const float f = static_cast<float>(v);
            std::memcpy(p, &f, 4);
        }
    }

    // Random elements: any byte or 16-bit value; floats in +-(1..1000).
    void FillRandom(std::uint32_t seed) {
        // Values are drawn pixel by pixel, then by channel, so a packed and a planar image of
        // equal size, depth and channel count get the same values from one seed.
        std::mt19937 gen(seed);
        for (i32 y = 0; y < height_; ++y)
            for (i32 x = 0; x < width_; ++x)
                for (i32 k = 0; k < channels_; ++k) {
                    if (element_ == 4) {
                        const double m = std::uniform_real_distribution<double>(1, 1000)(gen);
                        SetValue(k, x, y, gen() % 2 ? m : -m);
                    } else {
                        SetValue(k, x, y, double(gen() % (element_ == 1 ? 256u : 65536u)));
                    }
                }
    }
    void Fill(std::uint8_t byte) {
        for (auto& p : planes_) p->Fill(byte);
    }

    std::vector<std::vector<std::uint8_t>> Snapshot() const {
        std::vector<std::vector<std::uint8_t>> s;
        for (auto& p : planes_) s.push_back(p->Snapshot());
        return s;
    }
    ::testing::AssertionResult Unchanged(const std::vector<std::vector<std::uint8_t>>& s) const {
        // The snapshot must come from an image with at least as many planes, since s is indexed by
        // plane.
        for (std::size_t k = 0; k < planes_.size(); ++k) {
            auto r = planes_[k]->Unchanged(s[k]);
            if (!r) return r << " (plane " << k << ")";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult CanariesIntact() const {
        for (std::size_t k = 0; k < planes_.size(); ++k) {
            auto r = planes_[k]->CanariesIntact();
            if (!r) return r << " (plane " << k << ")";
        }
        return ::testing::AssertionSuccess();
    }

private:
    i32 format_, width_, height_;
    bool planar_ = false;
    i32 channels_ = 1, element_ = 1;
    std::vector<std::unique_ptr<GuardedBuffer>> planes_;
    void* pointers_[4] = {};
};

// All eighteen format codes in table order.
inline std::vector<i32> AllPixFormats() {
    std::vector<i32> f;
    // The factor 8 keeps the six consecutive layouts of one depth apart from those of the next.
    for (i32 depth : {Pix8u, Pix32f, Pix16u})
        for (i32 layout = PixC1; layout <= PixP4; ++layout) f.push_back(layout + 8 * depth);
    return f;
}

inline const char* PixFormatName(i32 format) {
    // Rows are indexed by depth code and columns by layout code, so their order must follow those
    // values.
    static const char* names[3][6] = {
        {"8u_C1", "8u_C3", "8u_AC4", "8u_P3", "8u_C4", "8u_P4"},
        {"32f_C1", "32f_C3", "32f_AC4", "32f_P3", "32f_C4", "32f_P4"},
        {"16u_C1", "16u_C3", "16u_AC4", "16u_P3", "16u_C4", "16u_P4"}};
    return names[PixFormatDepth(format)][PixFormatLayout(format)];
}
