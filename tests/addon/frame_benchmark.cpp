// What the addon's frame costs the game, with the real modules over the test
// services and pipelines that record instead of drawing: an idle frame beside
// the host's frame with an empty render callback (same run, same iterations),
// and a frame that queues and flushes N ground markings, models and world texts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include <imgui.h>

#include "addon/frame.h"
#include "addon/lifecycle.h"
#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/fonts.h"
#include "drawing/graphics.h"
#include "drawing/pipelines.h"
#include "drawing/world_drawing.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/fake_atlas_textures.h"
#include "fixtures/fake_encounter.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "fixtures/test_services.h"

namespace {

using namespace tsn;
namespace fixtures = tsn::testing;
using Clock = std::chrono::steady_clock;

// A mesh of two vertices a unit apart either side of the origin.
struct BenchMesh {
  BenchMesh() {
    const std::int16_t positions[2][6] = {{-32767, 0, 0, 0, 0, 0}, {32767, 0, 0, 0, 0, 0}};
    std::memcpy(bytes, positions, sizeof bytes);
    mesh = {bytes, 2, 12, 1, 0, indices, 3, 20.0f, pack_format::nextGeneration()};
  }
  std::uint8_t bytes[24];
  std::uint16_t indices[3] = {0, 1, 0};
  pack_format::Mesh mesh;
};

// Queues its items at the moment after the decals, spread in front of the camera:
// each text on its own model (anchored to it, found first by the anchor search)
// or 60 inches above it (no model anchors it: the search walks every group).
class DrawingEncounter final : public fixtures::FakeEncounter {
 public:
  int items = 0;
  bool textsOnModels = true;
  void draw(int moment) override {
    if (moment != world_drawing::AfterDecals) return;
    for (int i = 0; i < items; ++i) {
      const glm::vec3 at(300.0f + static_cast<float>(i % 50) * 30.0f,
                         static_cast<float>(i / 50) * 40.0f - 400.0f, 0.0f);
      graphics::GroundMarking marking =
          graphics::makeMarking(at, graphics::Circle, {1.0f, 0.0f}, AreaStyle{}, 1.0f);
      marking.a = marking.b = 20.0f;
      graphics::queueMarking(marking);
      graphics::drawModel(mesh_.mesh, graphics::modelMatrix(at, {1.0f, 0.0f}, 1.0f), 0xFF3366CCu,
                          0xFF000000u, 0);
      graphics::drawWorldText(at + glm::vec3(0.0f, 0.0f, textsOnModels ? -10.0f : -60.0f),
                              {0.0f, -1.0f, 0.0f},
                              {0.0f, 0.0f, -1.0f}, "Cairn", 0xFFFFFFFFu, 10.0f, 1);
    }
  }

 private:
  BenchMesh mesh_;
};

// The addon loaded in gameplay, a moment being drawn with recording pipelines,
// the camera at the origin looking along game +x.
struct World {
  World() {
    fixtures::resetFakeHost();
    fixtures::resetTestWorld();
    graphics::MumbleLink link{};
    link.tick = 1;
    link.cameraFront[0] = 1.0f;
    link.cameraTop[1] = 1.0f;
    std::memcpy(fixtures::fakeHost().mumble.data(), &link, sizeof link);
    fixtures::fakeHost().setMapId(encounter.mapId);

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    recording.start(link);

    addon::start();
    fixtures::testWorld().joined = true;
  }

  fixtures::RecordingSet recording;
  DrawingEncounter encounter;
};

World& world() {
  static World w;
  return w;
}

void emptyCallback() {}
void (*volatile emptyRender)() = &emptyCallback;
void (*volatile emptyMoment)(int) = [](int) {};

// The host's frame: the game's six moments, then a Dear ImGui frame around the
// render and post-render callbacks.
void hostFrameWithEmptyCallbacks() {
  for (int m = 0; m < 6; ++m) emptyMoment(m);
  ImGui::NewFrame();
  emptyRender();
  emptyRender();
  ImGui::Render();
}

void hostFrameWithTheAddon() {
  for (int m = 0; m < 6; ++m) addon::onMoment(m);
  ImGui::NewFrame();
  addon::onRender();
  addon::onPostRender();
  ImGui::Render();
  // What the doubles record, emptied with its room kept: their growth is not ours.
  fixtures::drawingEvents().clear();
  fixtures::testWorld().markerMoments.clear();
  fixtures::testWorld().lobbyWanted.clear();
}

double microsecondsOf(void (*frame)()) {
  const Clock::time_point start = Clock::now();
  frame();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The idle frame (no encounter) and, in the same iteration, the host's frame
// with empty callbacks: ratio is the first over the second.
void idleFrame(benchmark::State& state) {
  World& w = world();
  fixtures::testWorld().staged = nullptr;
  for (int i = 0; i < 100; ++i) hostFrameWithTheAddon();
  fixtures::CountedImGuiAllocations countImGui;
  const long allocationsBefore = fixtures::allocationsSoFar();
  double idle = 0.0, empty = 0.0;
  for (auto _ : state) {
    empty += microsecondsOf(&hostFrameWithEmptyCallbacks);
    idle += microsecondsOf(&hostFrameWithTheAddon);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] =
      static_cast<double>(fixtures::allocationsSoFar() - allocationsBefore) / n;
  state.counters["empty_us"] = empty / n;
  state.counters["idle_us"] = idle / n;
  state.counters["ratio"] = idle / empty;
  (void)w;
}
BENCHMARK(idleFrame);

void runDrawingFrames(int items, int frames, bool textsOnModels) {
  World& w = world();
  w.encounter.items = items;
  w.encounter.textsOnModels = textsOnModels;
  fixtures::testWorld().staged = &w.encounter;
  for (int i = 0; i < frames; ++i) hostFrameWithTheAddon();
}

// A frame whose encounter queues N markings, N models and N texts; the second
// argument is 1 when each text stands on its own model.
void drawingFrame(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const bool onModels = state.range(1) != 0;
  runDrawingFrames(items, 20, onModels);  // the encounter loaded, every buffer grown
  for (auto _ : state) runDrawingFrames(items, 1, onModels);
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 3.0 * items,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(drawingFrame)
    ->ArgsProduct({{100, 1000}, {1, 0}})
    ->ArgNames({"items", "texts_on_models"})
    ->Unit(benchmark::kMicrosecond);

// Both sizes in the same iteration, so that the machine's load falls on both:
// ratio is the per-item cost at 1000 over that at 100, each less the cost of
// the same frame with none.
void perItemCostAt1000Over100(benchmark::State& state) {
  const bool onModels = state.range(0) != 0;
  runDrawingFrames(1000, 20, onModels);
  double none = 0.0, hundred = 0.0, thousand = 0.0;
  const auto timed = [onModels](int items) {
    const Clock::time_point start = Clock::now();
    runDrawingFrames(items, 1, onModels);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  for (auto _ : state) {
    none += timed(0);
    hundred += timed(100);
    thousand += timed(1000);
  }
  const auto n = static_cast<double>(state.iterations());
  const double per100 = (hundred - none) / n / 100.0;
  const double per1000 = (thousand - none) / n / 1000.0;
  state.counters["us_per_item_100"] = per100;
  state.counters["us_per_item_1000"] = per1000;
  state.counters["ratio"] = per1000 / per100;
}
BENCHMARK(perItemCostAt1000Over100)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("texts_on_models")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
