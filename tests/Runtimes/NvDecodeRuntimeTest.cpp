// The simulated CUDA driver and NVIDIA video decoder, driven as the NVIDIA
// decoder's kit drives them: context on device 0, capabilities, a parser whose
// callbacks create the decoder, decode each picture and map it for a copy
// into host memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NvCodecHeaders.h"
#include "RuntimeTestSupport.h"
#include "SimCodecRecord.h"
#include "SimCodecScript.h"
#include "SimEncodeSession.h"
#include "SimMachineTest.h"
#include "VideoDecoder/Nv/NvDecodeApi.h"
#include "WinLoader.h"

namespace {

// The NVIDIA adapter stands second here, so CUDA ordinal 0 is not adapter 0: this machine has two
// adapters but a device count of 1. The 4096 limits come back as nMaxWidth in the capability test.
constexpr const char* kNvidiaMachine = R"({"adapters": [
    {"description": "Intel UHD Graphics 770", "vendorId": "0x8086"},
    {"description": "NVIDIA GeForce RTX 3060", "vendorId": "0x10DE", "codec": {"maxWidth": 4096, "maxHeight": 4096}}]})";

// The functions, bound by name as the engine binds them, into the engine's own
// list of them.
using Nv = NvDecodeApi;

// What the display callback copied out of a mapped frame.
struct Frame {
    // Bytes from one mapped row to the next as the driver gave them, kept for checking. The planes
    // below are already free of that padding.
    std::uint32_t pitch = 0;
    std::vector<std::uint8_t> y, u, v;  // tight planes; NV12: u and v taken apart
    CUvideotimestamp timestamp = 0;
};

// A client of the parser in the kit's manner.
struct Client {
    // Borrowed from the fixture. Load sets it, and a test that replaces the client with a fresh
    // one must set it again, because the callbacks reach the driver through it.
    Nv* nv = nullptr;
    // Null until the first sequence. Sequence replaces it, and the fixture's TearDown destroys the
    // last one.
    CUvideodecoder decoder = nullptr;
    // The format of the latest sequence. Display takes the picture size and the plane layout from
    // it, so it must match the decoder in use.
    CUVIDEOFORMAT format{};
    int sequences = 0;
    // Sequence can only answer the parser with a count or 0, so the driver's own code is kept here
    // for the tests, such as 801 for an unsupported stream.
    CUresult createResult = CUDA_SUCCESS;
    std::vector<Frame> frames;
    // A running total per call: three packets shown at once give 1, 2, 3, not 1, 1, 1.
    std::vector<int> framesAtParse;  // how many frames existed when each parse call returned

