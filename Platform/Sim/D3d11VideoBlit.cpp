#include "D3d11VideoBlit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "D3d11Texture.h"
#include "SimBands.h"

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

Sample FromRgbLinear(const double rgb[3], const Encoding& e) {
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

Sample FromRgb(const double rgbIn[3], const Encoding& e) {
    double rgb[3];
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(rgbIn[i], 0.0, 1.0);
    return FromRgbLinear(rgb, e);
}

Sample Convert(const Sample& s, const Encoding& from, const Encoding& to) {
    const bool same = from.yuv == to.yuv && from.fullRange == to.fullRange && (!from.yuv || from.bt709 == to.bt709);
    if (same) return s;
    double rgb[3];
    ToRgb(s, from, rgb);
    return FromRgb(rgb, to);
}

std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }


// --- The affine path ---------------------------------------------------------
// Every conversion but YCbCr into YCbCr of another kind is, on the code
// values, a clamp of the input (limited-range RGB below 16 or above 235 is
// black or white), one affine map, and a clamp of the output to its range.
// The map runs in 16.16 fixed point on rows of samples, which the compiler
// vectorizes; results match the exact path but for ties at half a code value.

constexpr int kShift = 16;
constexpr int kOne = 1 << kShift;

struct Plan {
    bool copy = false;   // same encoding: samples pass unchanged
    int m[3][3] = {};    // output channel o = sum m[o][i] * input channel i ...
    int offset[3] = {};  // ... + offset[o], all times kOne, with the rounding half
    int inLo = 0, inHi = 255;  // input clamp
    int outLo[3] = {0, 0, 0}, outHi[3] = {255, 255, 255};
};

// The affine map of the conversion, read off the exact formulas; false when none is.
bool MakePlan(const Encoding& from, const Encoding& to, Plan* plan) {
    const bool same = from.yuv == to.yuv && from.fullRange == to.fullRange && (!from.yuv || from.bt709 == to.bt709);
    if (same) {
        plan->copy = true;
        return true;
    }
    if (from.yuv && to.yuv) return false;
    auto map = [&](const Sample& s) {
        double rgb[3];
        ToRgb(s, from, rgb);
        return FromRgbLinear(rgb, to);
    };
    const Sample zero = map(Sample{{0, 0, 0}});
    for (int i = 0; i < 3; ++i) {
        Sample unit{{0, 0, 0}};
        unit.c[i] = 1;
        const Sample column = map(unit);
        for (int o = 0; o < 3; ++o) plan->m[o][i] = static_cast<int>(std::lround((column.c[o] - zero.c[o]) * kOne));
    }
    for (int o = 0; o < 3; ++o) plan->offset[o] = static_cast<int>(std::lround(zero.c[o] * kOne)) + kOne / 2;
    if (!from.yuv && !from.fullRange) {
        plan->inLo = 16;
        plan->inHi = 235;
    }
    if (!to.yuv && !to.fullRange) {
        for (int o = 0; o < 3; ++o) {
            plan->outLo[o] = 16;
            plan->outHi[o] = 235;
        }
    }
    return true;
}

// One row of samples, channel by channel.
struct Row3 {
    std::vector<int> c[3];
    void Resize(std::size_t n) {
        for (auto& v : c) v.resize(n);
    }
};

// A row of packed pixels into its channels; P0 is the byte of the first channel.
template <int P0>
void GatherPacked(const std::uint8_t* __restrict src, std::size_t n, int* __restrict c0, int* __restrict c1,
                  int* __restrict c2) {
    for (std::size_t i = 0; i < n; ++i) {
        c0[i] = src[4 * i + P0];
        c1[i] = src[4 * i + 1];
        c2[i] = src[4 * i + 2 - P0];
    }
}

