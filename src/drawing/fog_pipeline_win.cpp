/*
 * Owns the Direct3D 11 objects of the fog and issues its draw. make creates the programs, buffers,
 * states, samplers, floor texture and noise volume, and starts the clock; drop lets them go again.
 * draw fills the buffers from fogConstants, uploads the floor map when its pointer has changed,
 * then binds everything between a capture and a restore of the context's state. Its refusals all
 * come before the capture, so a draw that returns false has left the bindings alone.
 */
#include "drawing/fog_pipeline.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <array>
#include <chrono>
#include <cstring>

#include "drawing/camera.h"
#include "drawing/constant_packing.h"
#include "drawing/device_objects_win.h"
#include "drawing/saved_state.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

InputCause floorHeight{"A fog floor height", "the floor is drawn at 0 there instead"};

// What the draw changes: the linear depth, the noise, the floor map and the
// lights on pixel resources 0 to 3, the two samplers.
constexpr PipelineSlots kDrawSlots{0, 4, 2};

class FogPipeline final : public device_objects::DevicePipeline<FogDrawing> {
 private:
  // Returns null on success and otherwise the text of the first step that failed.
  const char* make(ID3D11Device* device) override {
    if (FAILED(device_objects::makeProgram(device, "fog_vertex", "fog_pixel_patchy", patchy_)) ||
        FAILED(device_objects::makePixelShader(device, "fog_pixel_even", &even_.pixel))) {
      return "Could not create the fog shaders.";
    }
    even_.vertex = patchy_.vertex;
    // The light table again, where the shaders read it: the compiler copies a
    // constant array that a loop indexes into temporaries, the whole table for
    // every pixel.
    D3D11_SHADER_RESOURCE_VIEW_DESC lightsView{};
    lightsView.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    lightsView.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    // The view sees the table as texels of four floats: 2048 bytes / 16 = 128 texels, four for
    // each of the 32 lights.
    lightsView.Buffer.NumElements = sizeof(FogConstants::lights) / 16;
    if (FAILED(device_objects::makeConstants(device, sizeof(FogConstants), &constants_)) ||
        FAILED(device_objects::makeDynamic(device, sizeof(FogConstants::lights),
                                           D3D11_BIND_SHADER_RESOURCE, &lights_)) ||
        FAILED(device->CreateShaderResourceView(lights_.Get(), &lightsView, &lightsView_))) {
      return "Could not create the fog constant buffer.";
    }
    // The shader's colour is the in-scattered light, its alpha what is left of
    // the world behind: picture = colour + picture × alpha.
    D3D11_BLEND_DESC blend = device_objects::overBlend();
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    // For example, colour 0.2 and alpha 0.4 over a picture value of 0.5 give 0.2 + 0.5 * 0.4 =
    // 0.4.
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_SRC_ALPHA;
    if (const char* failed = device_objects::makeStates(
            device, blend, device_objects::noDepth(),
            device_objects::solidRaster(D3D11_CULL_NONE, false), states_,
            {"Could not create the fog blend state.",
             "Could not create the fog depth-stencil state.",
             "Could not create the fog rasterizer state."})) {
      return failed;
    }
    const D3D11_SAMPLER_DESC wrap = device_objects::linearSampler(D3D11_TEXTURE_ADDRESS_WRAP);
    const D3D11_SAMPLER_DESC clamp = device_objects::linearSampler(D3D11_TEXTURE_ADDRESS_CLAMP);
    if (FAILED(device->CreateSamplerState(&wrap, &wrapSampler_)) ||
        FAILED(device->CreateSamplerState(&clamp, &clampSampler_))) {
      return "Could not create the fog sampler.";
    }
    // Dynamic with CPU write access, because uploadFloor maps it with discard whenever the heights
    // change.
    const D3D11_TEXTURE2D_DESC floor =
        device_objects::texture2D(kFogFloorSize, kFogFloorSize, DXGI_FORMAT_R32_FLOAT,
                                  D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                  D3D11_CPU_ACCESS_WRITE);
    if (FAILED(device->CreateTexture2D(&floor, nullptr, &floor_)) ||
        FAILED(device->CreateShaderResourceView(floor_.Get(), nullptr, &floorView_))) {
      return "Could not create the fog's floor map.";
    }
    if (!createNoise(device)) return "Could not create the fog's noise.";
    start_ = std::chrono::steady_clock::now();
    return nullptr;
  }

  void drop() override {
    patchy_ = {};
    even_ = {};
    constants_.Reset();
    lights_.Reset();
    lightsView_.Reset();
    states_ = {};
    wrapSampler_.Reset();
    clampSampler_.Reset();
    floor_.Reset();
    floorView_.Reset();
    noiseView_.Reset();
    // A texture made later starts without these heights. Were the old pointer kept, draw would
    // take the same array for already uploaded and skip it.
    uploadedFloor_ = nullptr;
  }

