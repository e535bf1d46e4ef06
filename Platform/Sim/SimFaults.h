#pragma once
// Fault injection for the stand-in layer.
//
// Each stand-in declares the fault points it has, at namespace scope of its
// own source file, and asks the point at each call:
//
//   const SimFaultPoint kCreateTexture("ID3D11Device::CreateTexture2D");
//   ...
//   HRESULT hr;
//   if (kCreateTexture.Check(&hr)) return hr;                      // code faults
//   const SimFaultHit hit = kGetBits.Hit(instanceName);             // other kinds too
//   if (hit.kind == SimFaultKind::Short) copied = hit.Shorten(copied);
//
// A test arms a fault on a declared point: the n-th call from then on (1: the
// next one), of one instance or of any, answers the fault:
//
//   SimFaults::Arm("D3D11CreateDevice", 2, E_OUTOFMEMORY);         // the second call from now fails
//   SimFaults::Arm(SimFault::Code("IDXGIOutput::GetDesc", E_FAIL).On("\\\\.\\DISPLAY2"));
//   SimFaults::Arm(SimFault::Short("SizeofResource", 3).At(1).Times(-1));
//
// Arming a point that no stand-in declares, or a kind the point does not
// declare, throws std::invalid_argument, which fails the test at once.
//
// Kinds: Code (the call answers the code; for a function without a code, a
// null handle or FALSE, the code is what GetLastError reports), Short (the call
// reports amount fewer units than it would: bytes, rows, items), ChangeByte
// (the byte at offset amount of what the call hands out is XORed with mask),
// Delay (the call waits amount milliseconds through the platform's Sleep, then
// goes on as usual) and Hold (the call waits until the test calls ReleaseHeld,
// then goes on as usual). Delay and Hold are applied by Hit and Check
// themselves; every point accepts them.
//
// Instances are named by the stand-in: an output by its device name
// ("\\\\.\\DISPLAY2"), an adapter as "adapter 1", a window by its handle
// number in decimal. Each stand-in's comment says what it names.
#include <cstddef>
#include <cstdint>
#include <string>

enum class SimFaultKind : unsigned { None = 0, Code = 1, Short = 2, ChangeByte = 4, Delay = 8, Hold = 16 };
constexpr unsigned operator|(SimFaultKind a, SimFaultKind b) {
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}

struct SimFault {
    std::string point;
    std::string instance;  // empty: any instance
    int n = 1;             // the n-th call from the arming (of the instance when one is named)
    int count = 1;         // calls n to n + count - 1; -1: every call from n on
    SimFaultKind kind = SimFaultKind::Code;
    std::int32_t code = 0;
    std::uint32_t amount = 0;  // Short: units fewer; ChangeByte: the byte's offset; Delay: milliseconds
    std::uint8_t mask = 0xFF;  // ChangeByte

    static SimFault Code(std::string point, std::int32_t code);
    static SimFault Short(std::string point, std::uint32_t fewer);
    static SimFault ChangeByte(std::string point, std::uint32_t offset, std::uint8_t mask = 0xFF);
    static SimFault Delay(std::string point, std::uint32_t milliseconds);
    static SimFault Hold(std::string point);
    SimFault& On(std::string name) {
        instance = std::move(name);
        return *this;
    }
    SimFault& At(int call) {
        n = call;
        return *this;
    }
    SimFault& Times(int calls) {
        count = calls;
        return *this;
    }
};

// The fault that hits one call, as the stand-in applies it; kind None when none does.
struct SimFaultHit {
    SimFaultKind kind = SimFaultKind::None;
    std::int32_t code = 0;
    std::uint32_t amount = 0;
    std::uint8_t mask = 0;

    // Short: n less amount, not below 0; n for any other kind.
    std::uint32_t Shorten(std::uint32_t n) const;
    // ChangeByte: changes the byte at offset amount when it lies inside bytes[0, size).
    void ChangeBytes(void* bytes, std::size_t size) const;
};

class SimFaultPoint {
public:
    // kinds: what the stand-in applies besides Delay and Hold.
    explicit SimFaultPoint(const char* name, unsigned kinds = static_cast<unsigned>(SimFaultKind::Code));
    SimFaultPoint(const SimFaultPoint&) = delete;
    SimFaultPoint& operator=(const SimFaultPoint&) = delete;

    // Counts the call (for instance too, when named), applies a Delay or Hold
    // that hits it and answers any other fault that hits it.
    SimFaultHit Hit(const std::string& instance = {}) const;
    // Hit for points with code faults only: true with *code set when this call is to fail.
    bool Check(std::int32_t* code, const std::string& instance = {}) const;
    const char* Name() const { return name_; }

private:
    const char* name_;
};

class SimFaults {
public:
    static void Arm(const SimFault& fault);
    // Calls n to n + count - 1 of point answer code; count -1 means every call from n on.
    static void Arm(const std::string& point, int n, std::int32_t code, int count = 1);
    // The point declared under that name, as SimFaultPoint::Check does; false for undeclared names.
    static bool Check(const char* point, std::int32_t* code);

    // Whether a stand-in declares the point.
    static bool Declared(const std::string& point);
    // How often the point (of one instance) was asked since the last Reset.
    static int Calls(const std::string& point);
    static int Calls(const std::string& point, const std::string& instance);
    // Calls of the point waiting in a Hold fault now; ReleaseHeld lets every one go.
    static int Held(const std::string& point);
    static void ReleaseHeld();
    // Disarms everything, lets held calls go and clears the call counts.
    static void Reset();

    // For SimFaultPoint.
    static void Declare(const char* point, unsigned kinds);
    static SimFaultHit Hit(const char* point, const std::string& instance);
};
