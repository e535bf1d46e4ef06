#include "D3d11VideoBlit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "D3d11Texture.h"

namespace {

bool IsYuv(DXGI_FORMAT f) { return f == DXGI_FORMAT_NV12 || f == DXGI_FORMAT_AYUV; }

// How one side (stream or output) encodes its samples.
struct Encoding {
    bool yuv = false;
    bool fullRange = true;  // RGB 0-255 or YCbCr 0-255
    bool bt709 = false;
};

Encoding EncodingOf(DXGI_FORMAT format, bool set, UINT bits, UINT caps) {
    Encoding e;
    e.yuv = IsYuv(format);
    const UINT rgbRange = set ? (bits >> 1) & 1u : 0;
    const UINT matrix = set ? (bits >> 2) & 1u : 0;
    const UINT nominal = set ? (bits >> 4) & 3u : 0;
    if (e.yuv) {
        e.fullRange = (caps & D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_NOMINAL_RANGE) && nominal == 2;
        e.bt709 = matrix == 1;
    } else {
        e.fullRange = !((caps & D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_RGB_RANGE_CONVERSION) && rgbRange == 1);
    }
    return e;
}

struct Sample {
    double c[3];  // R, G, B or Y, U, V as 8-bit code values
};

Sample Read(const SimTexture& t, UINT x, UINT y) {
    const DXGI_FORMAT f = t.Desc().Format;
    const std::uint8_t* p = t.Row(y);
    switch (f) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        return {{double(p[4 * x + 2]), double(p[4 * x + 1]), double(p[4 * x])}};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return {{double(p[4 * x]), double(p[4 * x + 1]), double(p[4 * x + 2])}};
    case DXGI_FORMAT_AYUV:  // bytes V, U, Y, A
        return {{double(p[4 * x + 2]), double(p[4 * x + 1]), double(p[4 * x])}};
    default: {  // NV12
        const std::uint8_t* uv = t.UvRow(y / 2) + (x / 2) * 2;
        return {{double(p[x]), double(uv[0]), double(uv[1])}};
    }
    }
}

void Weights(bool bt709, double* kr, double* kb) {
    *kr = bt709 ? 0.2126 : 0.299;
    *kb = bt709 ? 0.0722 : 0.114;
}

// Code values to R', G', B' in 0..1 (not clamped).
void ToRgb(const Sample& s, const Encoding& e, double rgb[3]) {
    if (!e.yuv) {
        for (int i = 0; i < 3; ++i) rgb[i] = e.fullRange ? s.c[i] / 255.0 : (s.c[i] - 16.0) / 219.0;
        return;
    }
    const double y = e.fullRange ? s.c[0] / 255.0 : (s.c[0] - 16.0) / 219.0;
    const double pb = (s.c[1] - 128.0) / (e.fullRange ? 255.0 : 224.0);
    const double pr = (s.c[2] - 128.0) / (e.fullRange ? 255.0 : 224.0);
    double kr, kb;
    Weights(e.bt709, &kr, &kb);
    const double r = y + 2.0 * (1.0 - kr) * pr;
    const double b = y + 2.0 * (1.0 - kb) * pb;
    rgb[0] = r;
    rgb[2] = b;
    rgb[1] = (y - kr * r - kb * b) / (1.0 - kr - kb);
}

Sample FromRgb(const double rgbIn[3], const Encoding& e) {
    double rgb[3];
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(rgbIn[i], 0.0, 1.0);
    Sample s;
    if (!e.yuv) {
        for (int i = 0; i < 3; ++i) s.c[i] = e.fullRange ? rgb[i] * 255.0 : 16.0 + rgb[i] * 219.0;
        return s;
    }
    double kr, kb;
    Weights(e.bt709, &kr, &kb);
    const double y = kr * rgb[0] + (1.0 - kr - kb) * rgb[1] + kb * rgb[2];
    const double pb = (rgb[2] - y) / (2.0 * (1.0 - kb));
    const double pr = (rgb[0] - y) / (2.0 * (1.0 - kr));
    s.c[0] = e.fullRange ? y * 255.0 : 16.0 + y * 219.0;
    s.c[1] = 128.0 + pb * (e.fullRange ? 255.0 : 224.0);
    s.c[2] = 128.0 + pr * (e.fullRange ? 255.0 : 224.0);
    return s;
}

