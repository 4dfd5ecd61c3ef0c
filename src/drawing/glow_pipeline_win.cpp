// The glow pipeline on the game's device.
//
//   make, drop          the fifteen programs, the constant buffer, the states
//   bind                what every glow draw shares
//   plain draws         lines, circles, bands, walls, sheets: one draw a batch
//   skins               cover pass, then the outline pass that reads the cover
//   splats              one pass, reading the cover a skin left in this moment
//
// Resources: linear depth on pixel slot 0; a skin's or splat set's data on
// vertex slot 1; the skins' cover on vertex slot 2. The two vertex slots are
// the game's too, so whatever it had there is put back before a draw returns.
#include "drawing/glow_pipeline.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/device_objects_win.h"
#include "drawing/shader_blobs.h"

namespace tsn::graphics {
namespace {

using Microsoft::WRL::ComPtr;

// Empty while the clock runs. It lives outside the pipeline, so a fixed time outlasts a drop and a
// new make.
std::optional<double> fixedClock;

// The programs in the order they are created.
enum Program : std::size_t {
  CircleVertex,
  CirclePixel,
  LineVertex,
  LinePixel,
  BandVertex,
  BandPixel,
  WallVertex,
  WallPixel,
  SheetVertex,
  SheetPixel,
  SplatVertex,
  StreakPixel,
  CoverVertex,
  CoverPixel,
  OutlineVertex,
  // Sizes the name table and both shader arrays, so it has to stay last.
  ProgramCount,
};
// Indexed by Program: the names must keep the order of the enumerators, or a program would be
// stored under another's number.
constexpr const char* kProgramNames[ProgramCount] = {
    "glow_circle_vertex", "glow_circle_pixel", "glow_line_vertex",  "glow_line_pixel",
    "glow_band_vertex",   "glow_band_pixel",   "glow_wall_vertex",  "glow_wall_pixel",
    "glow_sheet_vertex",  "glow_sheet_pixel",  "glow_splat_vertex", "glow_streak_pixel",
    "glow_cover_vertex",  "glow_cover_pixel",  "glow_outline_vertex"};

// D3D11 takes no resource above 128 MiB.
constexpr std::uint64_t kLargestUpload = 128ull << 20;

// Puts back the vertex-stage resource a draw borrows, on every way out.
class BorrowedVertexSlot {
 public:
  BorrowedVertexSlot(ID3D11DeviceContext* context, UINT slot) : context_(context), slot_(slot) {
    // The call adds a reference to the view it returns, which the destructor gives back.
    context_->VSGetShaderResources(slot_, 1, &saved_);
  }
  ~BorrowedVertexSlot() {
    // An empty slot is saved as null and bound again as null, so our view does not stay behind in
    // it.
    context_->VSSetShaderResources(slot_, 1, &saved_);
    if (saved_ != nullptr) saved_->Release();
  }
  // A copy would release the saved reference a second time.
  BorrowedVertexSlot(const BorrowedVertexSlot&) = delete;
  BorrowedVertexSlot& operator=(const BorrowedVertexSlot&) = delete;
  // A null view is allowed and leaves the slot empty for the draw.
  void bind(ID3D11ShaderResourceView* view) { context_->VSSetShaderResources(slot_, 1, &view); }

 private:
  ID3D11DeviceContext* context_;
  UINT slot_;
  ID3D11ShaderResourceView* saved_ = nullptr;
};

// The render targets and depth view bound when the skin draw began.
class BoundTargets {
 public:
  explicit BoundTargets(ID3D11DeviceContext* context) : context_(context) {
    // Each target and the depth view come back with a reference added, held until the destructor
    // so that bindAgain can still use them.
    context_->OMGetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, targets_, &depth_);
  }
  ~BoundTargets() {
    for (ID3D11RenderTargetView* target : targets_) {
      if (target != nullptr) target->Release();
    }
    if (depth_ != nullptr) depth_->Release();
  }
  BoundTargets(const BoundTargets&) = delete;
  BoundTargets& operator=(const BoundTargets&) = delete;
  void bindAgain() {
    // Also takes the cover off the output, which has to happen before its view can be read by a
    // shader.
    context_->OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, targets_, depth_);
  }

