/*
 * Moves pixels between the CPU and a texture by way of a staging texture that can be mapped. The
 * two fill functions share one template, which checks the format, maps the staging texture, lets a
 * format-specific lambda write the bytes and copies the result across. Reading goes the other way:
 * a small corner is copied out first and then mapped. Both directions work on the caller's
 * context, so calls must not overlap with other unsynchronised use of it.
 */
#include "Helper/TextureAccess.h"

#include <cstring>
#include <vector>

#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"

namespace {

// Writes through a CPU-writable copy of the texture's size and format, then
// copies it into the texture. fill gets the mapping and the texture's size.
template <class Fill>
void FillThroughStaging(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                        DXGI_FORMAT format, Fill fill) {
    if (!device || !context || !texture) return;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // The lambda lays out bytes for exactly one format; on another it could write a wrong pattern
    // or run past the mapping.
    if (desc.Format != format) return;
    const D3D11_TEXTURE2D_DESC stagingDesc =
        MakeTexture2DDesc(desc.Format, desc.Width, desc.Height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
    ComRef<ID3D11Texture2D> staging;
    if (FAILED(device->CreateTexture2D(&stagingDesc, nullptr, staging.Out()))) return;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_WRITE, 0, &mapped))) return;
    fill(static_cast<u8*>(mapped.pData), static_cast<std::size_t>(mapped.RowPitch), desc.Width, desc.Height);
    // The mapping must end before the copy uses the staging texture. CopyResource also needs the
    // matching size and format that stagingDesc took from the texture.
    context->Unmap(staging.Get(), 0);
    context->CopyResource(texture, staging.Get());
}

}  // namespace

void FillTextureBgra(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture, u8 r, u8 g, u8 b) {
    FillThroughStaging(device, context, texture, DXGI_FORMAT_B8G8R8A8_UNORM,
                       [=](u8* data, std::size_t pitch, UINT width, UINT height) {
                           // One row is built and then repeated. Lines start pitch bytes apart,
                           // which can exceed the row: a width of 100 writes 400 bytes per line
                           // even when the pitch is 512.
                           std::vector<u8> row(static_cast<std::size_t>(width) * 4);
                           for (UINT x = 0; x < width; ++x) {
                               row[4 * x] = b;
                               row[4 * x + 1] = g;
                               row[4 * x + 2] = r;
                               row[4 * x + 3] = 0xFF;
                           }
                           for (UINT y = 0; y < height; ++y) std::memcpy(data + y * pitch, row.data(), row.size());
                       });
}

void FillTextureNv12(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture, u8 y, u8 u, u8 v) {
    FillThroughStaging(device, context, texture, DXGI_FORMAT_NV12,
                       [=](u8* data, std::size_t pitch, UINT width, UINT height) {
                           for (UINT row = 0; row < height; ++row) std::memset(data + row * pitch, y, width);
                           // Chroma starts after height full luma lines and uses the same pitch.
                           // It has half as many lines, each with width / 2 pairs of u and v.
                           u8* chroma = data + height * pitch;
                           for (UINT row = 0; row < height / 2; ++row) {
                               u8* line = chroma + row * pitch;
                               for (UINT pair = 0; pair < width / 2; ++pair) {
                                   line[2 * pair] = u;
                                   line[2 * pair + 1] = v;
                               }
                           }
                       });
}

u32 ReadTopLeftPixel(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    if (!device || !context || !texture) return kUnreadablePixel;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // Two by two is the smallest NV12 texture, since its width and height must be even; those four
    // luma samples share one chroma pair.
    const D3D11_TEXTURE2D_DESC stagingDesc =
        MakeTexture2DDesc(desc.Format, 2, 2, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    ComRef<ID3D11Texture2D> staging;
    if (FAILED(device->CreateTexture2D(&stagingDesc, nullptr, staging.Out()))) return kUnreadablePixel;
    const D3D11_BOX box{0, 0, 0, 2, 2, 1};
    context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return kUnreadablePixel;
    const u8* p = static_cast<const u8*>(mapped.pData);
    u32 value = kUnreadablePixel;
    switch (desc.Format) {
    case DXGI_FORMAT_NV12: {
        // The staging texture has two luma lines, so its chroma line begins two pitches in,
        // whatever the source's height.
        const u8* chroma = p + 2 * static_cast<std::size_t>(mapped.RowPitch);
        value = (u32{p[0]} << 16) | (u32{chroma[0]} << 8) | chroma[1];
        break;
    }
    // Bytes 10 20 30 FF in hexadecimal read as 0x302010 here, and as 0x102030 in the R8G8B8A8 case
    // below.
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        value = (u32{p[2]} << 16) | (u32{p[1]} << 8) | p[0];
        break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        value = (u32{p[0]} << 16) | (u32{p[1]} << 8) | p[2];
        break;
    default:
        break;
    }
    context->Unmap(staging.Get(), 0);
    return value;
}
