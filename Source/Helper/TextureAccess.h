#pragma once
// Filling a texture with one colour and reading its top-left pixel back,
// through CPU staging copies on the texture's own device and context.
#include "D3d11.h"
#include "Interface/VcTypes.h"

// The value ReadTopLeftPixel gives when it cannot read.
constexpr u32 kUnreadablePixel = 0x12345678;

// Every pixel of a B8G8R8A8_UNORM texture gets the bytes b, g, r (alpha 255);
// any other format, or a failing staging texture or mapping, leaves it as it was.
void FillTextureBgra(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture, u8 r, u8 g, u8 b);
// The same for NV12: every luma byte y, every chroma pair u, v.
void FillTextureNv12(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture, u8 y, u8 u, u8 v);
// Pixel (0, 0) as (R << 16) | (G << 8) | B for B8G8R8A8 and R8G8B8A8, as
// (Y << 16) | (U << 8) | V for NV12; kUnreadablePixel for any other format or
// when the copy cannot be made or mapped.
u32 ReadTopLeftPixel(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture);
