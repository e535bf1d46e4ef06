#pragma once
// A table of objects behind handle numbers that fit in 32 bits, as the
// platform's window and GDI handles do: a kind tag in bits 24 to 31, a number
// in the bits below, numbers handed out in turn and not reused while in use.
// Not locked: it lives inside what guards it (a run-time state slot, a table's
// own mutex).
//
//   SimHandles<SimWindow> windows{0x02};
//   const std::uint32_t hwnd = windows.Add(SimWindow{...});   // 0 when full
//   if (SimWindow* w = windows.Find(hwnd)) ...
#include <cstdint>
#include <map>
#include <utility>

template <class T>
class SimHandles {
public:
    explicit SimHandles(std::uint8_t tag) : tag_(static_cast<std::uint32_t>(tag) << 24) {}

    std::uint32_t Add(T object) {
        if (objects_.size() >= kNumbers) return 0;
        std::uint32_t handle;
        do {
            handle = tag_ | next_;
            next_ = next_ % kNumbers + 1;
        } while (objects_.count(handle));
        objects_.emplace(handle, std::move(object));
        return handle;
    }
    T* Find(std::uint64_t handle) {
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : &it->second;
    }
    bool Remove(std::uint64_t handle) { return objects_.erase(handle) != 0; }
    std::size_t Count() const { return objects_.size(); }
    // Every object in handle order.
    std::map<std::uint64_t, T>& All() { return objects_; }

private:
    static constexpr std::uint32_t kNumbers = 0x00FFFFFF;
    const std::uint32_t tag_;
    std::uint32_t next_ = 1;
    std::map<std::uint64_t, T> objects_;
};
