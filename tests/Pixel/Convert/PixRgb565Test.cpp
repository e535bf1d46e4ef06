// 16-bit RGB: worked values, the exhaustive RGB565 round trip, step rounding, the
// 13-bit I420 conversion over random pictures (odd edges converted), against
// BT.601 in double precision, negative steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "PixConvertReference.h"
#include "Pixel/Convert/PixConvert.h"

namespace {

constexpr u8 kBefore = 0x5C;

u16 WordAt(const GuardedBuffer& b, int x, int y) {
    return static_cast<u16>(b.At(2 * x, y) | b.At(2 * x + 1, y) << 8);
}
void SetWord(GuardedBuffer& b, int x, int y, u16 w) {
    b.At(2 * x, y) = u8(w), b.At(2 * x + 1, y) = u8(w >> 8);
}
// A plane of 16-bit pixels: its step stays even, as the conversions use it.
GuardedBuffer WordPlane(int width, int rows) {
    GuardedBuffer b(2 * width, rows, 2 * width + 6);
    b.Fill(kBefore);
    return b;
}
u16* Words(GuardedBuffer& b) { return reinterpret_cast<u16*>(b.Data()); }

TEST(PixRgb565, WorkedValues) {
    struct Pair {
        u16 word;
        std::array<u8, 3> bgr;
    };
    // Word to bytes: the low bits of each byte stay 0.
    for (const Pair& p :
         {Pair{0xFFFF, {248, 252, 248}}, Pair{0xF800, {0, 0, 248}}, Pair{0x07E0, {0, 252, 0}},
          Pair{0x001F, {248, 0, 0}}, Pair{0x8410, {128, 128, 128}}}) {
        GuardedBuffer src(2, 1), dst(3, 1);
        SetWord(src, 0, 0, p.word);
        ASSERT_EQ(PixRgb565ToBgr24(Words(src), src.Step(), dst.Data(), dst.Step(), 1, 1), PixStatus::Ok);
        EXPECT_EQ(dst.Pixels(), std::vector<u8>(p.bgr.begin(), p.bgr.end())) << std::hex << p.word;
    }
    // Bytes to word: the low bits are dropped.
    for (const Pair& p : {Pair{0xFFFF, {255, 255, 255}}, Pair{0x0000, {7, 3, 7}},
                          Pair{0x0821, {8, 4, 8}}, Pair{0xF800, {0, 0, 255}}}) {
        GuardedBuffer src(3, 1), dst(2, 1);
        std::memcpy(src.Data(), p.bgr.data(), 3);
        ASSERT_EQ(PixBgr24ToRgb565(src.Data(), src.Step(), Words(dst), dst.Step(), 1, 1), PixStatus::Ok);
        EXPECT_EQ(WordAt(dst, 0, 0), p.word);
    }
}

// Every RGB565 word to BGR24 as defined, and back to the same word.
TEST(PixRgb565, EveryWordRoundTrips) {
    GuardedBuffer words(2 * 256, 256, 2 * 256 + 6),
        bgr = pixref::FilledPlane(3 * 256, 256, kBefore);
    GuardedBuffer back = WordPlane(256, 256);
    for (int w = 0; w < 65536; ++w) SetWord(words, w % 256, w / 256, u16(w));
    ASSERT_EQ(PixRgb565ToBgr24(Words(words), words.Step(), bgr.Data(), bgr.Step(), 256, 256), PixStatus::Ok);
    ASSERT_EQ(PixBgr24ToRgb565(bgr.Data(), bgr.Step(), Words(back), back.Step(), 256, 256), PixStatus::Ok);
    for (int w = 0; w < 65536; ++w) {
        const int x = w % 256, y = w / 256;
        ASSERT_EQ(bgr.At(3 * x, y), (w & 0x1F) << 3) << w;
        ASSERT_EQ(bgr.At(3 * x + 1, y), ((w >> 5) & 0x3F) << 2) << w;
        ASSERT_EQ(bgr.At(3 * x + 2, y), (w >> 11) << 3) << w;
        ASSERT_EQ(WordAt(back, x, y), w);
    }
    EXPECT_TRUE(bgr.CanariesIntact());
    EXPECT_TRUE(back.CanariesIntact());
}

TEST(PixRgb565, BytesToWordMatchesDefinitionAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const GuardedBuffer src = pixref::RandomPlane(3 * w, h, w + h);
        GuardedBuffer dst = WordPlane(w, h);
        ASSERT_EQ(PixBgr24ToRgb565(src.Data(), src.Step(), Words(dst), dst.Step(), w, h), PixStatus::Ok);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(WordAt(dst, x, y),
                          pixref::Pack565(
                              {src.At(3 * x, y), src.At(3 * x + 1, y), src.At(3 * x + 2, y)}));
        EXPECT_TRUE(dst.CanariesIntact());
    }
}

