// The picture operations: crops, repacks and the I420 and NV12 quarter turns, on
// buffers of exactly the layouts' sizes (the sanitizers watch every byte past them).
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "Pixel/Convert/PixConvert.h"
#include "Pixel/Rotate/PictureOps.h"
#include "Pixel/PixCpu.h"
#include "Pixel/Rotate/PixMemory.h"
#include "PixPortableSwitch.h"

namespace {

using Bytes = std::vector<u8>;

// Runs the rotations, conversions and crops on plain byte vectors and compares the results with
// expected bytes. The rotation tests turn a random picture and check each sample against
// TurnedSample, which looks up the source position directly; NV12 chroma is first split by
// SeparateChroma so that the same lookup serves U and V. The crop tests fill sources with their
// own offsets, so an expected value is also an address. Destinations start with a marker byte,
// which reveals writes after a refusal. Random data comes from fixed seeds, so a failure repeats.
Bytes Random(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<u8>(gen());
    return b;
}

// Tight I420 of w x h: plane offsets and sizes.
struct I420Layout {
    i32 w, h;
    // Widened before the multiplication, so the product is not formed in 32 bits.
    std::size_t Luma() const { return std::size_t(w) * h; }
    std::size_t U() const { return Luma(); }
    // The plane distance is Luma() / 4, which odd sizes do not fill: 5 x 3 has 15 luma bytes, U at
    // 15 and V at 18, but only 2 x 1 samples in each, so byte 17 belongs to no plane.
    std::size_t V() const { return Luma() + Luma() / 4; }
    std::size_t Bytes() const { return Luma() * 3 / 2; }
};

// The sample that a clockwise turn puts at (x, y) of the turned plane, from a
// plane of pw x ph.
u8 TurnedSample(const u8* plane, i32 pitch, i32 pw, i32 ph, i32 rotation, i32 x, i32 y) {
    // On the 4 x 2 picture abcd / efgh, (0, 0) of the turned plane reads index (2 - 1 - 0) * 4 +
    // 0, the e, for 90, and index 3, the d, for 270. Any rotation other than 90 and 180 is taken
    // as 270, so callers must pass one of the three.
    switch (rotation) {
        case 90: return plane[std::size_t(ph - 1 - x) * pitch + y];  // (y, H - 1 - x)
        case 180: return plane[std::size_t(ph - 1 - y) * pitch + (pw - 1 - x)];
        default: return plane[std::size_t(x) * pitch + (pw - 1 - y)];  // (W - 1 - y, x)
    }
}

TEST(RotateI420Test, WorkedExampleOfAFourByTwoPicture) {
    // Luma rows a b c d / e f g h; U and V one sample each... of 2 x 1.
    const I420Layout in{4, 2};
    Bytes src(in.Bytes());
    const char* luma = "abcdefgh";
    for (int i = 0; i < 8; ++i) src[i] = u8(luma[i]);
    src[in.U()] = 'U';
    src[in.U() + 1] = 'u';
    src[in.V()] = 'V';
    src[in.V() + 1] = 'v';
    // The chroma planes are 2 x 1. Turned by 90 they become a column with the left sample on top,
    // so the order stays; 180 and 270 reverse it.
    const struct {
        i32 rotation;
        const char* luma;
        const char* u;
    } cases[] = {{90, "eafbgchd", "Uu"}, {180, "hgfedcba", "uU"}, {270, "dhcgbfae", "uU"}};
    for (const auto& c : cases) {
        Bytes dst(in.Bytes(), 0);
        ASSERT_TRUE(RotateI420(src.data(), 4, 4, 2, dst.data(), 2, c.rotation)) << c.rotation;
        EXPECT_EQ(std::string(dst.begin(), dst.begin() + 8), c.luma) << c.rotation;
        EXPECT_EQ(dst[in.U()], u8(c.u[0])) << c.rotation;
        EXPECT_EQ(dst[in.U() + 1], u8(c.u[1])) << c.rotation;
        // V follows U: 90 keeps the left sample first, the other two turns bring the right one to
        // the front.
        EXPECT_EQ(dst[in.V()], c.rotation == 90 ? 'V' : 'v');
    }
}

TEST(RotateI420Test, OddSizesTurnEveryPlaneCompletelyByDirectCopy) {
    for (auto [w, h] : {std::pair{5, 3}, std::pair{7, 6}, std::pair{6, 9}, std::pair{33, 17}}) {
        const I420Layout in{w, h};
        const Bytes src = Random(in.Bytes(), w * 100 + h);
        for (i32 rotation : {90, 180, 270}) {
            // A quarter turn swaps width and height, a half turn keeps them.
            const i32 tw = rotation == 180 ? w : h, th = rotation == 180 ? h : w;
            // The halves are taken before the turn: 5 x 3 has 2 x 1 chroma, which a quarter turn
            // makes 1 x 2.
            const i32 cw = w / 2, ch = h / 2, tcw = rotation == 180 ? cw : ch,
                      tch = rotation == 180 ? ch : cw;
            // Two fills: a byte the turn did not write would show in one of them.
            for (u8 fill : {0x00, 0xFF}) {
                Bytes dst(in.Bytes(), fill);
                ASSERT_TRUE(RotateI420(src.data(), w, w, h, dst.data(), tw, rotation));
                for (i32 y = 0; y < th; ++y)
                    for (i32 x = 0; x < tw; ++x)
                        ASSERT_EQ(dst[std::size_t(y) * tw + x],
                                  TurnedSample(src.data(), w, w, h, rotation, x, y))
                            << w << "x" << h << " by " << rotation << " luma (" << x << ", " << y
                            << ")";
                // One offset serves source and destination, because the turned picture has the
                // same w * h and thus the same plane positions.
                for (std::size_t plane : {in.U(), in.V()})
                    for (i32 y = 0; y < tch; ++y)
                        for (i32 x = 0; x < tcw; ++x)
                            ASSERT_EQ(dst[plane + std::size_t(y) * tcw + x],
                                      TurnedSample(src.data() + plane, cw, cw, ch, rotation, x, y))
                                << w << "x" << h << " by " << rotation << " chroma (" << x << ", "
                                << y << ")";
            }
        }
    }
}

TEST(RotateI420Test, RefusalsWriteNothingAndWidthOneFailsAfterTheLuma) {
    const Bytes src = Random(64, 1);
    Bytes dst(64, 0xAB);
    const Bytes untouched = dst;
    // Each call spoils one argument of a 4 x 4 turn: pointers, pitches, width, height, then the
    // rotation. The destination is compared once, after all of them.
    EXPECT_FALSE(RotateI420(nullptr, 4, 4, 4, dst.data(), 4, 90));
    EXPECT_FALSE(RotateI420(src.data(), 4, 4, 4, nullptr, 4, 90));
    EXPECT_FALSE(RotateI420(src.data(), 0, 4, 4, dst.data(), 4, 90));
    EXPECT_FALSE(RotateI420(src.data(), 4, 4, 4, dst.data(), -1, 90));
    EXPECT_FALSE(RotateI420(src.data(), 4, 0, 4, dst.data(), 4, 90));
    EXPECT_FALSE(RotateI420(src.data(), 4, 4, 0, dst.data(), 4, 90));
    EXPECT_FALSE(RotateI420(src.data(), 4, 4, -4, dst.data(), 4, 90));
    EXPECT_FALSE(RotateI420(src.data(), 4, 4, 4, dst.data(), 4, 45));
    // A rotation of 0 is refused and not carried out as a copy, and -90 is not taken as 270.
    EXPECT_FALSE(RotateI420(src.data(), 4, 4, 4, dst.data(), 4, 0));
    EXPECT_FALSE(RotateI420(src.data(), 4, 4, 4, dst.data(), 4, -90));
    EXPECT_EQ(dst, untouched);
    // Width 1: no chroma plane to turn, after the luma has been turned.
    Bytes narrow(6, 0xAB);
    // A column of 1 x 4 turns into a row read from the bottom up, so the first byte is src[3] and
    // the last src[0]. A false answer therefore does not always mean an untouched destination.
    EXPECT_FALSE(RotateI420(src.data(), 1, 1, 4, narrow.data(), 4, 90));
    EXPECT_EQ(narrow[0], src[3]);
    EXPECT_EQ(narrow[3], src[0]);
}

TEST(RotateI420Test, FourQuarterTurnsGiveBackTheOriginal) {
    for (auto [w, h] : {std::pair{8, 6}, std::pair{7, 5}, std::pair{2, 3}}) {
        const I420Layout in{w, h};
        const Bytes src = Random(in.Bytes(), 7);
        Bytes a = src, b(in.Bytes(), 0);
        i32 cw = w, ch = h;
        for (int turn = 0; turn < 4; ++turn) {
            // The turned width is the old height, so ch is also the destination pitch of a tight
            // result.
            ASSERT_TRUE(RotateI420(a.data(), cw, cw, ch, b.data(), ch, 90));
            // The sizes must be swapped together with the buffers: a now holds the turned picture
            // and is the next source. 8 x 6 goes to 6 x 8 and back twice, so the fourth result
            // ends in a with the original sizes.
            std::swap(cw, ch);
            std::swap(a, b);
        }
        // Bytes between the planes that no layout uses stay out of the comparison.
        EXPECT_TRUE(std::equal(src.begin(), src.begin() + in.Luma(), a.begin()));
        for (std::size_t plane : {in.U(), in.V()})
            EXPECT_TRUE(std::equal(src.begin() + plane, src.begin() + plane + (w / 2) * (h / 2),
                                   a.begin() + plane));
    }
}

// NV12 of w x h at pitch p: luma rows, then h / 2 rows of UV pairs.
struct Nv12 {
    // One pitch serves the luma and the UV rows. The sizes are those of the luma plane and may be
    // odd.
    i32 w, h, pitch;
    Bytes data;
    // Luma rows plus h / 2 chroma rows, rounded down: 5 x 3 at pitch 8 takes 8 * (3 + 1) = 32
    // bytes, all zero at first.
    Nv12(i32 w_, i32 h_, i32 p_) : w(w_), h(h_), pitch(p_), data(std::size_t(p_) * (h_ + h_ / 2)) {}
    u8& Y(i32 x, i32 y) { return data[std::size_t(y) * pitch + x]; }
    // x and y count chroma samples, not luma ones. The UV rows start after h luma rows, and a pair
    // takes 2 bytes: U(1, 0) is at h * pitch + 2, its V one byte later.
    u8& U(i32 x, i32 y) { return data[std::size_t(h) * pitch + std::size_t(y) * pitch + 2 * x]; }
    u8& V(i32 x, i32 y) {
        return data[std::size_t(h) * pitch + std::size_t(y) * pitch + 2 * x + 1];
    }
};

// The U and V samples of an NV12 picture as two planes of w / 2 x h / 2.
void SeparateChroma(Nv12& p, Bytes& u, Bytes& v) {
    // Split planes with pitch cw let TurnedSample check U and V one at a time, although the
    // picture itself must turn them as pairs.
    const i32 cw = p.w / 2, ch = p.h / 2;
    u.assign(std::size_t(cw) * ch, 0);
    v.assign(u.size(), 0);
    for (i32 y = 0; y < ch; ++y)
        for (i32 x = 0; x < cw; ++x) {
            u[std::size_t(y) * cw + x] = p.U(x, y);
            v[std::size_t(y) * cw + x] = p.V(x, y);
        }
}

TEST(RotateNv12Test, EveryLumaSampleIsTurnedOddSizesIncluded) {
    std::mt19937 gen(5);
    for (auto [w, h] :
         {std::pair{4, 2}, std::pair{5, 3}, std::pair{7, 6}, std::pair{6, 9}, std::pair{17, 33}}) {
        for (i32 rotation : {90, 180, 270}) {
            // The source rows carry 3 bytes of padding, filled with random values as well, and the
            // destination rows 2, so mixing up width and pitch shifts the samples.
            const i32 srcPitch = w + 3;
            Nv12 src(w, h, srcPitch);
            for (auto& v : src.data) v = u8(gen());
            const i32 tw = rotation == 180 ? w : h, th = rotation == 180 ? h : w, dstPitch = tw + 2;
            // Exactly the larger of the scratch copy and the turned NV12.
            const std::size_t scratch = std::size_t(w) * h * 3 / 2;
            // For 5 x 3 by 90 the turned picture is 3 x 5 at pitch 5: 5 * (5 + 2) = 35 bytes
            // against 22 for the scratch copy.
            const std::size_t turned = std::size_t(dstPitch) * (th + th / 2);
            // Two fills, because one marker could by chance equal the expected sample at a place
            // that was not written.
            for (u8 fill : {0x00, 0xFF}) {
                Bytes dst(std::max(scratch, turned), fill);
                ASSERT_TRUE(
                    RotateNv12(src.data.data(), srcPitch, w, h, dst.data(), dstPitch, rotation));
                // Copies the result into an Nv12 so that its accessors can be used. What lies
                // beyond the turned picture in dst is scratch space and is not compared.
                Nv12 out(tw, th, dstPitch);
                std::copy(dst.begin(), dst.begin() + out.data.size(), out.data.begin());
                for (i32 y = 0; y < th; ++y)
                    for (i32 x = 0; x < tw; ++x)
                        ASSERT_EQ(out.Y(x, y),
                                  TurnedSample(src.data.data(), srcPitch, w, h, rotation, x, y))
                            << w << "x" << h << " by " << rotation << " luma (" << x << ", " << y
                            << ") fill " << int(fill);
                // The chroma planes turn as planes of their own size.
                const i32 cw = w / 2, ch = h / 2;
                Bytes u, v;
                SeparateChroma(src, u, v);
                for (i32 y = 0; y < th / 2; ++y)
                    for (i32 x = 0; x < tw / 2; ++x) {
                        ASSERT_EQ(out.U(x, y), TurnedSample(u.data(), cw, cw, ch, rotation, x, y))
                            << w << "x" << h;
                        ASSERT_EQ(out.V(x, y), TurnedSample(v.data(), cw, cw, ch, rotation, x, y))
                            << w << "x" << h;
                    }
            }
        }
    }
}

TEST(RotateNv12Test, TightEvenPicturesFillEveryByteOfTheTurnedPicture) {
    // A destination of exactly the turned NV12 (pitch = turned width): every byte
    // is the turned luma or the turned U, V pair, with any kernel family.
    std::mt19937 gen(11);
    // Runs once with no processor feature allowed and once with all of them, so that both ends of
    // the kernel choice give the same samples.
    for (u32 allowed : {0u, u32(kPixCpuAllFeatures)}) {
        pixtest::PixCpuScope scope(0, allowed);
        for (auto [w, h] : {std::pair{2, 2}, std::pair{4, 6}, std::pair{16, 8}, std::pair{34, 18},
                            std::pair{64, 48}, std::pair{70, 36}}) {
            for (i32 rotation : {90, 180, 270}) {
                const i32 srcPitch = w + 5;
                Nv12 src(w, h, srcPitch);
                for (auto& v : src.data) v = u8(gen());
                const i32 tw = rotation == 180 ? w : h, th = rotation == 180 ? h : w;
                // Pitch tw and even sizes leave no padding: the data is exactly w * h * 3 / 2
                // bytes, so a write past the picture leaves the vector.
                Nv12 out(tw, th, tw);
                std::fill(out.data.begin(), out.data.end(), 0xCD);
                ASSERT_TRUE(RotateNv12(src.data.data(), srcPitch, w, h, out.data.data(), tw, rotation));
                const i32 cw = w / 2, ch = h / 2;
                Bytes u, v;
                SeparateChroma(src, u, v);
                for (i32 y = 0; y < th; ++y)
                    for (i32 x = 0; x < tw; ++x)
                        ASSERT_EQ(out.Y(x, y), TurnedSample(src.data.data(), srcPitch, w, h, rotation, x, y))
                            << w << "x" << h << " by " << rotation << " luma (" << x << ", " << y << ")";
                for (i32 y = 0; y < th / 2; ++y)
                    for (i32 x = 0; x < tw / 2; ++x) {
                        ASSERT_EQ(out.U(x, y), TurnedSample(u.data(), cw, cw, ch, rotation, x, y))
                            << w << "x" << h << " by " << rotation << " U (" << x << ", " << y << ")";
                        ASSERT_EQ(out.V(x, y), TurnedSample(v.data(), cw, cw, ch, rotation, x, y))
                            << w << "x" << h << " by " << rotation << " V (" << x << ", " << y << ")";
                    }
            }
        }
    }
}

TEST(RotateNv12Test, FourQuarterTurnsGiveBackTheOriginal) {
    for (auto [w, h] : {std::pair{6, 4}, std::pair{5, 7}}) {
        Nv12 src(w, h, w);
        std::mt19937 gen(w);
        for (auto& v : src.data) v = u8(gen());
        Bytes a = src.data;
        i32 cw = w, ch = h;
        for (int turn = 0; turn < 4; ++turn) {
            // Room for the turned picture and 8 spare bytes.
            Bytes b(std::size_t(cw) * ch * 3 / 2 + 8, 0);
            ASSERT_TRUE(RotateNv12(a.data(), cw, cw, ch, b.data(), ch, 90));
            std::swap(cw, ch);
            // Cuts the spare bytes off once the sizes are swapped, so that a is exactly one tight
            // NV12 again: 5 x 7 turned is 7 x 5, or 7 * (5 + 2) = 49 bytes. The next turn then
            // reads from a vector without slack.
            b.resize(std::size_t(cw) * (ch + ch / 2));
            a = b;
        }
        // After four turns the sizes are the original ones, so the length must match before the
        // samples are indexed with w and h.
        ASSERT_EQ(a.size(), src.data.size());
        // Odd widths leave the last UV byte of each row unused.
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x) EXPECT_EQ(a[std::size_t(y) * w + x], src.Y(x, y));
        for (i32 y = 0; y < h / 2; ++y)
            for (i32 x = 0; x < w / 2; ++x) {
                EXPECT_EQ(a[std::size_t(h) * w + std::size_t(y) * w + 2 * x], src.U(x, y));
                EXPECT_EQ(a[std::size_t(h) * w + std::size_t(y) * w + 2 * x + 1], src.V(x, y));
            }
    }
}

