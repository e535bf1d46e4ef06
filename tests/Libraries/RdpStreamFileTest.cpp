// The graphics stream kept in Resources/streams, decoded frame by frame: its
// framing, its ten pictures and their size change.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RdpTestDecoder.h"

namespace {

// The file is a 16-byte header, made of the tag RGFX, then width, height and message count,
// followed by that many messages, each a 4-byte length and its bytes.
struct StreamFile {
    std::uint32_t width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> messages;
};

// Little-endian: bytes 40 01 00 00 read as 320. The caller has to make sure that four bytes exist
// at the offset. The top byte is widened to unsigned first, since shifting a set high bit in a
// signed int could overflow.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// False when the framing does not hold together.
bool ReadStream(const std::string& path, StreamFile* out) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty and is turned away here.
    if (b.size() < 16 || std::string(b.begin(), b.begin() + 4) != "RGFX") return false;
    out->width = Get32(b, 4);
    out->height = Get32(b, 8);
    const std::uint32_t count = Get32(b, 12);
    std::size_t pos = 16;
    for (std::uint32_t i = 0; i < count; ++i) {
        // pos never passes the end, so the subtraction cannot wrap, and a length is compared with
        // what is left before anything is copied.
        if (b.size() - pos < 4) return false;
        const std::uint32_t n = Get32(b, pos);
        pos += 4;
        if (b.size() - pos < n) return false;
        out->messages.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(pos),
                                   b.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    // Bytes left over after the last message also count as broken framing.
    return pos == b.size();
}

// The 64 x 64 gradient of the stream at (x, y) of the gradient.
std::uint32_t Gradient(std::uint32_t x, std::uint32_t y) {
    return RdpOpaque(static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4),
                     static_cast<std::uint8_t>(255 - x * 2 - y * 2));
}

void ExpectGradientAt(const RdpPicture& p, std::uint32_t x0, std::uint32_t y0) {
    // Mismatches are summed, so a wrong gradient gives one failure rather than up to 4096.
    int bad = 0;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) bad += p.At(x0 + x, y0 + y) != Gradient(x, y);
    EXPECT_EQ(bad, 0) << "gradient at " << x0 << ", " << y0;
}

}  // namespace

TEST(RdpStreamFile, DecodesIntoTenPicturesWithOneSizeChange) {
    StreamFile s;
    ASSERT_TRUE(ReadStream(VC_RESOURCE_DIR "/streams/rdp-320x240.bin", &s));
    EXPECT_EQ(s.width, 320u);
    EXPECT_EQ(s.height, 240u);
    ASSERT_EQ(s.messages.size(), 10u);
    RdpTestDecoder dec(s.width, s.height);
    ASSERT_TRUE(dec.Ok());
    for (std::size_t i = 0; i < s.messages.size(); ++i) {
        ASSERT_EQ(dec.Feed(s.messages[i]), RDP_GFX_OK) << "message " << i;
        ASSERT_EQ(dec.pictures.size(), i + 1) << "one picture per message";
        EXPECT_EQ(dec.pictures[i].frameId, i + 1);
        // Messages 0 to 7 give 320 x 240; the last two give 240 x 160.
        EXPECT_EQ(dec.pictures[i].width, i < 8 ? 320u : 240u);
        EXPECT_EQ(dec.pictures[i].height, i < 8 ? 240u : 160u);
    }
    const RdpPicture& first = dec.pictures[0];
    EXPECT_EQ(first.At(0, 0), RdpOpaque(0x40, 0x20, 0x10));
    EXPECT_EQ(first.At(319, 239), RdpOpaque(0x40, 0x20, 0x10));
    ExpectGradientAt(first, 16, 16);
    // Moving four pixels across or down flips the colour.
    EXPECT_EQ(first.At(240, 16), RdpOpaque(0, 0, 0));           // checkerboard
    EXPECT_EQ(first.At(244, 16), RdpOpaque(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(first.At(244, 20), RdpOpaque(0, 0, 0));

    const RdpPicture& eighth = dec.pictures[7];
    // 16 + 32 * 7 = 240, so the gradient covers columns 240 to 303 and still fits in 320.
    ExpectGradientAt(eighth, 16 + 32 * 7, 120);
    EXPECT_EQ(eighth.At(279, 207), RdpOpaque(0xFF, 0xFF, 0xFF));  // the bar, 280 wide
    EXPECT_EQ(eighth.At(280, 207), RdpOpaque(0x40, 0x20, 0x10));

    const RdpPicture& last = dec.pictures[9];
    EXPECT_EQ(last.At(0, 0), RdpOpaque(0x10, 0x60, 0x10));
    ExpectGradientAt(last, 8, 8);
    EXPECT_EQ(last.At(100, 100), RdpOpaque(0, 0, 0xFF));
    // The last pixel inside the square, then the first one diagonally outside it.
    EXPECT_EQ(last.At(119, 119), RdpOpaque(0, 0, 0xFF));
    EXPECT_EQ(last.At(120, 120), RdpOpaque(0x10, 0x60, 0x10));
}
