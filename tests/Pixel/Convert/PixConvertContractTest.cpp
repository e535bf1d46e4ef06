// The argument contract of every conversion: each null pointer, each size below
// the minimum and each bad step gives its status in the documented order, and a
// refused call writes nothing.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Pixel/Convert/PixConvert.h"

namespace {

// How an image crosses the interface: one pointer, the two NV12 pointers, or an
// array of three plane pointers.
enum class Kind { One, Nv12, Array };

// Counts the pointers that can be nulled one by one. For `Array` these are the three plane
// pointers; the array's own address is a separate case.
int PointerCount(Kind k) { return k == Kind::One ? 1 : (k == Kind::Nv12 ? 2 : 3); }

// The pointers and steps have no initial values, so the test fills them in before any call. The
// 8x6 size is even and above the minimum of each operation, so a case that changes one thing has
// just that one fault.
struct Args {
    const u8* src[3];
    i32 srcStep[3];
    bool srcArrayNull = false;
    u8* dst[3];
    i32 dstStep[3];
    bool dstArrayNull = false;
    i32 width = 8, height = 6;

    // `src` is a member and has an address of its own, so a null array can only be passed by way
    // of the flag. Nulling its elements is a different case.
    const u8* const* SrcArray() const { return srcArrayNull ? nullptr : src; }
    u8* const* DstArray() const { return dstArrayNull ? nullptr : dst; }
    // A null pointer stays null through the cast, so the null cases reach the 16-bit conversions
    // too.
    const u16* Src16() const { return reinterpret_cast<const u16*>(src[0]); }
    u16* Dst16() const { return reinterpret_cast<u16*>(dst[0]); }
};

// One row of the table: how the images are passed, the smallest size, and what the checks do.
// `call` hides the differing signatures, so one loop can drive the whole table.
struct Op {
    const char* name;
    Kind src, dst;
    int minWidth, minHeight;
    bool planesAfterSize;  // source plane pointers checked after the size
    bool stepsChecked;
    std::function<PixStatus(const Args&)> call;
};

// Built on the first call and kept. A new conversion needs a row here, and `CasesFor` derives its
// cases from the row's fields.
const std::vector<Op>& Ops() {
    static const std::vector<Op> ops = {
        {"Rgb565ToBgr24", Kind::One, Kind::One, 1, 1, false, true,
         [](const Args& a) {
             return PixRgb565ToBgr24(a.Src16(), a.srcStep[0], a.dst[0], a.dstStep[0], a.width,
                                     a.height);
         }},
        {"Bgr24ToRgb565", Kind::One, Kind::One, 1, 1, false, true,
         [](const Args& a) {
             return PixBgr24ToRgb565(a.src[0], a.srcStep[0], a.Dst16(), a.dstStep[0], a.width,
                                     a.height);
         }},
        {"BgrxToYv12", Kind::One, Kind::Array, 2, 2, false, false,
         [](const Args& a) {
             return PixBgrxToYv12(a.src[0], a.srcStep[0], a.DstArray(), a.dstStep, a.width,
                                  a.height);
         }},
        {"BgrxToI420", Kind::One, Kind::Array, 2, 2, false, false,
         [](const Args& a) {
             return PixBgrxToI420(a.src[0], a.srcStep[0], a.DstArray(), a.dstStep, a.width,
                                  a.height);
         }},
        {"RgbxToYuv444", Kind::One, Kind::Array, 1, 1, false, false,
         [](const Args& a) {
             // The three 4:4:4 planes are equally large and share one step, so `dstStep[0]` alone
             // is passed. `PixYuv444ToBgra` does the same on its source side.
             return PixRgbxToYuv444(a.src[0], a.srcStep[0], a.DstArray(), a.dstStep[0], a.width,
                                    a.height);
         }},
        {"BgrxToYuy2", Kind::One, Kind::One, 2, 1, false, false,
         [](const Args& a) {
             return PixBgrxToYuy2(a.src[0], a.srcStep[0], a.dst[0], a.dstStep[0], a.width,
                                  a.height);
         }},
        {"Yv12ToNv12", Kind::Array, Kind::Nv12, 2, 2, false, false,
         [](const Args& a) {
             // NV12 goes in as two pointers, each with its own step, so there is no array to null
             // on that side.
             return PixYv12ToNv12(a.SrcArray(), a.srcStep, a.dst[0], a.dstStep[0], a.dst[1],
                                  a.dstStep[1], a.width, a.height);
         }},
        {"I420ToNv12", Kind::Array, Kind::Nv12, 2, 2, false, false,
         [](const Args& a) {
             return PixI420ToNv12(a.SrcArray(), a.srcStep, a.dst[0], a.dstStep[0], a.dst[1],
                                  a.dstStep[1], a.width, a.height);
         }},
        {"Nv12ToI420", Kind::Nv12, Kind::Array, 2, 2, false, false,
         [](const Args& a) {
             return PixNv12ToI420(a.src[0], a.srcStep[0], a.src[1], a.srcStep[1], a.DstArray(),
                                  a.dstStep, a.width, a.height);
         }},
        {"Nv12ToYuy2", Kind::Nv12, Kind::One, 2, 2, false, false,
         [](const Args& a) {
             return PixNv12ToYuy2(a.src[0], a.srcStep[0], a.src[1], a.srcStep[1], a.dst[0],
                                  a.dstStep[0], a.width, a.height);
         }},
        {"I420ToBgra", Kind::Array, Kind::One, 1, 1, true, false,
         [](const Args& a) {
             return PixI420ToBgra(a.SrcArray(), a.srcStep, a.dst[0], a.dstStep[0], a.width,
                                  a.height, 0);
         }},
        {"I420ToRgb565", Kind::Array, Kind::One, 1, 1, true, false,
         [](const Args& a) {
             return PixI420ToRgb565(a.SrcArray(), a.srcStep, a.Dst16(), a.dstStep[0], a.width,
                                    a.height);
         }},
        {"Yuv444ToBgra", Kind::Array, Kind::One, 1, 1, false, false,
         [](const Args& a) {
             return PixYuv444ToBgra(a.SrcArray(), a.srcStep[0], a.dst[0], a.dstStep[0], a.width,
                                    a.height, 0);
         }},
        {"Yuy2ToBgra", Kind::One, Kind::One, 2, 1, false, false,
         [](const Args& a) {
             return PixYuy2ToBgra(a.src[0], a.srcStep[0], a.dst[0], a.dstStep[0], a.width, a.height,
                                  0);
         }},
    };
    return ops;
}

// `change` spoils arguments that were valid until then, and `expected` is the status that has to
// come back.
struct Case {
    std::string what;
    std::function<void(Args&)> change;
    PixStatus expected;
};

// Every case the contract names for one operation.
std::vector<Case> CasesFor(const Op& op) {
    std::vector<Case> cases;
    // Returns a function that nulls plane `k`. `k` is captured by value because the function runs
    // long after this call has returned.
    auto nullSrc = [](int k) { return [k](Args& a) { a.src[k] = nullptr; }; };
    auto nullDst = [](int k) { return [k](Args& a) { a.dst[k] = nullptr; }; };
    auto zeroWidth = [](Args& a) { a.width = 0; };

    // Each pointer alone.
    if (op.src == Kind::Array)
        cases.push_back({"null source array", [](Args& a) { a.srcArrayNull = true; }, PixStatus::NullPointer});
    for (int k = 0; k < PointerCount(op.src); ++k)
        cases.push_back({"null source pointer " + std::to_string(k), nullSrc(k), PixStatus::NullPointer});
    if (op.dst == Kind::Array)
        cases.push_back(
            {"null destination array", [](Args& a) { a.dstArrayNull = true; }, PixStatus::NullPointer});
    for (int k = 0; k < PointerCount(op.dst); ++k)
        cases.push_back({"null destination pointer " + std::to_string(k), nullDst(k), PixStatus::NullPointer});

    // Sizes below the minimum, negative ones included.
    std::set<i32> badWidths{op.minWidth - 1, 0, -1, -7, INT_MIN};
    // The set drops duplicates: a minimum of 1 makes the first entry 0, which leaves four heights,
    // while a minimum of 2 adds 1 and gives five. INT_MIN would overflow in code that negates the
    // size before checking it.
    std::set<i32> badHeights{op.minHeight - 1, 0, -1, -7, INT_MIN};
    // The height stays at 6 here, and the width at 8 in the loop below, so each size check is
    // tested alone.
    for (i32 w : badWidths)
        cases.push_back({"width " + std::to_string(w), [w](Args& a) { a.width = w; }, PixStatus::BadSize});
    for (i32 h : badHeights)
        cases.push_back({"height " + std::to_string(h), [h](Args& a) { a.height = h; }, PixStatus::BadSize});

    // Order of pointers and sizes: the arrays and the destination always come
    // first; the source plane pointers come after the size only where so stated.
    if (op.src == Kind::Array) {
        // Two faults at once: the status returned tells which check came first.
        cases.push_back({"null source array, width 0",
                         [](Args& a) { a.srcArrayNull = true, a.width = 0; }, PixStatus::NullPointer});
        // The same pair of faults gives BadSize for `I420ToBgra` and `I420ToRgb565`, which look at
        // the plane pointers after the size, and NullPointer for the other array sources.
        for (int k = 0; k < 3; ++k)
            cases.push_back({"null source plane " + std::to_string(k) + ", width 0",
                             [k](Args& a) { a.src[k] = nullptr, a.width = 0; },
                             op.planesAfterSize ? PixStatus::BadSize : PixStatus::NullPointer});
    } else {
        cases.push_back({"null source, width 0", [nullSrc](Args& a) { nullSrc(0)(a), a.width = 0; },
                         PixStatus::NullPointer});
    }
    // For an array destination this nulls the first plane pointer, not the array, so destination
    // planes are also checked before the size.
    cases.push_back({"null destination, width 0",
                     [nullDst](Args& a) { nullDst(0)(a), a.width = 0; }, PixStatus::NullPointer});

    // Steps: checked last, and only where stated.
    if (op.stepsChecked) {
        // Zero and negative steps are both refused, so these two conversions take no bottom-up
        // images through a negative step.
        for (i32 s : {0, -1, -64}) {
            cases.push_back(
                {"source step " + std::to_string(s), [s](Args& a) { a.srcStep[0] = s; }, PixStatus::BadStep});
            cases.push_back({"destination step " + std::to_string(s),
                             [s](Args& a) { a.dstStep[0] = s; }, PixStatus::BadStep});
        }
        // Together with the next case this fixes the order: pointers, then size, then step. The
        // step fault must not show while an earlier one is present.
        cases.push_back(
            {"step 0, width 0", [zeroWidth](Args& a) { a.srcStep[0] = 0, zeroWidth(a); }, PixStatus::BadSize});
        cases.push_back({"step 0, null destination",
                         [nullDst](Args& a) { a.dstStep[0] = 0, nullDst(0)(a); }, PixStatus::NullPointer});
    }
    return cases;
}

// The level is a global that lasts for the whole process, so a test in the same program that
// changes it must put it back to 0.
TEST(PixConvertContract, LevelIsPortableAtLoad) { EXPECT_EQ(g_pixCpuLevel.load(), 0); }

TEST(PixConvertContract, RefusedCallsReturnTheirStatusAndWriteNothing) {
    // The largest pixel here has four bytes, so a row of 8 takes 32 of the 64 bytes, and 6 of the
    // 8 rows are used. A call that wrongly goes ahead then writes inside the buffers, where the
    // comparison sees it.
    constexpr std::size_t kRowBytes = 64, kRows = 8;
    for (const Op& op : Ops()) {
        for (const Case& c : CasesFor(op)) {
            SCOPED_TRACE(std::string(op.name) + ": " + c.what);
            std::vector<GuardedBuffer> src, dst;
            // Three buffers are made on each side even if the operation takes fewer, so a stray
            // write to an unused plane would show as well.
            for (int k = 0; k < 3; ++k) {
                src.emplace_back(kRowBytes, kRows, kRowBytes + 8);
                src.back().FillRandom(k + 1);
                dst.emplace_back(kRowBytes, kRows, kRowBytes + 8);
                dst.back().FillRandom(k + 11);
            }
            Args a;
            // The addresses are taken in a second loop because `emplace_back` may move the buffers
            // while the vectors are still growing.
            for (int k = 0; k < 3; ++k) {
                a.src[k] = src[k].Data();
                a.srcStep[k] = src[k].Step();
                a.dst[k] = dst[k].Data();
                a.dstStep[k] = dst[k].Step();
            }
            std::vector<std::vector<u8>> before;
            // The snapshots are taken before the call, and from the buffers rather than through
            // `Args`.
            for (const auto& d : dst) before.push_back(d.Snapshot());

            c.change(a);
            EXPECT_EQ(op.call(a), c.expected);
            // `change` altered only the arguments, so a destination whose pointer was nulled is
            // still compared with its snapshot.
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(dst[k].Unchanged(before[k])) << "plane " << k;
        }
    }
}

}  // namespace