TEST(RotateNv12Test, RefusalsWriteNothing) {
    Nv12 src(4, 4, 4);
    Bytes dst(64, 0xAB);
    const Bytes untouched = dst;
    // Each row departs from a valid turn in the way its name tells. A height or width of 1 is
    // refused before anything is written, unlike RotateI420, which turns the luma of a one-column
    // picture first.
    const struct {
        const char* name;
        const u8* src;
        i32 srcPitch, w, h;
        u8* dst;
        i32 dstPitch, rotation;
    } cases[] = {
        {"rotation 45", src.data.data(), 4, 4, 4, dst.data(), 4, 45},
        {"height 0", src.data.data(), 4, 4, 0, dst.data(), 4, 90},
        {"negative height", src.data.data(), 4, 4, -4, dst.data(), 4, 90},
        {"width 0", src.data.data(), 4, 0, 4, dst.data(), 4, 90},
        {"null source", nullptr, 4, 4, 4, dst.data(), 4, 90},
        {"null destination", src.data.data(), 4, 4, 4, nullptr, 4, 90},
        {"source pitch 0", src.data.data(), 0, 4, 4, dst.data(), 4, 90},
        {"destination pitch -4", src.data.data(), 4, 4, 4, dst.data(), -4, 90},
        {"source pitch below the width", src.data.data(), 3, 4, 4, dst.data(), 4, 180},
        {"destination pitch below the turned width", src.data.data(), 4, 2, 4, dst.data(), 3, 90},
        {"one row", src.data.data(), 4, 4, 1, dst.data(), 4, 180},
        {"one column", src.data.data(), 4, 1, 4, dst.data(), 4, 180},
        // Temporaries beyond the allocator's 32-bit size: refused before any access.
        {"too large", src.data.data(), 100000, 100000, 100000, dst.data(), 100000, 180},
        {"largest i32 sizes", src.data.data(), 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, dst.data(),
         0x7FFFFFFF, 90},
    };
    // The two huge cases pass the same small buffers, so they hold only if the refusal precedes
    // any access. 100000 x 100000 is 10^10 luma samples, beyond the 2^32 - 1 of a 32-bit size.
    for (const auto& c : cases) {
        EXPECT_FALSE(RotateNv12(c.src, c.srcPitch, c.w, c.h, c.dst, c.dstPitch, c.rotation))
            << c.name;
        // Compared after each case, so a stray write is reported under the name of the case that
        // made it.
        EXPECT_EQ(dst, untouched) << c.name;
    }
}

