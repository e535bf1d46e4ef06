/*
 * DoZevivArerAz video engine: everything a host needs.
 *
 * The library exports one function, QvvcGetInterface, which returns a new table
 * of 47 entries (VcInterface). Every service is reached through that table. All
 * entries and callbacks use the C calling convention. Records cross the table as
 * raw memory: their sizes and offsets below are fixed.
 *
 * Source and player handles are the engine's object addresses. Every source and
 * player is a CVideoObject at the same address, so a host passes a CVideoSource*
 * or CVideoPlayer* to the shared entries (slots 19/27 and 22/40) with a cast.
 *
 * Compiles as C (C11) and as C++. The records are plain layouts: the host fills
 * every field (the engine's standard settings are given beside each record).
 */
#ifndef DOZEVIVARERAZ_H
#define DOZEVIVARERAZ_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VC_STATIC_ASSERT(cond, text) static_assert(cond, text)
#define VC_ENUM_BEGIN(Type, Base) namespace Type { enum : Base {
#define VC_ENUM_VALUE(Type, Name, Value) Name = Value,
#define VC_ENUM_END(Type) }; }
extern "C" {
#else
#include <stdbool.h>
#define VC_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#define VC_ENUM_BEGIN(Type, Base) enum Type {
#define VC_ENUM_VALUE(Type, Name, Value) Type##_##Name = Value,
#define VC_ENUM_END(Type) };
#endif

/* Values. In C++ they read VideoStatus::InvalidArgument, in C VideoStatus_InvalidArgument. */

/* Results of most entries (int32_t). */
VC_ENUM_BEGIN(VideoStatus, int32_t)
    VC_ENUM_VALUE(VideoStatus, Ok, 0)
    VC_ENUM_VALUE(VideoStatus, NoNewFrame, 1)
    VC_ENUM_VALUE(VideoStatus, Failed, -1)
    VC_ENUM_VALUE(VideoStatus, NotReady, -2)
    VC_ENUM_VALUE(VideoStatus, InvalidArgument, -3)
    VC_ENUM_VALUE(VideoStatus, BufferTooSmall, -4)
    VC_ENUM_VALUE(VideoStatus, NotSupported, -5)
    VC_ENUM_VALUE(VideoStatus, CaptureFailed, -100)
    VC_ENUM_VALUE(VideoStatus, CaptorTextureFailed, -101)
    VC_ENUM_VALUE(VideoStatus, NoDuplication, -102)
    VC_ENUM_VALUE(VideoStatus, ReduplicationFailed, -103)
    VC_ENUM_VALUE(VideoStatus, DirtyRectsFailed, -104)
    VC_ENUM_VALUE(VideoStatus, NotATexture, -105)
    VC_ENUM_VALUE(VideoStatus, ResolutionChanged, -106)
    VC_ENUM_VALUE(VideoStatus, RotationFailed, -107)
    VC_ENUM_VALUE(VideoStatus, EncoderTextureFailed, -108)
    VC_ENUM_VALUE(VideoStatus, CaptorMapFailed, -109)
    VC_ENUM_VALUE(VideoStatus, EncoderMapFailed, -110)
    VC_ENUM_VALUE(VideoStatus, ConversionFailed, -111)
    VC_ENUM_VALUE(VideoStatus, ScalingFailed, -112)
    VC_ENUM_VALUE(VideoStatus, DuplicationUnsupported, -113)
    VC_ENUM_VALUE(VideoStatus, BlackScreen, -114)
    VC_ENUM_VALUE(VideoStatus, EncoderFailed, -200)
    VC_ENUM_VALUE(VideoStatus, NoInputSurface, -201)
    VC_ENUM_VALUE(VideoStatus, SubmitFailed, -202)
    VC_ENUM_VALUE(VideoStatus, SyncFailed, -203)
    VC_ENUM_VALUE(VideoStatus, Encode4KUnsupported, -204)
    VC_ENUM_VALUE(VideoStatus, DecodeFailed, -300)
    VC_ENUM_VALUE(VideoStatus, DecoderInitFailed, -301)
    VC_ENUM_VALUE(VideoStatus, DecoderNoBuffer, -302)
    VC_ENUM_VALUE(VideoStatus, DecoderSubmitFailed, -303)
    VC_ENUM_VALUE(VideoStatus, DecoderOutputFailed, -304)
    VC_ENUM_VALUE(VideoStatus, SizeChanged, -305)
    VC_ENUM_VALUE(VideoStatus, Decode4KUnsupported, -306)
    VC_ENUM_VALUE(VideoStatus, RenderFailed, -400)
    VC_ENUM_VALUE(VideoStatus, RenderUploadFailed, -401)
    VC_ENUM_VALUE(VideoStatus, RenderCscFailed, -402)
    VC_ENUM_VALUE(VideoStatus, RenderScaleFailed, -403)
    VC_ENUM_VALUE(VideoStatus, AttachRefused, -404)
    VC_ENUM_VALUE(VideoStatus, ResizeFailed, -405)
    VC_ENUM_VALUE(VideoStatus, UnknownPictureFormat, -500)
    VC_ENUM_VALUE(VideoStatus, PictureCscFailed, -501)
VC_ENUM_END(VideoStatus)

/* Adapter identifiers of the records and calls: below FirstSpecial an index of the adapter list. */
VC_ENUM_BEGIN(SpecialAdapterId, uint32_t)
    VC_ENUM_VALUE(SpecialAdapterId, FirstSpecial, 0xF000)
    VC_ENUM_VALUE(SpecialAdapterId, Software, 0xFFFD)    /* software pipeline; GDI output records */
    VC_ENUM_VALUE(SpecialAdapterId, Unset, 0xFFFE)
    VC_ENUM_VALUE(SpecialAdapterId, EmptyOutput, 0xFFFF) /* unused VideoOutputSelect slot */
VC_ENUM_END(SpecialAdapterId)

VC_ENUM_BEGIN(VideoCodec, uint32_t)
    VC_ENUM_VALUE(VideoCodec, H264, 0)
    VC_ENUM_VALUE(VideoCodec, H265, 1)
    VC_ENUM_VALUE(VideoCodec, Raw, 5)
    VC_ENUM_VALUE(VideoCodec, Rdp, 8)
VC_ENUM_END(VideoCodec)

VC_ENUM_BEGIN(VideoChroma, uint32_t)
    VC_ENUM_VALUE(VideoChroma, Yuv420, 0)
    VC_ENUM_VALUE(VideoChroma, Yuv444, 1)
VC_ENUM_END(VideoChroma)

/* Memory layout of a decoded picture; the raw-picture callback's mode. */
VC_ENUM_BEGIN(VideoPictureFormat, uint32_t)
    VC_ENUM_VALUE(VideoPictureFormat, Nv12, 0)
    VC_ENUM_VALUE(VideoPictureFormat, I420, 1)   /* three planes packed one after another */
    VC_ENUM_VALUE(VideoPictureFormat, Bgrx, 2)
    VC_ENUM_VALUE(VideoPictureFormat, Yuv444, 3) /* three full planes */
VC_ENUM_END(VideoPictureFormat)

VC_ENUM_BEGIN(CaptorType, uint32_t)
    VC_ENUM_VALUE(CaptorType, Dxgi, 1)
    VC_ENUM_VALUE(CaptorType, Gdi, 2)
    VC_ENUM_VALUE(CaptorType, Mirror, 3)
VC_ENUM_END(CaptorType)

VC_ENUM_BEGIN(EncoderType, uint32_t)
    VC_ENUM_VALUE(EncoderType, Nvidia, 1)
    VC_ENUM_VALUE(EncoderType, Amd, 2)
    VC_ENUM_VALUE(EncoderType, Intel, 3)
    VC_ENUM_VALUE(EncoderType, X264, 4)
    VC_ENUM_VALUE(EncoderType, Di264, 100)
VC_ENUM_END(EncoderType)

VC_ENUM_BEGIN(DecoderType, uint32_t)
    VC_ENUM_VALUE(DecoderType, Nvidia, 1)
    VC_ENUM_VALUE(DecoderType, Amd, 2)
    VC_ENUM_VALUE(DecoderType, Intel, 3)
    VC_ENUM_VALUE(DecoderType, FFmpeg, 4)
    VC_ENUM_VALUE(DecoderType, Rdp, 200)
    VC_ENUM_VALUE(DecoderType, PassThrough, 999)
VC_ENUM_END(DecoderType)

VC_ENUM_BEGIN(RendererType, uint32_t)
    VC_ENUM_VALUE(RendererType, D3d11, 1)
    VC_ENUM_VALUE(RendererType, Gdi, 4)
VC_ENUM_END(RendererType)

/* GDI captor blit mode (VideoSourceParams.gdiCaptureBltMode). */
VC_ENUM_BEGIN(CaptureBltMode, uint32_t)
    VC_ENUM_VALUE(CaptureBltMode, Auto, 0)
    VC_ENUM_VALUE(CaptureBltMode, On, 1)
    VC_ENUM_VALUE(CaptureBltMode, Off, 2)
VC_ENUM_END(CaptureBltMode)

/* Handles. Opaque to the host. */
#ifdef __cplusplus
}
class CVideoObject;
class CVideoSource;
class CVideoPlayer;
extern "C" {
#else
typedef struct CVideoObject CVideoObject;
typedef struct CVideoSource CVideoSource;
typedef struct CVideoPlayer CVideoPlayer;
#endif
/* A window of the host; its value fits in 32 bits (records keep it as uint32_t). */
typedef struct HWND__* VcHwnd;

/* One display output that a source is to capture (264 bytes): the head of a VideoOutputInfo. */
typedef struct VideoOutputSelect {
    uint32_t adapterIndex; /* 0xFFFF: empty entry; 0xFFFD: a GDI-listed output */
    uint32_t outputIndex;
    char deviceName[256];
} VideoOutputSelect;

/* The record with which a host creates a source (4288 bytes). Standard settings:
 * captureSourceType 1, every output {0xFFFF, 0, ""}, adapterId 0xFFFE, codec 0, chroma 0,
 * bitrateKbps 10000, peakBitrateKbps 15000, frameRate 60, qp 21, minQp 10, maxQp 40, gop 0,
 * useDi264 0, minFrameRate 5, noCsc 0, test4K 1, useDxgi 1, useMirror 0, gdiCaptureBltMode 0,
 * detectBlackScreen 1, reserved bytes 0. */
typedef struct VideoSourceParams {
    uint32_t captureSourceType;
    VideoOutputSelect outputs[16];
    uint32_t adapterId;
    uint32_t codec;
    uint32_t chroma;
    uint32_t bitrateKbps;
    uint32_t peakBitrateKbps;
    uint32_t frameRate;
    uint32_t qp;
    uint32_t minQp;
    uint32_t maxQp;
    uint32_t gop;
    uint8_t useDi264;
    uint8_t reserved1[3];
    uint32_t minFrameRate;
    uint8_t noCsc;
    uint8_t test4K;
    uint8_t useDxgi;
    uint8_t useMirror;
    uint32_t gdiCaptureBltMode;
    uint8_t detectBlackScreen;
    uint8_t reserved2[3];
} VideoSourceParams;

/* A rectangle of the decoded picture: x1 and y1 excluded (16 bytes). */
typedef struct RenderRange {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
} RenderRange;

/* One window of a player (20 bytes). */
typedef struct VideoRenderTarget {
    uint32_t hwnd; /* 0: no window */
    RenderRange range;
} VideoRenderTarget;

/* The record with which a host creates a player (344 bytes). Standard settings:
 * adapterId 0xFFFE, codec 0, chroma 0, width 0, height 0, every target {0, {-1, -1, -1, -1}},
 * test4K 1, forceGdi 0, lowLatency 1, reserved 0. */
typedef struct VideoPlayerParams {
    uint32_t adapterId;
    uint32_t codec;
    uint32_t chroma;
    uint32_t width;
    uint32_t height;
    VideoRenderTarget targets[16];
    uint8_t test4K;
    uint8_t forceGdi;
    uint8_t lowLatency;
    uint8_t reserved;
} VideoPlayerParams;

/* One entry of the adapter list (536 bytes). */
typedef struct VideoAdapterInfo {
    uint32_t index; /* DXGI enumeration index */
    char description[256];
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t dedicatedVideoMemory;
    uint32_t dedicatedSystemMemory;
    uint32_t sharedSystemMemory;
    char driverVersion[256];
} VideoAdapterInfo;

/* One display output (288 bytes); its first 264 bytes are a VideoOutputSelect. */
typedef struct VideoOutputInfo {
    uint32_t adapterIndex;
    uint32_t outputIndex;
    char deviceName[256];
    int32_t left;
    int32_t top;
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    uint32_t orientation;
} VideoOutputInfo;

/* What the access-unit probe found (28 bytes). The probe only sets fields: zero it before each call. */
typedef struct AccessUnitInfo {
    uint32_t isIdr;
    uint32_t isSlice;
    uint32_t hasSps;
    uint32_t width;
    uint32_t height;
    uint32_t profile;
    uint32_t level;
} AccessUnitInfo;

#define VC_ASSERT_FIELD(Type, field, offset) \
    VC_STATIC_ASSERT(offsetof(Type, field) == (offset), #Type "." #field " must lie at " #offset)

VC_STATIC_ASSERT(sizeof(VideoOutputSelect) == 264, "VideoOutputSelect is 264 bytes");
VC_ASSERT_FIELD(VideoOutputSelect, adapterIndex, 0);
VC_ASSERT_FIELD(VideoOutputSelect, outputIndex, 4);
VC_ASSERT_FIELD(VideoOutputSelect, deviceName, 8);

VC_STATIC_ASSERT(sizeof(VideoSourceParams) == 4288, "VideoSourceParams is 4288 bytes");
VC_ASSERT_FIELD(VideoSourceParams, captureSourceType, 0);
VC_ASSERT_FIELD(VideoSourceParams, outputs, 4);
VC_ASSERT_FIELD(VideoSourceParams, adapterId, 4228);
VC_ASSERT_FIELD(VideoSourceParams, codec, 4232);
VC_ASSERT_FIELD(VideoSourceParams, chroma, 4236);
VC_ASSERT_FIELD(VideoSourceParams, bitrateKbps, 4240);
VC_ASSERT_FIELD(VideoSourceParams, peakBitrateKbps, 4244);
VC_ASSERT_FIELD(VideoSourceParams, frameRate, 4248);
VC_ASSERT_FIELD(VideoSourceParams, qp, 4252);
VC_ASSERT_FIELD(VideoSourceParams, minQp, 4256);
VC_ASSERT_FIELD(VideoSourceParams, maxQp, 4260);
VC_ASSERT_FIELD(VideoSourceParams, gop, 4264);
VC_ASSERT_FIELD(VideoSourceParams, useDi264, 4268);
VC_ASSERT_FIELD(VideoSourceParams, reserved1, 4269);
VC_ASSERT_FIELD(VideoSourceParams, minFrameRate, 4272);
VC_ASSERT_FIELD(VideoSourceParams, noCsc, 4276);
VC_ASSERT_FIELD(VideoSourceParams, test4K, 4277);
VC_ASSERT_FIELD(VideoSourceParams, useDxgi, 4278);
VC_ASSERT_FIELD(VideoSourceParams, useMirror, 4279);
VC_ASSERT_FIELD(VideoSourceParams, gdiCaptureBltMode, 4280);
VC_ASSERT_FIELD(VideoSourceParams, detectBlackScreen, 4284);
VC_ASSERT_FIELD(VideoSourceParams, reserved2, 4285);

VC_STATIC_ASSERT(sizeof(RenderRange) == 16, "RenderRange is 16 bytes");
VC_ASSERT_FIELD(RenderRange, x0, 0);
VC_ASSERT_FIELD(RenderRange, y0, 4);
VC_ASSERT_FIELD(RenderRange, x1, 8);
VC_ASSERT_FIELD(RenderRange, y1, 12);

VC_STATIC_ASSERT(sizeof(VideoRenderTarget) == 20, "VideoRenderTarget is 20 bytes");
VC_ASSERT_FIELD(VideoRenderTarget, hwnd, 0);
VC_ASSERT_FIELD(VideoRenderTarget, range, 4);

VC_STATIC_ASSERT(sizeof(VideoPlayerParams) == 344, "VideoPlayerParams is 344 bytes");
VC_ASSERT_FIELD(VideoPlayerParams, adapterId, 0);
VC_ASSERT_FIELD(VideoPlayerParams, codec, 4);
VC_ASSERT_FIELD(VideoPlayerParams, chroma, 8);
VC_ASSERT_FIELD(VideoPlayerParams, width, 12);
VC_ASSERT_FIELD(VideoPlayerParams, height, 16);
VC_ASSERT_FIELD(VideoPlayerParams, targets, 20);
VC_ASSERT_FIELD(VideoPlayerParams, test4K, 340);
VC_ASSERT_FIELD(VideoPlayerParams, forceGdi, 341);
VC_ASSERT_FIELD(VideoPlayerParams, lowLatency, 342);
VC_ASSERT_FIELD(VideoPlayerParams, reserved, 343);

VC_STATIC_ASSERT(sizeof(VideoAdapterInfo) == 536, "VideoAdapterInfo is 536 bytes");
VC_ASSERT_FIELD(VideoAdapterInfo, index, 0);
VC_ASSERT_FIELD(VideoAdapterInfo, description, 4);
VC_ASSERT_FIELD(VideoAdapterInfo, vendorId, 260);
VC_ASSERT_FIELD(VideoAdapterInfo, deviceId, 264);
VC_ASSERT_FIELD(VideoAdapterInfo, dedicatedVideoMemory, 268);
VC_ASSERT_FIELD(VideoAdapterInfo, dedicatedSystemMemory, 272);
VC_ASSERT_FIELD(VideoAdapterInfo, sharedSystemMemory, 276);
VC_ASSERT_FIELD(VideoAdapterInfo, driverVersion, 280);

VC_STATIC_ASSERT(sizeof(VideoOutputInfo) == 288, "VideoOutputInfo is 288 bytes");
VC_ASSERT_FIELD(VideoOutputInfo, adapterIndex, 0);
VC_ASSERT_FIELD(VideoOutputInfo, outputIndex, 4);
VC_ASSERT_FIELD(VideoOutputInfo, deviceName, 8);
VC_ASSERT_FIELD(VideoOutputInfo, left, 264);
VC_ASSERT_FIELD(VideoOutputInfo, top, 268);
VC_ASSERT_FIELD(VideoOutputInfo, width, 272);
VC_ASSERT_FIELD(VideoOutputInfo, height, 276);
VC_ASSERT_FIELD(VideoOutputInfo, refreshRate, 280);
VC_ASSERT_FIELD(VideoOutputInfo, orientation, 284);

VC_STATIC_ASSERT(sizeof(AccessUnitInfo) == 28, "AccessUnitInfo is 28 bytes");
VC_ASSERT_FIELD(AccessUnitInfo, isIdr, 0);
VC_ASSERT_FIELD(AccessUnitInfo, isSlice, 4);
VC_ASSERT_FIELD(AccessUnitInfo, hasSps, 8);
VC_ASSERT_FIELD(AccessUnitInfo, width, 12);
VC_ASSERT_FIELD(AccessUnitInfo, height, 16);
VC_ASSERT_FIELD(AccessUnitInfo, profile, 20);
VC_ASSERT_FIELD(AccessUnitInfo, level, 24);

/* Host callbacks, registered per key; ctx is passed back unchanged as the last argument. */

/* One log line, at most 1022 characters, valid only during the call; may come from any thread. */
typedef void (*LogCallback)(const char* line, void* ctx);
/* One encoded frame of a source, on its delivery thread. qp is -1 when the encoder gives none. */
typedef void (*SourceDataCallback)(CVideoSource* source, const uint8_t* data, uint32_t size,
                                   uint64_t tStart, uint64_t tInput, int32_t qp, void* ctx);
/* One decoded picture for one render target (mode: VideoPictureFormat 0, 1 or 3). */
typedef void (*PlayerRawCallback)(CVideoPlayer* player, uint32_t mode, uint32_t window,
                                  const uint8_t* data, uint32_t stride, uint32_t width,
                                  uint32_t height, void* ctx);
/* An event of a source's encoder side (a VideoStatus code), on its encode thread. */
typedef void (*SourceEventCallback)(CVideoSource* source, int32_t code, void* ctx);
/* No entry registers it; the engine never calls one. */
typedef bool (*CaptorEventCallback)(CVideoSource* source, int32_t code, void* ctx);

/* The function table, in slot order. Slots 19 and 27 are one function, as are 22 and 40. */
typedef struct VcInterface {
    /*  0 */ void (*VcFreeInterface)(void* table);
    /*  1 */ void (*VcSleep)(uint32_t milliseconds);
    /*  2 */ void (*VcTestVideoProcessor)(uint32_t key, uint32_t adapterIndex, uint8_t r, uint8_t g,
                                          uint8_t b, uint32_t* results /* 196 values */);
    /*  3 */ int32_t (*VcProbeAccessUnit)(uint32_t codec, const uint8_t* data, uint32_t size,
                                          AccessUnitInfo* info);
    /*  4 */ void (*VcRegisterLogCallback)(uint32_t key, LogCallback fn, void* ctx);
    /*  5 */ void (*VcRegisterSourceDataCallback)(uint32_t key, SourceDataCallback fn, void* ctx);
    /*  6 */ void (*VcRegisterPlayerRawCallback)(uint32_t key, PlayerRawCallback fn, void* ctx);
    /*  7 */ void (*VcRegisterSourceEventCallback)(uint32_t key, SourceEventCallback fn, void* ctx);
    /*  8 */ void (*VcUnregisterCallbacks)(uint32_t key);
    /*  9 */ int32_t (*VcEnumAdapters)(VideoAdapterInfo* buf, uint32_t* count);
    /* 10 */ int32_t (*VcEnumOutputs)(uint32_t adapterId, VideoOutputInfo* buf, uint32_t* count);
    /* 11 */ int32_t (*VcCreateSource)(uint32_t key, const VideoSourceParams* params,
                                       CVideoSource** source);
    /* 12 */ int32_t (*VcSourceStart)(CVideoSource* source);
    /* 13 */ int32_t (*VcSourceGetCaptureWidth)(CVideoSource* source, uint32_t* value);
    /* 14 */ int32_t (*VcSourceGetCaptureHeight)(CVideoSource* source, uint32_t* value);
    /* 15 */ int32_t (*VcSourceGetOutputWidth)(CVideoSource* source, uint32_t* value);
    /* 16 */ int32_t (*VcSourceGetOutputHeight)(CVideoSource* source, uint32_t* value);
    /* 17 */ int32_t (*VcSourceForceKeyFrame)(CVideoSource* source);
    /* 18 */ int32_t (*VcSourceShowCursor)(CVideoSource* source, bool show);
    /* 19 */ int32_t (*VcSourceGetPendingFrames)(CVideoObject* source, uint32_t* value);
    /* 20 */ int32_t (*VcSourceGetCaptorType)(CVideoSource* source, uint32_t* value);
    /* 21 */ int32_t (*VcSourceGetEncoderType)(CVideoSource* source, uint32_t* value);
    /* 22 */ void (*VcSourceRelease)(CVideoObject* source);
    /* 23 */ int32_t (*VcCreatePlayer)(uint32_t key, const VideoPlayerParams* params,
                                       CVideoPlayer** player);
    /* 24 */ int32_t (*VcPlayerInputFrame)(CVideoPlayer* player, const uint8_t* data, uint32_t size,
                                           uint64_t* decodedTime);
    /* 25 */ int32_t (*VcPlayerResizeRenderers)(CVideoPlayer* player);
    /* 26 */ int32_t (*VcPlayerSetRawOutput)(CVideoPlayer* player, bool enable, uint32_t mode);
    /* 27 */ int32_t (*VcPlayerGetPendingFrames)(CVideoObject* player, uint32_t* value);
    /* 28 */ int32_t (*VcPlayerGetDecoderType)(CVideoPlayer* player, uint32_t* value);
    /* 29 */ int32_t (*VcPlayerGetRendererType)(CVideoPlayer* player, uint32_t window, uint32_t* value);
    /* 30 */ int32_t (*VcPlayerGetVideoWidth)(CVideoPlayer* player, uint32_t* value);
    /* 31 */ int32_t (*VcPlayerGetVideoHeight)(CVideoPlayer* player, uint32_t* value);
    /* 32 */ int32_t (*VcPlayerGetRangeWidth)(CVideoPlayer* player, uint32_t window, int32_t* value);
    /* 33 */ int32_t (*VcPlayerGetRangeHeight)(CVideoPlayer* player, uint32_t window, int32_t* value);
    /* 34 */ int32_t (*VcPlayerRotate)(CVideoPlayer* player, uint32_t window, int32_t degrees);
    /* 35 */ int32_t (*VcPlayerGetRotation)(CVideoPlayer* player, uint32_t window, int32_t* degrees);
    /* 36 */ int32_t (*VcPlayerDetachRenderer)(CVideoPlayer* player, uint32_t window);
    /* 37 */ int32_t (*VcPlayerAttachRenderer)(CVideoPlayer* player, uint32_t window, VcHwnd hwnd,
                                               bool forceGdi);
    /* 38 */ int32_t (*VcPlayerSetRenderRange)(CVideoPlayer* player, uint32_t window,
                                               const RenderRange* range);
    /* 39 */ int32_t (*VcPlayerGetChangedSize)(CVideoPlayer* player, uint32_t* width, uint32_t* height);
    /* 40 */ void (*VcPlayerRelease)(CVideoObject* player);
    /* 41 */ int32_t (*VcI420ToBgra)(const uint8_t* src, int32_t srcPitch, uint8_t* dst,
                                     int32_t dstPitch, int32_t width, int32_t height);
    /* 42 */ int32_t (*VcNv12ToI420)(const uint8_t* src, int32_t srcPitch, uint8_t* dst,
                                     int32_t dstPitch, int32_t width, int32_t height);
    /* 43 */ int32_t (*VcNv12ToBgra)(const uint8_t* src, int32_t srcPitch, uint8_t* dst,
                                     int32_t dstPitch, int32_t width, int32_t height);
    /* 44 */ int32_t (*VcI420ToYuy2)(const uint8_t* src, int32_t srcPitch, uint8_t* dst,
                                     int32_t dstPitch, int32_t width, int32_t height);
    /* 45 */ int32_t (*VcRotateNv12)(const uint8_t* src, int32_t srcPitch, int32_t width,
                                     int32_t height, uint8_t* dst, int32_t dstPitch, int32_t rotation);
    /* 46 */ int32_t (*VcRotateI420)(const uint8_t* src, int32_t srcPitch, int32_t width,
                                     int32_t height, uint8_t* dst, int32_t dstPitch, int32_t rotation);
} VcInterface;

#define VC_INTERFACE_SLOTS 47
VC_STATIC_ASSERT(sizeof(VcInterface) == VC_INTERFACE_SLOTS * sizeof(void (*)(void)),
                 "the function table holds 47 entries");

/* The library's one export: a new table on every call; free it with its slot 0. */
typedef VcInterface* (*QvvcGetInterfaceFn)(void);
VcInterface* QvvcGetInterface(void);

#ifdef __cplusplus
}
#endif

#undef VC_ASSERT_FIELD
#undef VC_STATIC_ASSERT
#undef VC_ENUM_BEGIN
#undef VC_ENUM_VALUE
#undef VC_ENUM_END

#endif /* DOZEVIVARERAZ_H */