// Gathers output row oy's input samples: xs[ox] is the rotated picture's
// column of output column ox, ry its row.
void Gather(const SimTexture& in, UINT rotation, const std::vector<UINT>& xs, UINT ry, int lo, int hi, Row3& row) {
    const UINT inW = in.Desc().Width;
    const UINT inH = in.Desc().Height;
    const DXGI_FORMAT f = in.Desc().Format;
    const std::size_t n = xs.size();
    int* c0 = row.c[0].data();
    int* c1 = row.c[1].data();
    int* c2 = row.c[2].data();
    auto at = [&](UINT rx, UINT* x, UINT* y) {
        switch (rotation) {  // the input pixel that turns into (rx, ry), clockwise
        case 1: *x = ry; *y = inH - 1 - rx; break;
        case 2: *x = inW - 1 - rx; *y = inH - 1 - ry; break;
        case 3: *x = inW - 1 - ry; *y = rx; break;
        default: *x = rx; *y = ry; break;
        }
    };
    if (f == DXGI_FORMAT_NV12 && rotation == 0 && n == inW) {
        // No scaling across, unturned: the row and its chroma row as they lie.
        const std::uint8_t* __restrict luma = in.Row(ry);
        const std::uint8_t* __restrict uv = in.UvRow(ry / 2);
        for (std::size_t i = 0; i < n; ++i) {
            c0[i] = luma[i];
            c1[i] = uv[i & ~std::size_t{1}];
            c2[i] = uv[i | 1];
        }
    } else if (f == DXGI_FORMAT_NV12) {
        for (std::size_t i = 0; i < n; ++i) {
            UINT x, y;
            at(xs[i], &x, &y);
            const std::uint8_t* uv = in.UvRow(y / 2) + (x / 2) * 2;
            c0[i] = in.Row(y)[x];
            c1[i] = uv[0];
            c2[i] = uv[1];
        }
    } else {
        // R, G, B (or Y, U, V) at these byte positions of a pixel.
        const int p0 = f == DXGI_FORMAT_R8G8B8A8_UNORM ? 0 : 2;
        const int p2 = 2 - p0;
        if (rotation == 0 && n == inW) {  // no scaling across: the row as it lies
            if (p0 == 0)
                GatherPacked<0>(in.Row(ry), n, c0, c1, c2);
            else
                GatherPacked<2>(in.Row(ry), n, c0, c1, c2);
        } else if (rotation == 0) {
            const std::uint8_t* src = in.Row(ry);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t* p = src + 4 * static_cast<std::size_t>(xs[i]);
                c0[i] = p[p0];
                c1[i] = p[1];
                c2[i] = p[p2];
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                UINT x, y;
                at(xs[i], &x, &y);
                const std::uint8_t* p = in.Row(y) + 4 * static_cast<std::size_t>(x);
                c0[i] = p[p0];
                c1[i] = p[1];
                c2[i] = p[p2];
            }
        }
    }
    if (lo != 0 || hi != 255) {
        for (auto& channel : row.c)
            for (std::size_t i = 0; i < n; ++i) channel[i] = std::clamp(channel[i], lo, hi);
    }
}

// Output channel o of count samples summed over `scale` pixels (1, or 4 for NV12 chroma).
void Map(const Plan& plan, const Row3& in, int o, std::size_t count, int shift, int* out) {
    const int a = plan.m[o][0], b = plan.m[o][1], c = plan.m[o][2];
    const int offset = plan.offset[o] << (shift - kShift);
    const int lo = plan.outLo[o], hi = plan.outHi[o];
    const int* __restrict x0 = in.c[0].data();
    const int* __restrict x1 = in.c[1].data();
    const int* __restrict x2 = in.c[2].data();
    int* __restrict result = out;
    for (std::size_t i = 0; i < count; ++i) {
        const int v = (a * x0[i] + b * x1[i] + c * x2[i] + offset) >> shift;
        result[i] = v < lo ? lo : (v > hi ? hi : v);
    }
}

// The capture pipelines' conversion, packed RGB to NV12 at the same size:
// row kernels the compiler vectorizes, what a 60 frames a second pipeline needs.
// In 16.16 fixed point, for any processor; the SSE2 kernels below take
// all but the last pixels of a row where they can.

