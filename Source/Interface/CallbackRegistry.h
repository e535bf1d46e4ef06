#pragma once
// One registry of host callbacks: at most one {fn, ctx} per key. Lookups copy
// the entry out, so the callback is called after the lock is released: it may
// register, remove or log itself, and a slow callback holds up nobody's lookup.
#include <map>
#include <mutex>
#include <shared_mutex>

#include "Interface/VcTypes.h"

template <class Fn>
struct CallbackEntry {
    Fn fn = nullptr;
    void* ctx = nullptr;
};

template <class Fn>
class CallbackRegistry {
public:
    // Replaces the key's entry, also with a null fn, in one change.
    void Register(u32 key, Fn fn, void* ctx) {
        std::unique_lock<std::shared_mutex> hold(lock_);
        entries_[key] = CallbackEntry<Fn>{fn, ctx};
    }
    void Remove(u32 key) {
        std::unique_lock<std::shared_mutex> hold(lock_);
        entries_.erase(key);
    }
    // True with *out set when the key has an entry (its fn may be null).
    bool Lookup(u32 key, CallbackEntry<Fn>* out) const {
        std::shared_lock<std::shared_mutex> hold(lock_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return false;
        *out = it->second;
        return true;
    }

private:
    mutable std::shared_mutex lock_;
    std::map<u32, CallbackEntry<Fn>> entries_;
};
