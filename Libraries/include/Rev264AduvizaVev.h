#pragma once
/* Rev264AduvizaVev.dll: an H.264 encoder wrapper on x264 for screen pictures.
 *
 * Use:
 *   Qvx264Init(&config);                       configures the next instances of this thread
 *   handle = Qvx264Alloc(width, height, 0);
 *   buffer = Qvx264MemMalloc(size); Qvx264SetPlaneBuffer(handle, plane, address)
 *   per picture: fill the planes; Qvx264SetPictureType(handle, type);
 *   Qvx264EncodeFrame(handle, &qp); the picture is at handle->data, handle->size
 *   Qvx264Free(handle); Qvx264MemFree(buffer);
 *
 * x264 runs with the "ultrafast" preset and the "zerolatency" tuning, then the
 * record's settings. Each thread has its own record: Qvx264Alloc takes the one
 * that the calling thread gave last, so callers on two threads configure and
 * allocate at the same time without taking each other's. The instance copies
 * the record at Qvx264Alloc, so a later Qvx264Init changes only instances
 * allocated after it.
 */
#include "SwEncoderExport.h"

#define QVX264_LIBRARY_NAME "Rev264AduvizaVev.dll"

/* Colour spaces of the configuration. */
#define QVX264_CSP_I420 2  /* planes 0, 1, 2: Y, then U and V at half width and height */
#define QVX264_CSP_BGRX 15 /* plane 0: 32-bit pixels, bytes B, G, R, x */

/* Picture types. */
#define QVX264_TYPE_AUTO 0
#define QVX264_TYPE_KEY 1 /* the next picture is encoded as an IDR picture */

/* The configuration record: 68 bytes, no pointers, the same on 32 and 64 bits. */
typedef struct Qvx264Config {
    uint32_t colorSpace;     /* QVX264_CSP_... */
    uint32_t width;          /* even for QVX264_CSP_I420 */
    uint32_t height;
    uint32_t bFrames;        /* B pictures between references */
    float qp;                /* constant rate factor (quality), as x264's crf */
    int32_t vbvBufferKbit;   /* rate buffer; 0: none */
    uint32_t vbvMaxRateKbps; /* peak rate; 0: none */
    uint32_t rcLookahead;    /* pictures the rate control looks ahead */
    uint32_t syncLookahead;  /* pictures buffered for threaded look-ahead */
    uint32_t slicedThreads;  /* 1: threads work on slices of one picture */
    uint32_t threads;        /* encoding threads; 0: as many as x264 likes */
    uint32_t sliceMaxSize;   /* bytes per slice at most; 0: no limit */
    uint32_t gop;            /* pictures between IDR pictures; 0: no periodic IDR */
    uint32_t minQp;
    uint32_t maxQp;
    uint32_t frameRate;      /* frames per second */
    uint32_t reserved;       /* not read */
} Qvx264Config;

/* What the handle points to: the last encoded picture (the start of the
 * instance). The bytes stay valid until the next encode or Qvx264Free. */
typedef struct Qvx264Output {
    uint32_t pictures;       /* pictures encoded so far */
    uint32_t size;           /* bytes of the last encoded picture; 0: none */
    uint32_t keyFrame;       /* 1 when it is an IDR picture */
    uint8_t* data;           /* Annex B NAL units, one after another; never null */
} Qvx264Output;

typedef Qvx264Output* Qvx264Handle;

VC_SWENC_STATIC_ASSERT(sizeof(Qvx264Config) == 68, "configuration size");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, width) == 4, "width");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, height) == 8, "height");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, bFrames) == 12, "b frames");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, qp) == 16, "qp");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, vbvBufferKbit) == 20, "buffer");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, vbvMaxRateKbps) == 24, "max rate");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, rcLookahead) == 28, "lookahead");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, threads) == 40, "threads");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, sliceMaxSize) == 44, "slice size");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, gop) == 48, "gop");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, minQp) == 52, "min qp");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, maxQp) == 56, "max qp");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Config, frameRate) == 60, "frame rate");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Output, size) == 4, "output size");
VC_SWENC_STATIC_ASSERT(__builtin_offsetof(Qvx264Output, data) == VC_SWENC_BY_WIDTH(12, 16), "output data");