struct Coefficients {
    int a, b, c, offset;
};

template <int P0>
void LumaRow(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t n, Coefficients k) {
    for (std::size_t x = 0; x < n; ++x) {
        const int v = (k.a * src[4 * x + P0] + k.b * src[4 * x + 1] + k.c * src[4 * x + 2 - P0] + k.offset) >> kShift;
        dst[x] = static_cast<std::uint8_t>(std::min(std::max(v, 0), 255));
    }
}

template <int P0>
void ChromaRow(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict uv,
               std::size_t n, Coefficients u, Coefficients v) {
    for (std::size_t cx = 0; cx < n; ++cx) {
        const std::size_t i = 8 * cx;
        const int s0 = a[i + P0] + a[i + 4 + P0] + b[i + P0] + b[i + 4 + P0];
        const int s1 = a[i + 1] + a[i + 5] + b[i + 1] + b[i + 5];
        const int s2 = a[i + 2 - P0] + a[i + 6 - P0] + b[i + 2 - P0] + b[i + 6 - P0];
        const int cu = (u.a * s0 + u.b * s1 + u.c * s2 + u.offset) >> (kShift + 2);
        const int cv = (v.a * s0 + v.b * s1 + v.c * s2 + v.offset) >> (kShift + 2);
        uv[2 * cx] = static_cast<std::uint8_t>(std::min(std::max(cu, 0), 255));
        uv[2 * cx + 1] = static_cast<std::uint8_t>(std::min(std::max(cv, 0), 255));
    }
}

#if defined(__SSE2__)
// The same kernels on SSE2 (every x86-64 has it), with pmaddwd: the
// coefficients in 1.15 fixed point, one per byte of a pixel (0 for alpha).
struct Wide {
    __m128i y, u, v;  // coefficients of B, G, R, A (or R, G, B, A) as 16-bit lanes
    __m128i yOffset, uvOffset[2];
};

bool MakeWide(const Plan& plan, int p0, Wide* wide) {
    std::int16_t k[3][8];
    for (int o = 0; o < 3; ++o) {
        for (int i = 0; i < 3; ++i) {
            const int c = (plan.m[o][i] + 1) >> 1;  // 16.16 to 1.15
            if (c < -32768 || c > 32767) return false;
            const int at = i == 0 ? p0 : (i == 1 ? 1 : 2 - p0);
            k[o][at] = k[o][at + 4] = static_cast<std::int16_t>(c);
        }
        k[o][3] = k[o][7] = 0;
    }
    wide->y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k[0]));
    wide->u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k[1]));
    wide->v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k[2]));
    wide->yOffset = _mm_set1_epi32((plan.offset[0] + 1) >> 1);
    wide->uvOffset[0] = _mm_set1_epi32(((plan.offset[1] + 1) >> 1) << 2);
    wide->uvOffset[1] = _mm_set1_epi32(((plan.offset[2] + 1) >> 1) << 2);
    return true;
}

// The weighted sum of each of four pixels given as two registers of two
// pixels' 16-bit channels.
inline __m128i PixelSums(__m128i twoA, __m128i twoB, __m128i k) {
    const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(twoA, k));  // p0 BG, p0 RA, p1 BG, p1 RA
    const __m128 b = _mm_castsi128_ps(_mm_madd_epi16(twoB, k));
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// 16 pixels of luma a step; answers how many pixels it did.
std::size_t LumaRowWide(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, const Wide& k) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        __m128i y4[4];
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 16 * q));
            const __m128i s = PixelSums(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero), k.y);
            y4[q] = _mm_srai_epi32(_mm_add_epi32(s, k.yOffset), kShift - 1);
        }
        const __m128i y8a = _mm_packs_epi32(y4[0], y4[1]);
        const __m128i y8b = _mm_packs_epi32(y4[2], y4[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(y8a, y8b));
    }
    return x;
}

