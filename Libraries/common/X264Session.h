#pragma once
// What both encoder libraries do with x264: settle the parameters from names,
// open an encoder, encode one picture from planes, and keep the counters and
// settings that the test hooks report.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <x264.h>

#include "SwEncoderExport.h"

namespace swenc {

// The process-wide record of one library, read by its test hook.
struct Book {
    std::mutex lock;
    SwEncoderCounters counters{};
    SwEncoderSettings settings{};
};

// x264's defaults with the preset and the comma-separated tunings applied.
// Names x264 does not know are skipped and appended to ignored
// (colon-separated). Of several picture-quality tunings x264 itself keeps the
// first.
void ApplyPreset(x264_param_t* param, const char* preset, const char* tunes, std::string* ignored);

// Applies "name=value:name=value..." (a name alone means a switch turned on).
// Names x264 does not know are skipped and appended to ignored. Returns false
// when x264 refuses the value of a name it knows.
bool ApplyOptions(x264_param_t* param, const char* options, std::string* ignored);

// 0, negative or beyond x264's largest interval: no periodic IDR picture.
int KeyInterval(std::int64_t pictures);

// Whether both sides lie between 1 and the largest side x264 encodes.
bool SidesFit(std::int64_t width, std::int64_t height);
// Whether x264 can take a picture of this colour space (X264_CSP_I420 or
// X264_CSP_BGRA) and size.
bool SizeFits(int csp, std::int64_t width, std::int64_t height);

// Bytes per row and rows of each input plane; planes() of them are used.
struct PlaneLayout {
    int planes = 0;
    int stride[3] = {};
    int rows[3] = {};
};
PlaneLayout LayoutOf(int csp, int width, int height);

struct Encoded {
    std::int32_t size = 0;  // bytes of all NAL units; 0: nothing came out
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    bool idr = false;
    int qp = 0;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
};

class X264Session {
public:
    // Null when x264 refuses the parameters. Counts the open in the book and
    // records the parameters x264 settled on.
    static X264Session* Open(Book& book, x264_param_t* param);
    ~X264Session();
    X264Session(const X264Session&) = delete;
    X264Session& operator=(const X264Session&) = delete;

    int Csp() const { return csp_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Encodes the picture in the planes (LayoutOf gives their shape). Returns
    // the size of what came out, or -1 when x264 fails.
    std::int32_t Encode(std::uint8_t* const planes[3], const int strides[3], bool key, std::int64_t pts,
                        Encoded* out);
    // New peak rate and buffer for the pictures to come; false when x264 refuses.
    bool Reconfigure(int maxRateKbps, int bufferKbit);

private:
    X264Session(Book& book, x264_t* encoder, const x264_param_t& param);
    Book& book_;
    x264_t* encoder_;
    int csp_;
    int width_;
    int height_;
};

// Copies text into a fixed array, cut to fit and always terminated.
template <std::size_t N>
void CopyText(char (&to)[N], const std::string& text) {
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(to, n);
    to[n] = '\0';
}

// 64-byte aligned blocks for picture planes; null for 0 bytes or no memory.
std::uint8_t* AllocatePlane(std::uint64_t bytes);
void FreePlane(std::uint8_t* block);

}  // namespace swenc
