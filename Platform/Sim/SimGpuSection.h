#pragma once
// The simulated machine's graphics adapters in DXGI enumeration order, each
// with its display outputs and what its Direct3D 11 driver can do.
//
// The default machine has no GPU: the Basic Render Driver alone, with one
// 1920 x 1080 output \\.\DISPLAY1 at (0, 0), 60 Hz.
#include <cstdint>
#include <string>
#include <vector>

#include "SimJsonSection.h"
#include "SimSurface.h"  // the format numbers


// The adapter's video processor (ID3D11VideoDevice and its enumerators).
struct SimVideoProcessorCaps {
    bool available = true;  // the device answers ID3D11VideoDevice
    // D3D11_VIDEO_PROCESSOR_CAPS words. Device: linear space, RGB range
    // conversion, YCbCr matrix conversion, nominal range. Feature: alpha fill,
    // rotation, alpha stream, pixel aspect ratio, mirror. Filter: brightness,
    // contrast, hue, saturation.
    std::uint32_t deviceCaps = 0x1D;
    std::uint32_t featureCaps = 0x3C1;
    std::uint32_t filterCaps = 0xF;
    std::uint32_t inputFormatCaps = 0;
    std::uint32_t autoStreamCaps = 0;
    // Whether a blit may convert an RGB input into a YCbCr output.
    bool rgbToYuv = true;
    // Formats its input and output views accept.
    std::vector<std::uint32_t> inputFormats{SimFormat::B8G8R8A8, SimFormat::R8G8B8A8, SimFormat::NV12,
                                            SimFormat::AYUV};
    std::vector<std::uint32_t> outputFormats{SimFormat::B8G8R8A8, SimFormat::R8G8B8A8, SimFormat::NV12,
                                             SimFormat::AYUV};
};

// One DXGI output. Its desktop rectangle is (left, top) and width x height of
// the desktop, i.e. already turned by the rotation.
struct SimOutput {
    std::u16string deviceName = u"\\\\.\\DISPLAY1";
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t rotation = 0;  // quarter turns clockwise, 0 to 3
    std::uint32_t refreshRate = 60;
    bool hasMonitor = true;  // GetMonitorInfoW answers for the output's monitor
};

// The adapter's codec engine, as its maker's runtime answers for it.
struct SimCodecCaps {
    bool runtime = true;  // the maker's runtime libraries are installed (vendors 0x10DE, 0x1002, 0x8086)
    std::uint32_t maxWidth = 4096;  // the largest picture it encodes and decodes
    std::uint32_t maxHeight = 4096;
    bool hevc = true;       // H.265 besides H.264
    bool encode444 = true;  // 4:4:4 encoding
    bool decode444 = true;  // H.265 4:4:4 decoding
    bool asyncEncode = true;  // completion events signal encoded pictures (NVIDIA's asynchronous mode)
    bool cuda = true;       // an NVIDIA adapter is a CUDA device of its driver
};

struct SimAdapter {
    std::u16string description = u"Microsoft Basic Render Driver";
    std::uint32_t vendorId = 0x1414;
    std::uint32_t deviceId = 0x8C;
    std::uint32_t subSysId = 0;
    std::uint32_t revision = 0;
    std::uint64_t dedicatedVideoMemory = 0;
    std::uint64_t dedicatedSystemMemory = 0;
    std::uint64_t sharedSystemMemory = 0x1FF000000ull;  // about 8 GiB
    bool hasDriverVersion = true;  // CheckInterfaceSupport(IDXGIDevice) answers
    std::uint64_t driverVersion = 0x000A000047BA0001ull;  // 10.0.18362.1
    bool canCreateDevice = true;
    std::uint32_t featureLevel = 0xC100;  // the highest D3D_FEATURE_LEVEL it supports
    SimVideoProcessorCaps video;
    SimCodecCaps codec;
    std::vector<SimOutput> outputs{SimOutput{}};
};

// Whether some adapter of the machine has vendorId and its maker's runtime installed.
bool SimHasCodecRuntime(std::uint32_t vendorId);

struct SimGpuSection {
    std::vector<SimAdapter> adapters{SimAdapter{}};
};

// "adapters": [{"description": "...", "vendorId": "0x10DE", "deviceId": "0x2204", "subSysId": 0,
//   "revision": 0, "dedicatedVideoMemory": 25769803776, "dedicatedSystemMemory": 0,
//   "sharedSystemMemory": 17112760320, "driverVersion": "31.0.15.3623" (or "" for none),
//   "canCreateDevice": true, "featureLevel": "12_1",
//   "videoProcessor": {"available": true, "deviceCaps": "0x1D", "featureCaps": "0x3C1",
//                      "filterCaps": "0xF", "inputFormatCaps": 0, "autoStreamCaps": 0,
//                      "rgbToYuv": true, "inputFormats": [87, 103], "outputFormats": [87, 103]},
//   "codec": {"runtime": true, "maxWidth": 4096, "maxHeight": 4096, "hevc": true,
//             "encode444": true, "decode444": true, "asyncEncode": true, "cuda": true},
//   "outputs": [{"deviceName": "\\\\.\\DISPLAY1", "left": 0, "top": 0, "width": 1920,
//                "height": 1080, "rotation": 0, "refreshRate": 60, "hasMonitor": true}]}]
// The list replaces the default one. Keys left out keep the defaults above, except that
// description, ids, memory sizes and outputs start empty or 0.
bool ParseGpuSection(const SimJson& value, SimGpuSection& out, std::string* error);