 public:
  bool draw(const FogSettings& fog, const Camera& view, const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr || moment.linearDepth == nullptr) return false;
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // values.
    if (!(moment.farPlane > 0.0f)) {
      status_ = "The game's far plane is not known yet.";
      return false;
    }
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
    const FogConstants constants = fogConstants(fog, view, moment, since.count());
    // Only the packed entries are written to the light table: 3 lights take 192 bytes. With none
    // the write is skipped, and the table keeps its earlier contents while lightCount says 0.
    if (!device_objects::rewrite(context, constants_.Get(), &constants, sizeof constants) ||
        (constants.lightCount > 0 &&
         !device_objects::rewrite(context, lights_.Get(), constants.lights,
                                  sizeof(FogLightEntry) * constants.lightCount))) {
      status_ = "Could not map the fog constant buffer.";
      return false;
    }
    // A null floor reads as no floor, whatever its count.
    if (fog.floor == nullptr || fog.floorCount != kFogFloorCount) {
      status_ = "The fog has no floor map.";
      return false;
    }
    if (fog.floor != uploadedFloor_ && !uploadFloor(context, fog.floor)) {
      status_ = "Could not fill the fog's floor map.";
      return false;
    }

    // From here to the restore there must be no early return, or the fog's bindings would stay on
    // the context.
    PipelineState saved;
    capturePipelineState(context, saved, kDrawSlots);
    // Mode 1 selects the even program; any other value draws the patchy one.
    device_objects::bindForDraw(context, states_, fog.mode == 1 ? even_ : patchy_);
    context->PSSetConstantBuffers(0, 1, constants_.GetAddressOf());
    // The order fixes the resource slots 0 to 3; a fifth view would also need a larger count in
    // kDrawSlots to be restored.
    ID3D11ShaderResourceView* views[4] = {moment.linearDepth, noiseView_.Get(), floorView_.Get(),
                                          lightsView_.Get()};
    context->PSSetShaderResources(0, 4, views);
    ID3D11SamplerState* samplers[2] = {wrapSampler_.Get(), clampSampler_.Get()};
    context->PSSetSamplers(0, 2, samplers);
    context->Draw(3, 0);

    restorePipelineState(context, saved);
    status_ = "ok";
    return true;
  }

 private:
  bool createNoise(ID3D11Device* device) {
    const std::vector<std::uint8_t> noise = fogNoise();
    D3D11_TEXTURE3D_DESC desc{};
    desc.Width = desc.Height = desc.Depth = kFogNoiseSize;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_R8_UNORM;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // One byte per voxel makes a row 64 bytes and a slice 4096, matching fogNoise's order of x,
    // then y, then z. An immutable texture has to receive its contents at creation.
    const D3D11_SUBRESOURCE_DATA data{noise.data(), kFogNoiseSize, kFogNoiseSize * kFogNoiseSize};
    ComPtr<ID3D11Texture3D> texture;
    return SUCCEEDED(device->CreateTexture3D(&desc, &data, &texture)) &&
           SUCCEEDED(device->CreateShaderResourceView(texture.Get(), nullptr, &noiseView_));
  }

  // The rows go in at the texture's own pitch, which may be wider than a row. A
  // height comes from a pack: one that is not finite goes in as 0.
  bool uploadFloor(ID3D11DeviceContext* context, const float* heights) {
    // Discard gives no promise about the old contents, so the loop rewrites all 128 rows, even if
    // few heights changed.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(floor_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    constexpr std::size_t kRowBytes = kFogFloorSize * sizeof(float);
    std::array<float, kFogFloorSize> row{};
    for (std::uint32_t y = 0; y < kFogFloorSize; ++y) {
      for (std::uint32_t x = 0; x < kFogFloorSize; ++x) {
        row[x] = passed(heights[std::size_t{y} * kFogFloorSize + x], floorHeight);
      }
      // A row holds 128 * 4 = 512 bytes. At a pitch of 768, row 2 would start at byte 1536, not
      // 1024.
      std::memcpy(static_cast<std::uint8_t*>(mapped.pData) + std::size_t{y} * mapped.RowPitch, row.data(), kRowBytes);
    }
    context->Unmap(floor_.Get(), 0);
    // Recorded only after the copy, so a failed map is tried again on the next draw.
    uploadedFloor_ = heights;
    return true;
  }

  // The two share the vertex program.
  device_objects::Program patchy_;
  device_objects::Program even_;
  ComPtr<ID3D11Buffer> constants_;
  ComPtr<ID3D11Buffer> lights_;
  ComPtr<ID3D11ShaderResourceView> lightsView_;
  device_objects::DrawStates states_;
  ComPtr<ID3D11SamplerState> wrapSampler_;
  ComPtr<ID3D11SamplerState> clampSampler_;
  ComPtr<ID3D11Texture2D> floor_;
  ComPtr<ID3D11ShaderResourceView> floorView_;
  ComPtr<ID3D11ShaderResourceView> noiseView_;
  // Only compared, never read: the caller hands a new array for new heights.
  const float* uploadedFloor_ = nullptr;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace

FogDrawing& fogPipeline() {
  // Constructed on the first call; later calls return the same object.
  static FogPipeline pipeline;
  return pipeline;
}

}  // namespace tsn::graphics
