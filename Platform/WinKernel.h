#pragma once
// Kernel, multimedia-timer and code-page services of the platform that the
// engine calls, over the simulated machine. Every timed wait here runs on the
// machine's one clock (the real one, or a test's manual one).
#include "WinTypes.h"

constexpr UINT CP_ACP = 0;  // the ANSI code page of the simulated machine is UTF-8
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

DWORD GetLastError();
void SetLastError(DWORD error);

void Sleep(DWORD milliseconds);
// Waits while the addressSize (1, 2, 4 or 8) bytes at address equal those at
// compareAddress, until a wake call for the address or the timeout; TRUE when
// the value differs, FALSE with ERROR_TIMEOUT when the time ran out (or
// ERROR_INVALID_PARAMETER). The watched value is written with atomic stores.
BOOL WaitOnAddress(volatile void* address, PVOID compareAddress, SIZE_T addressSize, DWORD milliseconds);
void WakeByAddressSingle(PVOID address);
void WakeByAddressAll(PVOID address);
// Event objects. Only unnamed events with default security exist here:
// attributes and name must be null (else null with ERROR_INVALID_PARAMETER).
// An auto-reset event (manualReset FALSE) lets one waiter through per
// SetEvent and turns unsignalled as that waiter returns. Handles are closed
// with CloseHandle.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when the event was or became signalled within the timeout,
// WAIT_TIMEOUT when the time ran out, WAIT_FAILED (ERROR_INVALID_HANDLE) for
// a handle that is not an open event.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// UTF-16 to the code page (CP_ACP and CP_UTF8 are both UTF-8). wideLength -1
// converts up to and with the terminating zero; outSize 0 asks for the size.
// Unpaired surrogates become U+FFFD. Fails (0) on bad arguments, another code
// page or flags, or a buffer that is too small.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR out, int outSize,
                        LPCCH defaultChar, LPBOOL usedDefaultChar);
