/*
 * Holds back ground markings, models and world texts in shared lists and draws them when
 * flushQueued runs: markings first, then models and texts together by falling distance. One Core
 * object carries these lists, whether the game's state has been saved, and the pipeline kind last
 * bound. The indices given out by appendSlices, appendMembers and anchorFor count into lists that
 * the next flush empties, so they must be used before it. endMoment flushes first and restores
 * afterwards, since drawing the queues can itself bind pipelines.
 */
#include "drawing/graphics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>
#include <imgui.h>

#include "core/log.h"
#include "core/pack_format.h"
#include "core/perf.h"
#include "drawing/camera.h"
#include "drawing/constant_packing.h"
#include "drawing/decal_pipeline.h"
#include "drawing/fonts.h"
#include "drawing/model_pipeline.h"
#include "drawing/pipelines.h"
#include "drawing/screen_drawing.h"
#include "drawing/text_layout.h"

namespace tsn::graphics {
namespace {

struct QueuedModels {
  const pack_format::Mesh* mesh;
  // With count, a range in Core::instances, which the groups of one flush share.
  std::uint32_t first;
  std::uint32_t count;
  glm::vec3 centre;
  float radius;
  float nearDepth;
  float farDepth;
  int pass;
  ID3D11ShaderResourceView* texture;
};

struct TextEntry {
  QueuedText text;  // text.text points into the queue's bytes only while it is drawn
  std::size_t offset;  // of its zero-terminated copy in the queue's bytes
  int anchor;  // model entry, or -1
};

// One entry of the draw order; sorting these small keys leaves models and texts in place, so
// anchors and indices stay right.
struct SortKey {
  float distance;
  // Tells which list index counts into: texts when true, models when false.
  bool text;
  std::uint32_t index;
};

struct Core {
  const void* mumbleLink = nullptr;
  bool saved = false;
  // The context the state was saved from, kept because endMoment is given no moment to take it
  // from.
  ID3D11DeviceContext* savedContext = nullptr;
  // Must match what is really bound, since usePipeline skips the binding when the kind asked for
  // equals it.
  int bound = NoPipeline;
  std::vector<GroundMarking> markings;
  std::vector<RadialSlice> slices;
  std::vector<GroundMarking> members;
  std::vector<QueuedModels> models;
  // A box round every queued group's sphere: a text outside it has no anchor,
  // found without walking the groups.
  glm::vec3 modelsLeast{std::numeric_limits<float>::max()};
  glm::vec3 modelsMost{std::numeric_limits<float>::lowest()};
  std::vector<ModelInstance> instances;
  std::vector<TextEntry> texts;
  // The queued texts' own copies, one after another: a steady frame reuses the
  // room, where a string each would allocate.
  std::string textBytes;
  std::vector<SortKey> keys;
  std::vector<WorldVertex> textVertices;
  std::vector<ScreenVertex> textLine;
  pack_format::RecordCache<pack_format::Mesh, Bounds> bounds;
  // The last mesh's bounds besides: groups of one mesh come one after another
  // (a board's posts), and this spares each the table's lookup.
  const pack_format::Mesh* lastMesh = nullptr;
  // Compared along with the address, so that another mesh at the same address is not given the old
  // bounds.
  std::uint64_t lastGeneration = 0;
  Bounds lastBounds;
};

Core core;

// The returned reference is to the single remembered entry, which the next call overwrites.
const Bounds& rememberBounds(const pack_format::Mesh& mesh, const Bounds& bounds) {
  core.lastMesh = &mesh;
  core.lastGeneration = mesh.generation;
  core.lastBounds = bounds;
  return core.lastBounds;
}

void clearMarkings() {
  core.markings.clear();
  core.slices.clear();
  core.members.clear();
}

void clearModelsAndTexts() {
  core.models.clear();
  // The box only ever grows while groups are queued, so it has to go back to its inverted, empty
  // state with them.
  core.modelsLeast = glm::vec3(std::numeric_limits<float>::max());
  core.modelsMost = glm::vec3(std::numeric_limits<float>::lowest());
  core.instances.clear();
  core.texts.clear();
  core.textBytes.clear();
}

// A position the encounter computed as NaN must not break the sort's ordering,
// which is undefined behaviour for std::stable_sort: it counts as farthest.
float sortDistance(const glm::vec3& point, const glm::vec3& camera) {
  const float distance = glm::length(point - camera);
  return std::isfinite(distance) ? distance : std::numeric_limits<float>::max();
}

// Laid out at the world fonts' 64 pixels and drawn against the linear depth.
void drawQueuedText(TextEntry& entry, const Camera& view, const MomentState& moment) {
  const ImFont* font = fonts::font(64.0f, entry.text.family);
  const fonts::Atlas* atlas = fonts::worldAtlas();
  // Written as a negated comparison so that a NaN size is turned away too.
  if (font == nullptr || atlas == nullptr || !(font->FontSize > 0.0f)) return;
  // The pointer is set this late because queueing further texts can move textBytes to another
  // allocation; the offset stays right through that.
  entry.text.text = core.textBytes.c_str() + entry.offset;
  core.textVertices.clear();
  layOutWorldText(core.textVertices, core.textLine, *font, entry.text);
  // The layout is checked first, so a text that yields no vertices costs no change of pipeline.
  if (core.textVertices.empty() || !usePipeline(Text, moment)) return;
  pipelines().text->drawWorldRun(core.textVertices, atlas->view, AgainstLinearDepth,
                                 view.viewProjection, view.position, view.forward, moment);
}

// Models and world texts, far to near. A text anchored to a model group is not
// sorted by itself: it follows its group directly, so that no other entry can
// come between them.
void flushModelsAndTexts(const Camera& view, const MomentState& moment) {
  const Pipelines& p = pipelines();
  std::vector<SortKey>& keys = core.keys;
  keys.clear();
  for (std::uint32_t i = 0; i < core.models.size(); ++i) {
    keys.push_back({sortDistance(core.models[i].centre, view.position), false, i});
  }
  for (std::uint32_t i = 0; i < core.texts.size(); ++i) {
    if (core.texts[i].anchor < 0) {
      keys.push_back({sortDistance(core.texts[i].text.position, view.position), true, i});
    }
  }
  bool modelsReady = false;
  // All groups' instances go up once, before the sort; each draw then picks its own range by first
  // and count.
  if (!core.instances.empty()) modelsReady = p.models->uploadInstances(core.instances, moment);

  // Equal keys keep the order they were queued in; std::sort, unlike
  // std::stable_sort, needs no buffer of its own each flush.
  std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    if (a.distance != b.distance) return a.distance > b.distance;
    // At equal distance a model comes before a text. The index then settles ties within one kind,
    // so no two keys compare equal and the unstable sort has one possible result.
    if (a.text != b.text) return !a.text;
    return a.index < b.index;
  });
  for (const SortKey& key : keys) {
    if (key.text) {
      drawQueuedText(core.texts[key.index], view, moment);
      continue;
    }
    const QueuedModels& group = core.models[key.index];
    // Asked for again at each group, because a text drawn in between leaves the text pipeline
    // bound. When models cannot be drawn, the texts anchored to them still are.
    if (modelsReady && usePipeline(Models, moment)) {
      p.models->draw(*group.mesh, group.texture, group.first, group.count, group.nearDepth,
                     group.farDepth, group.pass, view, moment);
    }
    for (TextEntry& entry : core.texts) {
      if (entry.anchor == static_cast<int>(key.index)) drawQueuedText(entry, view, moment);
    }
  }
}

}  // namespace

