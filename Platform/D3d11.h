#pragma once
// Direct3D 11 as far as the engine uses it: devices on the simulated adapters,
// textures that hold real bytes, staging copies, and the video processor,
// which converts, scales and rotates on the CPU.
//
// Each call that can fail asks the fault injection first under the name in its
// comment (SimFaults).
#include "ComBase.h"
#include "Dxgi.h"
#include "WinTypes.h"

// --- Devices ------------------------------------------------------------------

enum D3D_DRIVER_TYPE : UINT {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};

enum D3D_FEATURE_LEVEL : UINT {
    D3D_FEATURE_LEVEL_1_0_CORE = 0x1000,
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xA000,
    D3D_FEATURE_LEVEL_10_1 = 0xA100,
    D3D_FEATURE_LEVEL_11_0 = 0xB000,
    D3D_FEATURE_LEVEL_11_1 = 0xB100,
    D3D_FEATURE_LEVEL_12_0 = 0xC000,
    D3D_FEATURE_LEVEL_12_1 = 0xC100,
    D3D_FEATURE_LEVEL_12_2 = 0xC200,
};

constexpr UINT D3D11_SDK_VERSION = 7;
constexpr UINT D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;

// --- Resources ----------------------------------------------------------------

enum D3D11_USAGE : UINT {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;
// The one misc flag textures take: GDI can draw into the texture
// (IDXGISurface1::GetDC). B8G8R8A8, default usage, bound as a render target.
constexpr UINT D3D11_RESOURCE_MISC_GDI_COMPATIBLE = 0x200;

enum D3D11_MAP : UINT {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};

struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};

struct ID3D11Device;

struct ID3D11DeviceChild : IUnknown {
    VC_COM_INTERFACE(ID3D11DeviceChild, IUnknown, 0x3000);
    // The device that made the object, with a reference the caller releases.
    virtual void GetDevice(ID3D11Device** device) = 0;
};

struct ID3D11Resource : ID3D11DeviceChild {
    VC_COM_INTERFACE(ID3D11Resource, ID3D11DeviceChild, 0x3001);
};

struct ID3D11Texture2D : ID3D11Resource {
    VC_COM_INTERFACE(ID3D11Texture2D, ID3D11Resource, 0x3002);
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

struct ID3D11DeviceContext : ID3D11DeviceChild {
    VC_COM_INTERFACE(ID3D11DeviceContext, ID3D11DeviceChild, 0x3003);
    // "ID3D11DeviceContext::Map": subresource 0 of a staging texture, with a map
    // type its CPU access allows; RowPitch is wider than a row.
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    // Whole texture into a texture of the same size and format; anything else copies nothing.
    virtual void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) = 0;
    // A box (null: all) of src at (dstX, dstY) of dst, same format; a box that
    // leaves either texture, or an odd one of an NV12 texture, copies nothing.
    virtual void CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                                       ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* srcBox) = 0;
};

// The multithread-protection switch of an immediate context
// ("ID3D11DeviceContext::QueryInterface(ID3D10Multithread)"). With protection
// on, every call of the context is serialised, so a codec engine that uses the
// device from its own threads can share it with the thread that draws; Enter
// and Leave bracket several calls of one thread (they nest).
struct ID3D10Multithread : IUnknown {
    VC_COM_INTERFACE(ID3D10Multithread, IUnknown, 0x3040);
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    // Answers whether protection was on before.
    virtual BOOL SetMultithreadProtected(BOOL protect) = 0;
    virtual BOOL GetMultithreadProtected() = 0;
};

struct ID3D11Device : IUnknown {
    VC_COM_INTERFACE(ID3D11Device, IUnknown, 0x3004);
    // "ID3D11Device::CreateTexture2D": one mip level, one array slice, one
    // sample; formats R8G8B8A8, B8G8R8A8, AYUV and NV12 (even sizes).
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Texture2D** texture) = 0;
    // The immediate context, with a reference the caller releases.
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

// "D3D11CreateDevice". With an adapter the driver type must be unknown; null
// feature levels mean 11_0, 10_1, 10_0, 9_3, 9_2, 9_1. Fails with
// DXGI_ERROR_UNSUPPORTED on an adapter that cannot create a device.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);

// --- The video processor ----------------------------------------------------------

enum D3D11_VIDEO_FRAME_FORMAT : UINT {
    D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE = 0,
    D3D11_VIDEO_FRAME_FORMAT_INTERLACED_TOP_FIELD_FIRST = 1,
    D3D11_VIDEO_FRAME_FORMAT_INTERLACED_BOTTOM_FIELD_FIRST = 2,
};