// The totals of four registers of four 32-bit lanes each.
inline __m128i Totals(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const __m128i u01 = _mm_add_epi32(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1));
    const __m128i u23 = _mm_add_epi32(_mm_unpacklo_epi32(m2, m3), _mm_unpackhi_epi32(m2, m3));
    return _mm_add_epi32(_mm_unpacklo_epi64(u01, u23), _mm_unpackhi_epi64(u01, u23));
}

// Four 2 x 2 blocks of chroma a step; answers how many blocks it did.
std::size_t ChromaRowWide(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* uv, std::size_t n,
                          const Wide& k) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t cx = 0;
    for (; cx + 4 <= n; cx += 4) {
        __m128i pairs[4];  // two blocks' pixels, each summed over the two rows
        for (int q = 0; q < 2; ++q) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * cx + 16 * q));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * cx + 16 * q));
            pairs[2 * q] = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
            pairs[2 * q + 1] = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        }
        __m128i c[2];
        for (int ch = 0; ch < 2; ++ch) {
            const __m128i kk = ch == 0 ? k.u : k.v;
            const __m128i t = Totals(_mm_madd_epi16(pairs[0], kk), _mm_madd_epi16(pairs[1], kk),
                                     _mm_madd_epi16(pairs[2], kk), _mm_madd_epi16(pairs[3], kk));
            c[ch] = _mm_srai_epi32(_mm_add_epi32(t, k.uvOffset[ch]), kShift + 1);
        }
        const __m128i uv16 = _mm_packs_epi32(c[0], c[1]);                       // U0..U3 V0..V3
        const __m128i mixed = _mm_unpacklo_epi16(uv16, _mm_srli_si128(uv16, 8));  // U0 V0 U1 V1 ...
        _mm_storel_epi64(reinterpret_cast<__m128i*>(uv + 2 * cx), _mm_packus_epi16(mixed, mixed));
    }
    return cx;
}
#endif

template <int P0>
void PackedToNv12(const SimTexture& in, SimTexture& out, const Plan& plan, UINT begin, UINT end) {
    const std::size_t w = out.Desc().Width;
    const Coefficients y{plan.m[0][0], plan.m[0][1], plan.m[0][2], plan.offset[0]};
    const Coefficients u{plan.m[1][0], plan.m[1][1], plan.m[1][2], plan.offset[1] << 2};
    const Coefficients v{plan.m[2][0], plan.m[2][1], plan.m[2][2], plan.offset[2] << 2};
#if defined(__SSE2__)
    Wide wide;
    const bool simd = MakeWide(plan, P0, &wide);
#endif
    for (UINT row = begin; row < end; row += 2) {
        for (UINT r = row; r < row + 2; ++r) {
            std::size_t done = 0;
#if defined(__SSE2__)
            if (simd) done = LumaRowWide(in.Row(r), out.Row(r), w, wide);
#endif
            LumaRow<P0>(in.Row(r) + 4 * done, out.Row(r) + done, w - done, y);
        }
        std::size_t done = 0;
#if defined(__SSE2__)
        if (simd) done = ChromaRowWide(in.Row(row), in.Row(row + 1), out.UvRow(row / 2), w / 2, wide);
#endif
        ChromaRow<P0>(in.Row(row) + 8 * done, in.Row(row + 1) + 8 * done, out.UvRow(row / 2) + 2 * done,
                      w / 2 - done, u, v);
    }
}

// --- NV12 rows straight into packed pixels -----------------------------------
// The commonest blit, a decoded picture into a swap chain's back buffer at its
// own width: each pixel's Y, U and V read where they lie and mapped in one go,
// the same sums as the row path's, so the same bytes.

// The map with its rounding half of a copy plan, for the kernels below.
Plan Affine(const Plan& plan) {
    if (!plan.copy) return plan;
    Plan identity = plan;
    identity.copy = false;
    for (int o = 0; o < 3; ++o) {
        identity.m[o][o] = kOne;
        identity.offset[o] = kOne / 2;
    }
    return identity;
}