 private:
  ID3D11DeviceContext* context_;
  ID3D11RenderTargetView* targets_[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
  ID3D11DepthStencilView* depth_ = nullptr;
};

// Empty when the upload failed; callers test the view to tell.
struct Upload {
  ComPtr<ID3D11Buffer> buffer;
  ComPtr<ID3D11ShaderResourceView> view;
};

// Owns the device objects of the glow kinds and the cover of the current moment. A draw checks
// ready, packs its records, fills the constant buffer and then sets its programs; having nothing
// to draw counts as success, and a failure goes through refuse. The draws rely on bind having run
// for the moment, since they do not set the shared states themselves, and on endMoment afterwards,
// so that the next moment's first skin clears the cover.
class GlowPipeline final : public device_objects::DevicePipeline<GlowDrawing> {
 private:
  // ------------------------------------------------------------------------
  // make, drop
  // ------------------------------------------------------------------------
  const char* make(ID3D11Device* device) override {
    for (std::size_t i = 0; i < ProgramCount; ++i) {
      const ShaderBlob* blob = findShaderBlob(kProgramNames[i]);
      // The blob's own stage picks the array, and the slot with the same number in the other array
      // stays null. A vertex program passed as a pixel program would therefore bind no shader.
      const bool made =
          blob != nullptr &&
          (blob->stage == ShaderStage::Vertex
               ? SUCCEEDED(device->CreateVertexShader(blob->bytes, blob->size, nullptr,
                                                      &vertexShaders_[i]))
               : SUCCEEDED(device->CreatePixelShader(blob->bytes, blob->size, nullptr,
                                                     &pixelShaders_[i])));
      if (!made) return "Could not create the glow shaders.";
    }
    if (FAILED(device_objects::makeConstants(device, sizeof(GlowConstants), &constants_))) {
      return "Could not create the glow constant buffer.";
    }
    D3D11_BLEND_DESC glow = device_objects::overBlend();
    glow.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;  // premultiplied
    if (const char* failed = device_objects::makeStates(
            device, glow, device_objects::noDepth(),
            device_objects::solidRaster(D3D11_CULL_NONE, true), states_,
            {"Could not create the glow blend state.",
             "Could not create the glow depth-stencil state.",
             "Could not create the glow rasterizer state."})) {
      return failed;
    }
    // The cover holds 1 / depth: the greatest is the nearest skin surface.
    const D3D11_BLEND_DESC cover =
        device_objects::minMaxBlend(D3D11_BLEND_OP_MAX, D3D11_COLOR_WRITE_ENABLE_ALL);
    if (FAILED(device->CreateBlendState(&cover, &coverBlend_))) {
      return "Could not create the cover's blend state.";
    }
    // The clock counts from here, so it starts again at 0 each time the pipeline is made.
    start_ = std::chrono::steady_clock::now();
    return nullptr;
  }

  void drop() override {
    for (auto& shader : vertexShaders_) shader.Reset();
    for (auto& shader : pixelShaders_) shader.Reset();
    constants_.Reset();
    states_ = {};
    coverBlend_.Reset();
    // The cached views belong to the device being left. Kept, they would be found again by
    // skinView and bound on the next device.
    skins_.clear();
    splats_.clear();
    releaseCover();
  }

 public:
  // ------------------------------------------------------------------------
  // bind
  // ------------------------------------------------------------------------
  void bind(const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    // The draws return false under the same conditions, so skipping the binding leaves no draw
    // running without it.
    if (!loaded_ || context == nullptr) return;
    device_objects::bindForMoment(context, states_, nullptr, constants_.Get(), moment.linearDepth);
  }

