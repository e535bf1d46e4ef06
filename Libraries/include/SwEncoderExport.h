#pragma once
/* Shared by the software encoder libraries and the engine that loads them.
 *
 * Both libraries export C functions with the C calling convention. The
 * engine binds them by name at run time, so it includes these headers only
 * for the record layouts and the function types. */
#include <stdint.h>

#if defined(VC_SWENC_BUILDING_LIBRARY)
#define VC_SWENC_API __attribute__((visibility("default")))
#else
#define VC_SWENC_API
#endif

#ifdef __cplusplus
#define VC_SWENC_EXTERN_C extern "C"
#define VC_SWENC_STATIC_ASSERT static_assert
#else
#define VC_SWENC_EXTERN_C
#define VC_SWENC_STATIC_ASSERT _Static_assert
#endif

/* Record offsets are fixed for 32-bit builds; on 64 bits every pointer slot is
 * 8 bytes wide and the fields after it move accordingly. */
#define VC_SWENC_BY_WIDTH(offset32, offset64) (sizeof(void*) == 4 ? (offset32) : (offset64))

/* What x264 was finally opened with, after every setting and option was
 * applied. Filled by the libraries' test hooks only. */
typedef struct SwEncoderSettings {
    int32_t width;
    int32_t height;
    int32_t colorSpace; /* x264's input colour space (X264_CSP_...) */
    int32_t threads;
    int32_t slicedThreads;
    int32_t fpsNum;
    int32_t fpsDen;
    int32_t timebaseNum;
    int32_t timebaseDen;
    int32_t annexB;
    int32_t repeatHeaders;
    int32_t rcMethod; /* X264_RC_... */
    float rateFactor;
    int32_t vbvMaxRateKbps;
    int32_t vbvBufferKbit;
    int32_t qpMin;
    int32_t qpMax;
    float rateTolerance;
    int32_t chromaQpOffset;
    int32_t keyIntMax;
    int32_t scenecut;
    int32_t bFrames;
    int32_t rcLookahead;
    int32_t syncLookahead;
    int32_t sliceMaxSize;
    int32_t cabac;
    int32_t transform8x8;
    uint32_t partitions; /* searched partitions, X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8 ... */
    int32_t refFrames;
    int32_t mbTree;
} SwEncoderSettings;

/* Counters kept by each library for the whole process (test hooks only). */
typedef struct SwEncoderCounters {
    uint32_t opened;       /* encoder instances opened */
    uint32_t closed;       /* encoder instances closed */
    uint32_t live;         /* opened and not yet closed */
    uint32_t pictures;     /* pictures handed to x264 */
    uint32_t keyRequests;  /* pictures that arrived with a key-frame request */
    uint32_t outputs;      /* encoded pictures that came out */
    uint32_t keyOutputs;   /* of them, key frames */
} SwEncoderCounters;