/* The entry points. */
/* 0, or -1 for a null record (the thread's configuration stays as it was). */
VC_SWENC_EXTERN_C VC_SWENC_API int32_t Qvx264Init(const Qvx264Config* config);
/* Null when the calling thread gave no configuration, or x264 refuses it at this size. */
VC_SWENC_EXTERN_C VC_SWENC_API Qvx264Handle Qvx264Alloc(uint32_t width, uint32_t height, uint32_t flags);
VC_SWENC_EXTERN_C VC_SWENC_API void Qvx264Free(Qvx264Handle handle);
/* Where input plane 0, 1 or 2 lies (other numbers are ignored). Rows follow
 * each other without gaps: width bytes per row in plane 0 of I420 and
 * width / 2 in planes 1 and 2; width x 4 bytes in the one plane of BGRX. */
VC_SWENC_EXTERN_C VC_SWENC_API void Qvx264SetPlaneBuffer(Qvx264Handle handle, uint32_t plane, uint8_t* address);
VC_SWENC_EXTERN_C VC_SWENC_API uint8_t* Qvx264GetPlaneAddr(Qvx264Handle handle, uint32_t plane);
VC_SWENC_EXTERN_C VC_SWENC_API void Qvx264SetPictureType(Qvx264Handle handle, uint32_t type);
/* Encodes the picture in the planes. Bytes of the encoded picture, or -1 when
 * a plane is missing or x264 fails. *qp gets the picture's QP when a picture
 * came out and is left alone otherwise. The picture type goes back to
 * automatic afterwards. */
VC_SWENC_EXTERN_C VC_SWENC_API int32_t Qvx264EncodeFrame(Qvx264Handle handle, int32_t* qp);
/* 64-byte aligned; null for size 0 or when memory is short. */
VC_SWENC_EXTERN_C VC_SWENC_API uint8_t* Qvx264MemMalloc(uint32_t size);
VC_SWENC_EXTERN_C VC_SWENC_API void Qvx264MemFree(uint8_t* buffer);
/* Changes the peak rate of a running instance (the buffer becomes half of it). 0 or -1. */
VC_SWENC_EXTERN_C VC_SWENC_API int32_t Qvx264ResetBitrate(Qvx264Handle handle, uint32_t bitrateKbps);

typedef int32_t (*Qvx264InitFn)(const Qvx264Config*);
typedef Qvx264Handle (*Qvx264AllocFn)(uint32_t, uint32_t, uint32_t);
typedef void (*Qvx264FreeFn)(Qvx264Handle);
typedef void (*Qvx264SetPlaneBufferFn)(Qvx264Handle, uint32_t, uint8_t*);
typedef uint8_t* (*Qvx264GetPlaneAddrFn)(Qvx264Handle, uint32_t);
typedef void (*Qvx264SetPictureTypeFn)(Qvx264Handle, uint32_t);
typedef int32_t (*Qvx264EncodeFrameFn)(Qvx264Handle, int32_t*);
typedef uint8_t* (*Qvx264MemMallocFn)(uint32_t);
typedef void (*Qvx264MemFreeFn)(uint8_t*);
typedef int32_t (*Qvx264ResetBitrateFn)(Qvx264Handle, uint32_t);

/* Test hook, not used by the engine: what the library last received and
 * what it made of it. */
typedef struct Qvx264TestState {
    Qvx264Config config;        /* the record of the last Qvx264Init, of any thread */
    uint32_t inits;             /* Qvx264Init calls with a record */
    uint32_t liveBuffers;       /* Qvx264MemMalloc blocks not yet freed */
    SwEncoderSettings settings; /* what x264 was opened with by the last successful Qvx264Alloc */
    SwEncoderCounters counters;
    uint32_t lastPictureType;   /* type the last encoded picture was given */
} Qvx264TestState;

VC_SWENC_EXTERN_C VC_SWENC_API void Qvx264GetTestState(Qvx264TestState* state);
typedef void (*Qvx264TestStateFn)(Qvx264TestState*);
