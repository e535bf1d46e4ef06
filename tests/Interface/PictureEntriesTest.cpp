// Picture entries of slots 41 to 44 on one-buffer pictures: layouts, the 1/0
// answers (warnings count as failure), refusal of nonsense without writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Interface/PictureEntries.h"
#include "Pixel/Convert/PixConvert.h"

namespace {

constexpr u8 kBefore = 0x5C;

// A whole one-buffer picture as one guarded row: canaries before and after it.
GuardedBuffer Buffer(std::size_t bytes, unsigned seed = 0) {
    GuardedBuffer b(bytes, 1);
    if (seed)
        b.FillRandom(seed);
    else
        b.Fill(kBefore);
    return b;
}
std::size_t I420Bytes(int pitch, int h) {
    return std::size_t(pitch) * h + 2 * (std::size_t(pitch) * h / 4);
}
std::size_t Nv12Bytes(int pitch, int h) {
    return std::size_t(pitch) * h + std::size_t(pitch) * (h / 2);
}

// The planes of one-buffer I420 with pitch p: Y at 0, U at p*h, V (p*h)/4 after U.
struct I420View {
    u8* plane[3];
    i32 step[3];
    I420View(u8* base, int p, int h)
        : plane{base, base + p * h, base + p * h + p * h / 4}, step{p, p / 2, p / 2} {}
};

using Entry = std::function<std::int32_t(const u8*, i32, u8*, i32, i32, i32)>;

// Null buffers and empty or negative pictures are refused by every entry, and
// nothing is written.
TEST(PictureEntries, RefuseNullBuffersAndEmptyPictures) {
    const std::pair<const char*, Entry> entries[] = {{"I420ToBgra", VcI420ToBgra},
                                                     {"Nv12ToI420", VcNv12ToI420},
                                                     {"Nv12ToBgra", VcNv12ToBgra},
                                                     {"I420ToYuy2", VcI420ToYuy2}};
    struct Case {
        bool nullSrc, nullDst;
        int w, h;
    };
    for (const auto& [name, entry] : entries)
        for (const Case c :
             {Case{true, false, 4, 4}, Case{false, true, 4, 4}, Case{false, false, 0, 4},
              Case{false, false, 4, 0}, Case{false, false, 0, 0}, Case{false, false, -2, 4},
              Case{false, false, 4, -2}, Case{false, false, -2, -2}}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
            const GuardedBuffer src = Buffer(256, 1);
            GuardedBuffer dst = Buffer(256);
            const auto before = dst.Snapshot();
            EXPECT_EQ(entry(c.nullSrc ? nullptr : src.Data(), 8, c.nullDst ? nullptr : dst.Data(),
                            16, c.w, c.h),
                      0);
            EXPECT_TRUE(dst.Unchanged(before));
        }
}

TEST(PictureEntries, I420ToYuy2WorkedPictureAndRefusals) {
    // 2x2: Y 1, 2 / 3, 4, U 5, V 6 (pitch 2: U at 4, V at 5).
    GuardedBuffer src = Buffer(6);
    const u8 bytes[6] = {1, 2, 3, 4, 5, 6};
    std::copy(bytes, bytes + 6, src.Data());
    GuardedBuffer dst = Buffer(8);
    ASSERT_EQ(VcI420ToYuy2(src.Data(), 2, dst.Data(), 4, 2, 2), 1);
    EXPECT_EQ(dst.Pixels(), std::vector<u8>({1, 5, 2, 6, 3, 5, 4, 6}));

    // Odd width or height, or a destination pitch that is not a multiple of 4.
    struct Bad {
        int w, h, dstPitch;
    };
    for (const Bad b : {Bad{3, 4, 8}, Bad{4, 5, 8}, Bad{4, 4, 6}}) {
        const GuardedBuffer big = Buffer(256, 2);
        GuardedBuffer out = Buffer(256);
        const auto before = out.Snapshot();
        EXPECT_EQ(VcI420ToYuy2(big.Data(), 8, out.Data(), b.dstPitch, b.w, b.h), 0);
        EXPECT_TRUE(out.Unchanged(before)) << b.w << "x" << b.h << " pitch " << b.dstPitch;
    }
}

// Every pixel pair of every row takes its chroma from the 2x2 block; the bytes of
// each row beyond the picture are neither read into the output nor written.
// An odd source pitch gives chroma rows of pitch / 2 bytes and a V plane
// (pitch * height) / 4 bytes after the U plane, both rounded down.
TEST(PictureEntries, I420ToYuy2Layout) {
    const int w = 10, h = 6, dstPitch = 28;
    for (const int srcPitch : {14, 13}) {
        SCOPED_TRACE("source pitch " + std::to_string(srcPitch));
        const GuardedBuffer src = Buffer(I420Bytes(srcPitch, h), 3);
        GuardedBuffer dst = Buffer(std::size_t(dstPitch) * h);
        ASSERT_EQ(VcI420ToYuy2(src.Data(), srcPitch, dst.Data(), dstPitch, w, h), 1);
        const u8* y = src.Data();
        const u8* u = y + srcPitch * h;
        const u8* v = u + srcPitch * h / 4;
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < dstPitch; ++x) {
                const u8 got = dst.Data()[r * dstPitch + x];
                if (x >= 2 * w) {
                    EXPECT_EQ(got, kBefore) << r << "," << x;
                    continue;
                }
                const int j = x / 4;
                const u8 want[4] = {y[r * srcPitch + 2 * j], u[(r / 2) * (srcPitch / 2) + j],
                                    y[r * srcPitch + 2 * j + 1], v[(r / 2) * (srcPitch / 2) + j]};
                EXPECT_EQ(got, want[x % 4]) << r << "," << x;
            }
        EXPECT_TRUE(dst.CanariesIntact());
    }
}