    // Runs inside the parse call, when the parser meets a stream header with a new format. It
    // builds a decoder to suit and answers with the number of decode surfaces, which takes the
    // place of the 1 that Parser put in ulMaxNumDecodeSurfaces.
    static int CUDAAPI Sequence(void* self, CUVIDEOFORMAT* f) {
        auto* c = static_cast<Client*>(self);
        c->format = *f;
        ++c->sequences;
        // The old decoder was made for the old picture size. It goes first, since the create call
        // below overwrites the handle and the old one could no longer be destroyed.
        if (c->decoder) {
            c->nv->cuvidDestroyDecoder(c->decoder);
            c->decoder = nullptr;
        }
        CUVIDDECODECREATEINFO info{};
        // The coded size is in whole coding blocks and can exceed the visible picture: H.264 codes
        // a 160 x 90 picture as 160 x 96, its macroblocks being 16 lines high.
        info.ulWidth = f->coded_width;
        info.ulHeight = f->coded_height;
        info.ulMaxWidth = f->coded_width;
        info.ulMaxHeight = f->coded_height;
        info.ulNumDecodeSurfaces = f->min_num_decode_surfaces;
        info.CodecType = f->codec;
        info.ChromaFormat = f->chroma_format;
        // Display reads the mapped memory by the same rule: three full planes for 4:4:4, luma and
        // interleaved chroma otherwise. Change one and the other must follow.
        info.OutputFormat =
            f->chroma_format == cudaVideoChromaFormat_444 ? cudaVideoSurfaceFormat_YUV444 : cudaVideoSurfaceFormat_NV12;
        info.ulCreationFlags = cudaVideoCreate_PreferCUVID;
        // The number of frames that can be mapped at a time. Display unmaps its frame before it
        // returns, so it needs no more than one.
        info.ulNumOutputSurfaces = 2;
        // Left and top stay 0 from the initialiser above, so the crop starts at the picture's
        // corner.
        info.display_area.right = static_cast<short>(f->display_area.right);
        info.display_area.bottom = static_cast<short>(f->display_area.bottom);
        // The target is the size of the display area, so the decoder crops the padding lines away
        // and does not scale. For the round trip this is the "160" found in the record.
        info.ulTargetWidth = static_cast<tcu_ulong>(f->display_area.right - f->display_area.left);
        info.ulTargetHeight = static_cast<tcu_ulong>(f->display_area.bottom - f->display_area.top);
        c->createResult = c->nv->cuvidCreateDecoder(&c->decoder, &info);
        // A 0 tells the parser that the sequence was refused, which makes the parse call itself
        // fail; the refusal test depends on that.
        return c->createResult == CUDA_SUCCESS ? f->min_num_decode_surfaces : 0;
    }
    // The two conventions are opposite: the parser takes 1 as success, while CUDA_SUCCESS is 0.
    // Without a decoder the answer is 0 and the driver is not called.
    static int CUDAAPI Decode(void* self, CUVIDPICPARAMS* p) {
        auto* c = static_cast<Client*>(self);
        return c->decoder && c->nv->cuvidDecodePicture(c->decoder, p) == CUDA_SUCCESS ? 1 : 0;
    }
    // Maps the decoded surface, copies all of it to host memory, unmaps it and then splits the
    // copy into planes without padding. Each call with a picture that maps adds one Frame.
    static int CUDAAPI Display(void* self, CUVIDPARSERDISPINFO* info) {
        auto* c = static_cast<Client*>(self);
        // A null info brings no picture. It is acknowledged with 1, and no frame is added.
        if (!info) return 1;
        CUVIDPROCPARAMS proc{};
        proc.progressive_frame = info->progressive_frame;
        unsigned long long pointer = 0;
        unsigned int pitch = 0;
        // The driver chooses both the address and the pitch. A failed map leaves nothing to unmap,
        // so returning at once is enough.
        if (c->nv->cuvidMapVideoFrame(c->decoder, info->picture_index, &pointer, &pitch, &proc) != CUDA_SUCCESS)
            return 0;
        const bool yuv444 = c->format.chroma_format == cudaVideoChromaFormat_444;
        // The right and bottom edges serve as width and height, which holds for display areas that
        // begin at 0, 0.
        const std::uint32_t w = static_cast<std::uint32_t>(c->format.display_area.right);
        const std::uint32_t h = static_cast<std::uint32_t>(c->format.display_area.bottom);
        // Rows over all planes: for a height of 90 that is 270 in 4:4:4, and 90 + 45 = 135 in
        // NV12, whose chroma has half the rows.
        const std::uint32_t rows = yuv444 ? 3 * h : h + h / 2;
        std::vector<std::uint8_t> host(static_cast<std::size_t>(pitch) * rows);
        CUDA_MEMCPY2D copy{};
        copy.srcMemoryType = CU_MEMORYTYPE_DEVICE;
        copy.srcDevice = pointer;
        copy.srcPitch = pitch;
        copy.dstMemoryType = CU_MEMORYTYPE_HOST;
        copy.dstHost = host.data();
        copy.dstPitch = pitch;
        // Whole rows are copied, padding included, so the host copy has the layout of the device
        // memory and one pitch serves for all the indexing below.
        copy.WidthInBytes = pitch;
        copy.Height = rows;
        EXPECT_EQ(c->nv->cuMemcpy2D(&copy), CUDA_SUCCESS);
        // The device address is valid only while mapped, so this must come after the copy. From
        // here on only the host buffer is read.
        EXPECT_EQ(c->nv->cuvidUnmapVideoFrame(c->decoder, pointer), CUDA_SUCCESS);
        Frame f;
        f.pitch = pitch;
        f.timestamp = info->timestamp;
        // Drops the padding: with a pitch of 512 and a width of 160, row 1 starts at byte 512 and
        // its first 160 bytes are kept.
        for (std::uint32_t y = 0; y < h; ++y) f.y.insert(f.y.end(), &host[y * pitch], &host[y * pitch] + w);
        if (yuv444) {
            for (std::uint32_t y = 0; y < h; ++y) {
                // U begins after h rows and V after 2 * h, so for a height of 90 they start at
                // rows 90 and 180.
                f.u.insert(f.u.end(), &host[(h + y) * pitch], &host[(h + y) * pitch] + w);
                f.v.insert(f.v.end(), &host[(2 * h + y) * pitch], &host[(2 * h + y) * pitch] + w);
            }
        } else {
            // Chroma follows the luma rows as U, V byte pairs: the sample at x = 3 has its U at
            // byte 6 of the row and its V at byte 7.
            for (std::uint32_t y = 0; y < h / 2; ++y)
                for (std::uint32_t x = 0; x < w / 2; ++x) {
                    f.u.push_back(host[(h + y) * pitch + 2 * x]);
                    f.v.push_back(host[(h + y) * pitch + 2 * x + 1]);
                }
        }
        c->frames.push_back(std::move(f));
        return 1;
    }
};

