// What the constructors of the four source and player classes leave in a new
// object before its Init runs: the host's key, the class's tag, the record's
// standard settings, and nothing attached.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Interface/RecordDefaults.h"
#include "VideoPlayer/CVideoPlayerHw.h"
#include "VideoPlayer/CVideoPlayerSw.h"
#include "VideoSource/CVideoSourceHw.h"
#include "VideoSource/CVideoSourceSw.h"

TEST(ObjectBases, SourcesStartFromTheStandardSettings) {
    const VideoSourceParams defaults = DefaultVideoSourceParams();
    std::unique_ptr<CVideoSource> hw(new CVideoSourceHw(31));
    std::unique_ptr<CVideoSource> sw(new CVideoSourceSw(32));
    const struct {
        CVideoSource* source;
        u32 key;
        const char* tag;
        bool isSoftware;
    } cases[] = {{hw.get(), 31, "SourceHw", false}, {sw.get(), 32, "SourceSw", true}};
    for (const auto& c : cases) {
        const CVideoSource& s = *c.source;
        EXPECT_EQ(s.key, c.key);
        EXPECT_STREQ(s.tag, c.tag);
        EXPECT_EQ(s.isSoftware, c.isSoftware);
        EXPECT_EQ(std::memcmp(&s.params, &defaults, sizeof defaults), 0) << c.tag;
        EXPECT_TRUE(s.singleThreadMode) << c.tag;  // single-thread delivery
        EXPECT_EQ(s.captureWidth | s.captureHeight | s.outputWidth | s.outputHeight, 0u) << c.tag;
        EXPECT_EQ(s.dataHook, nullptr);
        EXPECT_EQ(s.eventHook, nullptr);
        EXPECT_EQ(s.captorHook, nullptr);
        EXPECT_TRUE(s.slotFree.IsSet()) << c.tag;
        EXPECT_FALSE(s.frameReady.IsSet()) << c.tag;
        // The handle a host holds is the object base itself.
        EXPECT_EQ(static_cast<const void*>(static_cast<const CVideoObject*>(&s)), static_cast<const void*>(&s));
    }
    // Without an encoder nothing is pending; without the hooks events go nowhere.
    EXPECT_EQ(hw->GetPendingFrames(), 0u);
    EXPECT_FALSE(sw->OnCaptorEvent(-100));
    sw->OnEncoderEvent(-200);
}

TEST(ObjectBases, PlayersStartFromTheStandardSettings) {
    const VideoPlayerParams defaults = DefaultVideoPlayerParams();
    std::unique_ptr<CVideoPlayer> hw(new CVideoPlayerHw(41));
    std::unique_ptr<CVideoPlayer> sw(new CVideoPlayerSw(42));
    const struct {
        CVideoPlayer* player;
        u32 key;
        const char* tag;
    } cases[] = {{hw.get(), 41, "PlayerHw"}, {sw.get(), 42, "PlayerSw"}};
    for (const auto& c : cases) {
        CVideoPlayer& p = *c.player;
        EXPECT_EQ(p.key, c.key);
        EXPECT_STREQ(p.tag, c.tag);
        EXPECT_EQ(std::memcmp(&p.params, &defaults, sizeof defaults), 0) << c.tag;
        EXPECT_EQ(p.decoder, nullptr);
        for (u32 w = 0; w < CVideoPlayer::kWindows; ++w) {
            EXPECT_EQ(p.renderers[w], nullptr) << c.tag << " " << w;
            EXPECT_EQ(p.rotations[w], 0) << c.tag << " " << w;
        }
        EXPECT_FALSE(p.rawEnabled);
        EXPECT_EQ(p.rawMode, 0u);
        EXPECT_EQ(p.rawHook, nullptr);
        EXPECT_EQ(static_cast<void*>(static_cast<CVideoObject*>(&p)), static_cast<void*>(&p));
        // A player without a decoder: not ready for frames, refuses windows, has nothing pending.
        const u8 byte = 0;
        EXPECT_EQ(p.InputFrame(&byte, 1, nullptr), VideoStatus::NotReady) << c.tag;
        EXPECT_EQ(p.AttachRenderer(0, reinterpret_cast<HWND>(0x10), false), VideoStatus::AttachRefused) << c.tag;
        EXPECT_EQ(p.GetPendingFrames(), 0u);
    }
}
