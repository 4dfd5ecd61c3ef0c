#include "drawing/picture_pipeline.h"

#include <d3d11.h>
#include <wrl/client.h>

#include "drawing/camera.h"
#include "drawing/device_objects_win.h"
#include "drawing/saved_state.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

// What the draws change: the mask, the linear depth and the picture on pixel
// resources 0 to 2, the sampler on pixel sampler 0.
constexpr PipelineSlots kDrawSlots{0, 3, 1};

class PicturePipeline final : public device_objects::DevicePipeline<PictureDrawing> {
 private:
  const char* make(ID3D11Device* device) override {
    if (FAILED(device_objects::makeProgram(device, "picture_vertex", "picture_pixel", program_))) {
      return "Could not create the picture shaders.";
    }
    // One side of the box only, as for the ground markings: with both, every
    // pixel it covers would be blended twice and a translucent picture would show
    // darker than its opacity. The far side, so a box that holds the camera still
    // covers the screen; depth clipping off for the same reason.
    constexpr const char* kStates = "Could not create the picture pipeline's states.";
    const D3D11_SAMPLER_DESC sampler = device_objects::linearSampler(D3D11_TEXTURE_ADDRESS_CLAMP);
    if (FAILED(device_objects::makeConstants(device, sizeof(PictureConstants), &constants_)) ||
        device_objects::makeStates(device, device_objects::overBlend(), device_objects::noDepth(),
                                   device_objects::solidRaster(D3D11_CULL_BACK, false), states_,
                                   {kStates, kStates, kStates}) != nullptr ||
        FAILED(device->CreateSamplerState(&sampler, &sampler_))) {
      return kStates;
    }
    return nullptr;
  }

  void drop() override {
    program_ = {};
    constants_.Reset();
    states_ = {};
    sampler_.Reset();
  }

 public:
  bool draw(std::span<const Picture> pictures, const Camera& view,
            const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr || moment.mask == nullptr || moment.linearDepth == nullptr ||
        !(moment.farPlane > 0.0f)) {
      return false;
    }
    if (pictures.empty()) return true;
    PictureConstants constants = pictureConstants(view, moment);

    PipelineState saved;
    capturePipelineState(context, saved, kDrawSlots);
    device_objects::bindForDraw(context, states_, program_);
    device_objects::bindConstants(context, constants_.Get());
    context->PSSetSamplers(0, 1, sampler_.GetAddressOf());

    for (const Picture& picture : pictures) {
      const PictureSource source = pictureSource(picture);
      const std::optional<glm::vec2> halfExtents = pictureHalfExtents(picture, source);
      if (!halfExtents) continue;
      fillPicture(constants, picture, *halfExtents);
      if (!device_objects::rewrite(context, constants_.Get(), &constants, sizeof constants)) continue;
      ID3D11ShaderResourceView* views[3] = {moment.mask, moment.linearDepth, source.view};
      context->PSSetShaderResources(0, 3, views);
      context->Draw(kPictureVertices, 0);
    }

    restorePipelineState(context, saved);
    status_ = "ok";
    return true;
  }

 private:
  device_objects::Program program_;
  ComPtr<ID3D11Buffer> constants_;
  device_objects::DrawStates states_;
  ComPtr<ID3D11SamplerState> sampler_;
};

}  // namespace

PictureDrawing& picturePipeline() {
  static PicturePipeline pipeline;
  return pipeline;
}

}  // namespace tsn::graphics