// The temporaries come from the pixel library's allocator; with it failing the
// operations answer false and write nothing.
class NoMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The function table is global, so it is saved whole before one entry is replaced. The
        // other entries stay in use.
        saved_ = g_pixMemFuncs;
        g_pixMemFuncs.allocate = [](std::size_t) -> void* { return nullptr; };
    }
    // GoogleTest calls TearDown even after a failed assertion in the body, so later tests get the
    // working allocator back.
    void TearDown() override { g_pixMemFuncs = saved_; }
    PixMemFuncs saved_{};
};

TEST_F(NoMemoryTest, RotateNv12AndBgrxToNv12AnswerFalseUntouched) {
    const Bytes src = Random(4 * 8 * 8, 1);
    // Pitch 10 and 8 rows with half as many again for chroma: 120 bytes, enough for the padded
    // picture and for the tight ones below.
    Bytes dst(10 * 8 * 3 / 2, 0x42);
    const Bytes untouched = dst;
    // A turned picture with a pitch beyond its width goes through the temporary.
    EXPECT_FALSE(RotateNv12(src.data(), 8, 8, 8, dst.data(), 10, 90));
    // 32 is the source pitch, 4 bytes for each of 8 pixels. Unlike the rotation, this call fails
    // even for a tight destination.
    EXPECT_FALSE(BgrxToNv12(src.data(), 32, dst.data(), 8, 8, 8));
    EXPECT_EQ(dst, untouched);
    // RotateI420 needs no temporary, nor RotateNv12 into a tight picture of even size.
    EXPECT_TRUE(RotateI420(src.data(), 8, 8, 8, dst.data(), 8, 90));
    EXPECT_TRUE(RotateNv12(src.data(), 8, 8, 8, dst.data(), 8, 90));
}

