#pragma once
/* di264.dll: an H.264 encoder on x264, configured the way x264 is — a preset
 * name, a list of tunings and an option string of name=value pairs separated
 * by colons.
 *
 * Names x264 does not know are ignored: an unknown preset leaves x264's
 * defaults, an unknown tuning in the list is skipped, and an option whose
 * name x264 does not know is skipped. An option x264 knows with a value it
 * refuses makes the open fail with DI264_ERROR_OPTION_VALUE.
 *
 * Use:
 *   di264encoder_config_default(&config); set the fields below;
 *   handle = di264encoder_open_1201(&config, options, &error);
 *   di264_video_sample_alloc(&sample, config.colorSpace, width, height);
 *   per picture: fill the sample's planes, set sample.type, then
 *   di264encoder_encode_frame(handle, &nals, &count, &sample, &out);
 *   di264_video_sample_free(&sample); di264encoder_close(handle);
 */
#include "SwEncoderExport.h"

#define DI264_LIBRARY_NAME "di264.dll"

/* Colour spaces of the configuration and the samples. */
#define DI264_CSP_I420 2  /* three planes: Y, then U and V at half width and height */
#define DI264_CSP_BGRX 15 /* one plane of 32-bit pixels, bytes B, G, R, x */

/* Picture types of a sample. */
#define DI264_TYPE_AUTO 0
#define DI264_TYPE_KEY 1 /* input: encode as an IDR picture; output: the picture is one */

/* Values written to the open's error argument. */
#define DI264_OK 0
#define DI264_ERROR_CONFIG 1       /* no record, or a size or colour space the encoder cannot take */
#define DI264_ERROR_OPTION_VALUE 2 /* a known option with a value x264 refuses */
#define DI264_ERROR_OPEN 3         /* x264 refused the settings */
#define DI264_ERROR_MEMORY 4

/* The configuration record (280 bytes on 32 bits, 288 on 64). Fields named
 * reserved are kept zero by config_default and not read. */
typedef struct Di264Config {
    const char* preset;       /* x264 preset name; null: x264's defaults */
    const char* tune;         /* comma-separated x264 tunings; null: none */
    int32_t reserved0[3];
    int32_t colorSpace;       /* DI264_CSP_... */
    int32_t width;            /* even for DI264_CSP_I420 */
    int32_t height;
    int32_t reserved1[9];
    int32_t threads;          /* encoding threads; 0: as many as x264 likes */
    int32_t reserved2;
    int32_t fpsNum;           /* frame rate as a fraction */
    int32_t fpsDen;
    int32_t timebaseNum;      /* unit of the samples' time stamps */
    int32_t timebaseDen;
    int32_t annexB;           /* 1: start codes before each NAL unit; 0: 4-byte sizes */
    int32_t reserved3;
    float rateFactor;         /* constant rate factor (quality), as x264's crf */
    int32_t reserved4[3];
    int32_t vbvMaxRateKbps;   /* peak rate; 0: none */
    int32_t vbvBufferKbit;    /* rate buffer; 0: none */
    int32_t reserved5[8];
    int32_t keyIntMax;        /* pictures between IDR pictures; 0 or very large: no periodic IDR */
    int32_t reserved6[30];
} Di264Config;

/* One picture going in or coming out (152 bytes on 32 bits, 168 on 64). */
typedef struct Di264Sample {
    int32_t type;             /* DI264_TYPE_... */
    int32_t reserved0[3];
    int64_t pts;              /* presentation time in timebase units */
    int64_t dts;              /* output only */
    int32_t colorSpace;       /* set by di264_video_sample_alloc */
    int32_t width;
    int32_t height;
    int32_t stride[3];        /* bytes per row of each plane */
    uint8_t* plane[3];        /* rows of each plane follow each other without gaps */
    int32_t reserved1[21];
} Di264Sample;

/* One NAL unit of an encoded picture. The payloads of one picture lie one
 * after another in memory, from the first unit's payload on, and stay valid
 * until the next encode or close. */
typedef struct Di264Nal {
    int32_t refIdc;
    int32_t type;             /* nal_unit_type */
    int32_t longStartCode;
    int32_t firstMb;
    int32_t lastMb;
    int32_t payloadSize;      /* bytes, start code included */
    uint8_t* payload;
    int32_t padding;
} Di264Nal;

typedef struct Di264Encoder* Di264Handle;

