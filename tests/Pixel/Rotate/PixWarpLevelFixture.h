#pragma once
// Tests that switch the pixel library's CPU level: the level is set only here and
// every test puts it back to the portable level 0 when it ends.
#include <gtest/gtest.h>

#include "Pixel/Convert/PixCpuLevel.h"

class PixCpuLevelTest : public ::testing::Test {
protected:
    void SetLevel(i32 level) { g_pixCpuLevel = level; }
    void TearDown() override { g_pixCpuLevel = 0; }
};

template <class Param>
class PixCpuLevelParamTest : public ::testing::TestWithParam<Param> {
protected:
    void SetLevel(i32 level) { g_pixCpuLevel = level; }
    void TearDown() override { g_pixCpuLevel = 0; }
};
