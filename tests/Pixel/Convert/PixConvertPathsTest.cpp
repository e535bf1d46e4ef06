// Every conversion through every CPU level and every kernel family of level 0,
// against level 0's portable loops on the same random pictures: guarded planes
// with padded odd steps, odd and even sizes, top-down and bottom-up (negative
// steps). The bytes must be identical, canaries and padding included; a mismatch
// names the operation, the level, the kernel family, the size and the first
// differing byte.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Pixel/Convert/PixConvert.h"
#include "Pixel/PixCpu.h"

namespace {

// Runs conversions twice on identical pictures and compares what they leave in memory. The table
// in Ops holds one row for each conversion: functions that give its plane shapes, and a wrapper
// that hides its own argument list. RunOp turns those shapes into guarded planes through Make,
// runs the call and records an Outcome, and FirstDifference turns two Outcomes into a message. The
// level and the allowed features are shared state set by PixCpuScope, so a scope has to be alive
// before a conversion is called. The second test uses the same table for sizes that may be
// refused.
struct Shape {
    int rowBytes, rows, pad;
};

// The buffers own the memory and ptr only points into it, so a Planes must outlive every use of
// its pointers. Holding each buffer by unique_ptr keeps its object in place when the vector grows
// or the Planes is returned.
struct Planes {
    std::vector<std::unique_ptr<GuardedBuffer>> buffers;
    std::vector<u8*> ptr;
    std::vector<i32> step;
};

// Builds one buffer per shape, in the order of the shapes, so index k means the same plane in
// buffers, ptr and step. The comparisons rest on equal seeds giving equal bytes.
Planes Make(const std::vector<Shape>& shapes, bool bottomUp, unsigned seed) {
    Planes p;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const Shape& s = shapes[k];
        // The third argument is the row step in bytes: five 3-byte pixels with the default pad
        // give 15 + 5 = 20.
        auto b = std::make_unique<GuardedBuffer>(s.rowBytes, s.rows, s.rowBytes + s.pad);
        // Each plane gets its own seed, so chroma planes of equal size hold different bytes and a
        // conversion that swaps them is noticed.
        b->FillRandom(seed + 101 * unsigned(k));
        // Pointer and step change together: bottom-up starts at the last row in memory and steps
        // backwards, so walking down the picture stays inside the buffer.
        p.ptr.push_back(bottomUp ? b->LastRow() : b->Data());
        p.step.push_back(bottomUp ? -b->Step() : b->Step());
        // This comes last because the move leaves b null, and the pointer and step are read from b
        // above.
        p.buffers.push_back(std::move(b));
    }
    return p;
}

using Call = std::function<PixStatus(Planes& in, Planes& out, int w, int h)>;

// The shapes from in and out must list planes in the order in which call indexes them. An output
// shape also decides which bytes are compared as pixels and which count as padding.
struct Op {
    const char* name;
    std::function<std::vector<Shape>(int w, int h)> in, out;
    Call call;
};

// Plane arrays as the conversions take them.
const u8* const* In3(Planes& p) {
    // The array is static so that the returned pointer is still valid after the return. The next
    // In3 on the same thread overwrites it, so a call can use only one In3 result at a time.
    static thread_local const u8* a[3];
    // Reads three entries without a check, so the shapes must describe three planes.
    for (int k = 0; k < 3; ++k) a[k] = p.ptr[k];
    return a;
}
// Hands out the vector's own storage, valid as long as p lives and ptr is not resized.
u8* const* Out3(Planes& p) { return p.ptr.data(); }
// Rows are viewed as 16-bit pixels, so the step must be even. This is why the 565 shapes ask for a
// pad of 6: at width 5 the step is 16, where the default pad would give 15 and put every second
// row on an odd offset.
const u16* In16(Planes& p) { return reinterpret_cast<const u16*>(p.ptr[0]); }
u16* Out16(Planes& p) { return reinterpret_cast<u16*>(p.ptr[0]); }

