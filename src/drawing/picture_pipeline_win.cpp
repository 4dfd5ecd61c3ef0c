#include "drawing/picture_pipeline.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <cstring>
#include <limits>

#include "drawing/camera.h"
#include "drawing/saved_state.h"
#include "drawing/shader_blobs.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

// What the draws change: the mask, the linear depth and the picture on pixel
// resources 0 to 2, the sampler on pixel sampler 0.
constexpr PipelineSlots kDrawSlots{0, 3, 1};

class PicturePipeline final : public PictureDrawing {
 public:
  bool create(ID3D11Device* device) override {
    release();
    if (device == nullptr) return fail("No D3D11 device.");
    const ShaderBlob* vertexBlob = findShaderBlob("picture_vertex");
    const ShaderBlob* pixelBlob = findShaderBlob("picture_pixel");
    if (vertexBlob == nullptr || pixelBlob == nullptr ||
        FAILED(device->CreateVertexShader(vertexBlob->bytes, vertexBlob->size, nullptr,
                                          &vertexShader_)) ||
        FAILED(device->CreatePixelShader(pixelBlob->bytes, pixelBlob->size, nullptr,
                                         &pixelShader_))) {
      return fail("Could not create the picture shaders.");
    }
    if (!createStates(device)) return fail("Could not create the picture pipeline's states.");
    loaded_ = true;
    status_ = "ok";
    return true;
  }

  void release() override {
    vertexShader_.Reset();
    pixelShader_.Reset();
    constants_.Reset();
    blend_.Reset();
    depth_.Reset();
    raster_.Reset();
    sampler_.Reset();
    loaded_ = false;
    status_ = "not loaded";
  }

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
    const float factor[4] = {0, 0, 0, 0};
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->RSSetState(raster_.Get());
    context->OMSetBlendState(blend_.Get(), factor, 0xFFFFFFFFu);
    context->OMSetDepthStencilState(depth_.Get(), 0);
    context->VSSetShader(vertexShader_.Get(), nullptr, 0);
    context->PSSetShader(pixelShader_.Get(), nullptr, 0);
    context->VSSetConstantBuffers(0, 1, constants_.GetAddressOf());
    context->PSSetConstantBuffers(0, 1, constants_.GetAddressOf());
    context->PSSetSamplers(0, 1, sampler_.GetAddressOf());

    for (const Picture& picture : pictures) {
      const PictureSource source = pictureSource(picture);
      const std::optional<glm::vec2> halfExtents = pictureHalfExtents(picture, source);
      if (!halfExtents) continue;
      fillPicture(constants, picture, *halfExtents);
      D3D11_MAPPED_SUBRESOURCE mapped{};
      if (FAILED(context->Map(constants_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) continue;
      std::memcpy(mapped.pData, &constants, sizeof constants);
      context->Unmap(constants_.Get(), 0);
      ID3D11ShaderResourceView* views[3] = {moment.mask, moment.linearDepth, source.view};
      context->PSSetShaderResources(0, 3, views);
      context->Draw(kPictureVertices, 0);
    }

    restorePipelineState(context, saved);
    status_ = "ok";
    return true;
  }

 private:
  bool fail(const char* reason) {
    release();
    status_ = reason;
    return false;
  }

  bool createStates(ID3D11Device* device) {
    D3D11_BUFFER_DESC constants{};
    constants.ByteWidth = sizeof(PictureConstants);
    constants.Usage = D3D11_USAGE_DYNAMIC;
    constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    constants.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    D3D11_BLEND_DESC blend{};
    D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
    target.BlendEnable = TRUE;
    target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
    target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    // The target's alpha stays as the game left it.
    target.SrcBlendAlpha = D3D11_BLEND_ZERO;
    target.DestBlendAlpha = D3D11_BLEND_ONE;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask =
        D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_GREEN | D3D11_COLOR_WRITE_ENABLE_BLUE;
    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = FALSE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    depth.StencilEnable = FALSE;
    // One side of the box only, as for the ground markings: with both, every
    // pixel it covers would be blended twice and a translucent picture would show
    // darker than its opacity. The far side, so a box that holds the camera
    // still covers the screen; depth clipping off for the same reason.
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    raster.CullMode = D3D11_CULL_BACK;
    raster.FrontCounterClockwise = FALSE;
    raster.DepthClipEnable = FALSE;
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MinLOD = 0.0f;
    sampler.MaxLOD = std::numeric_limits<float>::max();
    return SUCCEEDED(device->CreateBuffer(&constants, nullptr, &constants_)) &&
           SUCCEEDED(device->CreateBlendState(&blend, &blend_)) &&
           SUCCEEDED(device->CreateDepthStencilState(&depth, &depth_)) &&
           SUCCEEDED(device->CreateRasterizerState(&raster, &raster_)) &&
           SUCCEEDED(device->CreateSamplerState(&sampler, &sampler_));
  }

  ComPtr<ID3D11VertexShader> vertexShader_;
  ComPtr<ID3D11PixelShader> pixelShader_;
  ComPtr<ID3D11Buffer> constants_;
  ComPtr<ID3D11BlendState> blend_;
  ComPtr<ID3D11DepthStencilState> depth_;
  ComPtr<ID3D11RasterizerState> raster_;
  ComPtr<ID3D11SamplerState> sampler_;
};

}  // namespace

PictureDrawing& picturePipeline() {
  static PicturePipeline pipeline;
  return pipeline;
}

}  // namespace tsn::graphics