VC_SWENC_STATIC_ASSERT(sizeof(Di264Config) == VC_SWENC_BY_WIDTH(280, 288), "configuration size");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, preset) == 0, "preset");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, tune) == VC_SWENC_BY_WIDTH(4, 8), "tune");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, colorSpace) == VC_SWENC_BY_WIDTH(20, 28), "colour space");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, width) == VC_SWENC_BY_WIDTH(24, 32), "width");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, height) == VC_SWENC_BY_WIDTH(28, 36), "height");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, threads) == VC_SWENC_BY_WIDTH(68, 76), "threads");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, fpsNum) == VC_SWENC_BY_WIDTH(76, 84), "fps num");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, fpsDen) == VC_SWENC_BY_WIDTH(80, 88), "fps den");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, timebaseNum) == VC_SWENC_BY_WIDTH(84, 92), "timebase num");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, timebaseDen) == VC_SWENC_BY_WIDTH(88, 96), "timebase den");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, annexB) == VC_SWENC_BY_WIDTH(92, 100), "annex B");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, rateFactor) == VC_SWENC_BY_WIDTH(100, 108), "rate factor");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, vbvMaxRateKbps) == VC_SWENC_BY_WIDTH(116, 124), "max rate");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, vbvBufferKbit) == VC_SWENC_BY_WIDTH(120, 128), "buffer");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Config, keyIntMax) == VC_SWENC_BY_WIDTH(156, 164), "key interval");

VC_SWENC_STATIC_ASSERT(sizeof(Di264Sample) == VC_SWENC_BY_WIDTH(152, 168), "sample size");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Sample, type) == 0, "type");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Sample, pts) == 16, "pts");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Sample, plane) == 56, "plane 0");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Sample, plane) + sizeof(uint8_t*) == VC_SWENC_BY_WIDTH(60, 64), "plane 1");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Sample, plane) + 2 * sizeof(uint8_t*) == VC_SWENC_BY_WIDTH(64, 72), "plane 2");

VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Di264Nal, payload) == 24, "payload");
VC_SWENC_STATIC_ASSERT(sizeof(Di264Nal) == VC_SWENC_BY_WIDTH(32, 40), "NAL size");

/* The entry points. */
VC_SWENC_EXTERN_C VC_SWENC_API void di264encoder_config_default(Di264Config* config);
/* Null on failure, with the reason in *error (which may be null). */
VC_SWENC_EXTERN_C VC_SWENC_API Di264Handle di264encoder_open_1201(const Di264Config* config, const char* options,
                                                                   int32_t* error);
/* Bytes of the encoded picture (all its NAL units), 0 when x264 kept the
 * picture back, negative on failure (also for a null argument or a sample
 * whose colour space or size differs from the open encoder's). */
VC_SWENC_EXTERN_C VC_SWENC_API int32_t di264encoder_encode_frame(Di264Handle handle, Di264Nal** nals,
                                                                  int32_t* nalCount, Di264Sample* input,
                                                                  Di264Sample* output);
VC_SWENC_EXTERN_C VC_SWENC_API void di264encoder_close(Di264Handle handle);
/* 0, or negative for a colour space or size it cannot hold (planes stay null). */
VC_SWENC_EXTERN_C VC_SWENC_API int32_t di264_video_sample_alloc(Di264Sample* sample, int32_t colorSpace,
                                                                 int32_t width, int32_t height);
VC_SWENC_EXTERN_C VC_SWENC_API void di264_video_sample_free(Di264Sample* sample);

typedef void (*Di264ConfigDefaultFn)(Di264Config*);
typedef Di264Handle (*Di264OpenFn)(const Di264Config*, const char*, int32_t*);
typedef int32_t (*Di264EncodeFrameFn)(Di264Handle, Di264Nal**, int32_t*, Di264Sample*, Di264Sample*);
typedef void (*Di264CloseFn)(Di264Handle);
typedef int32_t (*Di264SampleAllocFn)(Di264Sample*, int32_t, int32_t, int32_t);
typedef void (*Di264SampleFreeFn)(Di264Sample*);

/* Test hook, not used by the engine: what the library last received and
 * what it made of it. */
typedef struct Di264TestState {
    Di264Config config;       /* the record of the last open, its two name pointers cleared */
    char preset[64];          /* the names they pointed to, cut to fit */
    char tune[128];
    char options[1024];       /* the option string of the last open, cut to fit */
    char ignored[512];        /* names the last open skipped, separated by colons */
    int32_t lastError;        /* error of the last open */
    SwEncoderSettings settings; /* what x264 was opened with by the last successful open */
    SwEncoderCounters counters;
    int32_t lastInputType;    /* type of the last sample encoded */
} Di264TestState;

VC_SWENC_EXTERN_C VC_SWENC_API void di264_test_state(Di264TestState* state);
typedef void (*Di264TestStateFn)(Di264TestState*);
