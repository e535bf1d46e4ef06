/*
 * Compares the two textures' sizes to choose between a whole-resource copy and a boxed one.
 */
#include "Helper/D3d11Copy.h"

#include <algorithm>

D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    return d;
}

void CopyPicture(ID3D11DeviceContext* context, ID3D11Texture2D* dst, ID3D11Texture2D* src) {
    const D3D11_TEXTURE2D_DESC d = DescOf(dst), s = DescOf(src);
    if (d.Width == s.Width && d.Height == s.Height) {
        context->CopyResource(dst, src);
        return;
    }
    // Right and bottom are exclusive: 1920x1080 into 1280x1200 copies 1280x1080 and leaves the
    // lower 120 rows of dst unchanged.
    const D3D11_BOX box{0, 0, 0, std::min(d.Width, s.Width), std::min(d.Height, s.Height), 1};
    context->CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, &box);
}
