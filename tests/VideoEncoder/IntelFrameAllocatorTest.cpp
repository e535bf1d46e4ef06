// The Direct3D 11 frame allocator of the Quick Sync classes: frames as NV12
// textures on the given device, handles, locking into host memory, and what it
// refuses.
#include <gtest/gtest.h>

#include "../Helper/D3d11TestDevice.h"
#include "D3d11Texture.h"
#include "Helper/Intel/D3D11FrameAllocator.h"

namespace {

// Drives the allocator through the callback table an mfx session would use, passing its own pthis
// to each call. One test follows a frame's life: Init, Alloc, handle lookup, Lock, Unlock, Free,
// with pixels planted in the simulated texture and looked for in the locked memory. The other
// feeds it requests it must turn down and checks the status of each. Both build their requests and
// parameters with the fixture's two helpers, on the device the base fixture supplies.
class IntelFrameAllocatorTest : public GpuDeviceTest {
protected:
    // Minimum and suggested counts are equal, so a successful Alloc has one count to report:
    // asking for 3 must give NumFrameActual 3.
    mfxFrameAllocRequest Request(mfxU16 count, mfxU16 type, mfxU16 w = 64, mfxU16 h = 48) {
        mfxFrameAllocRequest r{};
        r.Info.FourCC = MFX_FOURCC_NV12;
        r.Info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
        r.Info.Width = w;
        r.Info.Height = h;
        r.NumFrameMin = count;
        r.NumFrameSuggested = count;
        r.Type = type;
        return r;
    }
    mfxStatus Init(D3D11FrameAllocator& a) {
        const D3D11AllocatorParams p{gpu.device.Get(), false, 0};
        return a.Init(&p);
    }
};

constexpr mfxU16 kDecoderTarget = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE |
                                  MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET;

}  // namespace

TEST_F(IntelFrameAllocatorTest, FramesAreTexturesThatLockIntoHostMemory) {
    const long before = ComLiveObjects();
    {
        // The inner block ends the allocator's life before the live objects are counted again, so
        // its destructor has to release whatever is still allocated.
        D3D11FrameAllocator a;
        ASSERT_EQ(Init(a), MFX_ERR_NONE);
        mfxFrameAllocRequest r = Request(3, kDecoderTarget);
        mfxFrameAllocResponse response{};
        ASSERT_EQ(a.Alloc(a.pthis, &r, &response), MFX_ERR_NONE);
        ASSERT_EQ(response.NumFrameActual, 3);
        mfxHDLPair pair{};
        ASSERT_EQ(a.GetFrameHDL(response.mids[1], &pair), MFX_ERR_NONE);
        mfxHDLPair viaCallback{};
        ASSERT_EQ(a.GetHDL(a.pthis, response.mids[1], reinterpret_cast<mfxHDL*>(&viaCallback)), MFX_ERR_NONE);
        EXPECT_EQ(viaCallback.first, pair.first);
        SimTexture* t = SimTextureOf(static_cast<ID3D11Texture2D*>(pair.first));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Desc().Width, 64u);
        EXPECT_EQ(t->Desc().Height, 48u);
        // Written straight into the texture, so finding these bytes after Lock shows that it
        // delivers the texture's content at the right offsets.
        t->Row(5)[7] = 0x42;
        t->UvRow(3)[9] = 0x77;
        mfxFrameData data{};
        ASSERT_EQ(a.Lock(a.pthis, response.mids[1], &data), MFX_ERR_NONE);
        // The pitch arrives as two 16-bit halves and may exceed the width. At a pitch of 64, the
        // luma byte would lie at 5 * 64 + 7 = 327 and the UV plane would start at 64 * 48 = 3072.
        const u32 pitch = (u32{data.PitchHigh} << 16) | data.PitchLow;
        EXPECT_GE(pitch, 64u);
        EXPECT_EQ(data.Y[5 * pitch + 7], 0x42);
        EXPECT_EQ(data.UV, data.Y + pitch * 48) << "the UV plane follows the 48 luma rows";
        EXPECT_EQ(data.UV[3 * pitch + 9], 0x77);
        EXPECT_EQ(a.Lock(a.pthis, response.mids[1], &data), MFX_ERR_LOCK_MEMORY) << "locked once at a time";
        ASSERT_EQ(a.Unlock(a.pthis, response.mids[1], &data), MFX_ERR_NONE);
        EXPECT_EQ(data.Y, nullptr);
        EXPECT_EQ(a.Free(a.pthis, &response), MFX_ERR_NONE);
        // A texture pointer is passed where a memory id belongs.
        EXPECT_EQ(a.GetFrameHDL(pair.first, &pair), MFX_ERR_INVALID_HANDLE) << "not a memory id of it";
        // A second allocation lives until the allocator goes.
        mfxFrameAllocResponse kept{};
        ASSERT_EQ(a.Alloc(a.pthis, &r, &kept), MFX_ERR_NONE);
    }
    EXPECT_EQ(ComLiveObjects(), before) << "textures and the device reference released";
}

TEST_F(IntelFrameAllocatorTest, RefusesWhatItCannotHold) {
    D3D11FrameAllocator a;
    mfxFrameAllocRequest r = Request(2, kDecoderTarget);
    mfxFrameAllocResponse response{};
    // Must run before the successful Init below; the two refused Inits in between must not prevent
    // that one.
    EXPECT_EQ(a.Alloc(a.pthis, &r, &response), MFX_ERR_NOT_INITIALIZED);
    const D3D11AllocatorParams none{nullptr, false, 0};
    EXPECT_EQ(a.Init(&none), MFX_ERR_NULL_PTR);
    const D3D11AllocatorParams single{gpu.device.Get(), true, 0};
    EXPECT_EQ(a.Init(&single), MFX_ERR_UNSUPPORTED);
    ASSERT_EQ(Init(a), MFX_ERR_NONE);
    const struct {
        mfxFrameAllocRequest request;
        mfxStatus status;
    } cases[] = {
        {Request(2, MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_DECODE), MFX_ERR_UNSUPPORTED},
        {Request(0, kDecoderTarget), MFX_ERR_MEMORY_ALLOC},
        {Request(2, kDecoderTarget, 0, 48), MFX_ERR_MEMORY_ALLOC},
    };
    // Copied by value because the table is const and Alloc takes a pointer to a mutable request.
    for (auto c : cases) EXPECT_EQ(a.Alloc(a.pthis, &c.request, &response), c.status);
    mfxFrameAllocRequest rgb = Request(2, kDecoderTarget);
    rgb.Info.FourCC = MFX_FOURCC_RGB4;
    EXPECT_EQ(a.Alloc(a.pthis, &rgb, &response), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(response.mids, nullptr);
    mfxFrameAllocResponse stranger{};
    // A non-null id that this allocator never handed out.
    mfxMemId ids[1] = {&stranger};
    stranger.mids = ids;
    EXPECT_EQ(a.Free(a.pthis, &stranger), MFX_ERR_INVALID_HANDLE);
}
