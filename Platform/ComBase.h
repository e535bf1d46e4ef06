#pragma once
// The COM shape of the platform's objects: interfaces derive from IUnknown and
// are reference counted. Every stand-in object derives from ComObject, which
// answers QueryInterface for the interfaces it lists (and their bases) and keeps
// a process-wide count of live objects, so tests can check that every reference
// that was obtained was released.
//
//   struct IDXGIObject : IUnknown { VC_COM_INTERFACE(IDXGIObject, IUnknown, 0x1001); ... };
//   class SimFactory final : public ComObject<IDXGIFactory2> { ... };
#include <atomic>
#include <cstring>
#include <type_traits>

#include "WinTypes.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Declares an interface's id and its base interface. The ids are our own numbers.
#define VC_COM_INTERFACE(Self, BaseInterface, number)                 \
    using ComBase = BaseInterface;                                    \
    static constexpr IID kIid{(number), 0x5643, 0x4f4d, {0x53, 0x49, 0x4d, 0, 0, 0, 0, 0}}

struct IUnknown {
    using ComBase = void;
    static constexpr IID kIid{0x00000000, 0x5643, 0x4f4d, {0x53, 0x49, 0x4d, 0, 0, 0, 0, 0}};
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects go away through Release only
};

// __uuidof(T) of the platform: the id of interface T.
template <class T>
constexpr const IID& IidOf() {
    return T::kIid;
}
#define IID_PPV_ARGS(pp) IidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), \
                         reinterpret_cast<void**>(pp)

// The number of ComObject instances alive in the process.
long ComLiveObjects();

namespace com_detail {
void AddLiveObject(int delta);

template <class I>
bool Implements(REFIID riid) {
    if (riid == I::kIid) return true;
    if constexpr (std::is_void_v<typename I::ComBase>) {
        return false;
    } else {
        return Implements<typename I::ComBase>(riid);
    }
}
}  // namespace com_detail

// Reference-counted base of the stand-in objects. Starts with one reference,
// the creator's, and deletes itself when the last one is released.
template <class First, class... More>
class ComObject : public First, public More... {
public:
    ComObject() { com_detail::AddLiveObject(1); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IUnknown::kIid || com_detail::Implements<First>(riid)) {
            *object = static_cast<First*>(this);
        } else {
            ((!*object && com_detail::Implements<More>(riid)
                  ? (void)(*object = static_cast<More*>(this))
                  : (void)0),
             ...);
        }
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    ULONG RefCount() const { return refs_.load(); }

protected:
    virtual ~ComObject() { com_detail::AddLiveObject(-1); }

private:
    std::atomic<ULONG> refs_{1};
};
