#pragma once
// Copies between two Direct3D 11 textures of one format, as the capture,
// scaling and rendering paths make them.
#include "D3d11.h"

// The texture's description.
D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D* texture);

// Copies src into dst: the whole resource when both have one size, otherwise
// the top-left box both have.
void CopyPicture(ID3D11DeviceContext* context, ID3D11Texture2D* dst, ID3D11Texture2D* src);