// Slot 41 is the I420-to-BGRA conversion on the one-buffer planes with alpha 0;
// an odd size converts the even part and answers 0.
TEST(PictureEntries, I420ToBgra) {
    for (auto [w, h, pitch, want] :
         {std::array<int, 4>{4, 2, 4, 1}, {8, 6, 12, 1}, {6, 4, 13, 1}, {3, 2, 4, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuardedBuffer src = Buffer(I420Bytes(pitch, h), 4);
        GuardedBuffer dst = Buffer(std::size_t(4 * w + 8) * h),
                      ref = Buffer(std::size_t(4 * w + 8) * h);
        ASSERT_EQ(VcI420ToBgra(src.Data(), pitch, dst.Data(), 4 * w + 8, w, h), want);
        const I420View view(src.Data(), pitch, h);
        const u8* planes[3] = {view.plane[0], view.plane[1], view.plane[2]};
        PixI420ToBgra(planes, view.step, ref.Data(), 4 * w + 8, w, h, 0);
        EXPECT_EQ(dst.Pixels(), ref.Pixels());
        EXPECT_EQ(dst.Data()[3], 0);  // alpha
        if (w == 3) {
            EXPECT_EQ(dst.Data()[8], kBefore);  // third column left as it was
        }
        EXPECT_TRUE(dst.CanariesIntact());
    }
}

// Slot 42 splits one-buffer NV12 into one-buffer I420; odd sizes repack the even
// part and answer 1; a 1-wide picture is refused.
TEST(PictureEntries, Nv12ToI420) {
    const int w = 3, h = 2, srcPitch = 5, dstPitch = 6;
    const GuardedBuffer src = Buffer(Nv12Bytes(srcPitch, h), 5);
    GuardedBuffer dst = Buffer(I420Bytes(dstPitch, h));
    ASSERT_EQ(VcNv12ToI420(src.Data(), srcPitch, dst.Data(), dstPitch, w, h), 1);
    const I420View out(dst.Data(), dstPitch, h);
    const u8* y = src.Data();
    const u8* uv = y + srcPitch * h;
    for (int r = 0; r < h; ++r) {
        EXPECT_EQ(out.plane[0][r * dstPitch], y[r * srcPitch]);
        EXPECT_EQ(out.plane[0][r * dstPitch + 1], y[r * srcPitch + 1]);
        EXPECT_EQ(out.plane[0][r * dstPitch + 2], kBefore);  // third column unwritten
    }
    EXPECT_EQ(out.plane[1][0], uv[0]);
    EXPECT_EQ(out.plane[2][0], uv[1]);
    EXPECT_TRUE(dst.CanariesIntact());

    GuardedBuffer tall = Buffer(I420Bytes(8, 8));
    const auto before = tall.Snapshot();
    EXPECT_EQ(VcNv12ToI420(Buffer(Nv12Bytes(8, 8), 6).Data(), 8, tall.Data(), 8, 1, 8), 0);
    EXPECT_TRUE(tall.Unchanged(before));
}

// Slot 42 on a larger picture with odd pitches: every byte of the one-buffer I420
// is where its layout puts it (U at dstPitch * h, V (dstPitch * h) / 4 after U,
// chroma rows dstPitch / 2 apart), and every other byte keeps its value.
TEST(PictureEntries, Nv12ToI420Layout) {
    const int w = 8, h = 6, srcPitch = 11, dstPitch = 13;
    const GuardedBuffer src = Buffer(Nv12Bytes(srcPitch, h), 8);
    GuardedBuffer dst = Buffer(I420Bytes(dstPitch, h));
    ASSERT_EQ(VcNv12ToI420(src.Data(), srcPitch, dst.Data(), dstPitch, w, h), 1);

    std::vector<u8> want(I420Bytes(dstPitch, h), kBefore);
    const u8* y = src.Data();
    const u8* uv = y + srcPitch * h;
    const int uAt = dstPitch * h, vAt = uAt + dstPitch * h / 4, cp = dstPitch / 2;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) want[r * dstPitch + x] = y[r * srcPitch + x];
    for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < w / 2; ++i) {
            want[uAt + j * cp + i] = uv[j * srcPitch + 2 * i];
            want[vAt + j * cp + i] = uv[j * srcPitch + 2 * i + 1];
        }
    EXPECT_EQ(dst.Pixels(), want);
    EXPECT_TRUE(dst.CanariesIntact());
}

