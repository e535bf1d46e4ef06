// Writes a short graphics-pipeline stream into Resources/streams/rdp-320x240.bin
// for the graphics decoder library's tests and for trying the RDP player by
// hand. The messages are made with the codec library's encoders (bulk
// compressor, planar codec) through the project's message writer.
//
// File layout (all numbers little-endian):
//   offset 0   4 bytes  "RGFX"
//   offset 4   u32      width  }  the size a decoder is opened with
//   offset 8   u32      height }
//   offset 12  u32      number of messages
//   then per message: u32 length in bytes, then the message (one channel
//   message: segmented bulk data holding graphics PDUs).
//
// What the stream shows, ten frames, one message each:
//   frame 1     caps confirm, reset graphics to 320 x 240, surface 1 of that
//               size mapped at the origin; filled with B, G, R 0x40, 0x20,
//               0x10; a 64 x 64 planar gradient at (16, 16); a 32 x 32
//               uncompressed checkerboard at (240, 16)
//   frames 2-8  the gradient copied surface-to-surface to (16 + 32k, 120) and a
//               white bar (0, 200)-(40k, 208), k = 1 to 7
//   frame 9     reset graphics to 240 x 160, surface 1 deleted, surface 2 of
//               240 x 160 mapped at the origin, filled with 0x10, 0x60, 0x10
//               and the gradient sent again, planar, at (8, 8)
//   frame 10    a red square (100, 100)-(120, 120) on surface 2
//
// Usage: RdpStreamGen <Resources folder>. Not run by the build: its output is
// kept in the source tree.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RdpGfxWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes Gradient() {
    Bytes p(64 * 64 * 4);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* q = p.data() + (y * 64 + x) * 4;
            q[0] = static_cast<std::uint8_t>(x * 4);
            q[1] = static_cast<std::uint8_t>(y * 4);
            q[2] = static_cast<std::uint8_t>(255 - x * 2 - y * 2);
            q[3] = 0xFF;
        }
    return p;
}

Bytes Checkerboard() {
    Bytes p(32 * 32 * 4);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const std::uint8_t v = ((x / 4 + y / 4) & 1) ? 0xFF : 0x00;
            std::uint8_t* q = p.data() + (y * 32 + x) * 4;
            q[0] = q[1] = q[2] = v;
            q[3] = 0xFF;
        }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Resources folder>\n", argv[0]);
        return 2;
    }
    RdpGfxWriter w;
    if (!w.Ok()) {
        std::fprintf(stderr, "codec contexts not available\n");
        return 1;
    }
    const Bytes gradient = Gradient();
    const Bytes checker = Checkerboard();
    std::vector<Bytes> messages;

    w.CapsConfirm(0x00080004, 0);
    w.ResetGraphics(320, 240);
    w.CreateSurface(1, 320, 240);
    w.MapSurfaceToOutput(1, 0, 0);
    w.StartFrame(1);
    w.SolidFill(1, {0x40, 0x20, 0x10, 0xFF}, {{0, 0, 320, 240}});
    if (!w.Planar(1, {16, 16, 80, 80}, gradient.data(), 64 * 4)) return 1;
    w.Uncompressed(1, {240, 16, 272, 48}, checker.data(), 32 * 4);
    w.EndFrame(1);
    messages.push_back(w.Finish());

    for (std::uint32_t k = 1; k <= 7; ++k) {
        w.StartFrame(1 + k);
        w.SurfaceToSurface(1, 1, {16, 16, 80, 80}, {{static_cast<std::int16_t>(16 + 32 * k), 120}});
        w.SolidFill(1, {0xFF, 0xFF, 0xFF, 0xFF}, {{0, 200, static_cast<std::uint16_t>(40 * k), 208}});
        w.EndFrame(1 + k);
        messages.push_back(w.Finish());
    }

    w.ResetGraphics(240, 160);
    w.DeleteSurface(1);
    w.CreateSurface(2, 240, 160);
    w.MapSurfaceToOutput(2, 0, 0);
    w.StartFrame(9);
    w.SolidFill(2, {0x10, 0x60, 0x10, 0xFF}, {{0, 0, 240, 160}});
    if (!w.Planar(2, {8, 8, 72, 72}, gradient.data(), 64 * 4)) return 1;
    w.EndFrame(9);
    messages.push_back(w.Finish());

    w.StartFrame(10);
    w.SolidFill(2, {0x00, 0x00, 0xFF, 0xFF}, {{100, 100, 120, 120}});
    w.EndFrame(10);
    messages.push_back(w.Finish());

    Bytes file = {'R', 'G', 'F', 'X'};
    Put32(file, 320);
    Put32(file, 240);
    Put32(file, static_cast<std::uint32_t>(messages.size()));
    for (const Bytes& m : messages) {
        if (m.empty()) {
            std::fprintf(stderr, "bulk compressor failed\n");
            return 1;
        }
        Put32(file, static_cast<std::uint32_t>(m.size()));
        file.insert(file.end(), m.begin(), m.end());
    }
    const std::string path = std::string(argv[1]) + "/streams/rdp-320x240.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s: %zu messages, %zu bytes\n", path.c_str(), messages.size(), file.size());
    return 0;
}
