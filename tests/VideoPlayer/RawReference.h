/*
 * Makes a random source picture, lays it out in memory with padded rows, and works out the planes
 * that a raw window cut from it must hold. The functions share SourcePicture, whose planes are
 * packed without padding; a pitch appears only in the buffer from Layout. Expect reads the picture
 * and never that buffer, so a mistake in a pitch or a plane offset cannot cancel out between the
 * two sides of a comparison.
 */
#pragma once
// What a raw picture of a window must hold, computed by the tests on their own
// from the decoder's picture: crops, 2 x 2 chroma averaging and doubling, and the
// BT.601 arithmetic of the BGRx conversions.
#include <cstdint>
#include <random>
#include <vector>

#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

// The format decides which vectors are filled: bgrx alone for Bgrx, otherwise y, u and v. The
// accessors check neither format nor bounds, so Y() on a Bgrx picture would index an empty vector.
// U() and V() take chroma coordinates, not luma ones.
struct SourcePicture {
    u32 format = 0;  // VideoPictureFormat of the decoder
    u32 width = 0, height = 0;
    std::vector<u8> y, u, v;  // Nv12 / I420: chroma (W/2) x (H/2); Yuv444: W x H
    std::vector<u8> bgrx;     // Bgrx: W x H x 4
    u32 chromaWidth() const { return format == VideoPictureFormat::Yuv444 ? width : width / 2; }
    u8 Y(u32 x, u32 row) const { return y[u64{row} * width + x]; }
    u8 U(u32 x, u32 row) const { return u[u64{row} * chromaWidth() + x]; }
    u8 V(u32 x, u32 row) const { return v[u64{row} * chromaWidth() + x]; }
    const u8* Bgrx(u32 x, u32 row) const { return &bgrx[(u64{row} * width + x) * 4]; }
};

inline SourcePicture RandomPicture(u32 format, u32 width, u32 height, u32 seed) {
    SourcePicture s;
    s.format = format;
    s.width = width;
    s.height = height;
    // One generator runs on through the planes because the lambda holds it by reference. Equal
    // arguments therefore repeat the same picture, and a change in the order of the fills changes
    // it.
    std::mt19937 rng(seed);
    auto fill = [&](std::vector<u8>& plane, u64 n) {
        plane.resize(n);
        for (u8& b : plane) b = u8(rng());
    };
    if (format == VideoPictureFormat::Bgrx) {
        fill(s.bgrx, u64{width} * height * 4);
        return s;
    }
    // Halves round down: a 5 x 5 picture gets 2 x 2 chroma samples.
    const u64 chroma = format == VideoPictureFormat::Yuv444 ? u64{width} * height : u64{width / 2} * (height / 2);
    fill(s.y, u64{width} * height);
    fill(s.u, chroma);
    fill(s.v, chroma);
    return s;
}

// The decoder's buffer of the picture, rows `pitch` bytes apart (plane padding
// holds 0xEE, which no expected sample takes from).
inline std::vector<u8> Layout(const SourcePicture& s, u32 pitch) {
    // The pitch must be at least W * 4 for Bgrx and W for the other formats, or rows overlap and
    // the last one runs past the buffer.
    const u64 W = s.width, H = s.height, P = pitch;
    std::vector<u8> out;
    switch (s.format) {
        case VideoPictureFormat::Bgrx:
            out.assign(P * H, 0xEE);
            for (u64 r = 0; r < H; ++r)
                for (u64 x = 0; x < W * 4; ++x) out[r * P + x] = s.bgrx[r * W * 4 + x];
            break;
        case VideoPictureFormat::Yuv444:
            out.assign(3 * P * H, 0xEE);
            for (u64 r = 0; r < H; ++r)
                for (u64 x = 0; x < W; ++x) {
                    out[r * P + x] = s.y[r * W + x];
                    out[P * H + r * P + x] = s.u[r * W + x];
                    out[2 * P * H + r * P + x] = s.v[r * W + x];
                }
            break;
        case VideoPictureFormat::Nv12:
            out.assign(P * H * 3 / 2, 0xEE);
            for (u64 r = 0; r < H; ++r)
                for (u64 x = 0; x < W; ++x) out[r * P + x] = s.y[r * W + x];
            for (u64 r = 0; r < H / 2; ++r)
                for (u64 x = 0; x < W / 2; ++x) {
                    // U and V alternate in one plane, so W / 2 pairs fill W bytes and the chroma
                    // rows keep the full pitch.
                    out[P * H + r * P + 2 * x] = s.u[r * (W / 2) + x];
                    out[P * H + r * P + 2 * x + 1] = s.v[r * (W / 2) + x];
                }
            break;
        default:  // I420
            out.assign(P * H * 3 / 2, 0xEE);
            for (u64 r = 0; r < H; ++r)
                for (u64 x = 0; x < W; ++x) out[r * P + x] = s.y[r * W + x];
            for (u64 r = 0; r < H / 2; ++r)
                for (u64 x = 0; x < W / 2; ++x) {
                    // Chroma rows are half a pitch apart. With P = 8 and H = 4, U starts at 32, V
                    // at 40 and the buffer ends at 48; pitch and height must be even for this to
                    // fit.
                    out[P * H + r * (P / 2) + x] = s.u[r * (W / 2) + x];
                    out[P * H + P * H / 4 + r * (P / 2) + x] = s.v[r * (W / 2) + x];
                }
            break;
    }
    return out;
}