  // ------------------------------------------------------------------------
  // plain draws
  // ------------------------------------------------------------------------
  bool drawLines(std::span<const GlowLine> lines, const Camera& view,
                 const MomentState& moment) override {
    return drawPlain(lines, kLineVertices, LineVertex, LinePixel, view, moment);
  }
  bool drawCircles(std::span<const GlowCircle> circles, const Camera& view,
                   const MomentState& moment) override {
    return drawPlain(circles, kCircleVertices, CircleVertex, CirclePixel, view, moment);
  }
  bool drawBands(std::span<const GlowBand> bands, const Camera& view,
                 const MomentState& moment) override {
    return drawPlain(bands, kBandVertices, BandVertex, BandPixel, view, moment);
  }
  bool drawWalls(std::span<const GlowWall> walls, const Camera& view,
                 const MomentState& moment) override {
    return drawPlain(walls, kWallVertices, WallVertex, WallPixel, view, moment);
  }
  bool drawSheets(std::span<const GlowSheet> sheets, const Camera& view,
                  const MomentState& moment) override {
    return drawPlain(sheets, kSheetVertices, SheetVertex, SheetPixel, view, moment);
  }

  // ------------------------------------------------------------------------
  // skins
  // ------------------------------------------------------------------------
  bool drawSkin(const pack_format::Skin& skin, std::span<const GlowInstance> placements,
                bool doubled, const Camera& view, const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!ready(moment)) return false;
    // Nothing to upload, and a buffer of no bytes cannot be made.
    if (skin.triangleCount == 0) return true;
    // The view is borrowed from the cache, which keeps the reference; it is not released here.
    ID3D11ShaderResourceView* data = skinView(skin);
    if (data == nullptr) return refuse("Could not upload a skin.");
    GlowConstants constants{};
    const std::size_t count = packGlowItems(skin, placements, constants.items);
    if (count == 0) return true;
    const std::uint64_t coverVertices = skinCoverVertices(skin, count);
    const std::uint64_t outlineVertices = skinOutlineVertices(skin, count, doubled);
    // Draw takes a 32-bit count, and the casts below would silently cut a larger one to a wrong
    // number of vertices.
    if (coverVertices > std::numeric_limits<UINT>::max() ||
        outlineVertices > std::numeric_limits<UINT>::max()) {
      return refuse("Could not upload a skin.");
    }
    if (!makeCover(moment)) return refuse("Could not create the skins' cover.");
    constants.header = header(view, moment, doubled);
    if (!fill(context, constants)) return false;

    // Every refusal lies above this line, so a skin that fails leaves the targets and vertex slots
    // as they were. From here on the slots are put back by destructors and the targets by
    // bindAgain.
    BoundTargets targets(context);
    BorrowedVertexSlot skinSlot(context, 1);
    skinSlot.bind(data);
    // Cleared by the first skin of a moment only. Later skins add to the same cover, so their
    // outlines are tested against the skins drawn before them too.
    if (!coverCleared_) {
      // Zero stands for an endless distance, so it loses to every surface under the max blend.
      // Surfaces at depths 100 and 400 write 0.01 and 0.0025, and 0.01 stays.
      const float nothing[4] = {0, 0, 0, 0};
      context->ClearRenderTargetView(coverTarget_.Get(), nothing);
      coverCleared_ = true;
    }
    // The cover pass: the nearest skin surface of the moment, per pixel.
    context->OMSetRenderTargets(1, coverTarget_.GetAddressOf(), nullptr);
    const float factor[4] = {0, 0, 0, 0};
    // No depth view is bound in this pass; the max blend alone decides which skin surface a pixel
    // keeps, in whatever order the triangles come.
    context->OMSetBlendState(coverBlend_.Get(), factor, 0xFFFFFFFFu);
    useProgram(context, CoverVertex, CoverPixel);
    context->Draw(static_cast<UINT>(coverVertices), 0);

