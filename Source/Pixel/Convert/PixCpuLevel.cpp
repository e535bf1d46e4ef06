#include "PixCpuLevel.h"

i32 g_pixCpuLevel = 0;
