/*
 * Draws textured, coloured triangles in screen or world space on Direct3D 11, through one vertex
 * buffer and one constant buffer that both paths share. Creation makes the shaders, states and
 * samplers; bind then sets the viewport, states, topology and constant buffer, which the draws
 * rely on and do not set themselves. A draw uploads its vertices, fills the constants, binds its
 * program and issues its calls. Uploads write the same buffer, so a batch is drawn before the next
 * one is uploaded.
 */
#include "drawing/quad_renderer.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <cstring>

#include "drawing/device_objects_win.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

// The constant buffer as the quad shaders read it.
struct Constants {
  float targetSize[2];
  float farPlane;
  float screenDepth;  // screen batches; 0 or less: no depth test
  float viewProjection[16];  // world batches from here on
  float cameraPosition[3];
  float depthMode;
  float cameraForward[3];
  // Pads the last 16-byte register: 108 bytes become 112, as Direct3D takes constant buffer sizes
  // only in multiples of 16.
  float unused;
};
// Shaders read these fields by offset, and a three-float vector may not cross a 16-byte register.
// So each vector takes 12 bytes and a single float fills the last 4: cameraPosition starts at 80
// and depthMode sits at 80 + 12 = 92.
static_assert(sizeof(Constants) == 112);
static_assert(offsetof(Constants, viewProjection) == 16);
static_assert(offsetof(Constants, cameraPosition) == 80);
static_assert(offsetof(Constants, depthMode) == 92);
static_assert(offsetof(Constants, cameraForward) == 96);

// Clamping keeps filtering at a texture's edge from mixing in the opposite side. The zeroed rest
// leaves MaxLOD at 0, so a caller that wants the smaller mips must raise it.
D3D11_SAMPLER_DESC clampingSampler(D3D11_FILTER filter) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  return desc;
}

class QuadRenderer final : public device_objects::DevicePipeline<TextDrawing> {
 private:
  // Returns null on success, otherwise the reason for the failure.
  const char* make(ID3D11Device* device) override {
    // The offsets follow from the sizes: two floats take 8 bytes, so the texture coordinates start
    // at 8 and the colour bytes at 16. They must agree with ScreenVertex, whose size is the
    // stride.
    const D3D11_INPUT_ELEMENT_DESC screenElements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The third position float moves the later fields on by 4 bytes, to 12 and 20.
    const D3D11_INPUT_ELEMENT_DESC worldElements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    if (FAILED(device_objects::makeProgram(device, "quad_screen_vertex", "quad_screen_pixel",
                                           screenElements, screen_)) ||
        FAILED(device_objects::makeProgram(device, "quad_world_vertex", "quad_world_pixel",
                                           worldElements, world_))) {
      return "Could not create the quad shaders or the input layouts.";
    }
    if (FAILED(device_objects::makeConstants(device, sizeof(Constants), &constants_))) {
      return "Could not create the quad constant buffer.";
    }
    // No culling, so triangles show whichever way they wind. Hiding behind the world is left to
    // the pixel shaders, which get the linear depth as a resource.
    if (const char* failed = device_objects::makeStates(
            device, device_objects::overBlend(), device_objects::noDepth(),
            device_objects::solidRaster(D3D11_CULL_NONE, true), states_,
            {"Could not create the quad blend state.",
             "Could not create the quad depth-stencil state.",
             "Could not create the quad rasterizer state."})) {
      return failed;
    }
    D3D11_SAMPLER_DESC screenSampler = clampingSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    // Both limits at 0 keep screen sampling on the largest mip.
    screenSampler.MinLOD = screenSampler.MaxLOD = 0.0f;
    if (FAILED(device->CreateSamplerState(&screenSampler, &screenSampler_))) {
      return "Could not create the quad sampler.";
    }
    D3D11_SAMPLER_DESC worldSampler = clampingSampler(D3D11_FILTER_ANISOTROPIC);
    worldSampler.MaxAnisotropy = 16;
    worldSampler.MinLOD = 0.0f;
    // Opens the whole mip chain, so that distant or slanted texts sample smaller mips instead of
    // shimmering.
    worldSampler.MaxLOD = D3D11_FLOAT32_MAX;
    if (FAILED(device->CreateSamplerState(&worldSampler, &worldSampler_))) {
      return "Could not create the quad sampler for the world.";
    }
    return nullptr;
  }

