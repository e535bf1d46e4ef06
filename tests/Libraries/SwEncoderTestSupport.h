#pragma once
// Helpers of the encoder-library tests: loading a library as the engine does,
// test pictures, reading encoded access units and decoding them with
// libavcodec.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SwEncoderExport.h"

namespace swtest {

// The folder the test program lives in, where the libraries are built.
std::string ProgramFolder();

// A library dlopen'ed by file name from the program's folder.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& fileName);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void* Symbol(const char* name) const;
    template <typename Fn>
    Fn Get(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Names nm lists as defined in the library's dynamic symbol table, sorted.
std::vector<std::string> ExportedNames(const std::string& fileName);

// A moving test picture: gradients, a sharp-edged square that moves with the
// frame number, and fine texture. Tight rows of 32-bit pixels B, G, R, x.
std::vector<std::uint8_t> MakeBgrx(int width, int height, int frame);
// The same picture as tight I420: Y, then U, then V (BT.601, limited range).
std::vector<std::uint8_t> BgrxToI420(const std::vector<std::uint8_t>& bgrx, int width, int height);

// nal_unit_type of every NAL unit of an Annex B access unit, in order.
std::vector<int> NalTypes(const std::uint8_t* data, std::size_t size);
constexpr int kNalSlice = 1;
constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
bool HasNal(const std::vector<int>& types, int type);
// profile_idc of the first sequence parameter set, -1 when there is none.
int SpsProfile(const std::uint8_t* data, std::size_t size);

struct DecodedPicture {
    int format = -1;  // AVPixelFormat
    int width = 0;
    int height = 0;
    bool key = false;
    std::vector<std::uint8_t> planes[3];  // tight rows
    int planeWidth[3] = {};
    int planeHeight[3] = {};
};

// libavcodec's H.264 decoder fed one access unit at a time.
class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;
    // False when the decoder refuses the data.
    bool Send(const std::uint8_t* data, std::size_t size);
    // Ends the stream and collects what is still held.
    void Flush();
    std::vector<DecodedPicture>& Pictures() { return pictures_; }

private:
    void Receive();
    struct State;
    State* state_;
    std::vector<DecodedPicture> pictures_;
};

// Peak signal-to-noise ratio in dB of two byte arrays of equal size (99 when equal).
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);
// PSNR of a decoded 4:2:0 picture against a tight I420 picture, over all planes.
double PsnrI420(const DecodedPicture& picture, const std::vector<std::uint8_t>& i420);
// PSNR of a decoded planar G, B, R picture against tight B, G, R, x pixels.
double PsnrGbr(const DecodedPicture& picture, const std::vector<std::uint8_t>& bgrx);

// Decodes the access units (one per picture) and checks that each decoded
// picture is MakeBgrx(width, height, its index) within minPsnr: as I420 for
// 4:2:0, as planar G, B, R for 4:4:4.
void ExpectDecodesToMovingPicture(const std::vector<std::vector<std::uint8_t>>& units, int width, int height,
                                  bool fourFourFour, double minPsnr);

// A library's test state, read into a record first filled with a pattern.
template <typename State, typename Fn>
State ReadState(Fn read) {
    State state;
    std::memset(&state, 0xCD, sizeof(state));
    read(&state);
    return state;
}

// Checks what either library opened x264 with from the engine's record: the
// values the record carries, and the low-latency settings both encoders run
// with (constant rate factor, a frame rate over 1, one thread and no slice
// threads, no B pictures or look-ahead, 10000-byte slices, Annex B with
// repeated headers, CAVLC, one reference picture).
struct EngineSettings {
    int width;
    int height;
    bool fourFourFour;  // BGRx input, else I420
    float rateFactor;
    int vbvMaxRateKbps;
    int vbvBufferKbit;
    int keyIntMax;
    int qpMin;
    int qpMax;
    int fpsNum;
};
void ExpectEngineSettings(const SwEncoderSettings& x, const EngineSettings& want);

// Whether the ffmpeg command-line tool is installed.
bool HaveFfmpeg();
// Pictures the ffmpeg command-line tool decodes from a raw H.264 stream
// without an error line; -1 when it reports an error or fails.
int FfmpegPictureCount(const std::vector<std::uint8_t>& stream);

}  // namespace swtest
