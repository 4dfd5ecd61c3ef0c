/*
 * Draws lists of coloured triangles with Direct3D 11 from one dynamic vertex buffer that each draw
 * rewrites and that grows on demand. make builds the lasting device objects and drop releases them
 * along with the vertex buffer, which draw creates at first use. bind sets states, layout,
 * constants and shaders for a moment, while draw sets only the vertex buffer, so bind has to come
 * first. When a buffer cannot be grown or mapped, draw leaves the reason in status_ and returns
 * false.
 */
#include "drawing/shape_pipeline.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <algorithm>

#include "drawing/camera.h"
#include "drawing/constant_packing.h"
#include "drawing/device_objects_win.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::uint32_t kFirstCapacity = 8192;

// The constant buffer as the shape shaders read it.
struct Constants {
  float viewProjection[16];
  float cameraPosition[3];
  float farPlane;
  float cameraForward[3];
  std::uint32_t depthTestOff;  // 0: hidden behind the world
};
// Shader constants are packed in 16-byte registers, so each group of three floats shares its
// register with the scalar after it: cameraPosition at 64 to 75, farPlane at 76. A new field must
// keep the total a multiple of 16.
static_assert(sizeof(Constants) == 96);
static_assert(offsetof(Constants, cameraPosition) == 64);
static_assert(offsetof(Constants, cameraForward) == 80);

class ShapePipeline final : public device_objects::DevicePipeline<ShapeDrawing> {
 private:
  const char* make(ID3D11Device* device) override {
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    if (FAILED(device_objects::makeProgram(device, "shape_vertex", "shape_pixel", elements,
                                           program_))) {
      return "Could not create the shaders or the input layout.";
    }
    if (FAILED(device_objects::makeConstants(device, sizeof(Constants), &constants_))) {
      return "Could not create the constant buffer.";
    }
    // Without culling a triangle shows from both sides, whatever its winding.
    return device_objects::makeStates(
        device, device_objects::overBlend(), device_objects::noDepth(),
        device_objects::solidRaster(D3D11_CULL_NONE, true), states_,
        {"Could not create the blend state.",
         "Could not create the depth-stencil state.",
         "Could not create the rasterizer state."});
  }

  void drop() override {
    program_ = {};
    constants_.Reset();
    states_ = {};
    vertices_.Reset();
    capacity_ = 0;
  }

 public:
  void bind(const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr) return;
    device_objects::bindForMoment(context, states_, program_.layout.Get(), constants_.Get(),
                                  moment.linearDepth);
    context->VSSetShader(program_.vertex.Get(), nullptr, 0);
    context->PSSetShader(program_.pixel.Get(), nullptr, 0);
  }

  bool draw(std::span<const ShapeVertex> vertices, const Camera& view,
            const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    // Without the linear depth there is nothing to hide the shapes behind, so they are refused. An
    // empty list, in contrast, counts as drawn.
    if (!loaded_ || context == nullptr || moment.linearDepth == nullptr) return false;
    if (vertices.empty()) return true;
    // Counts beyond what a buffer can address are not drawn at all.
    if (vertices.size() > (1u << 26)) return false;
    // The limit of 67,108,864 makes this cast lossless. The doubling below starts from 8192, a
    // power of two, so it stops at that limit at the latest and cannot overflow.
    const auto count = static_cast<std::uint32_t>(vertices.size());
    if (count > capacity_ || vertices_ == nullptr) {
      vertices_.Reset();
      // Capacity counts vertices and only grows until drop or a failure: 20,000 vertices take it
      // from 8192 through 16384 to 32768.
      std::uint32_t capacity = std::max(kFirstCapacity, capacity_);
      while (capacity < count) capacity *= 2;
      if (FAILED(device_objects::makeDynamic(device_.Get(), capacity * sizeof(ShapeVertex),
                                             D3D11_BIND_VERTEX_BUFFER, &vertices_))) {
        // The old buffer is already gone, so the next draw starts again from the first capacity.
        capacity_ = 0;
        status_ = "Could not grow the vertex buffer.";
        return false;
      }
      capacity_ = capacity;
    }
    if (!device_objects::rewrite(context, vertices_.Get(), vertices.data(), vertices.size_bytes())) {
      status_ = "Could not map the vertex buffer.";
      return false;
    }

    // Zeroed first: a depthTestOff that putCamera leaves alone keeps the shapes hidden behind the
    // world.
    Constants constants{};
    putCamera(constants, view, moment.farPlane);
    if (!device_objects::rewrite(context, constants_.Get(), &constants, sizeof constants)) {
      status_ = "Could not map the constant buffer.";
      return false;
    }

    const UINT stride = sizeof(ShapeVertex), offset = 0;
    context->IASetVertexBuffers(0, 1, vertices_.GetAddressOf(), &stride, &offset);
    context->Draw(count, 0);
    status_ = "ok";
    return true;
  }

  std::uint32_t capacity() const { return capacity_; }

 private:
  device_objects::Program program_;
  ComPtr<ID3D11Buffer> constants_;
  device_objects::DrawStates states_;
  ComPtr<ID3D11Buffer> vertices_;
  std::uint32_t capacity_ = 0;
};

// Built at the first call and shared by both functions below, so the capacity reported is that of
// the pipeline that draws.
ShapePipeline& instance() {
  static ShapePipeline pipeline;
  return pipeline;
}

}  // namespace

ShapeDrawing& shapePipeline() { return instance(); }
std::uint32_t shapeCapacity() { return instance().capacity(); }

}  // namespace tsn::graphics
