// Repacking between I420, YV12, NV12 and YUY2: worked values, exact layouts over
// random pictures, the even part only (odd edges untouched, still Ok), round trips,
// negative steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "PixConvertReference.h"
#include "Pixel/Convert/PixConvert.h"

namespace {

// Converts small pictures between the planar and paired chroma layouts through thin wrappers that
// gather plane pointers and steps, then compares the planes with values worked out sample by
// sample. Destinations start out filled with kBefore, so a sample that had to stay untouched can
// be told from one that was written. The layout test fixes where each sample lands; the round
// trips and the upward walks then need whole-plane comparisons only. After the larger conversions
// the canaries of the guarded buffers show whether a write left its plane.
constexpr u8 kBefore = 0x5C;

struct Planar {  // I420 (Y, U, V) planes
    GuardedBuffer y, u, v;
    // The planes get consecutive seeds so that U and V differ and a swap shows. Chroma sizes round
    // down: a 5 x 3 picture has 2 x 1 chroma planes.
    static Planar Random(int w, int h, unsigned seed) {
        return {pixref::RandomPlane(w, h, seed), pixref::RandomPlane(w / 2, h / 2, seed + 1),
                pixref::RandomPlane(w / 2, h / 2, seed + 2)};
    }
    static Planar Blank(int w, int h) {
        return {pixref::FilledPlane(w, h, kBefore), pixref::FilledPlane(w / 2, h / 2, kBefore),
                pixref::FilledPlane(w / 2, h / 2, kBefore)};
    }
    bool CanariesIntact() const {
        return y.CanariesIntact() && u.CanariesIntact() && v.CanariesIntact();
    }
};
struct Nv12 {
    GuardedBuffer y, uv;
    static Nv12 Random(int w, int h, unsigned seed) {
        // A UV row holds w / 2 pairs, so its width is 2 * (w / 2) bytes and not w: 4 bytes for a
        // width of 5. The plane thus has no odd edge of its own.
        return {pixref::RandomPlane(w, h, seed), pixref::RandomPlane(2 * (w / 2), h / 2, seed + 1)};
    }
    static Nv12 Blank(int w, int h) {
        return {pixref::FilledPlane(w, h, kBefore),
                pixref::FilledPlane(2 * (w / 2), h / 2, kBefore)};
    }
};

PixStatus I420ToNv12(const Planar& p, Nv12& n, int w, int h) {
    const u8* s[3] = {p.y.Data(), p.u.Data(), p.v.Data()};
    const i32 st[3] = {p.y.Step(), p.u.Step(), p.v.Step()};
    return PixI420ToNv12(s, st, n.y.Data(), n.y.Step(), n.uv.Data(), n.uv.Step(), w, h);
}
PixStatus Yv12ToNv12(const Planar& p, Nv12& n, int w, int h) {  // p given as Y, U, V
    // PixYv12ToNv12 takes its planes in the order Y, V, U. The steps below must be reordered
    // together with the pointers.
    const u8* s[3] = {p.y.Data(), p.v.Data(), p.u.Data()};
    const i32 st[3] = {p.y.Step(), p.v.Step(), p.u.Step()};
    return PixYv12ToNv12(s, st, n.y.Data(), n.y.Step(), n.uv.Data(), n.uv.Step(), w, h);
}
PixStatus Nv12ToI420(const Nv12& n, Planar& p, int w, int h) {
    u8* d[3] = {p.y.Data(), p.u.Data(), p.v.Data()};
    const i32 st[3] = {p.y.Step(), p.u.Step(), p.v.Step()};
    return PixNv12ToI420(n.y.Data(), n.y.Step(), n.uv.Data(), n.uv.Step(), d, st, w, h);
}

// The luma of the even part copied, everything else as before.
void ExpectLumaCopied(const GuardedBuffer& from, const GuardedBuffer& to, int w, int h) {
    // The destination must come from Blank, since kBefore is the expected value outside the even
    // part. For w = 5, w & ~1 is 4, so column 4 must still hold it. A failed ASSERT here leaves
    // this helper only; the calling test goes on.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool even = x < (w & ~1) && y < (h & ~1);
            ASSERT_EQ(to.At(x, y), even ? from.At(x, y) : kBefore) << x << "," << y;
        }
}

