#include <d3d11.h>

#include "drawing/fonts.h"

namespace tsn::fonts {
namespace {

class DeviceAtlasTextures final : public AtlasTextures {
 public:
  ID3D11ShaderResourceView* create(ID3D11Device* device, const unsigned char* pixels, int width,
                                   int height, std::string& failure) const override {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA data{pixels, desc.Width * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    if (device == nullptr || FAILED(device->CreateTexture2D(&desc, &data, &texture))) {
      failure = "could not create the atlas texture";
      return nullptr;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = desc.Format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MipLevels = 1;
    ID3D11ShaderResourceView* view = nullptr;
    const HRESULT made = device->CreateShaderResourceView(texture, &viewDesc, &view);
    // The view keeps the texture.
    texture->Release();
    if (FAILED(made)) {
      failure = "could not create the atlas view";
      return nullptr;
    }
    return view;
  }

  void release(ID3D11ShaderResourceView* view) const override {
    if (view != nullptr) view->Release();
  }
};

}  // namespace

const AtlasTextures& builtAtlasTextures() {
  static const DeviceAtlasTextures textures;
  return textures;
}

}  // namespace tsn::fonts
