#pragma once
// The graphics stream kept in Resources/streams (framing: "RGFX", width,
// height, message count, then each message after its u32 length), and the
// I420 picture the engine makes of a BGRx picture of the decoder library.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../Libraries/RdpTestDecoder.h"
#include "Rotate/PictureOps.h"

struct RdpStream {
    std::uint32_t width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> messages;

    // The stream file; an empty stream (and a test failure) when its framing
    // does not hold together.
    static RdpStream Read(const std::string& path = VC_RESOURCE_DIR "/streams/rdp-320x240.bin") {
        std::ifstream f(path, std::ios::binary);
        const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto get32 = [&b](std::size_t at) {
            return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                   std::uint32_t(b[at + 3]) << 24;
        };
        RdpStream s;
        if (b.size() < 16 || std::string(b.begin(), b.begin() + 4) != "RGFX") {
            ADD_FAILURE() << "not a stream file: " << path;
            return {};
        }
        s.width = get32(4);
        s.height = get32(8);
        std::size_t pos = 16;
        for (std::uint32_t i = get32(12); i > 0; --i) {
            if (b.size() - pos < 4 || b.size() - pos - 4 < get32(pos)) {
                ADD_FAILURE() << "message cut short";
                return {};
            }
            const std::size_t n = get32(pos);
            s.messages.emplace_back(b.begin() + std::ptrdiff_t(pos + 4), b.begin() + std::ptrdiff_t(pos + 4 + n));
            pos += 4 + n;
        }
        return s;
    }
};

// Tight BGRx of w x h as the packed I420 (pitch w) the engine converts it to.
inline std::vector<std::uint8_t> EngineI420(const std::vector<std::uint8_t>& bgrx, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out(std::size_t(w) * h * 3 / 2);
    (void)BgrxToI420(bgrx.data(), w * 4, out.data(), w, w, h);
    return out;
}

// The stream's pictures as the decoder library alone makes them, one for each
// of its ten messages (the size change included).
inline std::vector<RdpPicture> LibraryPictures(const RdpStream& s) {
    RdpTestDecoder reference(s.width, s.height);
    EXPECT_TRUE(reference.Ok());
    for (const auto& m : s.messages) EXPECT_EQ(reference.Feed(m), 0);
    EXPECT_EQ(reference.pictures.size(), 10u);
    return reference.pictures;
}