// Shapes: a packed plane, planar 4:2:0 (chroma rounded down or up), 4:4:4 with one
// step for all planes, NV12.
std::vector<Shape> Packed(int bytesPerPixel, int w, int h, int pad = 5) {
    return {{bytesPerPixel * w, h, pad}};
}
std::vector<Shape> Planar420(int w, int h, bool roundUp = false) {
    // For width 5 the chroma width is 2 rounded down and 3 rounded up.
    const int cw = roundUp ? (w + 1) / 2 : w / 2, ch = roundUp ? (h + 1) / 2 : h / 2;
    // Chroma is kept at 1 x 1 or more, so a 1 x 1 picture still has real chroma planes to point
    // at. The pads 3 and 7 make the two chroma steps differ by 4, which exposes a conversion that
    // uses one for the other.
    return {{w, h, 5}, {cw < 1 ? 1 : cw, ch < 1 ? 1 : ch, 3}, {cw < 1 ? 1 : cw, ch < 1 ? 1 : ch, 7}};
}
// The pads must be equal here, because the 4:4:4 calls pass step[0] for all three planes.
std::vector<Shape> Planar444(int w, int h) { return {{w, h, 5}, {w, h, 5}, {w, h, 5}}; }
// A chroma row holds two bytes per pixel pair: width 5 gives 4 bytes, and width 1 is raised to 2.
std::vector<Shape> Nv12(int w, int h) { return {{w, h, 5}, {2 * (w / 2) < 2 ? 2 : 2 * (w / 2), h / 2 < 1 ? 1 : h / 2, 3}}; }

