#pragma once
// The graphics core: the one place through which our drawing reaches the game's
// immediate context. It creates and releases the pipelines, saves the game's
// state at the first binding of a moment and gives it back at the moment's end,
// binds a pipeline only when another is bound, and holds the three queues whose
// contents are ordered before they are drawn (ground markings, models, texts in
// the world). Render thread only.

#include <cstdint>
#include <span>
#include <string>

#include <glm/vec3.hpp>

#include "drawing/drawing_records.h"
#include "drawing/world_drawing.h"

struct ID3D11ShaderResourceView;

namespace tsn::pack_format {
struct Mesh;
}

namespace tsn::graphics {

enum PipelineKind : int { NoPipeline = 0, Shapes = 1, Models = 2, Text = 3, Flames = 4, Glows = 5 };

// At the first frame, after the device is taken: false without a MumbleLink block.
bool startGraphics(const void* mumbleLink);
// The last step of the graphics release.
void stopGraphics();
// The MumbleLink block kept from the start, or null.
const void* mumbleLink();

// Saves the game's state when this moment has not yet, then binds the kind
// unless it is bound already. False when the kind cannot be bound.
bool usePipeline(int kind, const world_drawing::MomentState& moment);
// Draws what the queues hold (or drops it outside a moment or without a
// camera); first step of every drawing call.
void flushQueued();
// After the encounter has drawn a moment: flushes, gives the game its state
// back and forgets the bound pipeline.
void endMoment();

struct Bounds {
  glm::vec3 centre{0.0f};
  float radius = 0.0f;
  bool valid = false;  // a mesh without vertices has none
};
// A mesh's bounding sphere in mesh space (inches), kept for the whole load.
Bounds meshBounds(const pack_format::Mesh& mesh);

// The queues, for the drawing operations (drawing_api.h), which check the
// moment, the camera and the pipeline first.
// Appends to this flush's lists and gives the index of the first appended.
std::uint32_t appendSlices(std::span<const RadialSlice> slices);
std::uint32_t appendMembers(std::span<const GroundMarking> members);
void queueMarkingRecord(const GroundMarking& marking);

struct ModelGroup {
  const pack_format::Mesh* mesh = nullptr;
  glm::vec3 centre{0.0f};
  float radius = 0.0f;
  float nearDepth = 0.0f;
  float farDepth = 0.0f;
  int pass = 0;
  ID3D11ShaderResourceView* texture = nullptr;
};
void queueModels(const ModelGroup& group, std::span<const ModelInstance> instances);
// The newest queued model group whose sphere holds the point, or -1.
int anchorFor(const glm::vec3& point);
void queueText(const QueuedText& text, int anchor);

}  // namespace tsn::graphics