// A row of 16-bit pixels advances by its step rounded down to even.
TEST(PixRgb565, WordStepsRoundDownToEven) {
    const int w = 5, h = 4;
    GuardedBuffer words(2 * w * h, 1);  // rows 2w bytes apart, no padding
    for (int i = 0; i < w * h; ++i) SetWord(words, i, 0, u16(0x1234 + 977 * i));
    GuardedBuffer tight = pixref::FilledPlane(3 * w, h, kBefore),
                  odd = pixref::FilledPlane(3 * w, h, kBefore);
    ASSERT_EQ(PixRgb565ToBgr24(Words(words), 2 * w, tight.Data(), tight.Step(), w, h), PixStatus::Ok);
    ASSERT_EQ(PixRgb565ToBgr24(Words(words), 2 * w + 1, odd.Data(), odd.Step(), w, h), PixStatus::Ok);
    EXPECT_EQ(odd.Pixels(), tight.Pixels());

    // A source step of 1 is a step of 0: every row reads the first.
    GuardedBuffer same = pixref::FilledPlane(3 * w, h, kBefore);
    ASSERT_EQ(PixRgb565ToBgr24(Words(words), 1, same.Data(), same.Step(), w, h), PixStatus::Ok);
    for (int y = 1; y < h; ++y)
        EXPECT_TRUE(std::equal(same.Row(y), same.Row(y) + 3 * w, tight.Row(0)));

    // The destination step of the other direction rounds alike.
    GuardedBuffer out(2 * w * h, 1);
    out.Fill(kBefore);
    ASSERT_EQ(PixBgr24ToRgb565(tight.Data(), tight.Step(), Words(out), 2 * w + 1, w, h), PixStatus::Ok);
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(WordAt(out, i, 0), WordAt(words, i, 0)) << i;
    EXPECT_TRUE(out.CanariesIntact());
}

struct Chroma420 {  // I420 planes whose chroma covers an odd last column and row
    GuardedBuffer y, u, v;
    Chroma420(int w, int h, unsigned seed)
        : y(pixref::RandomPlane(w, h, seed)),
          u(pixref::RandomPlane((w + 1) / 2, (h + 1) / 2, seed + 1)),
          v(pixref::RandomPlane((w + 1) / 2, (h + 1) / 2, seed + 2)) {}
    PixStatus To565(GuardedBuffer& dst, int w, int h) const {
        const u8* s[3] = {y.Data(), u.Data(), v.Data()};
        const i32 st[3] = {y.Step(), u.Step(), v.Step()};
        return PixI420ToRgb565(s, st, Words(dst), dst.Step(), w, h);
    }
};

TEST(PixRgb565, I420WorkedValues) {
    struct Row {
        u8 y, u, v;
        u16 word;
    };
    for (const Row& r :
         {Row{16, 128, 128, 0x0000}, Row{235, 128, 128, 0xFFFF}, Row{128, 128, 128, 0x8410},
          Row{81, 90, 240, 0xF800}, Row{145, 54, 34, 0x07E0}, Row{41, 240, 110, 0x001F}}) {
        Chroma420 p(1, 1, 0);
        p.y.At(0, 0) = r.y, p.u.At(0, 0) = r.u, p.v.At(0, 0) = r.v;
        GuardedBuffer dst(2, 1);
        ASSERT_EQ(p.To565(dst, 1, 1), PixStatus::Ok);
        EXPECT_EQ(WordAt(dst, 0, 0), r.word) << int(r.y) << "," << int(r.u) << "," << int(r.v);
    }
}