// Built on first use and returned by reference. A new conversion is covered by both tests as soon
// as it has a row here.
const std::vector<Op>& Ops() {
    static const std::vector<Op> ops = {
        {"Rgb565ToBgr24", [](int w, int h) { return Packed(2, w, h, 6); },
         [](int w, int h) { return Packed(3, w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixRgb565ToBgr24(In16(i), i.step[0], o.ptr[0], o.step[0], w, h);
         }},
        {"Bgr24ToRgb565", [](int w, int h) { return Packed(3, w, h); },
         [](int w, int h) { return Packed(2, w, h, 6); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixBgr24ToRgb565(i.ptr[0], i.step[0], Out16(o), o.step[0], w, h);
         }},
        {"BgrxToYv12", [](int w, int h) { return Packed(4, w, h); },
         [](int w, int h) { return Planar420(w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixBgrxToYv12(i.ptr[0], i.step[0], Out3(o), o.step.data(), w, h);
         }},
        {"Yv12ToNv12", [](int w, int h) { return Planar420(w, h); },
         [](int w, int h) { return Nv12(w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixYv12ToNv12(In3(i), i.step.data(), o.ptr[0], o.step[0], o.ptr[1], o.step[1],
                                  w, h);
         }},
        {"BgrxToI420", [](int w, int h) { return Packed(4, w, h); },
         [](int w, int h) { return Planar420(w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixBgrxToI420(i.ptr[0], i.step[0], Out3(o), o.step.data(), w, h);
         }},
        {"BgrxToYuy2", [](int w, int h) { return Packed(4, w, h); },
         [](int w, int h) { return Packed(2, w + 1, h); },
         [](Planes& i, Planes& o, int w, int h) {
             // The output shape is one pixel wider than the picture, so width 5 has 12 bytes, room
             // for three whole 4-byte pairs. Bytes in that extra pixel are compared as pixels, not
             // guarded as padding.
             return PixBgrxToYuy2(i.ptr[0], i.step[0], o.ptr[0], o.step[0], w, h);
         }},
        {"RgbxToYuv444", [](int w, int h) { return Packed(4, w, h); },
         [](int w, int h) { return Planar444(w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixRgbxToYuv444(i.ptr[0], i.step[0], Out3(o), o.step[0], w, h);
         }},
        {"I420ToNv12", [](int w, int h) { return Planar420(w, h); },
         [](int w, int h) { return Nv12(w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixI420ToNv12(In3(i), i.step.data(), o.ptr[0], o.step[0], o.ptr[1], o.step[1],
                                  w, h);
         }},
        {"I420ToBgra", [](int w, int h) { return Planar420(w, h); },
         [](int w, int h) { return Packed(4, w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixI420ToBgra(In3(i), i.step.data(), o.ptr[0], o.step[0], w, h, 0x5A);
         }},
        {"Nv12ToBgra", [](int w, int h) { return Nv12(w, h); },
         [](int w, int h) { return Packed(4, w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixNv12ToBgra(i.ptr[0], i.step[0], i.ptr[1], i.step[1], o.ptr[0], o.step[0], w,
                                  h, 0xA5);
         }},
        {"I420ToRgb565", [](int w, int h) { return Planar420(w, h, true); },
         [](int w, int h) { return Packed(2, w, h, 6); },
         [](Planes& i, Planes& o, int w, int h) {
             // The input shape of this row rounds chroma up: a 5 x 5 picture comes with 3 x 3
             // chroma planes, where the other 4:2:0 rows have 2 x 2.
             return PixI420ToRgb565(In3(i), i.step.data(), Out16(o), o.step[0], w, h);
         }},
        {"Nv12ToYuy2", [](int w, int h) { return Nv12(w, h); },
         [](int w, int h) { return Packed(2, w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             // Unlike BgrxToYuy2, the output shape has no extra pixel. At width 5 a row ends after
             // 10 bytes, and a write beyond that lands in the padding.
             return PixNv12ToYuy2(i.ptr[0], i.step[0], i.ptr[1], i.step[1], o.ptr[0], o.step[0], w,
                                  h);
         }},
        {"Nv12ToI420", [](int w, int h) { return Nv12(w, h); },
         [](int w, int h) { return Planar420(w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixNv12ToI420(i.ptr[0], i.step[0], i.ptr[1], i.step[1], Out3(o), o.step.data(),
                                  w, h);
         }},
        {"Yuy2ToBgra", [](int w, int h) { return Packed(2, w + 1, h); },
         [](int w, int h) { return Packed(4, w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixYuy2ToBgra(i.ptr[0], i.step[0], o.ptr[0], o.step[0], w, h, 0xA5);
         }},
        {"Yuv444ToBgra", [](int w, int h) { return Planar444(w, h); },
         [](int w, int h) { return Packed(4, w, h); },
         [](Planes& i, Planes& o, int w, int h) {
             return PixYuv444ToBgra(In3(i), i.step[0], o.ptr[0], o.step[0], w, h, 0x33);
         }},
    };
    return ops;
}

// What one run produced: the status, the pixel bytes of every output plane and
// the first damaged canary (padding and guards), if any.
struct Outcome {
    PixStatus status;
    std::vector<std::vector<u8>> bytes;
    // Needed to turn an index into the flat bytes back into a row and a column.
    std::vector<std::size_t> rowBytes;
    std::string damage;
};

Outcome RunOp(const Op& op, int w, int h, bool bottomUp, unsigned seed) {
    Planes in = Make(op.in(w, h), bottomUp, seed);
    // The output starts as random bytes that are the same in each run with this seed. A pixel that
    // only one of two runs writes therefore shows up as a difference.
    Planes out = Make(op.out(w, h), bottomUp, seed + 7777);
    Outcome o;
    o.status = op.call(in, out, w, h);
    for (std::size_t k = 0; k < out.buffers.size(); ++k) {
        const GuardedBuffer& b = *out.buffers[k];
        o.bytes.push_back(b.Pixels());
        o.rowBytes.push_back(b.RowBytes());
        // Only the first damaged plane is kept.
        if (o.damage.empty() && !b.DamagedCanary().empty())
            o.damage = "plane " + std::to_string(k) + ": " + b.DamagedCanary();
    }
    return o;
}

// The first difference, or empty.
std::string FirstDifference(const Outcome& want, const Outcome& got) {
    // Status comes first, then canaries, then bytes, and only the first finding is reported. Both
    // outcomes must come from the same op and size, since got is indexed with the sizes of want.
    std::ostringstream s;
    if (want.status != got.status)
        s << "status " << i32(got.status) << " instead of " << i32(want.status);
    else if (!got.damage.empty())
        s << "canary written, " << got.damage;
    // The break below leaves only the inner loop; the test for an empty message ends the outer
    // one.
    for (std::size_t k = 0; k < want.bytes.size() && s.str().empty(); ++k)
        for (std::size_t i = 0; i < want.bytes[k].size(); ++i)
            if (want.bytes[k][i] != got.bytes[k][i]) {
                // With 15 bytes to a row, index 17 is reported as row 1, byte 2.
                s << "plane " << k << ", row " << i / want.rowBytes[k] << ", byte "
                  << i % want.rowBytes[k];
                // The casts print numbers; a plain byte would be streamed as a character.
                s << ": " << int(got.bytes[k][i]) << " instead of " << int(want.bytes[k][i]);
                break;
            }
    return s.str();
}

// The family is only a label for the failure message; level and allowed are what select the code.
struct Candidate {
    const char* family;
    i32 level;
    u32 allowed;
};

// Level 0 with each family it can pick, and levels 1 to 5 with everything allowed.
std::vector<Candidate> Candidates() {
    // The mask is an upper limit, since usable features are the detected ones and the mask. On a
    // processor without AVX2 the first row cannot reach AVX2 kernels.
    return {{"avx2", 0, kPixCpuAllFeatures},
            {"vector128", 0, kPixCpuSse2 | kPixCpuSsse3 | kPixCpuSse41},
            {"sse2", 0, kPixCpuSse2},
            {"all", 1, kPixCpuAllFeatures},
            {"all", 2, kPixCpuAllFeatures},
            {"all", 3, kPixCpuAllFeatures},
            {"all", 4, kPixCpuAllFeatures},
            {"all", 5, kPixCpuAllFeatures}};
}

// Many widths sit just below, at and just above a power of two, such as 31, 32 and 33, where a
// vector loop gains or loses a remainder.
const std::vector<std::array<int, 2>>& Sizes() {
    static const std::vector<std::array<int, 2>> sizes = {
        {1, 1},  {2, 2},  {3, 3},  {4, 2},  {5, 5},  {7, 4},   {8, 2},   {15, 3},  {16, 4},
        {17, 5}, {31, 2}, {32, 3}, {33, 4}, {47, 2}, {63, 3},  {64, 2},  {65, 5},  {95, 3},
        {96, 2}, {127, 3}, {128, 4}, {129, 2}, {255, 3}, {256, 2}, {257, 3}, {1030, 2}, {1921, 3}};
    return sizes;
}

// The portable result is made once for each op, size and direction, and every candidate is held
// against it.
TEST(PixConvertPaths, EveryLevelAndKernelFamilyMatchesThePortableBytes) {
    for (const Op& op : Ops())
        for (const auto& [w, h] : Sizes())
            for (bool bottomUp : {false, true}) {
                // Derived from the case alone, so a failure can be repeated: 5 x 5 gives 690
                // top-down and 691 bottom-up.
                const unsigned seed = unsigned(w * 131 + h * 7 + (bottomUp ? 1 : 0));
                Outcome want;
                {
                    // The braces end this scope before a candidate's scope begins, so the two
                    // settings never overlap.
                    pixtest::PixCpuScope portable(0, 0);
                    want = RunOp(op, w, h, bottomUp, seed);
                }
                for (const Candidate& c : Candidates()) {
                    pixtest::PixCpuScope scope(c.level, c.allowed);
                    const std::string diff = FirstDifference(want, RunOp(op, w, h, bottomUp, seed));
                    EXPECT_TRUE(diff.empty())
                        << op.name << " level " << c.level << " family " << c.family << " at "
                        << w << "x" << h << (bottomUp ? " bottom-up" : "") << ": " << diff;
                }
            }
}

// Compares statuses with the portable code's answer instead of fixed values, because the smallest
// accepted size differs between conversions.
TEST(PixConvertPaths, RefusalsAreTheSameAtEveryLevel) {
    // Sizes below every minimum and a 1 x 1 picture (below the minimum of some):
    // each candidate answers the portable code's status, and a refused call
    // writes nothing.
    for (const Op& op : Ops())
        for (const auto& [w, h] : std::vector<std::array<int, 2>>{{0, 4}, {4, -1}, {1, 1}, {1, 4}}) {
            PixStatus want;
            {
                pixtest::PixCpuScope portable(0, 0);
                // The planes are made for 4 x 4 whatever size is passed. Sizes such as 0 or -1
                // could not describe a buffer, and an accepted 1 x 4 still fits.
                Planes in = Make(op.in(4, 4), false, 5);
                Planes out = Make(op.out(4, 4), false, 6);
                want = op.call(in, out, w, h);
            }
            for (const Candidate& c : Candidates()) {
                pixtest::PixCpuScope scope(c.level, c.allowed);
                Planes in = Make(op.in(4, 4), false, 5);
                Planes out = Make(op.out(4, 4), false, 6);
                std::vector<std::vector<u8>> before;
                // Taken before the call, while the planes still hold their random fill.
                for (auto& b : out.buffers) before.push_back(b->Snapshot());
                EXPECT_EQ(op.call(in, out, w, h), want)
                    << op.name << " level " << c.level << " family " << c.family << " " << w
                    << "x" << h;
                // A negative status means refusal. An accepted size may write, so its planes are
                // not held to the snapshot.
                if (i32(want) < 0) {
                    for (std::size_t k = 0; k < before.size(); ++k)
                        EXPECT_TRUE(out.buffers[k]->Unchanged(before[k])) << op.name;
                }
            }
        }
}

}  // namespace
