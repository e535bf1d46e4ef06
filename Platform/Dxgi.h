#pragma once
// DXGI as far as the engine uses it: the factory, adapters and outputs, over
// the simulated machine's adapters (SimGpuSection).
//
// Each call of a platform function below asks the fault injection first under
// the name given in its comment (SimFaults), so tests can make it fail.
#include "ComBase.h"
#include "WinTypes.h"

enum DXGI_FORMAT : UINT {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_AYUV = 100,
    DXGI_FORMAT_NV12 = 103,
};

enum DXGI_MODE_ROTATION : UINT {
    DXGI_MODE_ROTATION_UNSPECIFIED = 0,
    DXGI_MODE_ROTATION_IDENTITY = 1,
    DXGI_MODE_ROTATION_ROTATE90 = 2,
    DXGI_MODE_ROTATION_ROTATE180 = 3,
    DXGI_MODE_ROTATION_ROTATE270 = 4,
};

struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};

struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
};

struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    DXGI_MODE_ROTATION Rotation;
    HMONITOR Monitor;
};

constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_MORE_DATA = static_cast<HRESULT>(0x887A0003u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_ACCESS_LOST = static_cast<HRESULT>(0x887A0026u);
constexpr HRESULT DXGI_ERROR_WAIT_TIMEOUT = static_cast<HRESULT>(0x887A0027u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000Au);
constexpr HRESULT DXGI_STATUS_OCCLUDED = static_cast<HRESULT>(0x087A0001u);

struct IDXGIObject : IUnknown {
    VC_COM_INTERFACE(IDXGIObject, IUnknown, 0x2000);
};

struct IDXGIAdapter;

// Answered by a Direct3D device; its identity also names the user-mode driver
// in CheckInterfaceSupport.
struct IDXGIDevice : IDXGIObject {
    VC_COM_INTERFACE(IDXGIDevice, IDXGIObject, 0x2001);
    // The adapter the device was created on, with a reference the caller releases.
    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

struct IDXGIDevice1 : IDXGIDevice {
    VC_COM_INTERFACE(IDXGIDevice1, IDXGIDevice, 0x2008);
    // "IDXGIDevice1::SetMaximumFrameLatency": 1 to 16; 0 restores the default 3.
    virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;
    virtual HRESULT GetMaximumFrameLatency(UINT* maxLatency) = 0;
};

struct IDXGIDevice2 : IDXGIDevice1 {
    VC_COM_INTERFACE(IDXGIDevice2, IDXGIDevice1, 0x2009);
};

struct DXGI_SURFACE_DESC {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
};

// Answered by every texture.
struct IDXGISurface : IDXGIObject {
    VC_COM_INTERFACE(IDXGISurface, IDXGIObject, 0x200A);
    virtual HRESULT GetDesc(DXGI_SURFACE_DESC* desc) = 0;
};

struct IDXGISurface1 : IDXGISurface {
    VC_COM_INTERFACE(IDXGISurface1, IDXGISurface, 0x200B);
    // A device context drawing into the texture, for a texture created
    // GDI-compatible (else DXGI_ERROR_INVALID_CALL), until ReleaseDC; discard
    // TRUE clears the contents first. One device context at a time.
    virtual HRESULT GetDC(BOOL discard, HDC* dc) = 0;
    // dirty null: all of it may have changed.
    virtual HRESULT ReleaseDC(RECT* dirty) = 0;
};

struct IDXGIOutput : IDXGIObject {
    VC_COM_INTERFACE(IDXGIOutput, IDXGIObject, 0x2002);
    // "IDXGIOutput::GetDesc"
    virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
};

// --- Output duplication ---------------------------------------------------------

enum DXGI_MODE_SCANLINE_ORDER : UINT {
    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
    DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
};

enum DXGI_MODE_SCALING : UINT {
    DXGI_MODE_SCALING_UNSPECIFIED = 0,
    DXGI_MODE_SCALING_CENTERED = 1,
    DXGI_MODE_SCALING_STRETCHED = 2,
};

struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
};

// ModeDesc is the scan-out mode: not turned by the rotation, so a portrait
// output of a landscape mode reports the landscape size here.
struct DXGI_OUTDUPL_DESC {
    DXGI_MODE_DESC ModeDesc;
    DXGI_MODE_ROTATION Rotation;
    BOOL DesktopImageInSystemMemory;
};

struct DXGI_OUTDUPL_POINTER_POSITION {
    POINT Position;  // top-left corner of the pointer image, relative to the output
    BOOL Visible;
};

struct DXGI_OUTDUPL_FRAME_INFO {
    LARGE_INTEGER LastPresentTime;      // 0 when only the pointer changed
    LARGE_INTEGER LastMouseUpdateTime;  // 0 when the pointer did not change
    UINT AccumulatedFrames;
    BOOL RectsCoalesced;
    BOOL ProtectedContentMaskedOut;
    DXGI_OUTDUPL_POINTER_POSITION PointerPosition;  // valid when LastMouseUpdateTime is not 0
    UINT TotalMetadataBufferSize;
    UINT PointerShapeBufferSize;  // bytes of a new pointer shape; 0 when it did not change
};

enum DXGI_OUTDUPL_POINTER_SHAPE_TYPE : UINT {
    DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME = 1,
    DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR = 2,
    DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR = 4,
};

struct DXGI_OUTDUPL_POINTER_SHAPE_INFO {
    UINT Type;
    UINT Width;
    UINT Height;  // of a monochrome shape: both masks, twice the image's height
    UINT Pitch;
    POINT HotSpot;
};

struct DXGI_OUTDUPL_MOVE_RECT {
    POINT SourcePoint;
    RECT DestinationRect;
};

// What AcquireNextFrame hands out: the desktop image, a texture
// (QueryInterface ID3D11Texture2D).
struct IDXGIResource : IDXGIObject {
    VC_COM_INTERFACE(IDXGIResource, IDXGIObject, 0x2010);
};

struct IDXGIOutputDuplication : IDXGIObject {
    VC_COM_INTERFACE(IDXGIOutputDuplication, IDXGIObject, 0x2011);
    virtual void GetDesc(DXGI_OUTDUPL_DESC* desc) = 0;
    // "IDXGIOutputDuplication::AcquireNextFrame": waits up to timeout
    // milliseconds on the platform clock for a new desktop frame or pointer
    // change. DXGI_ERROR_WAIT_TIMEOUT when none came; DXGI_ERROR_ACCESS_LOST
    // once the duplication is lost (mode change, desktop switch, lost access),
    // after which it only answers that; DXGI_ERROR_INVALID_CALL while a frame
    // is still held. The first frame of a duplication comes at once.
    virtual HRESULT AcquireNextFrame(UINT timeoutMilliseconds, DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                     IDXGIResource** desktopResource) = 0;
    // "IDXGIOutputDuplication::GetFrameDirtyRects": the changed rectangles of
    // the held frame; DXGI_ERROR_MORE_DATA with *required set when the buffer
    // (in bytes) is too small.
    virtual HRESULT GetFrameDirtyRects(UINT bufferSize, RECT* rects, UINT* required) = 0;
    // "IDXGIOutputDuplication::GetFrameMoveRects"
    virtual HRESULT GetFrameMoveRects(UINT bufferSize, DXGI_OUTDUPL_MOVE_RECT* rects, UINT* required) = 0;
    // "IDXGIOutputDuplication::GetFramePointerShape": the new pointer shape of
    // the held frame (its pixels into buffer, its description into info).
    virtual HRESULT GetFramePointerShape(UINT bufferSize, void* buffer, UINT* required,
                                         DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) = 0;
    virtual HRESULT ReleaseFrame() = 0;
};

struct IDXGIOutput1 : IDXGIOutput {
    VC_COM_INTERFACE(IDXGIOutput1, IDXGIOutput, 0x2012);
    // "IDXGIOutput1::DuplicateOutput": device is a Direct3D 11 device on the
    // output's adapter. E_ACCESSDENIED when the calling thread is not on the
    // input desktop.
    virtual HRESULT DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** duplication) = 0;
};