// A test calls Context (or Load alone), then Parser, then Parse for each packet, and reads the
// outcome from client_. Each step needs the one before it, since the function list, the current
// context and the parser are shared members.
class NvDecodeTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        UseMachine(kNvidiaMachine);
    }
    void TearDown() override {
        // The parser and the decoder go before the context they were made under, and the libraries
        // last, as the pointers in nv_ lead into them. The checks for null let a test that stopped
        // early pass through here.
        if (parser_) nv_.cuvidDestroyVideoParser(parser_);
        if (client_.decoder) nv_.cuvidDestroyDecoder(client_.decoder);
        if (context_) nv_.cuCtxDestroy(context_);
        if (cuvid_) FreeLibrary(cuvid_);
        if (cuda_) FreeLibrary(cuda_);
        SimMachineTest::TearDown();
    }
    // Tests call this again midway to change the adapters under libraries that are already loaded.
    // The pointers bound earlier stay in use and answer for the new machine.
    void UseMachine(const char* json) {
        std::string error;
        ASSERT_TRUE(SimMachine::LoadJson(json, &error)) << error;
    }

    // T is deduced from the member that receives the pointer, so the cast takes the signature
    // declared in NvDecodeApi. The assertion leaves only Bind, so Load goes on and reports each
    // missing name.
    template <class T>
    void Bind(T*& out, HMODULE lib, const char* name) {
        out = reinterpret_cast<T*>(GetProcAddress(lib, name));
        ASSERT_NE(out, nullptr) << name;
    }
    // Stops short of cuInit, so that tests can see the driver's answers before initialisation.
    void Load() {
        cuvid_ = LoadLibraryA("nvcuvid.dll");
        cuda_ = LoadLibraryA("nvcuda.dll");
        ASSERT_NE(cuvid_, nullptr);
        ASSERT_NE(cuda_, nullptr);
        Bind(nv_.cuInit, cuda_, "cuInit");
        Bind(nv_.cuDeviceGetCount, cuda_, "cuDeviceGetCount");
        Bind(nv_.cuDeviceGet, cuda_, "cuDeviceGet");
        // The exported names carry suffixes such as _v2 and 64 that the members lack. Faults are
        // armed under the exported names too, as in "cuvidMapVideoFrame64".
        Bind(nv_.cuCtxCreate, cuda_, "cuCtxCreate_v2");
        Bind(nv_.cuCtxDestroy, cuda_, "cuCtxDestroy_v2");
        Bind(nv_.cuCtxPushCurrent, cuda_, "cuCtxPushCurrent_v2");
        Bind(nv_.cuCtxPopCurrent, cuda_, "cuCtxPopCurrent_v2");
        Bind(nv_.cuMemcpy2D, cuda_, "cuMemcpy2D_v2");
        Bind(nv_.cuvidGetDecoderCaps, cuvid_, "cuvidGetDecoderCaps");
        Bind(nv_.cuvidCreateDecoder, cuvid_, "cuvidCreateDecoder");
        Bind(nv_.cuvidDestroyDecoder, cuvid_, "cuvidDestroyDecoder");
        Bind(nv_.cuvidDecodePicture, cuvid_, "cuvidDecodePicture");
        Bind(nv_.cuvidGetDecodeStatus, cuvid_, "cuvidGetDecodeStatus");
        Bind(nv_.cuvidMapVideoFrame, cuvid_, "cuvidMapVideoFrame64");
        Bind(nv_.cuvidUnmapVideoFrame, cuvid_, "cuvidUnmapVideoFrame64");
        Bind(nv_.cuvidCreateVideoParser, cuvid_, "cuvidCreateVideoParser");
        Bind(nv_.cuvidParseVideoData, cuvid_, "cuvidParseVideoData");
        Bind(nv_.cuvidDestroyVideoParser, cuvid_, "cuvidDestroyVideoParser");
        client_.nv = &nv_;
    }
    // Creating a context also makes it current on the calling thread, and the capability calls
    // need a current one.
    void Context() {
        ASSERT_NO_FATAL_FAILURE(Load());
        ASSERT_EQ(nv_.cuInit(0), CUDA_SUCCESS);
        int count = 0;
        ASSERT_EQ(nv_.cuDeviceGetCount(&count), CUDA_SUCCESS);
        ASSERT_EQ(count, 1);
        CUdevice device = -1;
        ASSERT_EQ(nv_.cuDeviceGet(&device, 0), CUDA_SUCCESS);
        ASSERT_EQ(nv_.cuCtxCreate(&context_, 0, device), CUDA_SUCCESS);
    }
    void Parser(cudaVideoCodec codec, unsigned int delay) {
        CUVIDPARSERPARAMS p{};
        p.CodecType = codec;
        p.ulMaxNumDecodeSurfaces = 1;
        p.ulMaxDisplayDelay = delay;
        // The parser keeps this address for its callbacks. client_ may therefore be assigned
        // afresh, but must stay in place while the parser lives.
        p.pUserData = &client_;
        p.pfnSequenceCallback = &Client::Sequence;
        p.pfnDecodePicture = &Client::Decode;
        p.pfnDisplayPicture = &Client::Display;
        ASSERT_EQ(nv_.cuvidCreateVideoParser(&parser_, &p), CUDA_SUCCESS);
    }
    // The callbacks run inside cuvidParseVideoData, so the frame count taken after it tells which
    // pictures this very packet brought out. If the call throws, no count is added.
    CUresult Parse(const std::vector<std::uint8_t>& bytes, CUvideotimestamp stamp = 0, unsigned flags = 0) {
        CUVIDSOURCEDATAPACKET packet{};
        packet.flags = CUVID_PKT_TIMESTAMP | flags;
        packet.payload_size = bytes.size();
        // An empty packet goes as a null payload of size 0, which is how the end of a stream is
        // sent.
        packet.payload = bytes.empty() ? nullptr : bytes.data();
        packet.timestamp = stamp;
        const CUresult r = nv_.cuvidParseVideoData(parser_, &packet);
        client_.framesAtParse.push_back(static_cast<int>(client_.frames.size()));
        return r;
    }
    // The status is checked here and the support flag is left to the caller. The two are separate:
    // an unsupported format still gives CUDA_SUCCESS, with bIsSupported at 0.
    CUVIDDECODECAPS Caps(cudaVideoCodec codec, cudaVideoChromaFormat chroma, CUresult expect = CUDA_SUCCESS) {
        CUVIDDECODECAPS c{};
        c.eCodecType = codec;
        c.eChromaFormat = chroma;
        c.nBitDepthMinus8 = 0;
        EXPECT_EQ(nv_.cuvidGetDecoderCaps(&c), expect);
        return c;
    }

    HMODULE cuvid_ = nullptr, cuda_ = nullptr;
    Nv nv_{};
    CUcontext context_ = nullptr;
    CUvideoparser parser_ = nullptr;
    Client client_;
};

