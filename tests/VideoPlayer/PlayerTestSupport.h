/*
 * Supplies fake renderers, a raw-picture recorder and a fixture for driving players through the
 * function table. The fixture installs a factory whose renderers take their outcomes from one
 * global script and report into one global log, so a test sets the script, feeds pictures and then
 * reads the log. Raw pictures take a separate path: the callback registered in SetUp splits them
 * into planes inside the fixture's own capture. Both globals outlive a single test, so SetUp
 * resets them before a player exists.
 */
#pragma once
// Renderers of the tests' own (built through the renderer factory seam), a
// capture of the raw-picture callback, and the fixture that drives players
// through the function table on the default simulated machine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DoZevivArerAz.h"
#include "Interface/FunctionTable.h"
#include "LogCapture.h"
#include "SimMachineTest.h"
#include "VideoPlayer/CVideoPlayer.h"
#include "VideoPlayer/VideoRendererFactory.h"

// What the next test renderer does, and what every renderer saw.
struct RendererScript {
    // When false, the factory answers null and builds no renderer, so the creation count stays
    // put; a false init result below still leaves a created and logged renderer.
    bool d3d11Available = true;
    bool gdiAvailable = true;
    bool d3d11InitResult = true;
    bool gdiInitResult = true;
    bool rotationResult = true;
    bool resizeResult = true;
};

struct RenderCall {
    u32 window;  // index of the renderer in creation order
    // Kept for comparing addresses; the contents to check are in bytes, copied during the call.
    const u8* picture;
    u32 pitch;
    std::vector<u8> bytes;  // the picture as the renderer's layout describes it
};

class TestRenderer;
struct RendererLog {
    // Not owning: the constructor adds each renderer and the destructor removes it, so an entry
    // left after the players are gone is a leak.
    std::vector<TestRenderer*> live;
    int created = 0;
    int deleted = 0;
    std::vector<RenderCall> renders;
    // Every angle asked for, including those the script refuses.
    std::vector<i32> rotations;
    int resizes = 0;
};

inline RendererScript g_rendererScript;
inline RendererLog g_renderers;

class TestRenderer : public CVideoRenderer {
public:
    // The serial is the count before the increment, so the first renderer of a test is 0 and
    // matches RenderCall::window.
    TestRenderer(u32 type, const CVideoObject* owner, u32 adapterIndex)
        : CVideoRenderer(type, owner), adapterIndex(adapterIndex), serial(g_renderers.created++) {
        g_renderers.live.push_back(this);
    }
    ~TestRenderer() override {
        ++g_renderers.deleted;
        std::erase(g_renderers.live, this);
    }
    // The arguments are stored even when the script makes Init fail; Render later needs height and
    // inputFormat to size its copy.
    bool Init(HWND hwnd, u32 w, u32 h, u32 c, u32 format) override {
        window = hwnd;
        width = w;
        height = h;
        chroma = c;
        inputFormat = format;
        return type == RendererType::D3d11 ? g_rendererScript.d3d11InitResult : g_rendererScript.gdiInitResult;
    }
    int Render(const u8* picture, u32 pitch) override {
        RenderCall call{u32(serial), picture, pitch, {}};
        // A renderer reads height rows of its layout at pitch.
        const u64 rows = inputFormat == VideoPictureFormat::Bgrx ? height : u64{height} * 3 / 2;
        // At 4:2:0, height 34 and pitch 66 give 51 rows, 3366 bytes. A null picture is still
        // logged, with no bytes.
        if (picture) call.bytes.assign(picture, picture + rows * pitch);
        g_renderers.renders.push_back(std::move(call));
        if (!nextResults.empty()) {
            const int r = nextResults.front();
            nextResults.erase(nextResults.begin());
            return r;
        }
        return renderResult;
    }
    bool Resize() override {
        ++g_renderers.resizes;
        return g_rendererScript.resizeResult;
    }
    bool SetRotation(i32 degrees) override {
        g_renderers.rotations.push_back(degrees);
        // A refused turn leaves the previous rotation in place.
        if (!g_rendererScript.rotationResult) return false;
        rotation = degrees;
        return true;
    }

    const u32 adapterIndex;
    const int serial;
    int renderResult = 0;
    std::vector<int> nextResults;  // answered first, one per Render, before renderResult
};

// The lambdas read the script when a renderer is requested, so a test can change it after SetUp.
inline VideoRendererFactory TestRendererFactory() {
    return {[](const CVideoObject* owner, u32 adapterIndex, u32) -> CVideoRenderer* {
                if (!g_rendererScript.d3d11Available) return nullptr;
                return new TestRenderer(RendererType::D3d11, owner, adapterIndex);
            },
            [](const CVideoObject* owner) -> CVideoRenderer* {
                if (!g_rendererScript.gdiAvailable) return nullptr;
                return new TestRenderer(RendererType::Gdi, owner, 0);
            }};
}

// One raw picture as the host receives it, its bytes copied by the layout the
// mode describes.
struct RawCall {
    CVideoPlayer* player;
    u32 mode, window;
    const u8* data;
    u32 stride, width, height;
    std::vector<u8> y, u, v;  // planes taken apart, rows of their own width
};

