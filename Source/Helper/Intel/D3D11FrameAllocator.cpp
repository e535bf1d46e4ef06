/*
 * Serves libmfx's frame callbacks from groups of Direct3D 11 textures. Free functions turn the
 * context pointer back into the object and forward to its methods. Init must come first, as it
 * supplies the device and context. AllocFrames then creates a group whose ids are the addresses of
 * its Frame records, and later calls look an id up among the live groups before touching the
 * frame. LockFrame and UnlockFrame pair up around the mapping, with the locked flag as their
 * shared state, and FreeFrames ends a whole group at once.
 */
#include "Helper/Intel/D3D11FrameAllocator.h"

#include <algorithm>
#include <new>

#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"

namespace {

D3D11FrameAllocator* Self(mfxHDL pthis) { return static_cast<D3D11FrameAllocator*>(pthis); }

mfxStatus CallAlloc(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    return pthis ? Self(pthis)->AllocFrames(request, response) : MFX_ERR_INVALID_HANDLE;
}
mfxStatus CallLock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
    return pthis ? Self(pthis)->LockFrame(mid, data) : MFX_ERR_INVALID_HANDLE;
}
mfxStatus CallUnlock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
    return pthis ? Self(pthis)->UnlockFrame(mid, data) : MFX_ERR_INVALID_HANDLE;
}
mfxStatus CallGetHdl(mfxHDL pthis, mfxMemId mid, mfxHDL* handle) {
    // A Direct3D 11 frame's handle is a pair: texture and subresource.
    return pthis ? Self(pthis)->GetFrameHDL(mid, reinterpret_cast<mfxHDLPair*>(handle)) : MFX_ERR_INVALID_HANDLE;
}
mfxStatus CallFree(mfxHDL pthis, mfxFrameAllocResponse* response) {
    return pthis ? Self(pthis)->FreeFrames(response) : MFX_ERR_INVALID_HANDLE;
}

}  // namespace

D3D11FrameAllocator::D3D11FrameAllocator() : mfxFrameAllocator{} {
    // Self casts this void pointer straight back to D3D11FrameAllocator, so it must hold the
    // address of the derived object itself.
    pthis = this;
    Alloc = &CallAlloc;
    Lock = &CallLock;
    Unlock = &CallUnlock;
    GetHDL = &CallGetHdl;
    Free = &CallFree;
}

D3D11FrameAllocator::~D3D11FrameAllocator() { Release(); }

void D3D11FrameAllocator::Release() {
    // Textures go before the context and device they were made with, and the ids handed out so far
    // become unknown to Find.
    for (Allocation& a : allocations_) FreeAllocation(a);
    allocations_.clear();
    ReleaseAndClear(context_);
    ReleaseAndClear(device_);
}

void D3D11FrameAllocator::FreeAllocation(Allocation& allocation) {
    for (Frame* f : allocation.frames) {
        ReleaseAndClear(f->staging);
        ReleaseAndClear(f->texture);
        delete f;
    }
    allocation.frames.clear();
    allocation.mids.clear();
}

mfxStatus D3D11FrameAllocator::Init(const D3D11AllocatorParams* params) {
    // Releasing comes before the parameter checks, so even a refused Init ends the earlier frames
    // and leaves the allocator without a device.
    Release();
    if (!params || !params->device) return MFX_ERR_NULL_PTR;
    if (params->useSingleTexture) return MFX_ERR_UNSUPPORTED;
    device_ = params->device;
    device_->AddRef();
    device_->GetImmediateContext(&context_);
    miscFlags_ = params->resourceMiscFlags;
    return context_ ? MFX_ERR_NONE : MFX_ERR_DEVICE_FAILED;
}

D3D11FrameAllocator::Frame* D3D11FrameAllocator::Find(mfxMemId mid) const {
    if (!mid) return nullptr;
    // The id is compared as an address and not dereferenced, so one that matches no live frame
    // gives null without being read.
    for (const Allocation& a : allocations_)
        for (Frame* f : a.frames)
            if (f == mid) return f;
    return nullptr;
}