// A short real stream of the engine and its source pictures.
struct Stream {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<Planes444> pictures;
};
// Encodes test pictures with the simulation's own session, without the NVIDIA encode API. If the
// session does not open, the failure is recorded and the stream comes back empty, because a
// function that returns a value cannot use ASSERT.
Stream MakeStream(SimCodec codec, SimChroma chroma, std::uint32_t w, std::uint32_t h, int count, int first = 0) {
    SimEncodeConfig c;
    c.codec = codec;
    c.chroma = chroma;
    c.width = w;
    c.height = h;
    // A low quantiser keeps the coding loss small, which the limits of 38 and 35 dB in the round
    // trip depend on.
    c.qp = 18;
    std::string error;
    auto session = SimEncodeSession::Open(c, SimCodecLimits{}, &error);
    EXPECT_TRUE(session) << error;
    Stream s;
    for (int n = first; session && n < first + count; ++n) {
        Planes444 pic = TestPicture(w, h, n);
        // The view below holds bare pointers into nv12 and pic, so both must outlive the Encode
        // call. That is why pic is moved into the stream only afterwards.
        const Nv12 nv12 = ToNv12(pic);
        SimPictureView v;
        v.width = w;
        v.height = h;
        if (chroma == SimChroma::Yuv420) {
            v.layout = SimLayout::NV12;
            v.plane[0] = nv12.y.data();
            v.plane[1] = nv12.uv.data();
            // One pitch fits both planes: a chroma row has w / 2 pairs of two bytes, so it is w
            // bytes long as well.
            v.pitch[0] = v.pitch[1] = w;
        } else {
            v.layout = SimLayout::Planar444;
            v.plane[0] = pic.y.data();
            v.plane[1] = pic.u.data();
            v.plane[2] = pic.v.data();
            v.pitch[0] = v.pitch[1] = v.pitch[2] = w;
        }
        std::vector<SimPacket> out;
        EXPECT_TRUE(session->Encode(v, false, &out, &error)) << error;
        for (SimPacket& p : out) s.packets.push_back(std::move(p.bytes));
        s.pictures.push_back(std::move(pic));
    }
    return s;
}

