/*
 * Turns a CPU-type code into a level through a table built at compile time, and keeps the level in
 * one process-wide atomic. A refused code never reaches the store, so the earlier level stays in
 * force.
 */
#include "PixCpuLevel.h"

#include <array>

std::atomic<i32> g_pixCpuLevel{0};

namespace {

// Codes -1 to 96, indexed by code + 1; -1 marks a code the table leaves empty.
constexpr i32 kCodes = 98;
constexpr std::array<i8, kCodes> BuildCodeTable() {
    std::array<i8, kCodes> t{};
    for (auto& e : t) e = -1;
    constexpr struct {
        i32 code;
        i8 level;
    } kFilled[] = {{-1, 0}, {0, 0},  {1, 0},  {2, 0},    {3, 0},    {4, 0},    {5, 0},
                   {16, 0}, {0x40, 0}, {0x60, 0}, {6, 1},  {7, 1},    {9, 1},    {17, 1},
                   {0x41, 1}, {8, 2}, {10, 2}, {11, 2},  {32, 2},   {0x42, 2}, {33, 3},
                   {34, 3}, {36, 3}, {0x43, 3}, {35, 4}, {37, 4},   {38, 4},   {0x44, 4},
                   {0x45, 4}, {0x46, 5}};
    for (const auto& f : kFilled) t[f.code + 1] = f.level;
    return t;
}
constexpr std::array<i8, kCodes> kCodeTable = BuildCodeTable();

}  // namespace

PixStatus PixSetCpuType(i32 code) {
    // Must come before the lookup: code 96 reads index 97, the last entry.
    if (code < -1 || code > kCodes - 2) return PixStatus::UnknownCpuType;
    const i8 level = kCodeTable[code + 1];
    // Gaps inside the range, such as code 12, still hold the -1 fill.
    if (level < 0) return PixStatus::UnknownCpuType;
    g_pixCpuLevel.store(level, std::memory_order_relaxed);
    return PixStatus::Ok;
}
