/*
 * Sets up playback on one GPU: Init checks the record, finds its adapter, runs the 4K test if
 * asked, opens a decoder picked by PCI vendor id and then has the renderers built. The decoder has
 * to be open before a renderer is made, because each renderer is initialised with the decoder's
 * output format. Pictures come back through OnDecodedFrame, and RenderWindow cuts out a window's
 * range and renders it. The 4K test works on a decoder of its own that never reaches the decoder
 * member, and OnDecodedFrame relies on that to tell test pictures from real ones.
 */
#include "VideoPlayer/CVideoPlayerHw.h"

#include <vector>

#include "Helper/VendorKind.h"
#include "Helper/VideoAdapters.h"
#include "Interface/ResourceData.h"
#include "Interface/VideoLog.h"
#include "Interface/WindowsVersion.h"
#include "Rotate/PictureOps.h"
#include "VideoDecoder/CVideoDecoderHwAmd.h"
#include "VideoDecoder/CVideoDecoderHwIntel.h"
#include "VideoDecoder/CVideoDecoderHwNv.h"
#include "VideoEncoder/CVideoEncoder.h"
#include "VideoPlayer/VideoRendererFactory.h"
#include "WinKernel.h"

namespace {

// The code of this player's "failed to csc" line.
constexpr int kCscLogCode = 825;

// PCI vendor ids, compared with the vendorId of an adapter. A further maker needs a case in
// MakerName, in NewDecoder and in the switch of Init.
constexpr u32 kNvidiaVendor = 0x10DE;
constexpr u32 kAmdVendor = 0x1002;
constexpr u32 kIntelVendor = 0x8086;

// Never answers null, so the result can go straight to a %s. "Unknown" does occur: the 4K test
// also fails for a maker without a decoder, and Init then logs that adapter.
const char* MakerName(u32 vendorId) {
    switch (vendorId) {
        case kNvidiaVendor: return "NV";
        case kAmdVendor: return "AMD";
        case kIntelVendor: return "INTEL";
        default: return "Unknown";
    }
}

// One test stream: its resource type and the ids of its three access units.
struct TestStream {
    const char* type;
    u16 ids[3];
};

// H265 has a stream for each chroma, ids 105 to 107 for 4:2:0 and 108 to 110 for 4:4:4, while H264
// has only 4:2:0. For another pair *out stays as it was and the answer is false, which fails the
// 4K test.
bool TestStreamOf(u32 codec, u32 chroma, TestStream* out) {
    if (codec == VideoCodec::H264 && chroma == VideoChroma::Yuv420) *out = {"H264", {102, 103, 104}};
    else if (codec == VideoCodec::H265 && chroma == VideoChroma::Yuv420) *out = {"H265", {105, 106, 107}};
    else if (codec == VideoCodec::H265 && chroma == VideoChroma::Yuv444) *out = {"H265", {108, 109, 110}};
    else return false;
    return true;
}

}  // namespace

CVideoPlayerHw::CVideoPlayerHw(u32 key) : CVideoPlayer(key, "PlayerHw") {}

CVideoPlayerHw::~CVideoPlayerHw() { LogLifeLine(tag, "release"); }

// The caller owns the result: Test4KDecode deletes its own, Init keeps its one in the decoder
// member. The player hands itself to the decoder, so pictures of a test decoder arrive in
// OnDecodedFrame too.
CVideoDecoder* CVideoPlayerHw::NewDecoder(u32 vendorId, bool* known) {
    *known = true;
    switch (vendorId) {
        case kNvidiaVendor: return new CVideoDecoderHwNv(this, this);
        case kAmdVendor: return new CVideoDecoderHwAmd(this, this);
        case kIntelVendor: return new CVideoDecoderHwIntel(this, this);
        default: *known = false; return nullptr;
    }
}