Sample Convert(const Sample& s, const Encoding& from, const Encoding& to) {
    const bool same = from.yuv == to.yuv && from.fullRange == to.fullRange && (!from.yuv || from.bt709 == to.bt709);
    if (same) return s;
    double rgb[3];
    ToRgb(s, from, rgb);
    return FromRgb(rgb, to);
}

std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void SimVideoBlit(const SimTexture& in, SimTexture& out, const SimVideoProcessorState& state, UINT deviceCaps) {
    const UINT inW = in.Desc().Width;
    const UINT inH = in.Desc().Height;
    const UINT outW = out.Desc().Width;
    const UINT outH = out.Desc().Height;
    const UINT rotation = state.rotationSet && state.rotationEnabled ? static_cast<UINT>(state.rotation) & 3u : 0;
    const bool turned = rotation == 1 || rotation == 3;
    const UINT rotW = turned ? inH : inW;
    const UINT rotH = turned ? inW : inH;
    const Encoding from = EncodingOf(in.Desc().Format, state.streamColorSpaceSet, state.streamColorSpace, deviceCaps);
    const Encoding to = EncodingOf(out.Desc().Format, state.outputColorSpaceSet, state.outputColorSpace, deviceCaps);
    const DXGI_FORMAT outFormat = out.Desc().Format;

    // NV12 output: chroma of each 2 x 2 block is the mean of its four pixels.
    std::vector<double> chroma;
    if (outFormat == DXGI_FORMAT_NV12) chroma.assign(static_cast<std::size_t>(outW / 2) * (outH / 2) * 2, 0.0);

    for (UINT oy = 0; oy < outH; ++oy) {
        const UINT ry = std::min<UINT>(static_cast<UINT>((oy + 0.5) * rotH / outH), rotH - 1);
        std::uint8_t* row = out.Row(oy);
        for (UINT ox = 0; ox < outW; ++ox) {
            const UINT rx = std::min<UINT>(static_cast<UINT>((ox + 0.5) * rotW / outW), rotW - 1);
            UINT x = rx, y = ry;
            switch (rotation) {  // the input pixel that turns into (rx, ry), clockwise
            case 1: x = ry; y = inH - 1 - rx; break;
            case 2: x = inW - 1 - rx; y = inH - 1 - ry; break;
            case 3: x = inW - 1 - ry; y = rx; break;
            default: break;
            }
            const Sample s = Convert(Read(in, x, y), from, to);
            switch (outFormat) {
            case DXGI_FORMAT_B8G8R8A8_UNORM:  // B, G, R, A
            case DXGI_FORMAT_AYUV:            // V, U, Y, A
                row[4 * ox] = Byte(s.c[2]);
                row[4 * ox + 1] = Byte(s.c[1]);
                row[4 * ox + 2] = Byte(s.c[0]);
                row[4 * ox + 3] = 255;
                break;
            case DXGI_FORMAT_R8G8B8A8_UNORM:
                row[4 * ox] = Byte(s.c[0]);
                row[4 * ox + 1] = Byte(s.c[1]);
                row[4 * ox + 2] = Byte(s.c[2]);
                row[4 * ox + 3] = 255;
                break;
            default: {  // NV12
                row[ox] = Byte(s.c[0]);
                double* c = &chroma[(static_cast<std::size_t>(oy / 2) * (outW / 2) + ox / 2) * 2];
                c[0] += s.c[1] / 4.0;
                c[1] += s.c[2] / 4.0;
                break;
            }
            }
        }
    }
    if (outFormat == DXGI_FORMAT_NV12) {
        for (UINT cy = 0; cy < outH / 2; ++cy) {
            std::uint8_t* uv = out.UvRow(cy);
            for (UINT cx = 0; cx < outW / 2; ++cx) {
                const double* c = &chroma[(static_cast<std::size_t>(cy) * (outW / 2) + cx) * 2];
                uv[2 * cx] = Byte(c[0]);
                uv[2 * cx + 1] = Byte(c[1]);
            }
        }
    }
}
