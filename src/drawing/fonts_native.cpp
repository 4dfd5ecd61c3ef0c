#include "drawing/fonts.h"

namespace tsn::fonts {
namespace {

// Without Direct3D there is no texture to make: the atlases stay unbuilt.
class NoAtlasTextures final : public AtlasTextures {
 public:
  ID3D11ShaderResourceView* create(ID3D11Device*, const unsigned char*, int, int,
                                   std::string& failure) const override {
    failure = "could not create the atlas texture";
    return nullptr;
  }
  void release(ID3D11ShaderResourceView*) const override {}
};

}  // namespace

const AtlasTextures& builtAtlasTextures() {
  static const NoAtlasTextures textures;
  return textures;
}

}  // namespace tsn::fonts