bool startGraphics(const void* mumbleLink) {
  if (mumbleLink == nullptr) {
    log::error("MumbleLink is not available, so nothing can be placed in the world.");
    return false;
  }
  core.mumbleLink = mumbleLink;
  ID3D11Device* device = world_drawing::device();
  // Without a device the start still succeeds and the MumbleLink block stays kept, but no pipeline
  // or font atlas is built.
  if (device == nullptr) return true;

  const Pipelines& p = pipelines();
  struct Step {
    const char* line;
    Pipeline* pipeline;
    const char* label;
  };
  const Step steps[] = {
      {"graphics: preparing shapes", p.shapes, "Shapes"},
      {"graphics: preparing models", p.models, "Models"},
      {"graphics: preparing ground markings", p.decals, "Ground markings"},
      {"graphics: preparing fog", p.fog, "Fog"},
      {"graphics: preparing flames", p.flames, "Flames"},
      {"graphics: preparing glows", p.glows, "Glows"},
      {"graphics: preparing pictures", p.pictures, "Pictures on the ground"},
      {"graphics: preparing text", p.text, "Text"},
  };
  for (const Step& step : steps) {
    log::info(step.line);
    // A failed pipeline only takes away what it draws.
    if (!step.pipeline->create(device)) {
      log::errorFormat("{} will not be drawn: {}", step.label, step.pipeline->status());
    }
  }
  log::info("graphics: preparing fonts");
  fonts::buildWorldFonts(device);
  if (fonts::worldAtlas() == nullptr) {
    log::errorFormat("{} will not be drawn: {}", "Text", fonts::worldStatus());
  }
  log::info("graphics: ready");
  return true;
}