TEST_F(NvDecodeTest, DevicesAreTheNvidiaAdaptersWithTheirRuntime) {
    ASSERT_NO_FATAL_FAILURE(Load());
    int count = -1;
    EXPECT_EQ(nv_.cuDeviceGetCount(&count), static_cast<CUresult>(3)) << "before cuInit: not initialised";
    ASSERT_EQ(nv_.cuInit(0), CUDA_SUCCESS);
    EXPECT_EQ(nv_.cuDeviceGetCount(&count), CUDA_SUCCESS);
    EXPECT_EQ(count, 1) << "the Intel adapter is no CUDA device";
    CUdevice device;
    // With one device, ordinal 0 is the only one there is, and 1 is refused.
    EXPECT_EQ(nv_.cuDeviceGet(&device, 1), static_cast<CUresult>(101));

    // cuInit is not called again, so the count must come from the present machine and not from
    // what cuInit saw.
    UseMachine(R"({"adapters": [{"vendorId": "0x10DE", "codec": {"cuda": false}}]})");
    EXPECT_EQ(nv_.cuDeviceGetCount(&count), CUDA_SUCCESS);
    EXPECT_EQ(count, 0) << "a driver without a CUDA device";

    UseMachine(R"({"adapters": [{"vendorId": "0x1002"}]})");
    // The fixture still holds both libraries from Load, yet a new load fails: it is judged by the
    // machine as it is now.
    EXPECT_EQ(LoadLibraryA("nvcuvid.dll"), nullptr) << "no NVIDIA adapter, no decoder library";
    EXPECT_EQ(LoadLibraryA("nvcuda.dll"), nullptr);
}

TEST_F(NvDecodeTest, ContextsAreCurrentPerThreadAndCapsNeedOne) {
    ASSERT_NO_FATAL_FAILURE(Context());
    Caps(cudaVideoCodec_H264, cudaVideoChromaFormat_420);
    CUcontext popped = nullptr;
    ASSERT_EQ(nv_.cuCtxPopCurrent(&popped), CUDA_SUCCESS);
    EXPECT_EQ(popped, context_);
    // The pop left no current context, and 201 is the answer to that. Pushing the same context
    // back makes the query work again.
    Caps(cudaVideoCodec_H264, cudaVideoChromaFormat_420, static_cast<CUresult>(201));
    ASSERT_EQ(nv_.cuCtxPushCurrent(context_), CUDA_SUCCESS);
    Caps(cudaVideoCodec_H264, cudaVideoChromaFormat_420);
}