TEST(BgrxToNv12Test, EqualsBgrxToI420FollowedByTheRepack) {
    for (auto [w, h] : {std::pair{2, 2}, std::pair{8, 6}, std::pair{34, 18}}) {
        // One spare pixel at the end of each source row keeps pitch and width apart.
        const u32 srcPitch = 4 * w + 4;
        const Bytes src = Random(std::size_t(srcPitch) * h, w);
        const u32 pitch = w + 6;
        Bytes nv12(std::size_t(pitch) * h * 3 / 2, 0);
        ASSERT_TRUE(BgrxToNv12(src.data(), srcPitch, nv12.data(), pitch, w, h));

        Bytes i420(std::size_t(pitch) * h * 3 / 2, 0);
        ASSERT_TRUE(BgrxToI420(src.data(), srcPitch, i420.data(), pitch, w, h));
        const std::size_t plane = std::size_t(pitch) * h;
        // The chroma planes lie a full and a five-quarter luma plane into the buffer, with half
        // the pitch as step. For 8 x 6 the pitch is 14: U starts at 84, V at 84 + 21 = 105, and 3
        // rows of 7 bytes fill the gap exactly.
        const u8* planes[3] = {i420.data(), i420.data() + plane, i420.data() + plane + plane / 4};
        const i32 steps[3] = {i32(pitch), i32(pitch / 2), i32(pitch / 2)};
        // Zeroed like nv12, so the row padding agrees and the vectors can be compared whole.
        Bytes expected(nv12.size(), 0);
        ASSERT_EQ(PixI420ToNv12(planes, steps, expected.data(), pitch, expected.data() + plane,
                                pitch, w, h),
                  PixStatus::Ok);
        EXPECT_EQ(nv12, expected) << w << "x" << h;
    }
}

