#pragma once
// Hooks of the event objects of the kernel stand-in (WinKernel.cpp).
#include "WinTypes.h"

// Closes handle when it is an event of CreateEventW (CloseHandle asks first);
// false for any other handle.
bool SimCloseEventHandle(HANDLE handle);
// Events created and not yet closed, process-wide: a test's leak check.
int SimOpenEventCount();