TEST_F(NvDecodeTest, CapabilitiesFollowTheAdapter) {
    struct Row {
        cudaVideoCodec codec;
        cudaVideoChromaFormat chroma;
        bool full, limited;  // supported on the full adapter, on one without 4:4:4 decoding
    };
    // H.264 in 4:4:4 is false in both columns: the decode444 setting affects HEVC alone.
    const Row rows[] = {
        {cudaVideoCodec_H264, cudaVideoChromaFormat_420, true, true},
        {cudaVideoCodec_HEVC, cudaVideoChromaFormat_420, true, true},
        {cudaVideoCodec_HEVC, cudaVideoChromaFormat_444, true, false},
        {cudaVideoCodec_H264, cudaVideoChromaFormat_444, false, false},
    };
    ASSERT_NO_FATAL_FAILURE(Context());
    for (const Row& r : rows) {
        const CUVIDDECODECAPS c = Caps(r.codec, r.chroma);
        EXPECT_EQ(c.bIsSupported != 0, r.full) << r.codec << " " << r.chroma;
        if (r.full) {
            EXPECT_EQ(c.nMaxWidth, 4096u);
        }
    }
    // The context belongs to the old machine, so it goes before the switch. Clearing the member
    // keeps TearDown from destroying it a second time should a later step fail.
    nv_.cuCtxDestroy(context_);
    context_ = nullptr;
    UseMachine(R"({"adapters": [{"vendorId": "0x10DE", "codec": {"maxWidth": 1920, "maxHeight": 1088, "decode444": false}}]})");
    CUdevice device;
    ASSERT_EQ(nv_.cuDeviceGet(&device, 0), CUDA_SUCCESS);
    ASSERT_EQ(nv_.cuCtxCreate(&context_, 0, device), CUDA_SUCCESS);
    for (const Row& r : rows) {
        const CUVIDDECODECAPS c = Caps(r.codec, r.chroma);
        EXPECT_EQ(c.bIsSupported != 0, r.limited) << r.codec << " " << r.chroma;
        if (r.limited) {
            EXPECT_EQ(c.nMaxHeight, 1088u);
        }
    }
}

struct DecodeCase {
    SimCodec codec;
    SimChroma chroma;
};
class NvDecodeRoundTrip : public NvDecodeTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(NvDecodeRoundTrip, ParserAndDecoderGiveBackEachPictureAsItsPacketArrives) {
    const DecodeCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Context());
    // 90 is no multiple of 16, so the coded picture is higher than the visible one and the
    // cropping is tested as well.
    const std::uint32_t w = 160, h = 90;
    const Stream s = MakeStream(c.codec, c.chroma, w, h, 3);
    ASSERT_EQ(s.packets.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(Parser(c.codec == SimCodec::H264 ? cudaVideoCodec_H264 : cudaVideoCodec_HEVC, 0));
    // The stamps 100, 101 and 102 differ per packet, so a picture shown out of order would be
    // noticed below.
    for (std::size_t i = 0; i < s.packets.size(); ++i)
        ASSERT_EQ(Parse(s.packets[i], static_cast<CUvideotimestamp>(100 + i)), CUDA_SUCCESS);
    EXPECT_EQ(client_.framesAtParse, (std::vector<int>{1, 2, 3})) << "no display delay: one picture per packet";
    EXPECT_EQ(client_.sequences, 1);
    EXPECT_EQ(client_.format.display_area.right, static_cast<int>(w));
    EXPECT_EQ(client_.format.display_area.bottom, static_cast<int>(h));
    EXPECT_GE(client_.format.coded_width, w);
    EXPECT_EQ(client_.format.chroma_format,
              c.chroma == SimChroma::Yuv444 ? cudaVideoChromaFormat_444 : cudaVideoChromaFormat_420);
    ASSERT_EQ(client_.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Frame& f = client_.frames[i];
        EXPECT_EQ(f.timestamp, static_cast<CUvideotimestamp>(100 + i));
        EXPECT_GE(f.pitch, w);
        EXPECT_EQ(f.pitch % 512, 0u) << "rows are the driver's pitch apart";
        EXPECT_GT(Psnr(f.y, s.pictures[i].y), 38.0) << "picture " << i;
        if (c.chroma == SimChroma::Yuv444) {
            EXPECT_GT(Psnr(f.u, s.pictures[i].u), 35.0);
            EXPECT_GT(Psnr(f.v, s.pictures[i].v), 35.0);
        } else {
            // The source goes through the same ToNv12 as in MakeStream, so only the coding loss
            // counts. For 160 x 90 the 7200 chroma bytes split into 3600 of U and 3600 of V.
            const Nv12 n = ToNv12(s.pictures[i]);
            std::vector<std::uint8_t> u, v;
            for (std::size_t k = 0; k < n.uv.size(); k += 2) {
                u.push_back(n.uv[k]);
                v.push_back(n.uv[k + 1]);
            }
            EXPECT_GT(Psnr(f.u, u), 35.0) << "UV plane after the luma rows, interleaved";
            EXPECT_GT(Psnr(f.v, v), 35.0);
        }
    }
    auto record = SimCodecRecords::Last("NVIDIA", "decode");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Pictures(), 3u);
    EXPECT_EQ(record->Value("ulTargetWidth"), std::to_string(w));
}