TEST(BgrxToNv12Test, PitchesBeyondTheStepRangeFailUntouched) {
    // Taken as i32 steps such pitches would turn negative and walk backwards.
    const Bytes src = Random(4 * 4 * 4, 6);
    Bytes dst(64, 0xCD);
    const Bytes untouched = dst;
    EXPECT_FALSE(BgrxToNv12(src.data(), 0x80000000u, dst.data(), 4, 4, 4));
    // Read as an i32, 0xFFFFFFF0 is -16. Both pitches are tested in both conversions, one at a
    // time.
    EXPECT_FALSE(BgrxToNv12(src.data(), 16, dst.data(), 0xFFFFFFF0u, 4, 4));
    EXPECT_FALSE(BgrxToI420(src.data(), 0x80000010u, dst.data(), 4, 4, 4));
    EXPECT_FALSE(BgrxToI420(src.data(), 16, dst.data(), 0x80000000u, 4, 4));
    EXPECT_EQ(dst, untouched);
}

TEST(BgrxToNv12Test, OddAndTinySizesFail) {
    const Bytes src = Random(4 * 5 * 5, 2);
    Bytes nv12(64, 0xCD);
    const Bytes untouched = nv12;
    // In turn an odd width, an odd height, a width of 1 and a height of 0. None of them may write
    // anything, not even the even part.
    EXPECT_FALSE(BgrxToNv12(src.data(), 20, nv12.data(), 5, 5, 4));
    EXPECT_FALSE(BgrxToNv12(src.data(), 20, nv12.data(), 4, 4, 5));
    EXPECT_FALSE(BgrxToNv12(src.data(), 20, nv12.data(), 4, 1, 4));
    EXPECT_FALSE(BgrxToNv12(src.data(), 20, nv12.data(), 4, 4, 0));
    EXPECT_EQ(nv12, untouched);
    // BgrxToI420 has written the even part when it answers false for an odd size.
    Bytes i420(std::size_t(5) * 4 * 3 / 2 + 8, 0xCD);
    EXPECT_FALSE(BgrxToI420(src.data(), 20, i420.data(), 5, 5, 4));
    // Byte 0 must have changed, which relies on the first seeded pixel not converting to 0xCD. The
    // seed is fixed, so the outcome does not vary. Byte 4 is the odd fifth column of row 0 and
    // must still hold the marker.
    EXPECT_NE(i420[0], 0xCD);
    EXPECT_EQ(i420[4], 0xCD);
}