    // The outline pass, into the game's targets again, reading the cover.
    targets.bindAgain();
    // The cover pass replaced the blend state. The outlines need the glow's own again, and so do
    // the plain draws and splats that follow, which do not set it.
    bindGlowBlend(context);
    // Borrowed only after the cover has left the output, because Direct3D 11 binds null in place
    // of a view whose resource is still a render target. Leaving the function takes the cover off
    // this slot again, so the next skin can render into it.
    BorrowedVertexSlot coverSlot(context, 2);
    coverSlot.bind(coverView_.Get());
    useProgram(context, OutlineVertex, StreakPixel);
    // A skin without outlines draws 0 vertices here, yet its surface has entered the cover and can
    // hide splats.
    context->Draw(static_cast<UINT>(outlineVertices), 0);
    status_ = "ok";
    return true;
  }

  // ------------------------------------------------------------------------
  // splats
  // ------------------------------------------------------------------------
  bool drawSplats(const pack_format::Splats& splats, std::span<const GlowInstance> placements,
                  const Camera& view, const MomentState& moment) override {
    ID3D11DeviceContext* context = moment.context;
    if (!ready(moment)) return false;
    if (splats.count == 0) return true;
    ID3D11ShaderResourceView* data = splatView(splats);
    if (data == nullptr) return refuse("Could not upload splats.");
    GlowConstants constants{};
    const std::size_t count = packGlowItems(splats, placements, constants.items);
    if (count == 0) return true;
    const std::uint64_t vertices = splatVertices(splats, count);
    // Checked before the constants are written and the slots borrowed, so a set that is too large
    // changes nothing on the context.
    if (vertices > std::numeric_limits<UINT>::max()) return refuse("Could not upload splats.");
    constants.header = header(view, moment, false);
    if (!fill(context, constants)) return false;

    BorrowedVertexSlot splatSlot(context, 1);
    BorrowedVertexSlot coverSlot(context, 2);
    splatSlot.bind(data);
    // Only a skin drawn before them in this moment hides them.
    coverSlot.bind(coverCleared_ ? coverView_.Get() : nullptr);
    useProgram(context, SplatVertex, StreakPixel);
    context->Draw(static_cast<UINT>(vertices), 0);
    status_ = "ok";
    return true;
  }

  // Drops the flag but keeps the texture, which the next moment reuses if its size is the same.
  void endMoment() override { coverCleared_ = false; }

 private:
  // A draw that fails draws nothing and leaves the next one to try again.
  bool refuse(const char* reason) {
    // The text stays until another refusal or until a draw that reaches the device sets "ok"; a
    // draw with nothing to do leaves it alone.
    status_ = reason;
    return false;
  }

  bool ready(const MomentState& moment) const {
    // The linear depth is required as well as the context, so a moment without it gets no glow at
    // all.
    return loaded_ && moment.context != nullptr && moment.linearDepth != nullptr;
  }

  void bindGlowBlend(ID3D11DeviceContext* context) {
    const float factor[4] = {0, 0, 0, 0};
    context->OMSetBlendState(states_.blend.Get(), factor, 0xFFFFFFFFu);
  }

  void useProgram(ID3D11DeviceContext* context, Program vertex, Program pixel) {
    context->VSSetShader(vertexShaders_[vertex].Get(), nullptr, 0);
    context->PSSetShader(pixelShaders_[pixel].Get(), nullptr, 0);
  }

  GlowHeader header(const Camera& view, const MomentState& moment, bool doubled) const {
    // The steady clock does not jump when the system time is set. glowClock then wraps the seconds
    // at an hour: 3725 becomes 125.
    const double seconds =
        fixedClock ? *fixedClock
                   : std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return glowHeader(view, moment.farPlane, moment.width, moment.height, glowClock(seconds),
                      doubled);
  }

