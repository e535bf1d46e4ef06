#pragma once
// Frames of a libmfx session as Direct3D 11 textures. The allocator is itself
// the mfxFrameAllocator that a session is given: libmfx calls Alloc, Lock,
// Unlock, GetHDL and Free with the allocator's own context pointer. Each frame
// is an NV12 texture on the device of the parameters; Lock copies it into a
// staging texture and maps that, so the caller reads the picture in host memory.
// Used on one thread at a time (the one that owns the session).
#include <mfxvideo.h>

#include <list>
#include <vector>

#include "D3d11.h"

struct D3D11AllocatorParams {
    ID3D11Device* device = nullptr;  // the allocator keeps a reference while initialised
    bool useSingleTexture = false;   // one texture for all frames: not offered
    UINT resourceMiscFlags = 0;      // misc flags of every texture
};

class D3D11FrameAllocator : public mfxFrameAllocator {
public:
    D3D11FrameAllocator();
    ~D3D11FrameAllocator();
    D3D11FrameAllocator(const D3D11FrameAllocator&) = delete;
    D3D11FrameAllocator& operator=(const D3D11FrameAllocator&) = delete;

    // MFX_ERR_NONE, or MFX_ERR_NULL_PTR without a device, MFX_ERR_UNSUPPORTED
    // for a single texture.
    mfxStatus Init(const D3D11AllocatorParams* params);
    // The texture of a frame (pair.first) and its subresource (pair.second).
    mfxStatus GetFrameHDL(mfxMemId mid, mfxHDLPair* pair) const;

    // The operations behind the callbacks.
    mfxStatus AllocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response);
    mfxStatus LockFrame(mfxMemId mid, mfxFrameData* data);
    mfxStatus UnlockFrame(mfxMemId mid, mfxFrameData* data);
    mfxStatus FreeFrames(mfxFrameAllocResponse* response);

private:
    struct Frame {
        ID3D11Texture2D* texture = nullptr;
        ID3D11Texture2D* staging = nullptr;  // made by the first Lock
        UINT height = 0;
        bool locked = false;
    };
    struct Allocation {
        std::vector<Frame*> frames;
        std::vector<mfxMemId> mids;  // what the response points to
    };

    Frame* Find(mfxMemId mid) const;
    void Release();
    static void FreeAllocation(Allocation& allocation);

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    UINT miscFlags_ = 0;
    std::list<Allocation> allocations_;
};
