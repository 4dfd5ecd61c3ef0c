/*
 * Draws batches of flames and smoke with Direct3D 11, both through one constant buffer and one set
 * of states. Binding comes before the draws, which set nothing but their two shaders. Each draw
 * packs its records, overwrites the shared buffer and issues one call, so a batch's contents last
 * only until the next.
 */
#include "drawing/flame_pipeline.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <chrono>

#include "drawing/camera.h"
#include "drawing/device_objects_win.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

// Bound through the core (which saves the game's state once a moment), so the
// draws set only what differs between flames and smoke.
class FlamePipeline final : public device_objects::DevicePipeline<FlameDrawing> {
 private:
  // Gives null on success, otherwise the message for the first step that failed.
  const char* make(ID3D11Device* device) override {
    if (FAILED(device_objects::makeProgram(device, "flame_vertex", "flame_pixel", flame_)) ||
        FAILED(device_objects::makeProgram(device, "smoke_vertex", "smoke_pixel", smoke_))) {
      return "Could not create the flame shaders.";
    }
    if (FAILED(device_objects::makeConstants(device, sizeof(FlameConstants), &constants_))) {
      return "Could not create the flame constant buffer.";
    }
    // Premultiplied colour over the picture: a flame's alpha of 0 only adds light.
    D3D11_BLEND_DESC blend = device_objects::overBlend();
    // The shader's colour is added unscaled. Scaling it by alpha here would make a flame, whose
    // alpha is 0, vanish.
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    if (const char* failed = device_objects::makeStates(
            device, blend, device_objects::noDepth(),
            device_objects::solidRaster(D3D11_CULL_NONE, true), states_,
            {"Could not create the flame blend state.",
             "Could not create the flame depth-stencil state.",
             "Could not create the flame rasterizer state."})) {
      return failed;
    }
    // Set last, so the clock counts from a completed make and starts again at 0 when the pipeline
    // is made anew.
    start_ = std::chrono::steady_clock::now();
    return nullptr;
  }

  void drop() override {
    flame_ = {};
    smoke_ = {};
    constants_.Reset();
    states_ = {};
  }

 public:
  void bind(const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr) return;
    device_objects::bindForMoment(context, states_, nullptr, constants_.Get(), moment.linearDepth);
  }

  bool drawFlames(std::span<const Flame> flames, const Camera& view,
                  const MomentState& moment) override {
    return drawBatch(flames, view, moment, &packFlames, flame_, kFlameVertices);
  }

  bool drawSmoke(std::span<const SmokePlume> plumes, const Camera& view,
                 const MomentState& moment) override {
    return drawBatch(plumes, view, moment, &packSmoke, smoke_, kSmokeVertices);
  }

 private:
  // False means the batch could not be drawn; having nothing to draw counts as success. The
  // packing function and the program must belong to the same record type, since flame and smoke
  // items share the same slots and nothing in the buffer tells them apart.
  template <class Record>
  bool drawBatch(std::span<const Record> records, const Camera& view, const MomentState& moment,
                 std::uint32_t (*pack)(std::span<const Record>, FlameConstants&),
                 const device_objects::Program& program, std::uint32_t verticesEach) {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr || moment.linearDepth == nullptr) return false;
    if (records.empty()) return true;
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
    FlameConstants constants = flameConstants(view, moment, since.count());
    const std::uint32_t count = pack(records, constants);
    // Every record may have been rejected; the buffer, shaders and status then stay as they were.
    if (count == 0) return true;
    // The block is written whole even for one record, 3168 bytes with the unused slots zero.
    if (!device_objects::rewrite(context, constants_.Get(), &constants, sizeof constants)) {
      status_ = "Could not map the flame constant buffer.";
      return false;
    }
    context->VSSetShader(program.vertex.Get(), nullptr, 0);
    context->PSSetShader(program.pixel.Get(), nullptr, 0);
    // One draw without instancing, so the vertex id runs on from record to record: 3 plumes take
    // 252 vertices, and the second begins at id 84.
    context->Draw(count * verticesEach, 0);
    // Replaces the message of an earlier failed mapping once a batch gets through.
    status_ = "ok";
    return true;
  }

  device_objects::Program flame_;
  device_objects::Program smoke_;
  ComPtr<ID3D11Buffer> constants_;
  device_objects::DrawStates states_;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace

// Constructed on the first call, before any device object exists; those come with make.
FlameDrawing& flamePipeline() {
  static FlamePipeline pipeline;
  return pipeline;
}

}  // namespace tsn::graphics
