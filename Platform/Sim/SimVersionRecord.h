#pragma once
// A hook of the RtlGetVersion stand-in (WinNt.h) for tests of its callers.
#include "WinTypes.h"

// The size field of the last record RtlGetVersion was given (0 before the first call).
ULONG SimLastVersionRecordSize();