TEST(Yuv444ToNv12Test, ChromaIsTheTruncatedMeanOfEachBlock) {
    // 2 x 2: Y 10 20 / 30 40, U 1 2 / 3 4, V all 255.
    const Bytes src = {10, 20, 30, 40, 1, 2, 3, 4, 255, 255, 255, 255};
    Bytes nv12(6, 0);
    // U is (1 + 2 + 3 + 4) >> 2 = 10 >> 2 = 2, where rounding would give 3. V sums to 1020, more
    // than a byte holds, and must still come out as 255.
    ASSERT_TRUE(Yuv444ToNv12(src.data(), 2, nv12.data(), 2, 2, 2));
    EXPECT_EQ(nv12, (Bytes{10, 20, 30, 40, 2, 255}));
    Bytes i420(6, 0);
    // With a single chroma sample of each kind, NV12 and I420 have the same bytes.
    ASSERT_TRUE(Yuv444ToI420(src.data(), 2, i420.data(), 2, 2, 2));
    EXPECT_EQ(i420, (Bytes{10, 20, 30, 40, 2, 255}));
}

TEST(Yuv444ToNv12Test, OddColumnAndRowUntouchedAndOneRowWritesNothing) {
    const i32 w = 5, h = 4, pitch = 6;
    const Bytes src = Random(std::size_t(w) * h * 3, 3);
    Bytes nv12(std::size_t(pitch) * h * 3 / 2, 0xEE);
    ASSERT_TRUE(Yuv444ToNv12(src.data(), w, nv12.data(), pitch, w, h));
    for (i32 y = 0; y < h; ++y) {
        // Column 4 is the odd one and keeps the marker; column 3 is the last one copied.
        EXPECT_EQ(nv12[std::size_t(y) * pitch + 4], 0xEE);
        EXPECT_EQ(nv12[std::size_t(y) * pitch + 3], src[std::size_t(y) * w + 3]);
    }
    for (i32 y = 0; y < h / 2; ++y) {
        // Two pairs fill bytes 0 to 3 of a UV row, so byte 4 must be untouched.
        EXPECT_EQ(nv12[std::size_t(h) * pitch + std::size_t(y) * pitch + 4], 0xEE);
        // The source planes are tight, so U starts at w * h = 20. r0 and r1 are the two luma-sized
        // rows that make up chroma row y.
        const std::size_t u = std::size_t(w) * h, r0 = std::size_t(2 * y) * w, r1 = r0 + w;
        // Byte 2 is the U of the second pair, the mean over columns 2 and 3. For y = 0 it takes
        // source bytes 22, 23, 27 and 28.
        EXPECT_EQ(nv12[std::size_t(h) * pitch + std::size_t(y) * pitch + 2],
                  (src[u + r0 + 2] + src[u + r0 + 3] + src[u + r1 + 2] + src[u + r1 + 3]) >> 2);
    }
    Bytes one(16, 0xEE);
    // With one row there is no full block, and the answer is still true. Not even the luma row is
    // copied.
    EXPECT_TRUE(Yuv444ToNv12(src.data(), w, one.data(), w, w, 1));
    EXPECT_TRUE(Yuv444ToI420(src.data(), w, one.data(), w, w, 1));
    EXPECT_EQ(one, Bytes(16, 0xEE));
}

