#pragma once
// A simulated libmfx for the Quick Sync classes on a machine without the GPU:
// its sessions answer as the library documents, record what they were given,
// and fail (or throw) on the call a test names. The encode and decode objects
// come from the tests that need them (NewEncode / NewDecode).
#include <mfxvideo++.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Helper/Intel/MfxLibrary.h"

class SimMfx : public IMfxLibrary {
public:
    // The status a call answers: the one armed for it, else ok. An armed
    // "throw" makes the call throw instead.
    mfxStatus Answer(const std::string& call, mfxStatus ok = MFX_ERR_NONE) {
        calls.push_back(call);
        if (throwOn == call) throw std::runtime_error("simulated fault in " + call);
        const auto it = fail.find(call);
        if (it == fail.end()) return ok;
        return it->second;
    }
    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }

    MFXVideoSession* NewSession() override;
    MFXVideoENCODE* NewEncode(MFXVideoSession&) override { return nullptr; }
    MFXVideoDECODE* NewDecode(MFXVideoSession&) override { return nullptr; }

    std::map<std::string, mfxStatus> fail;
    std::string throwOn;
    std::vector<std::string> calls;
    // What the sessions were given.
    std::vector<mfxInitParam> initParams;
    std::vector<mfxIMPL> initImpl;  // Init (MFXInit) calls
    mfxHandleType handleType = static_cast<mfxHandleType>(0);
    mfxHDL handle = nullptr;
    mfxFrameAllocator* allocator = nullptr;
    std::vector<mfxU32> syncWaits;
    mfxIMPL impl = MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11;
    // The session handle an open session shows (none: a session without one).
    bool sessionHasHandle = true;
    int openSessions = 0;
};

class SimMfxSession : public MFXVideoSession {
public:
    explicit SimMfxSession(SimMfx& mfx) : mfx_(mfx) {}
    ~SimMfxSession() override {
        if (open_) --mfx_.openSessions;
    }
    mfxStatus Init(mfxIMPL impl, mfxVersion*) override {
        mfx_.initImpl.push_back(impl);
        return Opened(mfx_.Answer("Init"));
    }
    mfxStatus InitEx(mfxInitParam par) override {
        mfx_.initParams.push_back(par);
        return Opened(mfx_.Answer("InitEx"));
    }
    mfxStatus Close() override {
        if (!open_) return MFX_ERR_INVALID_HANDLE;
        open_ = false;
        --mfx_.openSessions;
        return mfx_.Answer("Close");
    }
    mfxStatus QueryIMPL(mfxIMPL* impl) override {
        if (!open_) return MFX_ERR_INVALID_HANDLE;
        *impl = mfx_.impl;
        return mfx_.Answer("QueryIMPL");
    }
    mfxStatus QueryVersion(mfxVersion* version) override {
        if (!open_) return MFX_ERR_INVALID_HANDLE;
        version->Major = 1;
        version->Minor = 35;
        return mfx_.Answer("QueryVersion");
    }
    mfxStatus SetFrameAllocator(mfxFrameAllocator* allocator) override {
        mfx_.allocator = allocator;
        return mfx_.Answer("SetFrameAllocator");
    }
    mfxStatus SetHandle(mfxHandleType type, mfxHDL hdl) override {
        mfx_.handleType = type;
        mfx_.handle = hdl;
        return mfx_.Answer("SetHandle");
    }
    mfxStatus SyncOperation(mfxSyncPoint, mfxU32 wait) override {
        mfx_.syncWaits.push_back(wait);
        return mfx_.Answer("SyncOperation");
    }
    operator mfxSession() override {
        return open_ && mfx_.sessionHasHandle ? reinterpret_cast<mfxSession>(this) : nullptr;
    }

private:
    mfxStatus Opened(mfxStatus st) {
        if (st >= MFX_ERR_NONE && !open_) {
            open_ = true;
            ++mfx_.openSessions;
        }
        return st;
    }
    SimMfx& mfx_;
    bool open_ = false;
};

inline MFXVideoSession* SimMfx::NewSession() { return new SimMfxSession(*this); }