enum D3D11_VIDEO_USAGE : UINT {
    D3D11_VIDEO_USAGE_PLAYBACK_NORMAL = 0,
    D3D11_VIDEO_USAGE_OPTIMAL_SPEED = 1,
    D3D11_VIDEO_USAGE_OPTIMAL_QUALITY = 2,
};

enum D3D11_VIDEO_PROCESSOR_OUTPUT_RATE : UINT {
    D3D11_VIDEO_PROCESSOR_OUTPUT_RATE_NORMAL = 0,
    D3D11_VIDEO_PROCESSOR_OUTPUT_RATE_HALF = 1,
    D3D11_VIDEO_PROCESSOR_OUTPUT_RATE_CUSTOM = 2,
};

enum D3D11_VIDEO_PROCESSOR_ROTATION : UINT {
    D3D11_VIDEO_PROCESSOR_ROTATION_IDENTITY = 0,
    D3D11_VIDEO_PROCESSOR_ROTATION_90 = 1,  // clockwise
    D3D11_VIDEO_PROCESSOR_ROTATION_180 = 2,
    D3D11_VIDEO_PROCESSOR_ROTATION_270 = 3,
};

enum D3D11_VPIV_DIMENSION : UINT { D3D11_VPIV_DIMENSION_UNKNOWN = 0, D3D11_VPIV_DIMENSION_TEXTURE2D = 1 };
enum D3D11_VPOV_DIMENSION : UINT {
    D3D11_VPOV_DIMENSION_UNKNOWN = 0,
    D3D11_VPOV_DIMENSION_TEXTURE2D = 1,
    D3D11_VPOV_DIMENSION_TEXTURE2DARRAY = 2,
};

constexpr UINT D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_LINEAR_SPACE = 0x1;
constexpr UINT D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_xvYCC = 0x2;
constexpr UINT D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_RGB_RANGE_CONVERSION = 0x4;
constexpr UINT D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_YCbCr_MATRIX_CONVERSION = 0x8;
constexpr UINT D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_NOMINAL_RANGE = 0x10;
constexpr UINT D3D11_VIDEO_PROCESSOR_FEATURE_CAPS_ROTATION = 0x40;

struct D3D11_VIDEO_PROCESSOR_CONTENT_DESC {
    D3D11_VIDEO_FRAME_FORMAT InputFrameFormat;
    DXGI_RATIONAL InputFrameRate;
    UINT InputWidth;
    UINT InputHeight;
    DXGI_RATIONAL OutputFrameRate;
    UINT OutputWidth;
    UINT OutputHeight;
    D3D11_VIDEO_USAGE Usage;
};

struct D3D11_VIDEO_PROCESSOR_CAPS {
    UINT DeviceCaps;
    UINT FeatureCaps;
    UINT FilterCaps;
    UINT InputFormatCaps;
    UINT AutoStreamCaps;
    UINT StereoCaps;
    UINT RateConversionCapsCount;
    UINT MaxInputStreams;
    UINT MaxStreamStates;
};

// Usage: 0 playback, 1 processing. RGB_Range: 0 full (0-255), 1 limited
// (16-235). YCbCr_Matrix: 0 BT.601, 1 BT.709. Nominal_Range: 0 undefined,
// 1 16-235, 2 0-255.
struct D3D11_VIDEO_PROCESSOR_COLOR_SPACE {
    UINT Usage : 1;
    UINT RGB_Range : 1;
    UINT YCbCr_Matrix : 1;
    UINT YCbCr_xvYCC : 1;
    UINT Nominal_Range : 2;
    UINT Reserved : 26;
};
static_assert(sizeof(D3D11_VIDEO_PROCESSOR_COLOR_SPACE) == 4);

struct D3D11_VIDEO_COLOR_YCbCrA {
    float Y;
    float Cb;
    float Cr;
    float A;
};

struct D3D11_VIDEO_COLOR_RGBA {
    float R;
    float G;
    float B;
    float A;
};

struct D3D11_VIDEO_COLOR {
    union {
        D3D11_VIDEO_COLOR_YCbCrA YCbCr;
        D3D11_VIDEO_COLOR_RGBA RGBA;
    };
};

struct D3D11_TEX2D_VPIV {
    UINT MipSlice;
    UINT ArraySlice;
};

struct D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC {
    UINT FourCC;
    D3D11_VPIV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_VPIV Texture2D;
    };
};

struct D3D11_TEX2D_VPOV {
    UINT MipSlice;
};

struct D3D11_TEX2D_ARRAY_VPOV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};

struct D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC {
    D3D11_VPOV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_VPOV Texture2D;
        D3D11_TEX2D_ARRAY_VPOV Texture2DArray;
    };
};