TEST(Yuv444ToI420Test, ChromaRowsFollowEachOtherWhateverThePitch) {
    const i32 w = 4, h = 4, pitch = 8;
    Bytes src(std::size_t(w) * h * 3);
    // Each byte holds its own index, so plane 1 runs from 16 to 31 and plane 2 from 32 to 47.
    std::iota(src.begin(), src.end(), 0);
    Bytes dst(std::size_t(pitch) * h * 3 / 2, 0);
    ASSERT_TRUE(Yuv444ToI420(src.data(), w, dst.data(), pitch, w, h));
    // The planes start where the pitch puts them, at 32 and 40, even though the 2 x 2 samples fill
    // only half of each 8-byte plane.
    const std::size_t u = std::size_t(pitch) * h, v = (5 * u) / 4;
    // U rows of 2 bytes packed back to back: blocks of plane 1 (values 16 to 31).
    EXPECT_EQ(dst[u + 0], (16 + 17 + 20 + 21) >> 2);
    EXPECT_EQ(dst[u + 1], (18 + 19 + 22 + 23) >> 2);
    // The second U row starts right after the first, at u + 2. Rows spaced by half the pitch would
    // put it at u + 4.
    EXPECT_EQ(dst[u + 2], (24 + 25 + 28 + 29) >> 2);
    // The last V sample, from the bottom right block: (42 + 43 + 46 + 47) >> 2 = 178 >> 2 = 44.
    EXPECT_EQ(dst[v + 3], (32 + 10 + 32 + 11 + 32 + 14 + 32 + 15) >> 2);
}

TEST(Bgr24ToBgrxTest, InPlaceEqualsOutOfPlace) {
    const u32 w = 5, h = 3, pitch = 4 * w;
    Bytes buffer(std::size_t(pitch) * h, 0);
    const Bytes bgr = Random(std::size_t(3 * w) * h, 4);
    // Spreads the tight 15-byte rows out to the 20-byte pitch that the BGRx rows need, so that
    // each row can grow in place.
    for (u32 y = 0; y < h; ++y)
        std::copy_n(bgr.begin() + 3 * w * y, 3 * w, buffer.begin() + pitch * y);
    Bytes outOfPlace(buffer.size(), 0);
    // Must run before the in-place call, which overwrites the source in buffer.
    ASSERT_TRUE(Bgr24ToBgrx(buffer.data(), pitch, outOfPlace.data(), pitch, w, h));
    // In place, pixel 1 is written to bytes 4 to 7, where the sources of pixels 1 and 2 (bytes 3
    // to 8) still lie. The result is right only if no pixel is overwritten before it has been
    // read.
    ASSERT_TRUE(Bgr24ToBgrx(buffer.data(), pitch, buffer.data(), pitch, w, h));
    EXPECT_EQ(buffer, outOfPlace);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            // The fourth byte is set to 0xFF, and the green byte keeps its place within the pixel.
            EXPECT_EQ(buffer[pitch * y + 4 * x + 3], 0xFF);
            EXPECT_EQ(buffer[pitch * y + 4 * x + 1], bgr[3 * w * y + 3 * x + 1]);
        }
    // A packed BGR24 source turned into BGRx in the same buffer, rows kept in order.
    Bytes packed(std::size_t(4 * w) * h, 0);
    std::copy(bgr.begin(), bgr.end(), packed.begin());
    // Here the rows move as well: row 1 goes from bytes 15 to 29 to bytes 20 to 39, over the start
    // of row 2 at 30. Later rows have to be read before earlier ones are written.
    ASSERT_TRUE(Bgr24ToBgrx(packed.data(), 3 * w, packed.data(), 4 * w, w, h));
    for (u32 y = 0; y < h; ++y) EXPECT_EQ(packed[4 * w * y + 2], bgr[3 * w * y + 2]);
    // A width of 0 is accepted as nothing to do.
    EXPECT_TRUE(Bgr24ToBgrx(packed.data(), 3 * w, packed.data(), 4 * w, 0, h));
}