void stopGraphics() {
  releaseScreenDrawing();
  const Pipelines& p = pipelines();
  p.shapes->release();
  p.models->release();
  p.decals->release();
  p.fog->release();
  p.flames->release();
  p.glows->release();
  p.pictures->release();
  p.text->release();
  fonts::release();
  resetCamera();
  core.mumbleLink = nullptr;
  clearMarkings();
  clearModelsAndTexts();
  // The meshes belong to packs that may be gone by the next start.
  core.bounds.clear();
  core.lastMesh = nullptr;
  // The next load tells again of values that cannot be drawn.
  newInputLoad();
  core.saved = false;
  core.savedContext = nullptr;
  core.bound = NoPipeline;
}

const void* mumbleLink() { return core.mumbleLink; }

bool usePipeline(int kind, const MomentState& moment) {
  const Pipelines& p = pipelines();
  // Comes before the early return and the switch, so the game's state is saved whatever kind is
  // asked for, even one that then fails to bind.
  if (!core.saved) {
    p.state->save(moment.context);
    core.saved = true;
    core.savedContext = moment.context;
  }
  if (kind == core.bound) return true;
  // Cleared before the attempt: if binding fails, the next call tries again instead of trusting a
  // kind that is only half bound.
  core.bound = NoPipeline;
  switch (kind) {
    case NoPipeline:
      break;
    case Shapes:
      p.shapes->bind(moment);
      break;
    case Models:
      // The one binding here that can fail; it is also handed the target that was saved with the
      // game's state.
      if (!p.models->bind(moment, p.state->savedTarget())) return false;
      break;
    case Text:
      p.text->bind(moment);
      break;
    case Flames:
      p.flames->bind(moment);
      break;
    case Glows:
      p.glows->bind(moment);
      break;
    default:
      return false;
  }
  core.bound = kind;
  return true;
}

// Markings are drawn before models and texts, whatever order they were queued in. Both sets of
// lists are emptied even when nothing can be drawn, so nothing is carried over into a later
// moment.
void flushQueued() {
  const MomentState* moment = world_drawing::currentMoment();
  const Camera& view = camera();
  const bool canDraw = moment != nullptr && view.valid;
  if (!core.markings.empty() && canDraw) {
    pipelines().decals->draw(core.markings, core.slices, core.members, view, *moment);
  }
  clearMarkings();
  if ((!core.models.empty() || !core.texts.empty()) && canDraw) {
    flushModelsAndTexts(view, *moment);
  }
  clearModelsAndTexts();
}