struct ExpectedRaw {
    std::vector<u8> y, u, v;
};

// x1 and y1 are exclusive, and the range must lie inside the picture, as nothing is clamped. Only
// Yuv444 as the mode gives full-size chroma; any other value gives halved planes, with U and V
// still apart.
inline ExpectedRaw Expect(const SourcePicture& s, u32 mode, const RenderRange& r) {
    ExpectedRaw e;
    const u32 x0 = u32(r.x0), y0 = u32(r.y0), w = u32(r.x1 - r.x0), h = u32(r.y1 - r.y0);
    const bool full = mode == VideoPictureFormat::Yuv444;
    const u32 cw = full ? w : w / 2, ch = full ? h : h / 2;
    if (s.format == VideoPictureFormat::Bgrx) {
        for (u32 row = 0; row < h; ++row)
            for (u32 x = 0; x < w; ++x) {
                const u8* p = s.Bgrx(x0 + x, y0 + row);
                const i64 B = p[0], G = p[1], R = p[2];
                // Both branches add the same terms. 0x108000 is 16.5 in 16-bit fixed point, the
                // studio offset plus a half for rounding: black gives 16 and white 235.
                e.y.push_back(full ? u8((16843 * R + 33030 * G + 6423 * B + 0x108000) >> 16)
                                   : u8((6423 * B + 33030 * G + 16843 * R + 0x108000) >> 16));
            }
        for (u32 row = 0; row < ch; ++row)
            for (u32 x = 0; x < cw; ++x) {
                if (full) {
                    const u8* p = s.Bgrx(x0 + x, y0 + row);
                    const i64 B = p[0], G = p[1], R = p[2];
                    // The factors cancel for grey, leaving -127.5, which the shift floors to -128
                    // and the cast to u8 turns into 128.
                    e.u.push_back(u8((28770 * B - 19071 * G - 9699 * R - 0x7F8000) >> 16));
                    e.v.push_back(u8((28770 * R - 24117 * G - 4653 * B - 0x7F8000) >> 16));
                    continue;
                }
                i64 sb = 0, sg = 0, sr = 0;
                for (u32 k = 0; k < 4; ++k) {
                    const u8* p = s.Bgrx(x0 + 2 * x + k % 2, y0 + 2 * row + k / 2);
                    sb += p[0];
                    sg += p[1];
                    sr += p[2];
                }
                // The sums cover four pixels, hence two more bits of shift. The constant is
                // -127.875 at this scale, so grey still ends at 128.
                e.u.push_back(u8((28770 * sb - 19071 * sg - 9699 * sr - 0x1FF8000) >> 18));
                e.v.push_back(u8((-4653 * sb - 24117 * sg + 28770 * sr - 0x1FF8000) >> 18));
            }
        return e;
    }
    for (u32 row = 0; row < h; ++row)
        for (u32 x = 0; x < w; ++x) e.y.push_back(s.Y(x0 + x, y0 + row));
    const bool sourceFull = s.format == VideoPictureFormat::Yuv444;
    for (u32 row = 0; row < ch; ++row)
        for (u32 x = 0; x < cw; ++x) {
            if (sourceFull && full) {  // crop
                e.u.push_back(s.U(x0 + x, y0 + row));
                e.v.push_back(s.V(x0 + x, y0 + row));
            } else if (sourceFull) {  // 2 x 2 sums shifted right by 2
                const u32 sx = x0 + 2 * x, sy = y0 + 2 * row;
                e.u.push_back(u8((s.U(sx, sy) + s.U(sx + 1, sy) + s.U(sx, sy + 1) + s.U(sx + 1, sy + 1)) >> 2));
                e.v.push_back(u8((s.V(sx, sy) + s.V(sx + 1, sy) + s.V(sx, sy + 1) + s.V(sx + 1, sy + 1)) >> 2));
            } else if (full) {  // doubling: each sample covers its 2 x 2 luma block
                // Halving after adding the origin keeps odd origins aligned: with x0 = 3, x = 0
                // takes chroma column 1 and x = 1 takes column 2.
                e.u.push_back(s.U((x0 + x) / 2, (y0 + row) / 2));
                e.v.push_back(s.V((x0 + x) / 2, (y0 + row) / 2));
            } else {  // crop of the chroma planes
                // An odd origin rounds down here, so x0 = 3 starts at chroma column 1, which also
                // covers luma column 2.
                e.u.push_back(s.U(x0 / 2 + x, y0 / 2 + row));
                e.v.push_back(s.V(x0 / 2 + x, y0 / 2 + row));
            }
        }
    return e;
}