TEST(CropTest, I420RangeGivesATightPictureWithChromaFromItsSample) {
    const u32 p = 8, h = 8;
    Bytes src(std::size_t(p) * h * 3 / 2);
    std::iota(src.begin(), src.end(), 0);
    Bytes dst(24, 0);
    // The range is left, top, right, bottom with the last two exclusive: 2, 2, 6, 6 is 4 x 4
    // pixels, which take 16 + 4 + 4 = 24 bytes.
    ASSERT_TRUE(CropI420(src.data(), p, h, dst.data(), 2, 2, 6, 6));
    EXPECT_EQ(dst[0], 2 * 8 + 2);
    EXPECT_EQ(dst[15], 5 * 8 + 5);
    // U plane at 64 with pitch 4: chroma row 1, column 1.
    EXPECT_EQ(dst[16], 64 + 4 + 1);
    // The last U sample: chroma row 2, column 2 of the plane at 64, hence 64 + 2 * 4 + 2.
    EXPECT_EQ(dst[19], 64 + 8 + 2);
    EXPECT_EQ(dst[20], 80 + 4 + 1);  // V at 64 + 16
    EXPECT_EQ(dst[23], 80 + 8 + 2);
}

TEST(CropTest, Nv12And444Ranges) {
    const u32 p = 10, h = 6;
    Bytes nv12(std::size_t(p) * h * 3 / 2);
    std::iota(nv12.begin(), nv12.end(), 0);
    Bytes out(std::size_t(4) * 2 * 3 / 2, 0);
    ASSERT_TRUE(CropNv12(nv12.data(), p, h, out.data(), 4, 2, 8, 4));
    // Luma rows 2 and 3 from column 4 are 24 to 27 and 34 to 37. The UV rows start at 60, so
    // chroma row 1 from byte 4 on is 74 to 77.
    EXPECT_EQ(out, (Bytes{24, 25, 26, 27, 34, 35, 36, 37, 74, 75, 76, 77}));

    Bytes yuv(std::size_t(p) * h * 3);
    std::iota(yuv.begin(), yuv.end(), 0);
    Bytes crop(3 * 2 * 2, 0);
    ASSERT_TRUE(Crop444(yuv.data(), p, h, crop.data(), 1, 3, 3, 5));
    // All three planes have the full size, so the same four positions repeat 60 and 120 bytes
    // further on.
    EXPECT_EQ(crop, (Bytes{31, 32, 41, 42, 91, 92, 101, 102, 151, 152, 161, 162}));
    Bytes none(4, 0x77);
    // An empty range, here no rows and below no columns, succeeds and writes nothing.
    EXPECT_TRUE(Crop444(yuv.data(), p, h, none.data(), 1, 3, 3, 3));
    EXPECT_TRUE(CropI420(yuv.data(), p, h, none.data(), 1, 3, 1, 5));
    EXPECT_EQ(none, Bytes(4, 0x77));
    // Right (4) lies left of left (5): such a reversed range is refused, not treated as empty.
    EXPECT_FALSE(CropNv12(nv12.data(), p, h, none.data(), 5, 3, 4, 4));
    EXPECT_EQ(none, Bytes(4, 0x77));
}

TEST(CropTest, OddOriginsStartAtTheChromaSampleOfTheirLumaSample) {
    // Origin (3, 3): chroma sample (1, 1), so NV12 pairs keep U before V.
    const u32 p = 10, h = 6;
    Bytes nv12(std::size_t(p) * h * 3 / 2);
    std::iota(nv12.begin(), nv12.end(), 0);
    Bytes out(std::size_t(4) * 2 * 3 / 2, 0);
    ASSERT_TRUE(CropNv12(nv12.data(), p, h, out.data(), 3, 3, 7, 5));
    // The luma starts at the odd offset 33, but the chroma at 60 + 10 + 2 = 72, the U of pair 1.
    // Using the luma column as a byte offset would start at 73, on a V, and swap the two for the
    // whole row.
    EXPECT_EQ(out, (Bytes{33, 34, 35, 36, 43, 44, 45, 46, 72, 73, 74, 75}));
    Bytes i420(std::size_t(p) * h * 3 / 2);
    std::iota(i420.begin(), i420.end(), 0);
    Bytes crop(std::size_t(4) * 2 * 3 / 2, 0);
    // With pitch 5 the U plane's row 1, column 1 is 60 + 5 + 1 = 66, and the V plane's is 75 + 5 +
    // 1 = 81.
    ASSERT_TRUE(CropI420(i420.data(), p, h, crop.data(), 3, 3, 7, 5));
    // U plane at 60, pitch 5: row 1, column 1; V plane at 60 + 15.
    EXPECT_EQ(Bytes(crop.begin() + 8, crop.end()), (Bytes{66, 67, 81, 82}));
}

}  // namespace