  bool fill(ID3D11DeviceContext* context, const GlowConstants& constants) {
    // The whole block is rewritten for each draw, not just the packed items; the unused ones are
    // zero because callers start from an empty GlowConstants.
    if (!device_objects::rewrite(context, constants_.Get(), &constants, sizeof constants)) {
      return refuse("Could not map the glow constant buffer.");
    }
    return true;
  }

  // The shared path of the five plain kinds. The record type selects the packGlowItems overload,
  // while the vertex count and the two programs come from the caller and have to belong to the
  // same kind.
  template <class Record>
  bool drawPlain(std::span<const Record> records, std::uint32_t verticesEach, Program vertex,
                 Program pixel, const Camera& view, const MomentState& moment) {
    ID3D11DeviceContext* context = moment.context;
    if (!ready(moment)) return false;
    if (records.empty()) return true;
    GlowConstants constants{};
    const std::size_t count = packGlowItems(records, constants.items);
    // Reached when no record in the batch had usable geometry; that is not a failure, and the
    // constant buffer is left unwritten.
    if (count == 0) return true;
    constants.header = header(view, moment, false);
    if (!fill(context, constants)) return false;
    useProgram(context, vertex, pixel);
    // Needs no 32-bit check as skins and splats do: the largest case, 64 walls of 9216 vertices,
    // is 589,824.
    context->Draw(static_cast<UINT>(count) * verticesEach, 0);
    status_ = "ok";
    return true;
  }

  // An immutable buffer of four-float elements and its typed view.
  Upload upload(const std::vector<std::uint8_t>& bytes) {
    Upload made;
    D3D11_BUFFER_DESC desc{};
    // The cast loses nothing, as both callers keep the size within kLargestUpload.
    desc.ByteWidth = static_cast<UINT>(bytes.size());
    // An immutable buffer has to receive its contents when it is created, which is why the data
    // goes into the same call.
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA data{bytes.data(), 0, 0};
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    view.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    view.Buffer.FirstElement = 0;
    // Elements are 16 bytes, so a 32-byte vertex or splat record spans two of them and a triangle
    // record one.
    view.Buffer.NumElements = static_cast<UINT>(bytes.size() / 16);
    if (FAILED(device_->CreateBuffer(&desc, &data, &made.buffer)) ||
        FAILED(device_->CreateShaderResourceView(made.buffer.Get(), &view, &made.view))) {
      // Returning an empty Upload also releases the buffer when only its view could not be made.
      return {};
    }
    return made;
  }

  // A skin's vertex records, then its triangle records, as one buffer.
  ID3D11ShaderResourceView* skinView(const pack_format::Skin& skin) {
    // A skin already in the cache skips the copy, the check of its values and the upload.
    if (const Upload* found = skins_.find(skin)) return found->view.Get();
    // 1000 vertices and 2000 triangles come to 32,000 bytes each, 64,000 together. The sums are
    // 64-bit so that large counts are compared with the limit before they can wrap.
    const std::uint64_t vertexBytes = std::uint64_t{skin.vertexCount} * 32;
    const std::uint64_t triangleBytes = std::uint64_t{skin.triangleCount} * 16;
    // Tested before the vector is allocated. A skin with no vertices may have a null vertex
    // pointer, but triangles are required, since drawSkin has already returned for a count of 0.
    if (vertexBytes + triangleBytes > kLargestUpload || skin.triangles == nullptr ||
        (vertexBytes > 0 && skin.vertices == nullptr)) {
      return nullptr;
    }
    std::vector<std::uint8_t> bytes(vertexBytes + triangleBytes);
    // memcpy must not be given a null pointer even for 0 bytes.
    if (vertexBytes > 0) std::memcpy(bytes.data(), skin.vertices, vertexBytes);
    std::memcpy(bytes.data() + vertexBytes, skin.triangles, triangleBytes);
    // Works on the copy, so the pack's own records keep their values.
    makePackDataFinite(bytes);
    Upload made = upload(bytes);
    // A failed upload is not kept in the cache, so the next draw of this skin tries again.
    if (made.view == nullptr) return nullptr;
    return skins_.keep(skin, std::move(made)).view.Get();
  }