TEST(PixYuvRepack, WorkedValues) {
    Planar p = Planar::Blank(2, 2);
    const u8 luma[4] = {1, 2, 3, 4};
    // k % 2 is the column and k / 2 the row, so k = 2 puts the 3 at (0, 1).
    for (int k = 0; k < 4; ++k) p.y.At(k % 2, k / 2) = luma[k];
    p.u.At(0, 0) = 5, p.v.At(0, 0) = 6;
    for (bool yv12 : {false, true}) {
        SCOPED_TRACE(yv12 ? "YV12" : "I420");
        Nv12 n = Nv12::Blank(2, 2);
        // Both source orders must end in the same bytes, U (5) before V (6), although the wrappers
        // hand the planes over differently.
        ASSERT_EQ(yv12 ? Yv12ToNv12(p, n, 2, 2) : I420ToNv12(p, n, 2, 2), PixStatus::Ok);
        EXPECT_EQ(n.y.Pixels(), std::vector<u8>({1, 2, 3, 4}));
        EXPECT_EQ(n.uv.Pixels(), std::vector<u8>({5, 6}));
    }
}

// Every operation at every size: exactly the even part, laid out as defined; Ok
// also for odd sizes; nothing outside the planes.
TEST(PixYuvRepack, EvenPartAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        // Below 2 in either direction w / 2 or h / 2 is 0, and there is no even part to compare.
        if (w < 2 || h < 2) continue;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const int cw = w / 2, ch = h / 2;
        const Planar src = Planar::Random(w, h, w + 3 * h);

        Nv12 a = Nv12::Blank(w, h), b = Nv12::Blank(w, h);
        ASSERT_EQ(I420ToNv12(src, a, w, h), PixStatus::Ok);
        ASSERT_EQ(Yv12ToNv12(src, b, w, h), PixStatus::Ok);
        ExpectLumaCopied(src.y, a.y, w, h);
        for (int j = 0; j < ch; ++j)
            for (int i = 0; i < cw; ++i) {
                ASSERT_EQ(a.uv.At(2 * i, j), src.u.At(i, j));
                ASSERT_EQ(a.uv.At(2 * i + 1, j), src.v.At(i, j));
            }
        // a has just been checked sample by sample, so equality with it proves the YV12 result
        // too, untouched edges included.
        EXPECT_EQ(b.y.Pixels(), a.y.Pixels());
        EXPECT_EQ(b.uv.Pixels(), a.uv.Pixels());

        // A fresh random picture, not the result above, so an error in the first direction cannot
        // hide one in this direction.
        const Nv12 nv = Nv12::Random(w, h, 7 * w + h);
        Planar back = Planar::Blank(w, h);
        ASSERT_EQ(Nv12ToI420(nv, back, w, h), PixStatus::Ok);
        ExpectLumaCopied(nv.y, back.y, w, h);
        for (int j = 0; j < ch; ++j)
            for (int i = 0; i < cw; ++i) {
                ASSERT_EQ(back.u.At(i, j), nv.uv.At(2 * i, j));
                ASSERT_EQ(back.v.At(i, j), nv.uv.At(2 * i + 1, j));
            }

        // Four bytes for each pair of pixels, with the pair count rounded up: w = 5 gives 3 groups
        // or 12 bytes. The third group is room for the odd column and must keep kBefore.
        GuardedBuffer yuy2 = pixref::FilledPlane(4 * ((w + 1) / 2), h, kBefore);
        ASSERT_EQ(PixNv12ToYuy2(nv.y.Data(), nv.y.Step(), nv.uv.Data(), nv.uv.Step(), yuy2.Data(),
                                yuy2.Step(), w, h),
                  PixStatus::Ok);
        for (int r = 0; r < h; ++r)
            for (int i = 0; i < (w + 1) / 2; ++i) {
                if (i >= cw || r >= (h & ~1)) {
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(yuy2.At(4 * i + k, r), kBefore) << i << "," << r;
                    continue;
                }
                // The group order is Y0, U, Y1, V. Two luma rows share a chroma row, hence r / 2:
                // rows 2 and 3 both take chroma row 1.
                const u8 want[4] = {nv.y.At(2 * i, r), nv.uv.At(2 * i, r / 2),
                                    nv.y.At(2 * i + 1, r), nv.uv.At(2 * i + 1, r / 2)};
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(yuy2.At(4 * i + k, r), want[k]) << i << "," << r;
            }

        EXPECT_TRUE(a.y.CanariesIntact() && a.uv.CanariesIntact());
        EXPECT_TRUE(b.y.CanariesIntact() && b.uv.CanariesIntact());
        EXPECT_TRUE(back.CanariesIntact());
        EXPECT_TRUE(yuy2.CanariesIntact());
    }
}