struct ID3D11VideoProcessorEnumerator : ID3D11DeviceChild {
    VC_COM_INTERFACE(ID3D11VideoProcessorEnumerator, ID3D11DeviceChild, 0x3010);
    // "ID3D11VideoProcessorEnumerator::GetVideoProcessorCaps"
    virtual HRESULT GetVideoProcessorCaps(D3D11_VIDEO_PROCESSOR_CAPS* caps) = 0;
};

struct ID3D11VideoProcessor : ID3D11DeviceChild {
    VC_COM_INTERFACE(ID3D11VideoProcessor, ID3D11DeviceChild, 0x3011);
};

struct ID3D11View : ID3D11DeviceChild {
    VC_COM_INTERFACE(ID3D11View, ID3D11DeviceChild, 0x3012);
};

struct ID3D11VideoProcessorInputView : ID3D11View {
    VC_COM_INTERFACE(ID3D11VideoProcessorInputView, ID3D11View, 0x3013);
};

struct ID3D11VideoProcessorOutputView : ID3D11View {
    VC_COM_INTERFACE(ID3D11VideoProcessorOutputView, ID3D11View, 0x3014);
};

struct D3D11_VIDEO_PROCESSOR_STREAM {
    BOOL Enable;
    UINT OutputIndex;
    UINT InputFrameOrField;
    UINT PastFrames;
    UINT FutureFrames;
    ID3D11VideoProcessorInputView** ppPastSurfaces;
    ID3D11VideoProcessorInputView* pInputSurface;
    ID3D11VideoProcessorInputView** ppFutureSurfaces;
    ID3D11VideoProcessorInputView** ppPastSurfacesRight;
    ID3D11VideoProcessorInputView* pInputSurfaceRight;
    ID3D11VideoProcessorInputView** ppFutureSurfacesRight;
};

// Answered by a device whose adapter has a video processor
// ("ID3D11Device::QueryInterface(ID3D11VideoDevice)").
struct ID3D11VideoDevice : IUnknown {
    VC_COM_INTERFACE(ID3D11VideoDevice, IUnknown, 0x3020);
    // "ID3D11VideoDevice::CreateVideoProcessorEnumerator"
    virtual HRESULT CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                                   ID3D11VideoProcessorEnumerator** enumerator) = 0;
    // "ID3D11VideoDevice::CreateVideoProcessor"
    virtual HRESULT CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                                         ID3D11VideoProcessor** processor) = 0;
    // "ID3D11VideoDevice::CreateVideoProcessorInputView": a default-usage texture
    // in a format the processor reads.
    virtual HRESULT CreateVideoProcessorInputView(ID3D11Resource* resource,
                                                  ID3D11VideoProcessorEnumerator* enumerator,
                                                  const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                                  ID3D11VideoProcessorInputView** view) = 0;
    // "ID3D11VideoDevice::CreateVideoProcessorOutputView": a texture bound as a
    // render target, in a format the processor writes.
    virtual HRESULT CreateVideoProcessorOutputView(ID3D11Resource* resource,
                                                   ID3D11VideoProcessorEnumerator* enumerator,
                                                   const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                                   ID3D11VideoProcessorOutputView** view) = 0;
};

// Answered by the immediate context of a device that answers ID3D11VideoDevice
// ("ID3D11DeviceContext::QueryInterface(ID3D11VideoContext)").
struct ID3D11VideoContext : ID3D11DeviceChild {
    VC_COM_INTERFACE(ID3D11VideoContext, ID3D11DeviceChild, 0x3021);
    virtual void VideoProcessorSetStreamRotation(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                                 D3D11_VIDEO_PROCESSOR_ROTATION rotation) = 0;
    virtual void VideoProcessorSetStreamOutputRate(ID3D11VideoProcessor* processor, UINT stream,
                                                   D3D11_VIDEO_PROCESSOR_OUTPUT_RATE rate, BOOL repeatFrame,
                                                   const DXGI_RATIONAL* customRate) = 0;
    virtual void VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor* processor, UINT stream,
                                                           BOOL enable) = 0;
    virtual void VideoProcessorSetOutputBackgroundColor(ID3D11VideoProcessor* processor, BOOL yCbCr,
                                                        const D3D11_VIDEO_COLOR* color) = 0;
    virtual void VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                                   const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) = 0;
    virtual void VideoProcessorSetOutputColorSpace(ID3D11VideoProcessor* processor,
                                                   const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) = 0;
    // "ID3D11VideoContext::VideoProcessorBlt"
    virtual HRESULT VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view,
                                      UINT outputFrame, UINT streamCount,
                                      const D3D11_VIDEO_PROCESSOR_STREAM* streams) = 0;
};
