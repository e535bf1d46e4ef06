#pragma once
// The platform services of the stand-in layer in one include.
#include "ComBase.h"
#include "WinKernel.h"
#include "WinLoader.h"
#include "WinNt.h"
#include "WinTypes.h"
#include "WinVersion.h"