// NV12 to I420 and back, and I420 to NV12 and back, reproduce the even part.
TEST(PixYuvRepack, RoundTripsReproduceTheEvenPart) {
    for (auto [w, h] : {std::array<int, 2>{2, 2}, {6, 4}, {65, 9}, {258, 6}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Nv12 nv = Nv12::Random(w, h, 3);
        Planar mid = Planar::Blank(w, h);
        Nv12 again = Nv12::Blank(w, h);
        ASSERT_EQ(Nv12ToI420(nv, mid, w, h), PixStatus::Ok);
        ASSERT_EQ(I420ToNv12(mid, again, w, h), PixStatus::Ok);
        ExpectLumaCopied(nv.y, again.y, w, h);
        // The UV plane can be compared whole even at 65 x 9: it is 64 x 4 bytes and lies entirely
        // within the even part. A U and V swap made in both directions would cancel out here; the
        // layout test above catches that one.
        EXPECT_EQ(again.uv.Pixels(), nv.uv.Pixels());

        const Planar p = Planar::Random(w, h, 4);
        Nv12 n = Nv12::Blank(w, h);
        Planar p2 = Planar::Blank(w, h);
        ASSERT_EQ(I420ToNv12(p, n, w, h), PixStatus::Ok);
        ASSERT_EQ(Nv12ToI420(n, p2, w, h), PixStatus::Ok);
        ExpectLumaCopied(p.y, p2.y, w, h);
        EXPECT_EQ(p2.u.Pixels(), p.u.Pixels());
        EXPECT_EQ(p2.v.Pixels(), p.v.Pixels());
    }
}

TEST(PixYuvRepack, NegativeStepsWalkUpwards) {
    // An even h matters: with an odd one the upward walk would leave out the top stored row
    // instead of the bottom one, and the planes would differ.
    const int w = 34, h = 8;
    const Planar p = Planar::Random(w, h, 21);
    Nv12 down = Nv12::Blank(w, h), up = Nv12::Blank(w, h);
    ASSERT_EQ(I420ToNv12(p, down, w, h), PixStatus::Ok);
    // Starting at the last row with a negated step visits the rows bottom up. Source and
    // destination are both walked that way, so the stored result must equal the downward one. The
    // chroma planes have h / 2 rows, so their last row is 3 here.
    const u8* s[3] = {p.y.Row(h - 1), p.u.Row(h / 2 - 1), p.v.Row(h / 2 - 1)};
    const i32 st[3] = {-p.y.Step(), -p.u.Step(), -p.v.Step()};
    ASSERT_EQ(
        PixI420ToNv12(s, st, up.y.LastRow(), -up.y.Step(), up.uv.LastRow(), -up.uv.Step(), w, h),
        PixStatus::Ok);
    EXPECT_EQ(up.y.Pixels(), down.y.Pixels());
    EXPECT_EQ(up.uv.Pixels(), down.uv.Pixels());

    Planar back = Planar::Blank(w, h);
    u8* d[3] = {back.y.LastRow(), back.u.LastRow(), back.v.LastRow()};
    const i32 dst[3] = {-back.y.Step(), -back.u.Step(), -back.v.Step()};
    ASSERT_EQ(
        PixNv12ToI420(up.y.LastRow(), -up.y.Step(), up.uv.LastRow(), -up.uv.Step(), d, dst, w, h),
        PixStatus::Ok);
    // With both sizes even no kBefore edge remains, so the returned planes must equal the source
    // completely.
    EXPECT_EQ(back.y.Pixels(), p.y.Pixels());
    EXPECT_EQ(back.u.Pixels(), p.u.Pixels());
    EXPECT_EQ(back.v.Pixels(), p.v.Pixels());

    GuardedBuffer a = pixref::FilledPlane(2 * w, h, kBefore),
                  b = pixref::FilledPlane(2 * w, h, kBefore);
    ASSERT_EQ(PixNv12ToYuy2(down.y.Data(), down.y.Step(), down.uv.Data(), down.uv.Step(), a.Data(),
                            a.Step(), w, h),
              PixStatus::Ok);
    ASSERT_EQ(PixNv12ToYuy2(up.y.LastRow(), -up.y.Step(), up.uv.LastRow(), -up.uv.Step(),
                            b.LastRow(), -b.Step(), w, h),
              PixStatus::Ok);
    EXPECT_EQ(b.Pixels(), a.Pixels());
    EXPECT_TRUE(up.y.CanariesIntact() && up.uv.CanariesIntact() && back.CanariesIntact() &&
                b.CanariesIntact());
}

}  // namespace
