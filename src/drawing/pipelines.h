#pragma once
// What the graphics core needs of each pipeline, and of the game's context
// state: one interface each, so that the core's ordering, batching and state
// bracketing are the same code whether a pipeline draws on the game's device
// or records its calls in a test. A pipeline this build does not have yet
// stands in as one that fails to create, so nothing is queued for it.
//
// Render thread only, like everything that draws.

#include <cstdint>
#include <span>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "drawing/drawing_records.h"
#include "drawing/world_drawing.h"

struct ID3D11RenderTargetView;

namespace tsn::pack_format {
struct Mesh;
struct Skin;
struct Splats;
}  // namespace tsn::pack_format

namespace tsn::graphics {

struct Camera;
using world_drawing::MomentState;

// A call a pipeline does not take draws nothing and says so by returning false.
class Pipeline {
 public:
  virtual ~Pipeline() = default;
  // False with the reason in the status when it cannot draw.
  virtual bool create(ID3D11Device* device) = 0;
  // Safe at any time; back to "not loaded".
  virtual void release() = 0;
  bool loaded() const { return loaded_; }
  const std::string& status() const { return status_; }

 protected:
  // A failed create: everything made so far let go, the reason kept.
  bool fail(const char* reason) {
    release();
    status_ = reason;
    return false;
  }

  bool loaded_ = false;
  std::string status_ = "not loaded";
};

class ShapeDrawing : public Pipeline {
 public:
  virtual void bind(const MomentState&) {}
  virtual bool draw(std::span<const ShapeVertex>, const Camera&, const MomentState&) {
    return false;
  }
};

class DecalDrawing : public Pipeline {
 public:
  virtual bool draw(std::span<const GroundMarking>, std::span<const RadialSlice>,
                    std::span<const GroundMarking> /*members*/, const Camera&, const MomentState&) {
    return false;
  }
};

class ModelDrawing : public Pipeline {
 public:
  virtual bool uploadInstances(std::span<const ModelInstance>, const MomentState&) { return false; }
  virtual bool bind(const MomentState&, ID3D11RenderTargetView* /*gameTarget*/) { return false; }
  virtual bool draw(const pack_format::Mesh&, ID3D11ShaderResourceView* /*texture*/,
                    std::uint32_t /*first*/, std::uint32_t /*count*/, float /*near*/,
                    float /*far*/, int /*pass*/, const Camera&, const MomentState&) {
    return false;
  }
  virtual void resetSlices() {}
};

class GlowDrawing : public Pipeline {
 public:
  virtual void bind(const MomentState&) {}
  virtual bool drawLines(std::span<const GlowLine>, const Camera&, const MomentState&) {
    return false;
  }
  virtual bool drawCircles(std::span<const GlowCircle>, const Camera&, const MomentState&) {
    return false;
  }
  virtual bool drawBands(std::span<const GlowBand>, const Camera&, const MomentState&) {
    return false;
  }
  virtual bool drawWalls(std::span<const GlowWall>, const Camera&, const MomentState&) {
    return false;
  }
  virtual bool drawSheets(std::span<const GlowSheet>, const Camera&, const MomentState&) {
    return false;
  }
  virtual bool drawSkin(const pack_format::Skin&, std::span<const GlowInstance>, bool /*doubled*/,
                        const Camera&, const MomentState&) {
    return false;
  }
  virtual bool drawSplats(const pack_format::Splats&, std::span<const GlowInstance>,
                          const Camera&, const MomentState&) {
    return false;
  }
  // The skins' cover is cleared again in the next moment.
  virtual void endMoment() {}
};

class FlameDrawing : public Pipeline {
 public:
  virtual void bind(const MomentState&) {}
  virtual bool drawFlames(std::span<const Flame>, const Camera&, const MomentState&) {
    return false;
  }
  virtual bool drawSmoke(std::span<const SmokePlume>, const Camera&, const MomentState&) {
    return false;
  }
};

class FogDrawing : public Pipeline {
 public:
  virtual bool draw(const FogSettings&, const Camera&, const MomentState&) { return false; }
};

class PictureDrawing : public Pipeline {
 public:
  virtual bool draw(std::span<const Picture>, const Camera&, const MomentState&) { return false; }
};

// The quad renderer: textured, coloured triangles on the screen (texts and
// screen shapes, against the world atlas) and standing in the world (world texts).
class TextDrawing : public Pipeline {
 public:
  virtual void bind(const MomentState&) {}
  // A depth above 0 hides the batch where the world stands nearer than it
  // (inches along the view); that needs the moment's linear depth.
  virtual bool drawScreen(std::span<const ScreenVertex>, ID3D11ShaderResourceView* /*texture*/,
                          const MomentState&, float /*depth*/) {
    return false;
  }
  // False when a run was skipped; the others are drawn.
  virtual bool drawWorld(std::span<const WorldVertex>, std::span<const QuadRun>,
                         const glm::mat4& /*viewProjection*/, const glm::vec3& /*cameraPosition*/,
                         const glm::vec3& /*cameraForward*/, const MomentState&) {
    return false;
  }
  // All the vertices as one run.
  bool drawWorldRun(std::span<const WorldVertex> vertices, ID3D11ShaderResourceView* texture,
                    int depthMode, const glm::mat4& viewProjection,
                    const glm::vec3& cameraPosition, const glm::vec3& cameraForward,
                    const MomentState& moment) {
    const QuadRun run{texture, depthMode, 0, static_cast<std::uint32_t>(vertices.size())};
    return drawWorld(vertices, {&run, 1}, viewProjection, cameraPosition, cameraForward, moment);
  }
};

// The game's context state around our drawing: saved at the first binding of a
// moment, given back at its end.
class StateKeeper {
 public:
  virtual ~StateKeeper() = default;
  virtual void save(ID3D11DeviceContext*) {}
  virtual void restore(ID3D11DeviceContext*) {}
  // The game's first render target as saved (the model pipeline draws into it).
  virtual ID3D11RenderTargetView* savedTarget() const { return nullptr; }
};

struct Pipelines {
  ShapeDrawing* shapes;
  ModelDrawing* models;
  DecalDrawing* decals;
  FogDrawing* fog;
  FlameDrawing* flames;
  GlowDrawing* glows;
  PictureDrawing* pictures;
  TextDrawing* text;
  StateKeeper* state;
};

// This build's own pipelines and state keeper.
const Pipelines& builtPipelines();
// The set the core uses; the build's own until a test hands its own (or null
// to go back). Only between graphics stop and start.
const Pipelines& pipelines();
void usePipelines(const Pipelines* replacement);

// What a pipeline this build does not have says when asked to create.
inline constexpr const char* kNotBuiltYet = "this version has no such drawing yet";

template <class Drawing>
class NotBuilt final : public Drawing {
 public:
  bool create(ID3D11Device*) override {
    this->status_ = kNotBuiltYet;
    return false;
  }
  void release() override { this->status_ = "not loaded"; }
};

}  // namespace tsn::graphics
