#include <gtest/gtest.h>

#include <string>

#include "Interface/HostCallbacks.h"
#include "Interface/VideoLog.h"
#include "LogCapture.h"

class VideoLogTest : public ::testing::Test {
protected:
    void SetUp() override { VcRegisterLogCallback(kKey, &LogCapture::Callback, &log); }
    void TearDown() override { VcUnregisterCallbacks(kKey); }
    static constexpr u32 kKey = 900;
    CVideoObject owner{kKey};
    LogCapture log;
};

TEST_F(VideoLogTest, PrefixForms) {
    VideoLog(&owner, "Helper", "adapter %u", 3u);
    VideoLog(&owner, "SourceHw", "[Color] y %d", 16);
    VideoLog(&owner, nullptr, "no tag %s", "here");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[Helper] adapter 3", "[SourceHw][Color] y 16", " no tag here"}));
}

TEST_F(VideoLogTest, LongLinesAreCutAt1022Characters) {
    const std::string text(3000, 'x');
    VideoLog(&owner, "Helper", "%s", text.c_str());
    const std::string tag(2000, 't');
    VideoLog(&owner, tag.c_str(), "%s", "after");
    VideoLog(&owner, "A", "%s", std::string(1018, 'y').c_str());  // exactly 1022 with "[A] "
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[Helper] " + std::string(1022 - 9, 'x'));
    EXPECT_EQ(lines[1].size(), 1022u);
    EXPECT_EQ(lines[1].substr(0, 3), "[tt");
    EXPECT_EQ(lines[2], "[A] " + std::string(1018, 'y'));
}

// The exact limit for each prefix form: a line of 1022 characters arrives whole,
// one character more is cut to 1022.
TEST_F(VideoLogTest, TheLimitIs1022CharactersForEveryPrefix) {
    const struct {
        const char* tag;
        bool bracketedText;  // the format itself starts with '['
        std::string prefix;  // what the line starts with before the text
    } forms[] = {{"A", false, "[A] "}, {"A", true, "[A]"}, {nullptr, false, " "}};
    for (const auto& f : forms) {
        const std::string lead = f.bracketedText ? "[" : "";
        const std::size_t room = 1022 - f.prefix.size() - lead.size();
        for (std::size_t extra : {0u, 1u}) {
            log.Clear();
            const std::string body(room + extra, 'q');
            if (f.bracketedText)
                VideoLog(&owner, f.tag, "[%s", body.c_str());
            else
                VideoLog(&owner, f.tag, "%s", body.c_str());
            const auto lines = log.Lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], f.prefix + lead + std::string(room, 'q')) << f.prefix << " +" << extra;
        }
    }
}

TEST_F(VideoLogTest, NothingHappensWithoutOwnerOrCallback) {
    // Formatting this would read through a wild pointer: it must not be formatted at all.
    const char* wild = reinterpret_cast<const char*>(16);
    VideoLog(nullptr, "Helper", "%s", wild);
    CVideoObject stranger{kKey + 1};
    VideoLog(&stranger, "Helper", "%s", wild);
    EXPECT_TRUE(log.Lines().empty());

    // A registration with a null fn: the line goes nowhere.
    VcRegisterLogCallback(kKey + 1, nullptr, &log);
    VideoLog(&stranger, "Helper", "%d", 1);
    EXPECT_TRUE(log.Lines().empty());
    VcUnregisterCallbacks(kKey + 1);
}