  void drop() override {
    screen_ = {};
    world_ = {};
    constants_.Reset();
    states_ = {};
    screenSampler_.Reset();
    worldSampler_.Reset();
    vertices_.Reset();
    // Must fall with the buffer: the next size grows from this number, and quadBufferBytes reports
    // it.
    bufferBytes_ = 0;
  }

 public:
  void bind(const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr) return;
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(moment.width),
                                  static_cast<float>(moment.height), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    device_objects::bindStates(context, states_);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device_objects::bindConstants(context, constants_.Get());
  }

  bool drawScreen(std::span<const ScreenVertex> vertices, ID3D11ShaderResourceView* texture,
                  const MomentState& moment, float depth) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr || texture == nullptr || moment.width <= 0 ||
        moment.height <= 0) {
      return false;
    }
    // A depth of 0 or less asks for no test, so a missing linear depth refuses only tested
    // batches.
    const bool depthTested = depth > 0.0f;
    if (depthTested && moment.linearDepth == nullptr) return false;
    // An empty batch counts as drawn, but only once the checks above have passed.
    if (vertices.empty()) return true;
    if (!upload(context, vertices.data(), vertices.size_bytes())) return false;
    Constants constants{};
    constants.screenDepth = depth;
    if (!fillConstants(context, moment, constants)) return false;

    use(context, screen_, sizeof(ScreenVertex), screenSampler_.Get());
    // Unused slots are set to null, so that the depth or mask of an earlier world run does not
    // stay bound.
    ID3D11ShaderResourceView* resources[3] = {
        texture, depthTested ? moment.linearDepth : nullptr, nullptr};
    context->PSSetShaderResources(0, 3, resources);
    context->Draw(static_cast<UINT>(vertices.size()), 0);
    status_ = "ok";
    return true;
  }

  // Uploads all the vertices once and draws each run as a range of them. Constants and resources
  // are sent again only when they differ from the run before.
  bool drawWorld(std::span<const WorldVertex> vertices, std::span<const QuadRun> runs,
                 const glm::mat4& viewProjection, const glm::vec3& cameraPosition,
                 const glm::vec3& cameraForward, const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr || moment.width <= 0 || moment.height <= 0) return false;
    // Without vertices the upload is skipped; the range check below then lets only runs of count 0
    // through, so nothing left in the buffer is drawn.
    if (!vertices.empty() && !upload(context, vertices.data(), vertices.size_bytes())) return false;
    use(context, world_, sizeof(WorldVertex), worldSampler_.Get());

    Constants constants{};
    // glm stores a matrix column after column, so the 16 floats arrive in that order.
    std::memcpy(constants.viewProjection, &viewProjection[0][0], sizeof constants.viewProjection);
    std::memcpy(constants.cameraPosition, &cameraPosition[0], sizeof constants.cameraPosition);
    std::memcpy(constants.cameraForward, &cameraForward[0], sizeof constants.cameraForward);
    bool filled = false;
    ID3D11ShaderResourceView* bound[3] = {};
    bool anyBound = false;
    bool allDrawn = true;
    for (const QuadRun& run : runs) {
      const bool depthTested = run.depthMode != NoDepthTest;
      // In 64 bits, so that a first vertex near the top cannot wrap past the count.
      const bool inside = static_cast<std::uint64_t>(run.first) + run.count <= vertices.size();
      // A skipped run does not stop the others. With 12 vertices, first 6 and count 6 end at 12
      // and pass; first 9 and count 6 end at 15 and are skipped.
      if (run.texture == nullptr || (depthTested && moment.linearDepth == nullptr) || !inside) {
        allDrawn = false;
        continue;
      }
      // The mode travels in the constants, so modes 1, 1, 2 fill twice. The flag forces the first
      // fill, since a mode of 0 would match the zeroed field and leave the camera unsent. A failed
      // fill ends the call, with earlier runs already drawn.
      if (!filled || constants.depthMode != static_cast<float>(run.depthMode)) {
        constants.depthMode = static_cast<float>(run.depthMode);
        if (!fillConstants(context, moment, constants)) return false;
        filled = true;
      }
      ID3D11ShaderResourceView* resources[3] = {
          run.texture, depthTested ? moment.linearDepth : nullptr, moment.mask};
      if (!anyBound || std::memcmp(resources, bound, sizeof bound) != 0) {
        context->PSSetShaderResources(0, 3, resources);
        std::memcpy(bound, resources, sizeof bound);
        anyBound = true;
      }
      if (run.count > 0) context->Draw(run.count, run.first);
    }
    // Skipped runs show in the return value, not in the status.
    status_ = "ok";
    return allDrawn;
  }

  std::uint64_t bufferBytes() const { return bufferBytes_; }

 private:
  // Keeps the buffer while it is large enough and otherwise regrows it: with no buffer yet, 60000
  // bytes step through 24576 and 49152 to 98304. The old contents need no copying, as the new
  // batch replaces them.
  bool upload(ID3D11DeviceContext* context, const void* data, std::uint64_t bytes) {
    if (vertices_ == nullptr || bufferBytes_ < bytes) {
      vertices_.Reset();
      const std::uint64_t size = grownQuadBufferBytes(bufferBytes_, bytes);
      // A size of 0 means that more than 64 MiB was asked for.
      if (size == 0 || FAILED(device_objects::makeDynamic(device_.Get(), static_cast<UINT>(size),
                                                          D3D11_BIND_VERTEX_BUFFER, &vertices_))) {
        // Buffer and size are cleared together; the pipeline stays loaded, and the next upload
        // starts again from the smallest size.
        vertices_.Reset();
        bufferBytes_ = 0;
        status_ = "Could not grow the quad vertex buffer.";
        return false;
      }
      bufferBytes_ = size;
    }
    if (!device_objects::rewrite(context, vertices_.Get(), data, bytes)) {
      status_ = "Could not map the quad vertex buffer.";
      return false;
    }
    return true;
  }

  // Adds the moment's fields to the caller's and rewrites the whole buffer, so the caller must
  // have set its own fields before.
  bool fillConstants(ID3D11DeviceContext* context, const MomentState& moment, Constants& constants) {
    constants.targetSize[0] = static_cast<float>(moment.width);
    constants.targetSize[1] = static_cast<float>(moment.height);
    constants.farPlane = moment.farPlane;
    if (!device_objects::rewrite(context, constants_.Get(), &constants, sizeof constants)) {
      status_ = "Could not map the quad constant buffer.";
      return false;
    }
    return true;
  }

  // Call it after upload, which may replace the vertex buffer; the other order would bind the old
  // one.
  void use(ID3D11DeviceContext* context, const device_objects::Program& program, UINT stride,
           ID3D11SamplerState* sampler) {
    const UINT offset = 0;
    device_objects::bindProgram(context, program);
    // GetAddressOf, because a plain & on a ComPtr releases the object it holds.
    context->IASetVertexBuffers(0, 1, vertices_.GetAddressOf(), &stride, &offset);
    context->PSSetSamplers(0, 1, &sampler);
  }

  device_objects::Program screen_;
  device_objects::Program world_;
  ComPtr<ID3D11Buffer> constants_;
  device_objects::DrawStates states_;
  ComPtr<ID3D11SamplerState> screenSampler_;
  ComPtr<ID3D11SamplerState> worldSampler_;
  ComPtr<ID3D11Buffer> vertices_;
  std::uint64_t bufferBytes_ = 0;
};

// Made on first use, so the buffer size can be asked for before any create and is then 0.
QuadRenderer& instance() {
  static QuadRenderer renderer;
  return renderer;
}

}  // namespace

TextDrawing& quadRenderer() { return instance(); }
std::uint64_t quadBufferBytes() { return instance().bufferBytes(); }

}  // namespace tsn::graphics