// One output row: pixels [from, n) of the luma row and its chroma row.
template <int P0>
void Nv12ToPackedRow(const std::uint8_t* __restrict luma, const std::uint8_t* __restrict uv,
                     std::uint8_t* __restrict dst, std::size_t from, std::size_t n, const Plan& plan) {
    for (std::size_t i = from; i < n; ++i) {
        const int c[3] = {luma[i], uv[i & ~std::size_t{1}], uv[i | 1]};
        int v[3];
        for (int o = 0; o < 3; ++o) {
            const int s = (plan.m[o][0] * c[0] + plan.m[o][1] * c[1] + plan.m[o][2] * c[2] + plan.offset[o]) >> kShift;
            v[o] = s < plan.outLo[o] ? plan.outLo[o] : (s > plan.outHi[o] ? plan.outHi[o] : s);
        }
        dst[4 * i + P0] = static_cast<std::uint8_t>(v[0]);
        dst[4 * i + 1] = static_cast<std::uint8_t>(v[1]);
        dst[4 * i + 2 - P0] = static_cast<std::uint8_t>(v[2]);
        dst[4 * i + 3] = 255;
    }
}

#if defined(__x86_64__)
// Eight pixels a step in 32-bit lanes (the products need more than 16 bits);
// answers how many pixels it did.
template <int P0>
__attribute__((target("avx2"))) std::size_t Nv12ToPackedRowAvx2(const std::uint8_t* luma, const std::uint8_t* uv,
                                                                 std::uint8_t* dst, std::size_t n, const Plan& plan) {
    __m256i m[3][3], offset[3], lo[3], hi[3];
    for (int o = 0; o < 3; ++o) {
        for (int i = 0; i < 3; ++i) m[o][i] = _mm256_set1_epi32(plan.m[o][i]);
        offset[o] = _mm256_set1_epi32(plan.offset[o]);
        lo[o] = _mm256_set1_epi32(plan.outLo[o]);
        hi[o] = _mm256_set1_epi32(plan.outHi[o]);
    }
    // The chroma pairs of eight pixels: U0 U0 U1 U1 ... V0 V0 V1 V1 ...
    const __m128i spread = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 1, 1, 3, 3, 5, 5, 7, 7);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i pairs = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + x)), spread);
        const __m256i c[3] = {_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + x))),
                              _mm256_cvtepu8_epi32(pairs), _mm256_cvtepu8_epi32(_mm_srli_si128(pairs, 8))};
        __m256i v[3];
        for (int o = 0; o < 3; ++o) {
            __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(m[o][0], c[0]), _mm256_mullo_epi32(m[o][1], c[1]));
            s = _mm256_add_epi32(s, _mm256_mullo_epi32(m[o][2], c[2]));
            s = _mm256_srai_epi32(_mm256_add_epi32(s, offset[o]), kShift);
            v[o] = _mm256_min_epi32(_mm256_max_epi32(s, lo[o]), hi[o]);
        }
        const __m256i pixels = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(v[0], 8 * P0), _mm256_slli_epi32(v[1], 8)),
            _mm256_or_si256(_mm256_slli_epi32(v[2], 8 * (2 - P0)), alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), pixels);
    }
    return x;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Output rows [begin, end), unturned and unscaled across; rowOf gives each one's input row.
template <int P0, class RowOf>
void Nv12ToPacked(const SimTexture& in, SimTexture& out, const Plan& plan, UINT begin, UINT end, RowOf rowOf) {
    const std::size_t w = out.Desc().Width;
    for (UINT oy = begin; oy < end; ++oy) {
        const UINT ry = rowOf(oy);
        std::size_t done = 0;
#if defined(__x86_64__)
        if (HasAvx2()) done = Nv12ToPackedRowAvx2<P0>(in.Row(ry), in.UvRow(ry / 2), out.Row(oy), w, plan);
#endif
        Nv12ToPackedRow<P0>(in.Row(ry), in.UvRow(ry / 2), out.Row(oy), done, w, plan);
    }
}

