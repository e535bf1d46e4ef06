#pragma once
// A host window of the simulated machine, made and read back as a host on the
// platform does it: CreateWindowExW, then PrintWindow into a memory DC and
// GetDIBits of its bitmap as top-down 32-bit rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "WinGdi.h"
#include "WinUser.h"

class HostWindow {
public:
    HostWindow(int width, int height, DWORD style = WS_POPUP | WS_VISIBLE)
        : hwnd(CreateWindowExW(0, u"VcTestWindow", u"test", style, 10, 20, width, height, nullptr, nullptr, nullptr,
                               nullptr)) {}
    ~HostWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // 0xRRGGBB of every client pixel, rows top-down; empty for an empty client area.
    std::vector<std::uint32_t> Read(int* width = nullptr, int* height = nullptr) const {
        RECT r{};
        GetClientRect(hwnd, &r);
        const int w = r.right, h = r.bottom;
        if (width) *width = w;
        if (height) *height = h;
        std::vector<std::uint32_t> out;
        if (w <= 0 || h <= 0) return out;
        HDC wdc = GetDC(hwnd);
        HDC mem = CreateCompatibleDC(wdc);
        HBITMAP bmp = CreateCompatibleBitmap(wdc, w, h);
        HGDIOBJ old = SelectObject(mem, bmp);
        EXPECT_TRUE(PrintWindow(hwnd, mem, PW_CLIENTONLY));
        SelectObject(mem, old);
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<std::uint8_t> bits(std::size_t(w) * h * 4);
        EXPECT_EQ(GetDIBits(mem, bmp, 0, UINT(h), bits.data(), &bi, DIB_RGB_COLORS), h);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(hwnd, wdc);
        out.resize(std::size_t(w) * h);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = (std::uint32_t{bits[i * 4 + 2]} << 16) | (std::uint32_t{bits[i * 4 + 1]} << 8) | bits[i * 4];
        return out;
    }
    std::uint32_t At(int x, int y) const {
        int w = 0;
        const std::vector<std::uint32_t> p = Read(&w);
        return p.at(std::size_t(y) * w + x);
    }

    HWND hwnd;
};

// The bounding box of the pixels that are not black, as {left, top, right, bottom}.
inline RECT LitBox(const std::vector<std::uint32_t>& pixels, int w, int h) {
    RECT box{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[std::size_t(y) * w + x] != 0) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}
