#pragma once
// An owner that routes the decoder's log lines to a capture, and a sink that
// keeps what each picture report carried.
#include <gtest/gtest.h>

#include <vector>

#include "Interface/CVideoObject.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "VideoDecoder/IVideoDecoderEvent.h"

struct RecordingSink : IVideoDecoderEvent {
    struct Report {
        const u8* picture;
        u32 pitch;
        std::vector<u8> bytes;  // a copy of the first copyBytes bytes
    };
    void OnDecodedFrame(const u8* picture, u32 pitch) override {
        Report r{picture, pitch, {}};
        if (picture) r.bytes.assign(picture, picture + copyBytes);
        reports.push_back(std::move(r));
    }
    std::size_t copyBytes = 0;
    std::vector<Report> reports;
};

class DecoderTest : public ::testing::Test {
protected:
    static constexpr u32 kKey = 0x5EC0DE;
    void SetUp() override { VcRegisterLogCallback(kKey, &LogCapture::Callback, &log); }
    void TearDown() override { VcUnregisterCallbacks(kKey); }

    CVideoObject owner{kKey};
    LogCapture log;
    RecordingSink sink;
};