// A large blit runs in bands of output rows (SimBands.h).
constexpr std::size_t kBandPixels = 256 * 256;  // below this a band is not worth a thread

// `fast`: the straight NV12 rows and the bands; without it the general row
// path on the calling thread alone, which the fast one is checked against.
void AffineBlit(const SimTexture& in, SimTexture& out, UINT rotation, const Plan& plan, bool fast) {
    const UINT inW = in.Desc().Width;
    const UINT inH = in.Desc().Height;
    const UINT outW = out.Desc().Width;
    const UINT outH = out.Desc().Height;
    const bool turned = rotation == 1 || rotation == 3;
    const UINT rotW = turned ? inH : inW;
    const UINT rotH = turned ? inW : inH;
    // Nearest sample: the centre of each output pixel in the rotated picture.
    std::vector<UINT> xs(outW);
    for (UINT ox = 0; ox < outW; ++ox)
        xs[ox] = std::min<UINT>(static_cast<UINT>((ox + 0.5) * rotW / outW), rotW - 1);
    auto rowOf = [&](UINT oy) { return std::min<UINT>(static_cast<UINT>((oy + 0.5) * rotH / outH), rotH - 1); };
    const DXGI_FORMAT f = out.Desc().Format;
    const DXGI_FORMAT inFormat = in.Desc().Format;
    const std::size_t pixels = static_cast<std::size_t>(outW) * outH;
    auto run = [&](UINT step, const auto& band) {
        if (fast)
            SimInBands(outH, step, pixels < kBandPixels ? 1 : kSimMaxBands, band);
        else
            band(UINT{0}, outH);
    };

    auto convert = [&plan](const Row3& from, std::size_t count, int shift, std::vector<int>* mapped) {
        if (plan.copy) {
            for (int o = 0; o < 3; ++o)
                for (std::size_t i = 0; i < count; ++i)
                    mapped[o][i] = (from.c[o][i] + ((1 << (shift - kShift)) >> 1)) >> (shift - kShift);
            return;
        }
        for (int o = 0; o < 3; ++o) Map(plan, from, o, count, shift, mapped[o].data());
    };

    if (f != DXGI_FORMAT_NV12) {
        // Bytes of R, G, B (or Y, U, V) in an output pixel; the fourth is opaque alpha.
        const int p0 = f == DXGI_FORMAT_R8G8B8A8_UNORM ? 0 : 2;
        const int p2 = 2 - p0;
        if (fast && inFormat == DXGI_FORMAT_NV12 && rotation == 0 && inW == outW) {
            const Plan affine = Affine(plan);
            run(1, [&](UINT begin, UINT end) {
                if (p0 == 0)
                    Nv12ToPacked<0>(in, out, affine, begin, end, rowOf);
                else
                    Nv12ToPacked<2>(in, out, affine, begin, end, rowOf);
            });
            return;
        }
        run(1, [&](UINT begin, UINT end) {
            Row3 samples;
            samples.Resize(outW);
            std::vector<int> mapped[3];
            for (auto& m : mapped) m.resize(outW);
            for (UINT oy = begin; oy < end; ++oy) {
                Gather(in, rotation, xs, rowOf(oy), plan.inLo, plan.inHi, samples);
                convert(samples, outW, kShift, mapped);
                std::uint8_t* dst = out.Row(oy);
                for (UINT ox = 0; ox < outW; ++ox) {
                    dst[4 * ox + p0] = static_cast<std::uint8_t>(mapped[0][ox]);
                    dst[4 * ox + 1] = static_cast<std::uint8_t>(mapped[1][ox]);
                    dst[4 * ox + p2] = static_cast<std::uint8_t>(mapped[2][ox]);
                    dst[4 * ox + 3] = 255;
                }
            }
        });
        return;
    }
    // NV12: Y of every pixel; chroma of each 2 x 2 block from the sum of its four samples.
    const bool packedRgb = inFormat == DXGI_FORMAT_B8G8R8A8_UNORM || inFormat == DXGI_FORMAT_R8G8B8A8_UNORM;
    if (packedRgb && rotation == 0 && inW == outW && inH == outH && plan.inLo == 0 && plan.inHi == 255 &&
        !plan.copy) {
        run(2, [&](UINT begin, UINT end) {
            if (inFormat == DXGI_FORMAT_R8G8B8A8_UNORM)
                PackedToNv12<0>(in, out, plan, begin, end);
            else
                PackedToNv12<2>(in, out, plan, begin, end);
        });
        return;
    }
    run(2, [&](UINT begin, UINT end) {
        Row3 samples, second, sums;
        samples.Resize(outW);
        second.Resize(outW);
        sums.Resize(outW / 2);
        std::vector<int> mapped[3];
        for (auto& m : mapped) m.resize(outW);
        for (UINT oy = begin; oy < end; oy += 2) {
            Gather(in, rotation, xs, rowOf(oy), plan.inLo, plan.inHi, samples);
            Gather(in, rotation, xs, rowOf(oy + 1), plan.inLo, plan.inHi, second);
            for (const Row3* r : {&samples, &second}) {
                if (plan.copy) {
                    std::copy(r->c[0].begin(), r->c[0].end(), mapped[0].begin());
                } else {
                    Map(plan, *r, 0, outW, kShift, mapped[0].data());
                }
                std::uint8_t* dst = out.Row(r == &samples ? oy : oy + 1);
                for (UINT ox = 0; ox < outW; ++ox) dst[ox] = static_cast<std::uint8_t>(mapped[0][ox]);
            }
            for (int ch = 0; ch < 3; ++ch) {
                const int* a = samples.c[ch].data();
                const int* b = second.c[ch].data();
                int* s = sums.c[ch].data();
                for (UINT cx = 0; cx < outW / 2; ++cx) s[cx] = a[2 * cx] + a[2 * cx + 1] + b[2 * cx] + b[2 * cx + 1];
            }
            convert(sums, outW / 2, kShift + 2, mapped);
            std::uint8_t* uv = out.UvRow(oy / 2);
            for (UINT cx = 0; cx < outW / 2; ++cx) {
                uv[2 * cx] = static_cast<std::uint8_t>(mapped[1][cx]);
                uv[2 * cx + 1] = static_cast<std::uint8_t>(mapped[2][cx]);
            }
        }
    });
}
}  // namespace