struct IDXGIAdapter : IDXGIObject {
    VC_COM_INTERFACE(IDXGIAdapter, IDXGIObject, 0x2003);
    // "IDXGIAdapter::EnumOutputs"; DXGI_ERROR_NOT_FOUND past the last output.
    virtual HRESULT EnumOutputs(UINT output, IDXGIOutput** out) = 0;
    // "IDXGIAdapter::GetDesc"
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
    // "IDXGIAdapter::CheckInterfaceSupport": for IDXGIDevice the user-mode
    // driver version; DXGI_ERROR_UNSUPPORTED for anything else.
    virtual HRESULT CheckInterfaceSupport(REFGUID interfaceName, LARGE_INTEGER* umdVersion) = 0;
};

struct IDXGIAdapter1 : IDXGIAdapter {
    VC_COM_INTERFACE(IDXGIAdapter1, IDXGIAdapter, 0x2004);
};

// --- Swap chains ------------------------------------------------------------------

enum DXGI_SCALING : UINT { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1 };
enum DXGI_ALPHA_MODE : UINT { DXGI_ALPHA_MODE_UNSPECIFIED = 0 };
enum DXGI_SWAP_EFFECT : UINT {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
    DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};
using DXGI_USAGE = UINT;
constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr UINT DXGI_PRESENT_DO_NOT_WAIT = 8;

struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
};

struct DXGI_SWAP_CHAIN_DESC1 {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    DXGI_SCALING Scaling;
    DXGI_SWAP_EFFECT SwapEffect;
    DXGI_ALPHA_MODE AlphaMode;
    UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
    DXGI_RATIONAL RefreshRate;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
    BOOL Windowed;
};

// The swap chain of a window: B8G8R8A8 buffers of which buffer 0 is the one
// drawn into; Present shows it in the window's client area (stretched to it
// when the sizes differ).
struct IDXGISwapChain : IDXGIObject {
    VC_COM_INTERFACE(IDXGISwapChain, IDXGIObject, 0x200C);
    // "IDXGISwapChain::Present": S_OK; DXGI_STATUS_OCCLUDED, showing nothing,
    // while the window is hidden, minimised or covered; DXGI_ERROR_INVALID_CALL
    // once the window is gone. Faults name the window.
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    // "IDXGISwapChain::GetBuffer": buffer 0 as a texture (ID3D11Texture2D, IDXGISurface).
    virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
    // "IDXGISwapChain::ResizeBuffers": a width or height of 0 takes the window's
    // client size; DXGI_FORMAT_UNKNOWN keeps the format. DXGI_ERROR_INVALID_CALL
    // while a reference to a buffer is held.
    virtual HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
};

struct IDXGISwapChain1 : IDXGISwapChain {
    VC_COM_INTERFACE(IDXGISwapChain1, IDXGISwapChain, 0x200D);
    virtual HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
    virtual HRESULT GetHwnd(HWND* window) = 0;
};

struct IDXGIFactory : IDXGIObject {
    VC_COM_INTERFACE(IDXGIFactory, IDXGIObject, 0x2005);
    // "IDXGIFactory::CreateSwapChain": for a Direct3D 11 device of this layer and
    // a window; buffer sizes of 0 take the window's client size. Windowed only,
    // B8G8R8A8, one sample, 1 to 16 buffers (2 or more for the flip effects).
    virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;
};

struct IDXGIFactory1 : IDXGIFactory {
    VC_COM_INTERFACE(IDXGIFactory1, IDXGIFactory, 0x2006);
    // "IDXGIFactory1::EnumAdapters1"; DXGI_ERROR_NOT_FOUND past the last adapter.
    virtual HRESULT EnumAdapters1(UINT adapter, IDXGIAdapter1** out) = 0;
};

struct IDXGIFactory2 : IDXGIFactory1 {
    VC_COM_INTERFACE(IDXGIFactory2, IDXGIFactory1, 0x2007);
    // "IDXGIFactory2::CreateSwapChainForHwnd": as CreateSwapChain; the
    // full-screen description and the output to restrict to must be null.
    virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                           IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) = 0;
};

// "CreateDXGIFactory1": a factory answering IDXGIFactory, IDXGIFactory1 and IDXGIFactory2.
HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
