// What a Cairn frame costs with a full squad's chains out (50 players in 5
// chains of 10, the attack half way in) beside what casting rays over those
// tethers costs alone, in the same iterations: the frame (its lives, update and
// the six drawing moments, flushed into pipelines that record instead of
// drawing) builds the tethers twice and casts them once, so it should stay
// within ten casts. Run by hand from an optimised build (docs/testing.md).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "cairn_fixture.h"
#include "drawing/graphics.h"
#include "drawing/palette.h"
#include "drawing/world_drawing.h"
#include "fixtures/recording_pipelines.h"
#include "framework/reports.h"

namespace {

using namespace tsn;
using namespace tsn::cairn;
namespace fixtures = tsn::testing;
using Clock = std::chrono::steady_clock;

constexpr int kChains = 5;
constexpr int kPerChain = 10;
constexpr float kFrameMs = 1000.0f / 60.0f;

glm::vec2 at(float degrees, float distance) {
  const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  return {kArenaCentre.x + std::cos(radians) * distance, kArenaCentre.y + std::sin(radians) * distance};
}

// The squad spread along five spokes from their greens, each chain walking out
// its spoke with a little sway, so that some tethers cross their neighbours.
struct FreshHost {
  FreshHost() {
    fixtures::resetFakeHost();
    log::begin();
    palette::resetToDefaults();
  }
};

struct World {
  World() {
    for (int chain = 0; chain < kChains; ++chain) {
      const float spoke = 72.0f * static_cast<float>(chain);
      std::vector<std::int32_t> members;
      for (int k = 0; k < kPerChain; ++k) {
        const auto id = static_cast<std::uint32_t>(100 + chain * kPerChain + k);
        view.add(id, at(spoke + (k % 2 == 0 ? -9.0f : 9.0f), 560.0f + 55.0f * static_cast<float>(k)));
        members.push_back(static_cast<std::int32_t>(id));
      }
      drawn.chains.push_back(std::move(members));
      const glm::vec2 green = at(spoke, 500.0f);
      drawn.anchors.push_back({green.x, green.y, kArenaCentre.z});
      drawn.greenIndex.push_back(static_cast<std::uint64_t>(chain));
    }
    drawn.ourChain = 0;
    drawn.ourPlace = 0;
    view.publish();
    game.characterList = view.list.address();
    game.squadObject = view.squad.address();

    std::memset(&link, 0, sizeof link);
    link.tick = 1;
    link.cameraFront[0] = 1.0f;
    link.cameraTop[1] = 1.0f;
    recording.start(link);

    cairn.registerEffect = [](std::string_view, effect_hook::EffectCallback) { return std::uint32_t{1}; };
    cairn.applyGameplaySettings(nlohmann::json::object());
    cairn.load();
    cairn.clock.start = Clock::now() - std::chrono::seconds(20);
    // The edge already in at the fight's radius: the void is drawn too.
    narrowForFight(cairn.arena);
    for (ArenaSlice& slice : cairn.arena) slice.advance(2000.0f);
  }

  FreshHost host;
  fixtures::FakeGame game;
  fixtures::SquadView view;
  graphics::MumbleLink link;
  fixtures::RecordingSet recording;
  Chains drawn;
  Cairn cairn;
};

World& world() {
  static World w;
  return w;
}

// One frame with the chains half way to their attack: lives and update, then the
// six moments, each flushed.
void chainsFrame(World& w) {
  w.cairn.chains = w.drawn;
  w.cairn.chains.timer = 2500.0f;
  w.cairn.tick(kFrameMs);
  for (int moment = 0; moment < 6; ++moment) {
    w.cairn.draw(moment);
    w.cairn.drawOverlay(moment);
    graphics::endMoment();
  }
  // What the doubles record, emptied with its room kept: their growth is not Cairn's.
  fixtures::drawingEvents().clear();
  w.recording.decals.drawn.clear();
  w.recording.text.screenVertices.clear();
  w.recording.text.screenColours.clear();
  fixtures::fakeHost().lines.clear();
}

void chainsOutForAFullSquad(benchmark::State& state) {
  World& w = world();
  const std::vector<Tether> tethers = buildTethers(w.drawn, reports::squadPlayers());
  double frameUs = 0.0, castUs = 0.0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    chainsFrame(w);
    frameUs += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    start = Clock::now();
    const std::array<float, kSlices> rays = castRays(tethers);
    benchmark::DoNotOptimize(rays.data());
    castUs += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = frameUs / n;
  state.counters["cast_rays_us"] = castUs / n;
  state.counters["ratio"] = frameUs / castUs;
  state.counters["tethers"] = static_cast<double>(tethers.size());
}
BENCHMARK(chainsOutForAFullSquad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
