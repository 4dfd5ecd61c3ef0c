/*
 * Draws a flush's ground markings with one instanced call, from shaders, states and buffers made
 * once by create. A draw first checks that it can run, then uploads the three record lists and the
 * constants, and only after that touches the pipeline: it captures the slots it will change,
 * binds, draws and restores. Every failure therefore returns before any binding was changed, with
 * no restore needed. The three record buffers are filled as draws need them, using the device the
 * base class keeps.
 */
#include "drawing/decal_pipeline.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <cstring>

#include "drawing/camera.h"
#include "drawing/device_objects_win.h"
#include "drawing/growable_buffer.h"
#include "drawing/saved_state.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

// The game's state that one draw changes, which the core's once-a-moment save
// does not hold (vertex resource 0, pixel resources 3 and 4): saved and put back
// by the draw itself.
constexpr PipelineSlots kDrawSlots{1, 5, 0};

class DecalPipeline final : public device_objects::DevicePipeline<DecalDrawing> {
 private:
  const char* make(ID3D11Device* device) override {
    // The program is made without input elements, so its layout stays null and the vertex shader
    // works from vertex and instance ids.
    if (FAILED(device_objects::makeProgram(device, "decal_vertex", "decal_pixel", program_))) {
      return "Could not create the decal shaders.";
    }
    if (FAILED(device_objects::makeConstants(device, sizeof(DecalConstants), &constants_))) {
      return "Could not create the decal constant buffer.";
    }
    // One side of the box only: with both, every pixel it covers would be shaded
    // twice and a translucent marking blended over itself. The far side, so a box
    // that holds the camera still covers the screen; depth clipping off for the
    // same reason.
    return device_objects::makeStates(
        device, device_objects::overBlend(), device_objects::noDepth(),
        device_objects::solidRaster(D3D11_CULL_BACK, false), states_,
        {"Could not create the decal blend state.",
         "Could not create the decal depth-stencil state.",
         "Could not create the decal rasterizer state."});
  }

  // create runs this through release before it makes anything, so it also has to work on a
  // pipeline that holds nothing yet.
  void drop() override {
    program_ = {};
    constants_.Reset();
    states_ = {};
    markings_.release();
    slices_.release();
    members_.release();
  }

 public:
  bool draw(std::span<const GroundMarking> markings, std::span<const RadialSlice> slices,
            std::span<const GroundMarking> members, const Camera& view,
            const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr || moment.mask == nullptr || moment.linearDepth == nullptr) {
      return false;
    }
    // Nothing to draw counts as success, and it leaves status_ as the last draw set it.
    if (markings.empty()) return true;
    // Written as a negated comparison so that a NaN far plane is refused along with zero and
    // negative ones.
    if (!(moment.farPlane > 0.0f)) {
      status_ = "The game's far plane is not known yet.";
      return false;
    }
    // The limit is 16777216 records for each list. It is tested before any upload, so the casts to
    // 32 bits below cannot cut a count short.
    constexpr std::size_t kMost = 1u << 24;  // far beyond any frame's markings
    if (markings.size() > kMost || slices.size() > kMost || members.size() > kMost ||
        !markings_.upload(device_.Get(), context, markings.data(),
                          static_cast<std::uint32_t>(markings.size())) ||
        !slices_.upload(device_.Get(), context, slices.data(),
                        static_cast<std::uint32_t>(slices.size())) ||
        !members_.upload(device_.Get(), context, members.data(),
                         static_cast<std::uint32_t>(members.size()))) {
      status_ = "Could not fill the decal buffers.";
      return false;
    }
    const DecalConstants constants =
        decalConstants(view, moment, static_cast<std::uint32_t>(slices.size()),
                       static_cast<std::uint32_t>(members.size()));
    if (!device_objects::rewrite(context, constants_.Get(), &constants, sizeof constants)) {
      status_ = "Could not map the decal constant buffer.";
      return false;
    }

    // The capture has to come before the first bind below, or the restore would put back our own
    // state in place of the game's.
    PipelineState saved;
    capturePipelineState(context, saved, kDrawSlots);

    device_objects::bindForDraw(context, states_, program_);
    device_objects::bindConstants(context, constants_.Get());
    ID3D11ShaderResourceView* markingView = markings_.view();
    context->VSSetShaderResources(0, 1, &markingView);
    // The order is the shader's register order: markings in 0, the mask in 1, linear depth in 2,
    // slices in 3 and members in 4. kDrawSlots has to cover the same five.
    ID3D11ShaderResourceView* pixelViews[5] = {markingView, moment.mask, moment.linearDepth,
                                               slices_.view(), members_.view()};
    context->PSSetShaderResources(0, 5, pixelViews);
    // 36 vertices are the 12 triangles of a box (6 faces, 2 triangles each), and each marking is
    // one instance. Three markings give 108 vertices in one call.
    context->DrawInstanced(36, static_cast<UINT>(markings.size()), 0, 0);

    restorePipelineState(context, saved);
    status_ = "ok";
    return true;
  }

  std::uint32_t capacity() const { return markings_.capacity(); }

 private:
  device_objects::Program program_;
  ComPtr<ID3D11Buffer> constants_;
  device_objects::DrawStates states_;
  GrowableStructuredBuffer markings_{sizeof(GroundMarking)};
  GrowableStructuredBuffer slices_{sizeof(RadialSlice)};
  GrowableStructuredBuffer members_{sizeof(GroundMarking)};
};

}  // namespace

DecalDrawing& decalPipeline() {
  // Constructed on the first call and shared by all later ones. It holds no device objects until
  // create succeeds.
  static DecalPipeline pipeline;
  return pipeline;
}

}  // namespace tsn::graphics