INSTANTIATE_TEST_SUITE_P(All, NvDecodeRoundTrip,
                         ::testing::Values(DecodeCase{SimCodec::H264, SimChroma::Yuv420},
                                           DecodeCase{SimCodec::H265, SimChroma::Yuv420},
                                           DecodeCase{SimCodec::H265, SimChroma::Yuv444}),
                         [](const auto& info) {
                             // The name becomes part of the test's name, where GoogleTest takes
                             // only letters, digits and underscores and wants no duplicates.
                             return std::string(SimCodecName(info.param.codec)) + "_" + SimChromaName(info.param.chroma);
                         });

TEST_F(NvDecodeTest, DisplayDelayHoldsPicturesUntilLaterPacketsOrTheEnd) {
    ASSERT_NO_FATAL_FAILURE(Context());
    const Stream s = MakeStream(SimCodec::H264, SimChroma::Yuv420, 64, 64, 4);
    ASSERT_NO_FATAL_FAILURE(Parser(cudaVideoCodec_H264, 2));
    for (const auto& p : s.packets) ASSERT_EQ(Parse(p), CUDA_SUCCESS);
    ASSERT_EQ(Parse({}, 0, CUVID_PKT_ENDOFSTREAM), CUDA_SUCCESS);
    // With a delay of 2, the first two packets show nothing, the third brings out picture 1 and
    // the fourth picture 2. The end of the stream then releases the two still held, which makes 4.
    EXPECT_EQ(client_.framesAtParse, (std::vector<int>{0, 0, 1, 2, 4}));
}

TEST_F(NvDecodeTest, ANewPictureSizeAnnouncesANewSequence) {
    ASSERT_NO_FATAL_FAILURE(Context());
    const Stream small = MakeStream(SimCodec::H264, SimChroma::Yuv420, 64, 48, 1);
    const Stream large = MakeStream(SimCodec::H264, SimChroma::Yuv420, 128, 96, 1);
    ASSERT_NO_FATAL_FAILURE(Parser(cudaVideoCodec_H264, 0));
    ASSERT_EQ(Parse(small.packets[0]), CUDA_SUCCESS);
    ASSERT_EQ(Parse(large.packets[0]), CUDA_SUCCESS);
    EXPECT_EQ(client_.sequences, 2);
    EXPECT_EQ(client_.format.display_area.right, 128);
    ASSERT_EQ(client_.frames.size(), 2u);
    // 12288 luma bytes show that Display used the second sequence's format; with the first one it
    // would have copied 64 x 48 = 3072.
    EXPECT_EQ(client_.frames[1].y.size(), 128u * 96);
}

TEST_F(NvDecodeTest, TheDecoderRefusesWhatTheAdapterCannotDecode) {
    // The machine is changed before Context, so that the context is made on the limited adapter.
    UseMachine(R"({"adapters": [{"vendorId": "0x10DE", "codec": {"maxWidth": 1920, "maxHeight": 1088, "decode444": false}}]})");
    ASSERT_NO_FATAL_FAILURE(Context());
    struct Case {
        const char* why;
        Stream stream;
        cudaVideoCodec codec;
    };
    // MakeStream works with default limits and not the adapter's, so it can produce streams this
    // adapter must refuse: 1936 is 16 beyond its 1920.
    const Case cases[] = {
        {"wider than the adapter's largest picture", MakeStream(SimCodec::H264, SimChroma::Yuv420, 1936, 64, 1),
         cudaVideoCodec_H264},
        {"4:4:4 on an adapter without it", MakeStream(SimCodec::H265, SimChroma::Yuv444, 64, 64, 1),
         cudaVideoCodec_HEVC},
    };
    for (const Case& c : cases) {
        // Starts each case with no frames and no earlier result. The decoder handle is still null
        // here because the create call was refused, so nothing is lost by overwriting it.
        client_ = Client{};
        client_.nv = &nv_;
        if (parser_) nv_.cuvidDestroyVideoParser(parser_);
        ASSERT_NO_FATAL_FAILURE(Parser(c.codec, 0));
        EXPECT_NE(Parse(c.stream.packets[0]), CUDA_SUCCESS) << c.why << ": the sequence callback refused";
        // Parse only tells that something failed. This code shows that creating the decoder was
        // what failed.
        EXPECT_EQ(client_.createResult, static_cast<CUresult>(801)) << c.why;
        EXPECT_TRUE(client_.frames.empty());
    }
}

