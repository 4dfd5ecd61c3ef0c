/*
 * Draws batches of mesh instances with Direct3D 11, each in two passes over the same triangles:
 * depth alone, then blended colour where the depth matches. uploadInstances fills one shared
 * instance buffer, bind sets the targets and sizes the depth target, and each draw then takes a
 * range of those instances, so both must have succeeded before it. Mesh buffers are made at a
 * mesh's first draw and cached. The slice counter runs through all draws and decides when the
 * depth target is cleared. A batch may also be drawn a third time, into the game's linear depth,
 * after which the bindings are restored for the next draw.
 */
#include "drawing/model_pipeline.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/device_objects_win.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::uint32_t kInstanceStride = sizeof(ModelInstance);

struct MeshBuffers {
  ComPtr<ID3D11Buffer> vertices;
  ComPtr<ID3D11Buffer> indices;
};

// The per-instance elements every form adds from slot 1.
void addInstanceElements(std::vector<D3D11_INPUT_ELEMENT_DESC>& elements) {
  // The rows lie at bytes 0, 16, 32 and 48 of the instance record and the two colours at 64 and
  // 68, so these offsets must change together with ModelInstance. The step rate of 1 moves on one
  // record per instance.
  for (UINT row = 0; row < 4; ++row) {
    elements.push_back({"MODEL", row, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, row * 16,
                        D3D11_INPUT_PER_INSTANCE_DATA, 1});
  }
  elements.push_back({"COLOUR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 64, D3D11_INPUT_PER_INSTANCE_DATA, 1});
  elements.push_back({"RIM", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 68, D3D11_INPUT_PER_INSTANCE_DATA, 1});
}

// Slot 0 holds the vertex: the position takes bytes 0 to 7, the normal 8 to 11, the texture
// coordinates 12 to 15. The ends, 8, 12 and 16, are the strides formStride gives, which
// meshBuffers checks against; a new element must change both.
std::vector<D3D11_INPUT_ELEMENT_DESC> formElements(MeshForm form) {
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements{
      {"POSITION", 0, DXGI_FORMAT_R16G16B16A16_SNORM, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  if (form != MeshForm::WithoutNormals) {
    elements.push_back({"NORMAL", 0, DXGI_FORMAT_R8G8B8A8_SNORM, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0});
  }
  if (form == MeshForm::Textured) {
    elements.push_back({"TEXCOORD", 0, DXGI_FORMAT_R16G16_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0});
  }
  addInstanceElements(elements);
  return elements;
}

// Depth tested against our own depth target, without stencil.
D3D11_DEPTH_STENCIL_DESC depthTest(D3D11_DEPTH_WRITE_MASK writes, D3D11_COMPARISON_FUNC passes) {
  D3D11_DEPTH_STENCIL_DESC depth{};
  depth.DepthEnable = TRUE;
  depth.DepthWriteMask = writes;
  depth.DepthFunc = passes;
  return depth;
}

class ModelPipeline final : public device_objects::DevicePipeline<ModelDrawing> {
 private:
  // Makes everything that depends on the device but not on a mesh, an instance count or a target
  // size; those are made on demand by meshBuffers, uploadInstances and bind. Gives null on
  // success, otherwise the message for the first step that failed.
  const char* make(ID3D11Device* device) override {
    const struct {
      MeshForm form;
      const char* vertex;
      const char* pixel;
    } forms[] = {{MeshForm::WithNormals, "model_vertex_normals", "model_pixel_normals"},
                 {MeshForm::WithoutNormals, "model_vertex_plain", "model_pixel_plain"},
                 {MeshForm::Textured, "model_vertex_textured", "model_pixel_textured"}};
    // Each program is stored under its form's enum value, so the order of this table does not
    // matter, but every form needs a row: draw picks from the same array.
    for (const auto& f : forms) {
      if (FAILED(device_objects::makeProgram(device, f.vertex, f.pixel, formElements(f.form),
                                             form(f.form)))) {
        return "Could not create the mesh shaders or the input layouts.";
      }
    }
    if (FAILED(device_objects::makePixelShader(device, "model_pixel_depth", &depthWriter_))) {
      return "Could not create the mesh shaders or the input layouts.";
    }

    if (FAILED(device_objects::makeConstants(device, sizeof(ModelConstants), &constants_))) {
      return "Could not create the constant buffer.";
    }

    // A write mask of 0 leaves the colour target untouched while the first pass fills the depth.
    D3D11_BLEND_DESC depthOnly{};
    depthOnly.RenderTarget[0].BlendEnable = FALSE;
    depthOnly.RenderTarget[0].RenderTargetWriteMask = 0;
    const D3D11_BLEND_DESC colour = device_objects::overBlend();
    // Keeps the smaller of the stored and the drawn red value, so a batch can only bring the
    // linear depth nearer and never push it back.
    const D3D11_BLEND_DESC minimum =
        device_objects::minMaxBlend(D3D11_BLEND_OP_MIN, D3D11_COLOR_WRITE_ENABLE_RED);
    if (FAILED(device->CreateBlendState(&depthOnly, &depthOnlyBlend_)) ||
        FAILED(device->CreateBlendState(&colour, &colourBlend_)) ||
        FAILED(device->CreateBlendState(&minimum, &minimumBlend_))) {
      return "Could not create the blend states.";
    }

    // The first pass keeps the nearest depth at each pixel. The second writes none and passes on
    // equality, so the nearest surface, drawn again at the same depth, is coloured while those
    // behind it fail. With a plain LESS in the second pass nothing would pass.
    const D3D11_DEPTH_STENCIL_DESC writing =
        depthTest(D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS);
    const D3D11_DEPTH_STENCIL_DESC testing =
        depthTest(D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS_EQUAL);
    if (FAILED(device->CreateDepthStencilState(&writing, &writingDepth_)) ||
        FAILED(device->CreateDepthStencilState(&testing, &testingDepth_))) {
      return "Could not create the depth-stencil states.";
    }

    const D3D11_SAMPLER_DESC sampler = device_objects::linearSampler(D3D11_TEXTURE_ADDRESS_CLAMP);
    // One white texel, bound for a textured mesh that is drawn without a texture, so its shader
    // has something to sample.
    const std::uint32_t whitePixel = 0xFFFFFFFFu;
    if (FAILED(device->CreateSamplerState(&sampler, &sampler_)) ||
        FAILED(device_objects::makeRgbaTexture(device, &whitePixel, 1, 1, &white_)) ||
        FAILED(device->CreateShaderResourceView(white_.Get(), nullptr, &whiteView_))) {
      return "Could not create the texture sampler or the white texture.";
    }

    const D3D11_RASTERIZER_DESC raster = device_objects::solidRaster(D3D11_CULL_NONE, true);
    if (FAILED(device->CreateRasterizerState(&raster, &raster_))) {
      return "Could not create the rasterizer state.";
    }
    return nullptr;
  }

  // Besides releasing the objects, this resets the sizes and counters that describe them: a
  // capacity or depth size left standing would claim room in a buffer or target that is gone. The
  // cached meshes go too, as their buffers belong to the device.
  void drop() override {
    for (device_objects::Program& f : forms_) f = {};
    depthWriter_.Reset();
    constants_.Reset();
    instances_.Reset();
    instanceCapacity_ = 0;
    depthOnlyBlend_.Reset();
    colourBlend_.Reset();
    minimumBlend_.Reset();
    writingDepth_.Reset();
    testingDepth_.Reset();
    sampler_.Reset();
    white_.Reset();
    whiteView_.Reset();
    raster_.Reset();
    depthTexture_.Reset();
    depthView_.Reset();
    depthWidth_ = depthHeight_ = 0;
    slice_ = 0;
    gameTarget_ = nullptr;
    linearDepthTarget_.Reset();
    linearDepthResource_ = nullptr;
    meshes_.clear();
  }

 public:
  // Puts the whole list at the start of the instance buffer, which is where draw's first index
  // counts from. False for an empty list, without a loaded pipeline or context, or when a buffer
  // step fails.
  bool uploadInstances(std::span<const ModelInstance> instances, const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (instances.empty() || !loaded_ || context == nullptr) return false;
    // Keeps the buffer's size within 32 bits: 2^24 is itself a power of two, so rounding up never
    // passes it, and at the 72 bytes the layout reads per record it comes to 1,207,959,552.
    if (instances.size() > (1u << 24)) return false;
    const auto count = static_cast<std::uint32_t>(instances.size());
    if (count > instanceCapacity_ || instances_ == nullptr) {
      // The old buffer is released and the capacity zeroed before the new one is made, so that
      // after a failure draw's range check refuses every batch that has instances. The new
      // capacity starts from 0: 100 instances get 128 records.
      instances_.Reset();
      instanceCapacity_ = 0;
      const std::uint32_t capacity = instanceCapacity(0, count);
      if (FAILED(device_objects::makeDynamic(device_.Get(), capacity * kInstanceStride,
                                             D3D11_BIND_VERTEX_BUFFER, &instances_))) {
        status_ = "Could not create the instance buffer.";
        return false;
      }
      instanceCapacity_ = capacity;
    }
    if (!device_objects::rewrite(context, instances_.Get(), instances.data(), instances.size_bytes())) {
      status_ = "Could not map the instance buffer.";
      return false;
    }
    return true;
  }

  // Prepares the context for the draws that follow and must come before them, as the depth target
  // is made here. The linear depth is required because bindTargets hands it to the pixel shader
  // and the third pass draws into it.
  bool bind(const MomentState& moment, ID3D11RenderTargetView* gameTarget) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr || moment.linearDepth == nullptr) return false;
    if (moment.width <= 0 || moment.height <= 0) return false;
    const auto width = static_cast<std::uint32_t>(moment.width);
    const auto height = static_cast<std::uint32_t>(moment.height);
    // The depth target must match the moment's size, as it is bound together with the game's
    // target. The stored size is zeroed first and set only after both objects exist, so a failed
    // attempt is tried again at the next bind.
    if (depthView_ == nullptr || width != depthWidth_ || height != depthHeight_) {
      depthView_.Reset();
      depthTexture_.Reset();
      depthWidth_ = depthHeight_ = 0;
      const D3D11_TEXTURE2D_DESC desc = device_objects::texture2D(
          width, height, DXGI_FORMAT_D32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL);
      if (FAILED(device_->CreateTexture2D(&desc, nullptr, &depthTexture_)) ||
          FAILED(device_->CreateDepthStencilView(depthTexture_.Get(), nullptr, &depthView_))) {
        depthView_.Reset();
        depthTexture_.Reset();
        status_ = "Could not create the depth target.";
        return false;
      }
      depthWidth_ = width;
      depthHeight_ = height;
      // A new target holds nothing of this moment's batches yet.
      slice_ = 0;
    }
    // Kept without a reference, since drawIntoLinearDepth swaps the targets and bindTargets has to
    // bring this one back.
    gameTarget_ = gameTarget;
    bindTargets(context, moment);
    return true;
  }

  // Draws count instances from first on, with the mesh uploaded if it is new. Every check that can
  // refuse the mesh or the range comes before a slice is taken. A pass other than 0 also puts the
  // batch into the linear depth.
  bool draw(const pack_format::Mesh& mesh, ID3D11ShaderResourceView* texture, std::uint32_t first,
            std::uint32_t count, float nearDistance, float farDistance, int pass, const Camera& view,
            const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!loaded_ || context == nullptr || depthView_ == nullptr) return false;
    // Summed in 64 bits so that a large first cannot wrap past the check. With a capacity of 128,
    // 120 + 8 is accepted and 120 + 9 refused.
    if (std::uint64_t{first} + count > instanceCapacity_) return false;
    const MeshForm form = meshForm(mesh);
    const MeshBuffers* buffers = meshBuffers(mesh, form);
    if (buffers == nullptr) {
      status_ = "Could not upload a mesh.";
      return false;
    }
    // Slice 0 is the farthest, so it opens a fresh depth target: after a reset, and again at the
    // 129th batch, when the counter wraps. Without the clear, the nearer depths of the earlier
    // batches would hide that batch and those after it.
    if (slice_ == 0) context->ClearDepthStencilView(depthView_.Get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    const std::uint32_t slice = slice_;
    slice_ = (slice_ + 1) % kDepthSlices;

    const ModelConstants constants =
        modelConstants(view, moment, mesh.scale, nearDistance, farDistance, slice);
    if (!device_objects::rewrite(context, constants_.Get(), &constants, sizeof constants)) {
      status_ = "Could not map the constant buffer.";
      return false;
    }

    device_objects::bindProgram(context, forms_[static_cast<int>(form)]);
    if (form == MeshForm::Textured) {
      // Slot 1, as slot 0 holds the linear depth that bindTargets put there.
      ID3D11ShaderResourceView* surface = texture != nullptr ? texture : whiteView_.Get();
      context->PSSetShaderResources(1, 1, &surface);
      context->PSSetSamplers(0, 1, sampler_.GetAddressOf());
    }
    ID3D11Buffer* vertexBuffers[2] = {buffers->vertices.Get(), instances_.Get()};
    // The mesh's own stride is used, not the form's: it may be longer, and the bytes beyond what
    // the form reads are then stepped over.
    const UINT strides[2] = {mesh.stride, kInstanceStride};
    const UINT offsets[2] = {0, 0};
    context->IASetVertexBuffers(0, 2, vertexBuffers, strides, offsets);
    context->IASetIndexBuffer(buffers->indices.Get(), DXGI_FORMAT_R16_UINT, 0);

    const float factor[4] = {0, 0, 0, 0};
    const UINT indexCount = mesh.indexCount;
    // Depth has to be complete before any colour is blended. Otherwise a far triangle drawn before
    // a near one would show through it wherever the near one is translucent.
    context->OMSetBlendState(depthOnlyBlend_.Get(), factor, 0xFFFFFFFFu);
    context->OMSetDepthStencilState(writingDepth_.Get(), 0);
    context->DrawIndexedInstanced(indexCount, count, 0, 0, first);
    context->OMSetBlendState(colourBlend_.Get(), factor, 0xFFFFFFFFu);
    context->OMSetDepthStencilState(testingDepth_.Get(), 0);
    context->DrawIndexedInstanced(indexCount, count, 0, 0, first);

    if (pass != 0) drawIntoLinearDepth(context, moment, indexCount, count, first);
    status_ = "ok";
    return true;
  }

  // Makes the next draw clear the depth target and start again from the farthest slice.
  void resetSlices() override { slice_ = 0; }

  std::uint32_t capacity() const { return instanceCapacity_; }

 private:
  device_objects::Program& form(MeshForm f) { return forms_[static_cast<int>(f)]; }

  // Shared by bind and the end of drawIntoLinearDepth. The targets are set first: while the linear
  // depth is still bound as a target, Direct3D puts null in place of a shader view of it. Blend
  // state, depth state and shaders are left out because draw sets them for each batch.
  void bindTargets(ID3D11DeviceContext* context, const MomentState& moment) {
    ID3D11RenderTargetView* target = gameTarget_;
    context->OMSetRenderTargets(1, &target, depthView_.Get());
    context->RSSetState(raster_.Get());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device_objects::bindConstants(context, constants_.Get());
    ID3D11ShaderResourceView* depth = moment.linearDepth;
    context->PSSetShaderResources(0, 1, &depth);
  }

  // Uploaded once and kept by the record's address and generation while the
  // pipeline lives.
  const MeshBuffers* meshBuffers(const pack_format::Mesh& mesh, MeshForm form) {
    // A cached mesh skips the checks below, having passed them when it was uploaded. A refused or
    // failed one is not stored, so its next draw tries again.
    if (const MeshBuffers* found = meshes_.find(mesh)) return found;
    // A stride shorter than the form reads would take each vertex's elements
    // from the next one.
    if (mesh.vertices == nullptr || mesh.indices == nullptr || mesh.vertexCount == 0 ||
        mesh.indexCount == 0 || mesh.stride < formStride(form)) {
      return nullptr;
    }
    // Multiplied in 64 bits, so the limit sees the true size and not a wrapped one; each index
    // takes 2 bytes, matching the R16 format draw binds.
    const std::uint64_t vertexBytes = std::uint64_t{mesh.vertexCount} * mesh.stride;
    const std::uint64_t indexBytes = std::uint64_t{mesh.indexCount} * 2;
    if (vertexBytes > 0x7FFFFFFFu || indexBytes > 0x7FFFFFFFu) return nullptr;
    MeshBuffers made;
    D3D11_BUFFER_DESC desc{};
    // Immutable buffers take their contents at creation and cannot be rewritten, so a changed mesh
    // needs new ones.
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.ByteWidth = static_cast<UINT>(vertexBytes);
    const D3D11_SUBRESOURCE_DATA vertexData{mesh.vertices, 0, 0};
    if (FAILED(device_->CreateBuffer(&desc, &vertexData, &made.vertices))) return nullptr;
    desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
    desc.ByteWidth = static_cast<UINT>(indexBytes);
    const D3D11_SUBRESOURCE_DATA indexData{mesh.indices, 0, 0};
    if (FAILED(device_->CreateBuffer(&desc, &indexData, &made.indices))) return nullptr;
    return &meshes_.keep(mesh, std::move(made));
  }

  // The batch's depth into the game's linear depth, so what is drawn after it
  // counts it as part of the world.
  void drawIntoLinearDepth(ID3D11DeviceContext* context, const MomentState& moment, UINT indexCount,
                           UINT count, UINT first) {
    ID3D11Resource* resource = nullptr;
    // GetResource adds a reference, so each way out from here has to release it.
    moment.linearDepth->GetResource(&resource);
    if (resource == nullptr) return;
    // The target view is reused while the game keeps the same texture. The view holds a reference
    // to that texture, so an equal address cannot belong to a newer one.
    if (resource != linearDepthResource_ || linearDepthTarget_ == nullptr) {
      linearDepthTarget_.Reset();
      linearDepthResource_ = nullptr;
      // A typeless texture has no format of its own: the shader view's serves.
      D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
      moment.linearDepth->GetDesc(&viewDesc);
      D3D11_RENDER_TARGET_VIEW_DESC targetDesc{};
      targetDesc.Format = viewDesc.Format;
      targetDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
      targetDesc.Texture2D.MipSlice = 0;
      if (FAILED(device_->CreateRenderTargetView(resource, &targetDesc, &linearDepthTarget_))) {
        linearDepthTarget_.Reset();
        resource->Release();
        return;
      }
      linearDepthResource_ = resource;
    }
    resource->Release();

    // Bound as a target, the texture leaves every stage that reads it, wherever
    // the game had it: what the stages held is put back afterwards.
    constexpr UINT kSlots = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
    ID3D11ShaderResourceView* vertexViews[kSlots] = {};
    ID3D11ShaderResourceView* pixelViews[kSlots] = {};
    // These calls add a reference to every view they return, which the loop at the end gives back.
    context->VSGetShaderResources(0, kSlots, vertexViews);
    context->PSGetShaderResources(0, kSlots, pixelViews);

    ID3D11ShaderResourceView* none = nullptr;
    context->PSSetShaderResources(0, 1, &none);
    ID3D11RenderTargetView* target = linearDepthTarget_.Get();
    // No depth view is bound, so no depth test applies and the minimum blend alone decides: where
    // 50 is stored, a drawn 30 replaces it and a drawn 70 changes nothing.
    context->OMSetRenderTargets(1, &target, nullptr);
    const float factor[4] = {0, 0, 0, 0};
    context->OMSetBlendState(minimumBlend_.Get(), factor, 0xFFFFFFFFu);
    // Only the pixel shader changes; the vertex shader, buffers and constants are still those draw
    // bound for this batch.
    context->PSSetShader(depthWriter_.Get(), nullptr, 0);
    context->DrawIndexedInstanced(indexCount, count, 0, 0, first);
    // Has to come before the saved views are put back: it takes the linear depth off the output,
    // and until then its views could not be bound for reading.
    bindTargets(context, moment);

    context->VSSetShaderResources(0, kSlots, vertexViews);
    context->PSSetShaderResources(0, kSlots, pixelViews);
    for (UINT i = 0; i < kSlots; ++i) {
      if (vertexViews[i] != nullptr) vertexViews[i]->Release();
      if (pixelViews[i] != nullptr) pixelViews[i]->Release();
    }
  }

  // One program per MeshForm, indexed by the enum's value; a new form needs a larger array.
  device_objects::Program forms_[3];
  ComPtr<ID3D11PixelShader> depthWriter_;
  ComPtr<ID3D11Buffer> constants_;
  ComPtr<ID3D11Buffer> instances_;
  // Counted in records, not bytes, and 0 whenever there is no buffer.
  std::uint32_t instanceCapacity_ = 0;
  ComPtr<ID3D11BlendState> depthOnlyBlend_;
  ComPtr<ID3D11BlendState> colourBlend_;
  ComPtr<ID3D11BlendState> minimumBlend_;
  ComPtr<ID3D11DepthStencilState> writingDepth_;
  ComPtr<ID3D11DepthStencilState> testingDepth_;
  ComPtr<ID3D11SamplerState> sampler_;
  ComPtr<ID3D11Texture2D> white_;
  ComPtr<ID3D11ShaderResourceView> whiteView_;
  ComPtr<ID3D11RasterizerState> raster_;
  ComPtr<ID3D11Texture2D> depthTexture_;
  ComPtr<ID3D11DepthStencilView> depthView_;
  std::uint32_t depthWidth_ = 0;
  std::uint32_t depthHeight_ = 0;
  // The slice the next draw takes, from 0 to 127.
  std::uint32_t slice_ = 0;
  ID3D11RenderTargetView* gameTarget_ = nullptr;  // the core's saved state holds it
  ComPtr<ID3D11RenderTargetView> linearDepthTarget_;
  const ID3D11Resource* linearDepthResource_ = nullptr;  // compared, never used
  pack_format::RecordCache<pack_format::Mesh, MeshBuffers> meshes_;
};

}  // namespace

ModelDrawing& modelPipeline() {
  // Built on the first call and shared by every later one; its device objects come later, through
  // make.
  static ModelPipeline pipeline;
  return pipeline;
}

}  // namespace tsn::graphics