struct RawCapture {
    std::vector<RawCall> calls;
    static void Callback(CVideoPlayer* player, u32 mode, u32 window, const u8* data, u32 stride, u32 w, u32 h,
                         void* ctx) {
        RawCall c{player, mode, window, data, stride, w, h, {}, {}, {}};
        const bool full = mode == VideoPictureFormat::Yuv444;
        // Halves round down: 66 x 34 has chroma planes of 33 x 17.
        const u32 cw = full ? w : w / 2, ch = full ? h : h / 2;
        // Copies w bytes of each row, dropping padding: with stride 32 and width 20, 12 bytes are
        // skipped.
        for (u32 row = 0; row < h; ++row) c.y.insert(c.y.end(), data + u64{row} * stride, data + u64{row} * stride + w);
        for (u32 row = 0; row < ch; ++row)
            for (u32 x = 0; x < cw; ++x) {
                const u64 luma = u64{stride} * h;
                if (mode == VideoPictureFormat::Nv12) {
                    c.u.push_back(data[luma + u64{row} * stride + 2 * x]);
                    c.v.push_back(data[luma + u64{row} * stride + 2 * x + 1]);
                } else if (mode == VideoPictureFormat::I420) {
                    c.u.push_back(data[luma + u64{row} * (stride / 2) + x]);
                    // V follows a U plane of a quarter of the luma size: stride 66 and height 34
                    // give luma 2244, U at 2244 and V at 2805.
                    c.v.push_back(data[luma + luma / 4 + u64{row} * (stride / 2) + x]);
                } else {
                    c.u.push_back(data[luma + u64{row} * stride + x]);
                    c.v.push_back(data[2 * luma + u64{row} * stride + x]);
                }
            }
        static_cast<RawCapture*>(ctx)->calls.push_back(std::move(c));
    }
};

class PlayerTableTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0x91A7E2;
    void SetUp() override {
        SimMachineTest::SetUp();
        g_rendererScript = RendererScript{};
        g_renderers = RendererLog{};
        // The previous factory is saved here, so a derived fixture may install another one after
        // this SetUp and TearDown still restores the right one.
        previous_ = SetVideoRendererFactory(TestRendererFactory());
        vc = VcBuildInterface();
        ASSERT_NE(vc, nullptr);
        vc->VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        vc->VcRegisterPlayerRawCallback(kKey, &RawCapture::Callback, &raw);
    }
    void TearDown() override {
        // Players go first: the leak check below counts their renderers, and releasing them needs
        // the table that VcFreeInterface gives up.
        for (CVideoPlayer* p : players_) vc->VcPlayerRelease(reinterpret_cast<CVideoObject*>(p));
        EXPECT_TRUE(g_renderers.live.empty()) << "every renderer is deleted with its player";
        vc->VcUnregisterCallbacks(kKey);
        vc->VcFreeInterface(vc);
        SetVideoRendererFactory(previous_);
        SimMachineTest::TearDown();
    }

    static VideoPlayerParams Params(u32 codec, u32 chroma, u32 width, u32 height) {
        VideoPlayerParams p{};
        p.adapterId = SpecialAdapterId::Software;
        p.codec = codec;
        p.chroma = chroma;
        p.width = width;
        p.height = height;
        // This range fails the range check, so a window needs a real one before it can be
        // attached.
        for (VideoRenderTarget& t : p.targets) t.range = RenderRange{-1, -1, -1, -1};
        p.lowLatency = 1;
        return p;
    }
    // A software player, released by TearDown; null when creation failed.
    CVideoPlayer* Create(const VideoPlayerParams& p, int expected = VideoStatus::Ok) {
        // A non-null start value shows whether a failed creation writes null; left untouched, it
        // would be stored as a player and released in TearDown.
        CVideoPlayer* player = reinterpret_cast<CVideoPlayer*>(0x1);
        EXPECT_EQ(vc->VcCreatePlayer(kKey, &p, &player), expected);
        if (player) players_.push_back(player);
        return player;
    }
    void Release(CVideoPlayer* player) {
        // Forgotten first, so TearDown does not release it a second time.
        std::erase(players_, player);
        vc->VcPlayerRelease(reinterpret_cast<CVideoObject*>(player));
    }
    // Made-up, non-null handles, distinct per window (9 gives 0x1009); they suit only renderers
    // that never draw to them.
    static HWND Window(u32 n) { return reinterpret_cast<HWND>(std::uintptr_t{0x1000} + n); }
    // The range is set before attaching, and the first failing status is returned.
    int Attach(CVideoPlayer* p, u32 window, RenderRange range, bool forceGdi = true) {
        const int set = vc->VcPlayerSetRenderRange(p, window, &range);
        if (set != VideoStatus::Ok) return set;
        return vc->VcPlayerAttachRenderer(p, window, Window(window), forceGdi);
    }
    int Feed(CVideoPlayer* p, const std::vector<u8>& au, u64* qpc = nullptr) {
        return vc->VcPlayerInputFrame(p, au.data(), u32(au.size()), qpc);
    }

    VcInterface* vc = nullptr;
    LogCapture log;
    RawCapture raw;

private:
    VideoRendererFactory previous_{};
    std::vector<CVideoPlayer*> players_;
};