mfxStatus D3D11FrameAllocator::AllocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    if (!request || !response) return MFX_ERR_NULL_PTR;
    if (!device_) return MFX_ERR_NOT_INITIALIZED;
    *response = mfxFrameAllocResponse{};
    // The response is already cleared here, so a refused request leaves null mids and a zero
    // count, which FreeFrames accepts as nothing to do.
    if (request->Info.FourCC != MFX_FOURCC_NV12) return MFX_ERR_UNSUPPORTED;
    if ((request->Type & (MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | MFX_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET |
                          MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET)) == 0)
        return MFX_ERR_UNSUPPORTED;
    const UINT count = request->NumFrameSuggested;
    if (count == 0) return MFX_ERR_MEMORY_ALLOC;
    // Frames the engine writes (decoder targets) are only copied from; frames
    // that are drawn into (encoder or processor input) are render targets too.
    const bool drawnInto = (request->Type & MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET) == 0;
    // A request that names both a decoder and a processor target counts as a decoder one and gets
    // no render-target binding.
    D3D11_TEXTURE2D_DESC desc = MakeTexture2DDesc(DXGI_FORMAT_NV12, request->Info.Width, request->Info.Height,
                                                  D3D11_USAGE_DEFAULT, drawnInto ? D3D11_BIND_RENDER_TARGET : 0);
    desc.MiscFlags = miscFlags_;
    Allocation allocation;
    for (UINT i = 0; i < count; ++i) {
        Frame* f = new (std::nothrow) Frame();
        if (!f) {
            FreeAllocation(allocation);
            return MFX_ERR_MEMORY_ALLOC;
        }
        // The frame joins the group before its texture exists, so FreeAllocation also deletes it
        // on failure. If the third texture fails, frames holds three entries and mids two, and all
        // three frames are freed.
        allocation.frames.push_back(f);
        f->height = desc.Height;
        if (FAILED(device_->CreateTexture2D(&desc, nullptr, &f->texture)) || !f->texture) {
            FreeAllocation(allocation);
            return MFX_ERR_MEMORY_ALLOC;
        }
        allocation.mids.push_back(f);
    }
    // Moving the vectors hands over their buffers, and list nodes stay in place when others are
    // added or erased, so the mids pointer given out below holds until this group is freed.
    allocations_.push_back(std::move(allocation));
    Allocation& kept = allocations_.back();
    response->mids = kept.mids.data();
    response->NumFrameActual = static_cast<mfxU16>(count);
    return MFX_ERR_NONE;
}

mfxStatus D3D11FrameAllocator::FreeFrames(mfxFrameAllocResponse* response) {
    if (!response) return MFX_ERR_NULL_PTR;
    if (!response->mids) return MFX_ERR_NONE;
    // A group is recognised by the address of its id array, not by the ids in it, so the response
    // must carry the very pointer that AllocFrames gave.
    const auto it = std::find_if(allocations_.begin(), allocations_.end(),
                                 [&](const Allocation& a) { return a.mids.data() == response->mids; });
    if (it == allocations_.end()) return MFX_ERR_INVALID_HANDLE;
    FreeAllocation(*it);
    allocations_.erase(it);
    response->mids = nullptr;
    response->NumFrameActual = 0;
    return MFX_ERR_NONE;
}

mfxStatus D3D11FrameAllocator::GetFrameHDL(mfxMemId mid, mfxHDLPair* pair) const {
    if (!pair) return MFX_ERR_NULL_PTR;
    Frame* f = Find(mid);
    if (!f) return MFX_ERR_INVALID_HANDLE;
    pair->first = f->texture;
    pair->second = nullptr;  // subresource 0
    return MFX_ERR_NONE;
}

mfxStatus D3D11FrameAllocator::LockFrame(mfxMemId mid, mfxFrameData* data) {
    if (!data) return MFX_ERR_NULL_PTR;
    Frame* f = Find(mid);
    if (!f) return MFX_ERR_INVALID_HANDLE;
    if (f->locked) return MFX_ERR_LOCK_MEMORY;
    // The staging texture is made once and kept for later locks; it is released with the frame.
    if (!f->staging) {
        D3D11_TEXTURE2D_DESC desc{};
        f->texture->GetDesc(&desc);
        const D3D11_TEXTURE2D_DESC staging = MakeTexture2DDesc(desc.Format, desc.Width, desc.Height,
                                                               D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        if (FAILED(device_->CreateTexture2D(&staging, nullptr, &f->staging)) || !f->staging)
            return MFX_ERR_LOCK_MEMORY;
    }
    // The copy is repeated at each lock, so the caller sees the texture's present content. Nothing
    // is copied back at unlock, so the mapping is for reading.
    context_->CopyResource(f->staging, f->texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context_->Map(f->staging, 0, D3D11_MAP_READ, 0, &mapped)) || !mapped.pData)
        return MFX_ERR_LOCK_MEMORY;
    // Set only after the mapping succeeded, so a failed lock needs no unlock and can be tried
    // again.
    f->locked = true;
    auto* bytes = static_cast<mfxU8*>(mapped.pData);
    // The pitch is split over two 16-bit fields: 70000 bytes becomes high 1 and low 4464.
    data->PitchHigh = static_cast<mfxU16>(mapped.RowPitch >> 16);
    data->PitchLow = static_cast<mfxU16>(mapped.RowPitch & 0xFFFF);
    data->Y = bytes;
    // The interleaved chroma plane follows the full luma plane, counted in texture rows: with a
    // pitch of 2048 and a height of 1088 it starts at byte 2228224. V lies one byte after U.
    data->UV = bytes + static_cast<std::size_t>(mapped.RowPitch) * f->height;
    data->U = data->UV;
    data->V = data->UV + 1;
    return MFX_ERR_NONE;
}

mfxStatus D3D11FrameAllocator::UnlockFrame(mfxMemId mid, mfxFrameData* data) {
    Frame* f = Find(mid);
    if (!f) return MFX_ERR_INVALID_HANDLE;
    // Unlocking a frame that is not locked succeeds and leaves data untouched, so Unmap runs once
    // per successful lock.
    if (!f->locked) return MFX_ERR_NONE;
    context_->Unmap(f->staging, 0);
    f->locked = false;
    if (data) {
        data->Y = data->UV = data->U = data->V = nullptr;
        data->PitchHigh = data->PitchLow = 0;
    }
    return MFX_ERR_NONE;
}
