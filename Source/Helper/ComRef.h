#pragma once
// Holds one COM reference and releases it when it goes out of scope, so that
// every reference obtained is released on every path.
//
//   ComRef<IDXGIFactory2> factory;
//   HRESULT hr = CreateDXGIFactory1(IidOf<IDXGIFactory2>(), factory.OutVoid());
// For objects that keep plain interface pointers as members (captors,
// renderers): releases the reference p holds, if any, and clears p, so a
// second call or a later teardown releases nothing twice.
//
//   ReleaseAndClear(texture_);
template <class T>
void ReleaseAndClear(T*& p) {
    if (p) {
        T* held = p;
        p = nullptr;
        held->Release();
    }
}

template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : p_(other.Detach()) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = other.Detach();
        }
        return *this;
    }
    ~ComRef() { Reset(); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out-parameters; whatever is held is released first.
    T** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    void Reset() {
        if (p_) {
            p_->Release();
            p_ = nullptr;
        }
    }
    // Hands the reference over to the caller.
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_ = nullptr;
};
