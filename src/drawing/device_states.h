#pragma once
// The state objects our pipelines make alike on the game's device: how they
// blend into the game's picture (never touching its alpha), the depth test they
// do not use, their rasterisation, samplers and dynamic constant buffers. Each
// call makes one object and says whether it could. Windows build only.

#include <cstdint>

struct ID3D11Device;
struct ID3D11BlendState;
struct ID3D11DepthStencilState;
struct ID3D11RasterizerState;
struct ID3D11SamplerState;
struct ID3D11Buffer;
struct ID3D11VertexShader;
struct ID3D11PixelShader;

namespace tsn::graphics {

enum class ColourBlend {
  // colour × its alpha + picture × (1 − alpha): straight colour laid over.
  Over,
  // colour + picture × (1 − alpha): premultiplied colour laid over.
  PremultipliedOver,
  // colour + picture × alpha: light added to what is left of the picture.
  AddedToWhatIsLeft,
};

enum class Culling { None, BackFaces };

// Red, green and blue written, the game's alpha kept as it was.
bool createColourBlend(ID3D11Device* device, ColourBlend blend, ID3D11BlendState** out);
// Depth test and writes off, stencil off.
bool createNoDepth(ID3D11Device* device, ID3D11DepthStencilState** out);
// Solid, front faces clockwise.
bool createRaster(ID3D11Device* device, Culling culling, bool depthClip, ID3D11RasterizerState** out);
// Linear filtering at every level, wrapping or clamped in u, v and w.
bool createLinearSampler(ID3D11Device* device, bool wrap, ID3D11SamplerState** out);
// Dynamic, written by the CPU with discard.
bool createDynamicConstants(ID3D11Device* device, std::uint32_t bytes, ID3D11Buffer** out);
// From the embedded program of that name; false when there is none or the
// device refuses it.
bool createVertexShader(ID3D11Device* device, const char* name, ID3D11VertexShader** out);
bool createPixelShader(ID3D11Device* device, const char* name, ID3D11PixelShader** out);

}  // namespace tsn::graphics