  ID3D11ShaderResourceView* splatView(const pack_format::Splats& splats) {
    if (const Upload* found = splats_.find(splats)) return found->view.Get();
    const std::uint64_t size = std::uint64_t{splats.count} * 32;
    // 4,194,304 splats of 32 bytes are exactly the limit and still pass; one more is refused.
    if (size > kLargestUpload || splats.splats == nullptr) return nullptr;
    std::vector<std::uint8_t> bytes(splats.splats, splats.splats + size);
    makePackDataFinite(bytes);
    Upload made = upload(bytes);
    if (made.view == nullptr) return nullptr;
    return splats_.keep(splats, std::move(made)).view.Get();
  }

  // The cover follows the moment's size; made again only when it changes.
  bool makeCover(const MomentState& moment) {
    if (moment.width <= 0 || moment.height <= 0) return false;
    const auto width = static_cast<std::uint32_t>(moment.width);
    const auto height = static_cast<std::uint32_t>(moment.height);
    if (coverTexture_ != nullptr && coverWidth_ == width && coverHeight_ == height) return true;
    // Also resets the cleared flag, so a cover of a new size is cleared before a skin is drawn
    // into it.
    releaseCover();
    const D3D11_TEXTURE2D_DESC desc =
        device_objects::texture2D(width, height, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, &coverTexture_)) ||
        FAILED(device_->CreateRenderTargetView(coverTexture_.Get(), nullptr, &coverTarget_)) ||
        FAILED(device_->CreateShaderResourceView(coverTexture_.Get(), nullptr, &coverView_))) {
      // Gives up the parts that were made. The reuse test above looks at the texture and not the
      // views, so a half-made cover must not remain.
      releaseCover();
      return false;
    }
    // Recorded only once all three objects exist, so the size describes a complete cover.
    coverWidth_ = width;
    coverHeight_ = height;
    return true;
  }

  void releaseCover() {
    coverView_.Reset();
    coverTarget_.Reset();
    coverTexture_.Reset();
    coverWidth_ = coverHeight_ = 0;
    coverCleared_ = false;
  }

  ComPtr<ID3D11VertexShader> vertexShaders_[ProgramCount];
  ComPtr<ID3D11PixelShader> pixelShaders_[ProgramCount];
  ComPtr<ID3D11Buffer> constants_;
  device_objects::DrawStates states_;  // the glow's blend, premultiplied
  ComPtr<ID3D11BlendState> coverBlend_;
  // Own the uploaded buffers until drop; the views handed to the draws are borrowed from here.
  pack_format::RecordCache<pack_format::Skin, Upload> skins_;
  pack_format::RecordCache<pack_format::Splats, Upload> splats_;
  ComPtr<ID3D11Texture2D> coverTexture_;
  ComPtr<ID3D11RenderTargetView> coverTarget_;
  ComPtr<ID3D11ShaderResourceView> coverView_;
  std::uint32_t coverWidth_ = 0;
  std::uint32_t coverHeight_ = 0;
  // True from the first skin's clear until endMoment or until the cover is released; while false,
  // splats are drawn as if no skin covered them.
  bool coverCleared_ = false;
  std::chrono::steady_clock::time_point start_{};
};

GlowPipeline& instance() {
  // Made at the first call and kept for the life of the program; its device objects come and go
  // through make and drop.
  static GlowPipeline pipeline;
  return pipeline;
}

}  // namespace

GlowDrawing& glowPipeline() { return instance(); }
void fixGlowClock(std::optional<double> secondsSinceCreate) { fixedClock = secondsSinceCreate; }

}  // namespace tsn::graphics