// Every pixel converted, odd sizes included: pixel (x, y) takes chroma (x/2, y/2).
TEST(PixRgb565, I420MatchesDefinitionAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Chroma420 p(w, h, 13 * w + h);
        GuardedBuffer dst = WordPlane(w, h);
        ASSERT_EQ(p.To565(dst, w, h), PixStatus::Ok);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(WordAt(dst, x, y),
                          pixref::Pack565(pixref::Rgb565Channels(p.y.At(x, y), p.u.At(x / 2, y / 2),
                                                                 p.v.At(x / 2, y / 2))))
                    << x << "," << y;
        EXPECT_TRUE(dst.CanariesIntact());
    }
}

// The 13-bit channels are rounded down: within two levels of BT.601 before
// packing, so each 5- or 6-bit field brackets the exact value to that margin.
TEST(PixRgb565, I420CloseToBt601) {
    const auto triples = pixref::ExtremeAndRandomTriples(20000, 17);
    const int n = int(triples.size());
    GuardedBuffer y(n, 1), u(n, 1), v(n, 1), dst(2 * n, 1);
    for (int i = 0; i < n; ++i) y.At(i, 0) = u8(triples[i][0]);
    // 1-high picture: pixel i takes chroma i / 2, so place each chroma pair's
    // samples under pixel 2k only and check the even pixels.
    for (int i = 0; i < n; i += 2)
        u.At(i / 2, 0) = u8(triples[i][1]), v.At(i / 2, 0) = u8(triples[i][2]);
    const u8* s[3] = {y.Data(), u.Data(), v.Data()};
    const i32 st[3] = {y.Step(), u.Step(), v.Step()};
    ASSERT_EQ(PixI420ToRgb565(s, st, Words(dst), dst.Step(), n, 1), PixStatus::Ok);
    for (int i = 0; i < n; i += 2) {
        const auto [Y, U, V] = triples[i];
        SCOPED_TRACE("Y, U, V = " + std::to_string(Y) + ", " + std::to_string(U) + ", " +
                     std::to_string(V));
        const auto want = pixref::BgrOf(Y, U, V, pixref::kRec601);
        const u16 word = WordAt(dst, i, 0);
        const int fields[3][2] = {{word & 0x1F, 3}, {(word >> 5) & 0x3F, 2}, {word >> 11, 3}};
        for (int k = 0; k < 3; ++k) {
            const int low = fields[k][0] << fields[k][1], high = low + (1 << fields[k][1]) - 1;
            ASSERT_LE(low, want[k] + 1.0) << "channel " << k;
            ASSERT_GE(high, want[k] - 2.0) << "channel " << k;
        }
    }
}

TEST(PixRgb565, NegativeStepsWalkUpwards) {
    const int w = 23, h = 7;
    const Chroma420 p(w, h, 8);
    GuardedBuffer down = WordPlane(w, h), up = WordPlane(w, h);
    ASSERT_EQ(p.To565(down, w, h), PixStatus::Ok);
    // Flipping an odd-height picture moves the chroma rows too: walk the source
    // planes downwards and only the destination upwards, then compare row by row.
    const u8* s[3] = {p.y.Data(), p.u.Data(), p.v.Data()};
    const i32 st[3] = {p.y.Step(), p.u.Step(), p.v.Step()};
    ASSERT_EQ(PixI420ToRgb565(s, st, reinterpret_cast<u16*>(up.LastRow()), -up.Step(), w, h), PixStatus::Ok);
    for (int y = 0; y < h; ++y)
        EXPECT_TRUE(std::equal(up.Row(h - 1 - y), up.Row(h - 1 - y) + 2 * w, down.Row(y))) << y;
    EXPECT_TRUE(up.CanariesIntact());

    // Upward walks of the source planes reach the same pixels.
    const u8* sUp[3] = {p.y.Row(h - 1), p.u.Row((h - 1) / 2), p.v.Row((h - 1) / 2)};
    const i32 stUp[3] = {-p.y.Step(), -p.u.Step(), -p.v.Step()};
    GuardedBuffer row = WordPlane(w, 1);
    ASSERT_EQ(PixI420ToRgb565(sUp, stUp, Words(row), row.Step(), w, 1), PixStatus::Ok);
    EXPECT_TRUE(std::equal(row.Row(0), row.Row(0) + 2 * w, down.Row(h - 1)));
}

}  // namespace
