/*
 * Checks the handle table and the GDI objects built over surfaces. A handle holds its kind in the
 * top 8 of 32 bits and a nonzero number below, so a handle of one kind finds nothing among
 * another.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SimGdi.h"
#include "WinGdi.h"
#include "SimHandles.h"

TEST(SimHandlesTest, HandlesCarryTheirKindFitIn32BitsAndAreNotReusedWhileInUse) {
    SimHandles<std::string> table(0x02);
    const std::uint32_t a = table.Add("a");
    const std::uint32_t b = table.Add("b");
    EXPECT_EQ(a >> 24, 0x02u);
    EXPECT_EQ(b >> 24, 0x02u);
    EXPECT_NE(a, b);
    EXPECT_NE(a & 0xFFFFFFu, 0u) << "no handle is the kind's zero";
    ASSERT_NE(table.Find(a), nullptr);
    EXPECT_EQ(*table.Find(a), "a");
    EXPECT_EQ(table.Find(0x03000000u | (a & 0xFFFFFFu)), nullptr) << "another kind's number";
    // Bits above the low 32 make a handle unknown; they are not cut off.
    EXPECT_EQ(table.Find(std::uint64_t{a} | (std::uint64_t{1} << 32)), nullptr);
    EXPECT_TRUE(table.Remove(a));
    EXPECT_FALSE(table.Remove(a));
    EXPECT_EQ(table.Find(a), nullptr);
    // New handles keep coming after the last one, never one still in use.
    std::set<std::uint32_t> seen{b};
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t h = table.Add(std::to_string(i));
        EXPECT_TRUE(seen.insert(h).second) << h;
    }
    // The 100 new entries plus b; a was removed.
    EXPECT_EQ(table.Count(), 101u);
}

TEST(SimHandlesTest, GdiBitmapsAndDcsStandOverSurfaces) {
    const int before = SimGdiObjects();
    auto pixels = SimSurface::Create(SimFormat::B8G8R8, 4, 4);
    HBITMAP bitmap = SimGdiBitmap(pixels);
    HDC dc = SimGdiSurfaceDc(pixels);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(bitmap) >> 24, reinterpret_cast<std::uintptr_t>(dc) >> 24);
    EXPECT_EQ(SimGdiBitmapSurface(bitmap), pixels);
    EXPECT_EQ(SimGdiSurfaceOf(dc), pixels);
    EXPECT_EQ(SimGdiSurfaceOf(reinterpret_cast<HDC>(bitmap)), nullptr) << "a bitmap is no DC";
    EXPECT_EQ(SimGdiObjects(), before + 2);
    // A surface DC is dropped through its own call and the bitmap through DeleteObject. Each
    // lowers the object count by one, and the bitmap stays valid after the DC is gone.
    SimGdiDropSurfaceDc(dc);
    EXPECT_EQ(SimGdiSurfaceOf(dc), nullptr);
    EXPECT_EQ(SimGdiObjects(), before + 1);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SimGdiBitmapSurface(bitmap), nullptr);
    EXPECT_EQ(SimGdiObjects(), before);
    EXPECT_EQ(SimGdiSurfaceDc(nullptr), nullptr);
}
