#pragma once
// Fault injection for the stand-in layer. A test arms a named platform function
// so that its n-th call from then on (1: the next one) answers a chosen code;
// the stand-in asks Check at each call:
//
//   SimFaults::Arm("D3D11CreateDevice", 2, E_OUTOFMEMORY);   // the second call from now fails
//   ...
//   HRESULT hr;
//   if (SimFaults::Check("D3D11CreateDevice", &hr)) return hr;
//
// What a fault means for a function that returns no code (a null handle, FALSE)
// is the stand-in's; the code is then what GetLastError reports.
#include <cstdint>
#include <string>

class SimFaults {
public:
    // Calls n to n + count - 1 of function answer code; count -1 means every call from n on.
    static void Arm(const std::string& function, int n, std::int32_t code, int count = 1);
    // Counts the call; true with *code set when this call is to fail.
    static bool Check(const char* function, std::int32_t* code);
    // How often Check was asked about function since the last Reset.
    static int Calls(const std::string& function);
    // Disarms everything and clears the call counts.
    static void Reset();
};