// The exact path, sample by sample in double: for conversions the affine
// path cannot take (YCbCr into YCbCr of another kind, which clamps in between).
void SimVideoBlitExact(const SimTexture& in, SimTexture& out, const SimVideoProcessorState& state, UINT deviceCaps) {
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

namespace {

void Blit(const SimTexture& in, SimTexture& out, const SimVideoProcessorState& state, UINT deviceCaps, bool fast) {
    const UINT rotation = state.rotationSet && state.rotationEnabled ? static_cast<UINT>(state.rotation) & 3u : 0;
    const Encoding from = EncodingOf(in.Desc().Format, state.streamColorSpaceSet, state.streamColorSpace, deviceCaps);
    const Encoding to = EncodingOf(out.Desc().Format, state.outputColorSpaceSet, state.outputColorSpace, deviceCaps);
    Plan plan;
    if (MakePlan(from, to, &plan))
        AffineBlit(in, out, rotation, plan, fast);
    else
        SimVideoBlitExact(in, out, state, deviceCaps);
}

}  // namespace

void SimVideoBlit(const SimTexture& in, SimTexture& out, const SimVideoProcessorState& state, UINT deviceCaps) {
    Blit(in, out, state, deviceCaps, true);
}

void SimVideoBlitRows(const SimTexture& in, SimTexture& out, const SimVideoProcessorState& state, UINT deviceCaps) {
    Blit(in, out, state, deviceCaps, false);
}
