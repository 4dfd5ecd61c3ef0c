#pragma once
// The device objects our pipelines make alike, in one place. Windows build only.

#include <d3d11.h>

#include <cstddef>

namespace tsn::graphics::device_objects {

// A constant buffer the processor writes whole at each draw.
HRESULT makeConstants(ID3D11Device* device, UINT bytes, ID3D11Buffer** buffer);
// The colour laid over the target by its own alpha; the target's alpha (the
// game's) stays as it was.
D3D11_BLEND_DESC overBlend();
// No depth test, no depth writes, no stencil.
D3D11_DEPTH_STENCIL_DESC noDepth();
// Writes a dynamic buffer whole, discarding what it held; false when it could
// not be mapped.
bool rewrite(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const void* data, std::size_t bytes);

}  // namespace tsn::graphics::device_objects