void endMoment() {
  const auto start = std::chrono::steady_clock::now();
  flushQueued();
  perf::addCpuTime(perf::HeldBack, std::chrono::duration<float, std::milli>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
  const Pipelines& p = pipelines();
  if (core.saved) {
    p.state->restore(core.savedContext);
    core.saved = false;
    core.savedContext = nullptr;
  }
  // Once the game has its state back, our pipeline is no longer the bound one, so the next use
  // must bind afresh.
  core.bound = NoPipeline;
  p.models->resetSlices();
  p.glows->endMoment();
}

// Looks at the last mesh, then the table, and only then walks the vertices. The sphere is the one
// round the vertices' bounding box, so it can be larger than the tightest one. Refused meshes are
// not remembered and are checked again at each call.
Bounds meshBounds(const pack_format::Mesh& mesh) {
  if (mesh.vertices == nullptr || mesh.vertexCount == 0) return {};
  if (&mesh == core.lastMesh && mesh.generation == core.lastGeneration) return core.lastBounds;
  if (const Bounds* found = core.bounds.find(mesh)) return rememberBounds(mesh, *found);
  // A vertex shorter than its position cannot be read.
  if (mesh.stride < 3 * sizeof(std::int16_t) || !drawableScale(mesh)) return {};
  glm::vec3 least{std::numeric_limits<float>::max()};
  glm::vec3 most{std::numeric_limits<float>::lowest()};
  for (std::uint32_t i = 0; i < mesh.vertexCount; ++i) {
    // Copied out rather than read through a cast pointer, since the stride need not keep the
    // components aligned.
    std::int16_t position[3];
    std::memcpy(position, mesh.vertices + static_cast<std::size_t>(i) * mesh.stride,
                sizeof position);
    const glm::vec3 point{position[0], position[1], position[2]};
    least = glm::min(least, point);
    most = glm::max(most, point);
  }
  // A component of 32767 stands for mesh.scale itself. With scale 2 and x running from -32767 to
  // 32767 alone, the centre is 0 and the radius 65534 * 0.5 * 2 / 32767 = 2. The radius takes the
  // absolute value so that a negative scale cannot make it negative.
  const float scale = mesh.scale / 32767.0f;
  Bounds bounds;
  bounds.centre = (least + most) * 0.5f * scale;
  bounds.radius = glm::length(most - least) * 0.5f * std::abs(scale);
  bounds.valid = true;
  core.bounds.keep(mesh, bounds);
  return rememberBounds(mesh, bounds);
}

// Each slice given adds exactly one, so the caller's slice k is at the returned index plus k.
std::uint32_t appendSlices(std::span<const RadialSlice> slices) {
  const auto first = static_cast<std::uint32_t>(core.slices.size());
  for (const RadialSlice& slice : slices) core.slices.push_back(drawableSlice(slice));
  return first;
}

std::uint32_t appendMembers(std::span<const GroundMarking> members) {
  const auto first = static_cast<std::uint32_t>(core.members.size());
  core.members.insert(core.members.end(), members.begin(), members.end());
  return first;
}

void queueMarkingRecord(const GroundMarking& marking) { core.markings.push_back(marking); }

void queueModels(const ModelGroup& group, std::span<const ModelInstance> instances) {
  const auto first = static_cast<std::uint32_t>(core.instances.size());
  for (const ModelInstance& instance : instances) {
    if (drawableInstance(instance)) core.instances.push_back(instance);
  }
  // Counts what was really kept: with 10 instances already queued and one of three new ones
  // refused, first is 10 and count is 2. A group left with none is not queued and cannot become an
  // anchor.
  const auto count = static_cast<std::uint32_t>(core.instances.size()) - first;
  if (count == 0) return;
  core.models.push_back({group.mesh, first, count, group.centre, group.radius, group.nearDepth,
                         group.farDepth, group.pass, group.texture});
  // A centre at 10 with radius 2 stretches the box to cover 8 to 12 on that axis.
  core.modelsLeast = glm::min(core.modelsLeast, group.centre - group.radius);
  core.modelsMost = glm::max(core.modelsMost, group.centre + group.radius);
}

int anchorFor(const glm::vec3& point) {
  if (glm::any(glm::lessThan(point, core.modelsLeast)) || glm::any(glm::greaterThan(point, core.modelsMost))) {
    return -1;
  }
  // Walks from the newest back, so the latest group wins where spheres overlap; the box test above
  // can pass for a point that lies in no sphere.
  for (std::size_t i = core.models.size(); i-- > 0;) {
    const glm::vec3 offset = point - core.models[i].centre;
    const float radius = core.models[i].radius;
    // Compares squares, which spares a root; a point exactly on the sphere counts as inside.
    if (glm::dot(offset, offset) <= radius * radius) return static_cast<int>(i);
  }
  return -1;
}

void queueText(const QueuedText& text, int anchor) {
  // The offset is taken before the append. Queueing "ab" and then "c" gives offsets 0 and 3, as
  // the terminator takes a byte too.
  TextEntry entry{text, core.textBytes.size(), anchor};
  // The caller's pointer is dropped, so its string need not outlive this call.
  entry.text.text = nullptr;
  core.textBytes.append(text.text);
  core.textBytes.push_back('\0');
  core.texts.push_back(entry);
}

}  // namespace tsn::graphics
