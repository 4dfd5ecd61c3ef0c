/*
 * Turns an atlas's RGBA pixels into a Direct3D 11 texture and hands back a shader view of it. The
 * view is the one object a caller has to hold: create gives up its own texture reference, so
 * releasing the view lets go of the texture as well.
 */
#include <d3d11.h>

#include "drawing/device_objects_win.h"
#include "drawing/fonts.h"

namespace tsn::fonts {
namespace {

class DeviceAtlasTextures final : public AtlasTextures {
 public:
  ID3D11ShaderResourceView* create(ID3D11Device* device, const unsigned char* pixels, int width,
                                   int height, std::string& failure) const override {
    ID3D11Texture2D* texture = nullptr;
    if (device == nullptr ||
        FAILED(graphics::device_objects::makeRgbaTexture(device, pixels, static_cast<UINT>(width),
                                                         static_cast<UINT>(height), &texture))) {
      failure = "could not create the atlas texture";
      return nullptr;
    }
    ID3D11ShaderResourceView* view = nullptr;
    const HRESULT made = device->CreateShaderResourceView(texture, nullptr, &view);
    // The view keeps the texture.
    texture->Release();
    // The texture reference was already given up above, so a failed view leaves nothing to release
    // here.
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