TEST_F(NvDecodeTest, ScriptedFaultsOfTheDriverAndTheParser) {
    ASSERT_NO_FATAL_FAILURE(Load());
    // Armed with 1, the fault strikes the next call of that name, which answers with the third
    // argument. The call after it works normally, as the next two lines show.
    SimFaults::Arm("cuInit", 1, 999);
    EXPECT_EQ(nv_.cuInit(0), static_cast<CUresult>(999));
    ASSERT_EQ(nv_.cuInit(0), CUDA_SUCCESS);
    CUdevice device;
    ASSERT_EQ(nv_.cuDeviceGet(&device, 0), CUDA_SUCCESS);
    SimFaults::Arm("cuCtxCreate_v2", 1, 2);
    EXPECT_EQ(nv_.cuCtxCreate(&context_, 0, device), static_cast<CUresult>(2));
    // The failed call must leave the handle null, or TearDown would destroy a context that was
    // never made.
    EXPECT_EQ(context_, nullptr);
    ASSERT_EQ(nv_.cuCtxCreate(&context_, 0, device), CUDA_SUCCESS);
    SimFaults::Arm("cuvidGetDecoderCaps", 1, 801);
    Caps(cudaVideoCodec_H264, cudaVideoChromaFormat_420, static_cast<CUresult>(801));

    const Stream s = MakeStream(SimCodec::H264, SimChroma::Yuv420, 64, 64, 2);
    ASSERT_NO_FATAL_FAILURE(Parser(cudaVideoCodec_H264, 0));
    SimFaults::Arm("cuvidParseVideoData", 1, 1);
    EXPECT_EQ(Parse(s.packets[0]), static_cast<CUresult>(1));
    EXPECT_TRUE(client_.frames.empty()) << "the failed call parsed nothing";
    // The map call is made by Display, inside the parser, so what it raises passes through the
    // callback and the parse call to the test. The same packet can be sent again because the
    // failed call above used none of it.
    SimFaults::Arm("cuvidMapVideoFrame64", 1, kSimCodecRaise);
    EXPECT_THROW(Parse(s.packets[0]), SimCodecRaised) << "a fault inside the display callback's call";
}

TEST_F(NvDecodeTest, DecodeCallsCheckTheirHandles) {
    ASSERT_NO_FATAL_FAILURE(Context());
    CUVIDPICPARAMS p{};
    // A real address that no create call returned, so the handle must be refused for being unknown
    // and not just for being null.
    int dummy = 0;
    EXPECT_NE(nv_.cuvidDecodePicture(&dummy, &p), CUDA_SUCCESS);
    unsigned long long pointer = 0;
    unsigned int pitch = 0;
    CUVIDPROCPARAMS proc{};
    EXPECT_NE(nv_.cuvidMapVideoFrame(&dummy, 0, &pointer, &pitch, &proc), CUDA_SUCCESS);
    CUVIDDECODECREATEINFO info{};
    info.CodecType = cudaVideoCodec_H264;
    info.ChromaFormat = cudaVideoChromaFormat_420;
    info.OutputFormat = cudaVideoSurfaceFormat_YUV444;
    info.ulWidth = info.ulHeight = 64;
    info.ulNumDecodeSurfaces = 4;
    info.ulNumOutputSurfaces = 1;
    CUvideodecoder decoder = nullptr;
    EXPECT_EQ(nv_.cuvidCreateDecoder(&decoder, &info), static_cast<CUresult>(801)) << "4:2:0 into 4:4:4 surfaces";
    // Only the surface format changes between the refused and the accepted call, which pins the
    // 801 on the format. The target size left at 0 is accepted.
    info.OutputFormat = cudaVideoSurfaceFormat_NV12;
    ASSERT_EQ(nv_.cuvidCreateDecoder(&decoder, &info), CUDA_SUCCESS);
    p.CurrPicIdx = 0;  // picture parameters that no parser made
    EXPECT_EQ(nv_.cuvidDecodePicture(decoder, &p), static_cast<CUresult>(1));
    EXPECT_EQ(nv_.cuvidMapVideoFrame(decoder, 0, &pointer, &pitch, &proc), static_cast<CUresult>(1))
        << "nothing decoded into the surface";
    // This decoder is a local that TearDown does not know, so the test destroys it. The second
    // call shows that a destroyed handle is refused.
    EXPECT_EQ(nv_.cuvidDestroyDecoder(decoder), CUDA_SUCCESS);
    EXPECT_NE(nv_.cuvidDestroyDecoder(decoder), CUDA_SUCCESS);
}

}  // namespace