int CVideoPlayerHw::Init(const VideoPlayerParams* p) {
    // Comes before the checks, so an Init that is refused does not carry on with the setup of an
    // earlier one.
    Reset();
    if (!p) {
        VideoLog(this, tag, "invalid param");
        return VideoStatus::InvalidArgument;
    }
    if (p->codec != VideoCodec::H264 && p->codec != VideoCodec::H265) {
        VideoLog(this, tag, "not support hardware %s decoding", p->codec == VideoCodec::Raw ? "RAW" : "Unknown");
        return VideoStatus::NotSupported;
    }
    if (GetWindowsVersionLevel() < WindowsVersionLevel::Win81) {
        VideoLog(this, tag, "os not support hw acceleration, win8.1 and later");
        return VideoStatus::Failed;
    }
    std::vector<VideoAdapterInfo> adapters;
    if (!EnumVideoAdapters(&adapters, false)) {
        VideoLog(this, tag, "failed to adapter list");
        return VideoStatus::InvalidArgument;
    }
    const VideoAdapterInfo* adapter = nullptr;
    // Matches the adapter's own index field, not its position in the list. The pointer kept here
    // points into the vector, so the vector must not change until Init is done.
    for (const VideoAdapterInfo& a : adapters)
        if (a.index == p->adapterId) {
            adapter = &a;
            break;
        }
    if (!adapter) {
        VideoLog(this, tag, "invalid video adapter index, %u, %u", p->adapterId, static_cast<u32>(adapters.size()));
        return VideoStatus::InvalidArgument;
    }
    // Stands before the size check on purpose: a record of 0 x 0 is valid when it asks for the
    // test, and is answered with Ok without a decoder, renderers or stored params.
    if (p->test4K) {
        if (!Test4KDecode(*p, *adapter)) {
            VideoLog(this, tag, "not support 4K decoding, %s-%s, %s-%s", MakerName(adapter->vendorId),
                     adapter->description, CodecName(p->codec), ChromaName(p->chroma));
            return VideoStatus::Decode4KUnsupported;
        }
        VideoLog(this, tag, "test 4K pass");
        if (p->width == 0 || p->height == 0) {
            VideoLog(this, tag, "test 4K only");
            return VideoStatus::Ok;
        }
    }
    // Sizes beyond what a decoder takes are refused as a size of 0 is.
    if (p->width == 0 || p->height == 0 || p->width > CVideoDecoder::kMaxSide || p->height > CVideoDecoder::kMaxSide) {
        VideoLog(this, tag, "invalid param, resolution 0");
        return VideoStatus::InvalidArgument;
    }
    // More than logging: a maker without a decoder is turned away here, so NewDecoder below only
    // sees vendor ids it has a case for.
    switch (adapter->vendorId) {
        case kNvidiaVendor:
            VideoLog(this, tag, "init video decoder: nvidia %s-%s", CodecName(p->codec), ChromaName(p->chroma));
            break;
        case kAmdVendor:
            VideoLog(this, tag, "init video decoder: amd %s-%s", CodecName(p->codec), ChromaName(p->chroma));
            break;
        case kIntelVendor:
            VideoLog(this, tag, "init video decoder: intel %s-%s", CodecName(p->codec), ChromaName(p->chroma));
            break;
        default:
            VideoLog(this, tag, "unknown video adapter type");
            return VideoStatus::InvalidArgument;
    }
    bool known = false;
    decoder = NewDecoder(adapter->vendorId, &known);
    VideoDecoderParams dp{};
    dp.codec = p->codec;
    dp.chroma = p->chroma;
    dp.width = p->width;
    dp.height = p->height;
    dp.lowLatency = p->lowLatency;
    const int opened = decoder ? decoder->Open(&dp) : int{VideoStatus::NotSupported};
    if (opened != VideoStatus::Ok) {
        VideoLog(this, tag, "failed to init decoder");
        // Drops the decoder that did not open. The status was saved in opened beforehand, so the
        // caller still gets the decoder's own reason.
        Reset();
        return opened;
    }

    const u32 listed = LogListedTargets(*p);
    const u32 vendorKind = VendorKindOfVendorId(adapter->vendorId);
    // Runs once the decoder is open, as MakeRenderer reads decoder->outputFormat. Its answer tells
    // InitRenderers whether the window got its renderer.
    const int made = InitRenderers(*p, listed, [&](u32 i, HWND hwnd, u32 w, u32 h) {
        VideoLog(this, tag, "init video renderer %u : %s (%u x %u)", i, "D3D11", w, h);
        if (MakeRenderer(i, hwnd, w, h, p->chroma, p->adapterId, vendorKind)) return true;
        VideoLog(this, tag, "failed to init render %u", i);
        return false;
    });
    if (made != VideoStatus::Ok) return made;
    // Stored last, after everything succeeded. AttachRenderer and RenderWindow take chroma,
    // adapter and picture size from this copy, not from the host's record.
    params = *p;
    return VideoStatus::Ok;
}

// The renderer goes into its slot before its Init, so that DeleteRenderer can undo a failure
// through the slot. A null from the factory leaves the slot untouched.
bool CVideoPlayerHw::MakeRenderer(u32 window, HWND hwnd, u32 w, u32 h, u32 chroma, u32 adapterIndex,
                                  u32 vendorKind) {
    CVideoRenderer* renderer = CurrentVideoRendererFactory().newD3d11(this, adapterIndex, vendorKind);
    if (!renderer) return false;
    renderers[window] = renderer;
    if (renderer->Init(hwnd, w, h, chroma, decoder->outputFormat)) return true;
    DeleteRenderer(window);
    return false;
}