// Slot 43 gives the bytes of NV12 to I420 followed by I420 to BGRA; it answers 0
// for an odd size (the warning of the second step) and refuses a picture whose
// temporary would not fit a 32-bit byte count, before touching anything.
TEST(PictureEntries, Nv12ToBgra) {
    for (auto [w, h, pitch, want] :
         {std::array<int, 4>{2, 2, 2, 1}, {16, 10, 20, 1}, {6, 4, 9, 1}, {5, 4, 6, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const GuardedBuffer src = Buffer(Nv12Bytes(pitch, h), 7);
        GuardedBuffer dst = Buffer(std::size_t(4 * w) * h), ref = Buffer(std::size_t(4 * w) * h);
        ASSERT_EQ(VcNv12ToBgra(src.Data(), pitch, dst.Data(), 4 * w, w, h), want);

        std::vector<u8> mid(I420Bytes(w, h));
        const I420View view(mid.data(), w, h);
        ASSERT_EQ(PixNv12ToI420(src.Data(), pitch, src.Data() + pitch * h, pitch, view.plane,
                                view.step, w, h),
                  PixStatus::Ok);
        const u8* planes[3] = {view.plane[0], view.plane[1], view.plane[2]};
        PixI420ToBgra(planes, view.step, ref.Data(), 4 * w, w, h, 0);
        EXPECT_EQ(dst.Pixels(), ref.Pixels());
        EXPECT_TRUE(dst.CanariesIntact());
    }
    // The pitches hold a row each, so only the temporary's size can refuse these.
    for (auto [w, h] : {std::array<int, 2>{65536, 65536}, {0x7FFFFFFF, 2}, {46341, 46341}}) {
        const GuardedBuffer src = Buffer(64, 8);
        GuardedBuffer dst = Buffer(64);
        const auto before = dst.Snapshot();
        const i32 dstPitch = static_cast<i32>(std::min<std::int64_t>(4LL * w, 0x7FFFFFFF));
        EXPECT_EQ(VcNv12ToBgra(src.Data(), w, dst.Data(), dstPitch, w, h), 0) << w << "x" << h;
        EXPECT_TRUE(dst.Unchanged(before));
    }
}

// A source pitch below the width, or a destination pitch below the bytes of the
// destination row (I420 width, BGRA 4 x width, YUY2 2 x width), negative pitches
// included, is refused before any byte is read or written; pitches of exactly a
// row work on buffers of exactly the layout's size.
TEST(PictureEntries, PitchesBelowTheRowAreRefused) {
    const int w = 8, h = 4;
    struct Case {
        const char* name;
        Entry entry;
        std::size_t (*srcBytes)(int pitch, int h);
        int dstBytesPerPixel;
        std::size_t (*dstBytes)(int pitch, int h);
    };
    const auto packed = [](int pitch, int rows) { return std::size_t(pitch) * rows; };
    const Case cases[] = {{"I420ToBgra", VcI420ToBgra, I420Bytes, 4, packed},
                          {"Nv12ToI420", VcNv12ToI420, Nv12Bytes, 1, I420Bytes},
                          {"Nv12ToBgra", VcNv12ToBgra, Nv12Bytes, 4, packed},
                          {"I420ToYuy2", VcI420ToYuy2, I420Bytes, 2, packed}};
    for (const Case& c : cases) {
        const int dstRow = c.dstBytesPerPixel * w;
        // Every pitch here keeps the destination pitch a multiple of 4, so slot 44
        // has no other reason to refuse.
        struct Pitches {
            int src, dst;
        };
        for (const Pitches p : {Pitches{-w, dstRow}, Pitches{w - 1, dstRow}, Pitches{0, dstRow},
                                Pitches{w, -dstRow}, Pitches{w, -16}, Pitches{w, dstRow - 4},
                                Pitches{w, 4}, Pitches{w, 0}}) {
            SCOPED_TRACE(std::string(c.name) + " source pitch " + std::to_string(p.src) +
                         " destination pitch " + std::to_string(p.dst));
            const GuardedBuffer src = Buffer(c.srcBytes(w, h), 9);
            GuardedBuffer dst = Buffer(c.dstBytes(dstRow, h));
            const auto before = dst.Snapshot();
            EXPECT_EQ(c.entry(src.Data(), p.src, dst.Data(), p.dst, w, h), 0);
            EXPECT_TRUE(dst.Unchanged(before));
        }
        SCOPED_TRACE(std::string(c.name) + " pitches of exactly a row");
        const GuardedBuffer src = Buffer(c.srcBytes(w, h), 10);
        GuardedBuffer dst = Buffer(c.dstBytes(dstRow, h));
        EXPECT_EQ(c.entry(src.Data(), w, dst.Data(), dstRow, w, h), 1);
        EXPECT_TRUE(src.CanariesIntact());
        EXPECT_TRUE(dst.CanariesIntact());
    }
}

}  // namespace