// Passes only if a decoder opens at the test size and accepts all three access units in order. It
// goes by the status of Decode and does not look at the pictures.
bool CVideoPlayerHw::Test4KDecode(const VideoPlayerParams& p, const VideoAdapterInfo& adapter) {
    // The chroma decides the test width: 4:2:0 is tried at 3840 x 2160 and 4:4:4 at 4096 x 2160.
    // Any other chroma fails before a decoder is made.
    u32 width;
    if (p.chroma == VideoChroma::Yuv420) width = 3840;
    else if (p.chroma == VideoChroma::Yuv444) width = 4096;
    else return false;
    bool known = false;
    CVideoDecoder* test = NewDecoder(adapter.vendorId, &known);
    if (!test) return false;
    VideoDecoderParams dp{};
    dp.codec = p.codec;
    dp.chroma = p.chroma;
    dp.width = width;
    dp.height = 2160;
    dp.lowLatency = 1;
    if (test->Open(&dp) != VideoStatus::Ok) {
        delete test;
        return false;
    }
    TestStream stream{};
    bool passed = TestStreamOf(p.codec, p.chroma, &stream);
    for (u32 k = 0; passed && k < 3; ++k) {
        u8* data = nullptr;
        u32 size = 0;
        if (!LoadResourceData(stream.ids[k], &data, stream.type, &size)) {
            passed = false;
            break;
        }
        // A failed unit does not leave the loop at once: its data is freed first, then the loop
        // condition sees passed and stops.
        passed = test->Decode(data, size) == VideoStatus::Ok;
        delete[] data;
    }
    delete test;
    return passed;
}

// The GDI wish of the host is ignored, since this player shows windows through Direct3D 11 only.
int CVideoPlayerHw::AttachRenderer(u32 window, HWND hwnd, bool) {
    return AttachWith(window, hwnd, [&](u32 w, u32 h) -> int {
        VideoLog(this, tag, "attach video renderer %u : %s (%u x %u)", window, "D3D11", w, h);
        const u32 type = decoder->type;
        // Init derives the vendor kind from the adapter, which is not kept. Here the decoder's
        // type stands in for it, so the DecoderType values of the three makers must stay equal to
        // their VendorKind values.
        const u32 vendorKind = type == DecoderType::Nvidia || type == DecoderType::Amd || type == DecoderType::Intel
                                   ? type
                                   : u32{VendorKind::Other};
        return MakeRenderer(window, hwnd, w, h, params.chroma, params.adapterId, vendorKind)
                   ? VideoStatus::Ok
                   : VideoStatus::RenderFailed;
    });
}

void CVideoPlayerHw::OnDecodedFrame(const u8* picture, u32 pitch) {
    // Init assigns the decoder member only after the test has ended, so a null here marks a test
    // picture. Only its time is noted.
    if (!decoder) {
        // A picture of the 4K test: nothing is attached yet.
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        qpcDecoded = static_cast<u64>(now.QuadPart);
        return;
    }
    PicturePath(picture, pitch, decoder->outputFormat, kCscLogCode);
}

// The two layouts RenderWindow can crop: NV12 for 4:2:0 and three full planes for 4:4:4.
bool CVideoPlayerHw::HandlesRawFormat(u32 format) const {
    return format == VideoPictureFormat::Nv12 || format == VideoPictureFormat::Yuv444;
}

int CVideoPlayerHw::RenderWindow(u32 window, const RenderRange& r, const u8* picture, u32 pitch) {
    // Work buffers are sized for the whole picture, so every range inside it fits. 1920 x 1080
    // gives 2,073,600 pixels, which is 3,110,400 bytes as NV12 and 6,220,800 as 4:4:4. Widening to
    // 64 bits first keeps the product from wrapping.
    const u64 pixels = u64{params.width} * params.height;
    u32 windowPitch = pitch;
    const u8* windowPicture =
        params.chroma == VideoChroma::Yuv420
            ? CropInto(nv12Work, pixels * 3 / 2, &CropNv12, picture, &windowPitch, r)
            : CropInto(yuv444Work, pixels * 3, &Crop444, picture, &windowPitch, r);
    if (!windowPicture) return VideoStatus::Failed;
    // Must use windowPitch, which CropInto may have changed, and not the pitch of the full
    // picture. The work buffers are shared by all windows, so the next crop overwrites this one.
    return renderers[window]->Render(windowPicture, windowPitch);
}
