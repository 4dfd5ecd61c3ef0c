// What the Escort's heaviest frame costs beside one row of its fog's floor (128
// samples of fogFloorHeight, the road's every segment weighed for each), in the
// same iterations: every lamp lit, 20 hazards about, and the player inside the
// wall. A frame is the Escort's lives and update and its five drawing moments,
// flushed into pipelines that record instead of drawing. The goal: within 2x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <deque>

#include "core/log.h"
#include "drawing/graphics.h"
#include "drawing/world_drawing.h"
#include "encounters/escort/escort.h"
#include "encounters/escort/glenna.h"
#include "encounters/escort/wall_of_fog.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "framework/fake_lobby.h"
#include "game/game_records.h"

namespace {

using namespace tsn;
namespace fixtures = tsn::testing;
using Clock = std::chrono::steady_clock;

constexpr float kFrameMs = 1000.0f / 60.0f;

struct World {
  World() {
    fixtures::resetFakeHost();
    log::begin();
    glenna.setSpecies(escort::kGlennaSpecies);
    glenna.setFlags(0x1);
    glenna.agent.position = {5000, 18000, -3300};
    for (int i = 0; i < 20; ++i) {
      fixtures::FakeCharacter& hazard = hazards.emplace_back(100 + i);
      hazard.setSpecies(escort::kHazardSpecies);
      hazard.agent.position = {8000.0f - 150.0f * static_cast<float>(i), 21900, -2900};
    }
    list.own = &player;
    list.characters = {player.address(), glenna.address()};
    for (fixtures::FakeCharacter& hazard : hazards) list.characters.push_back(hazard.address());
    list.players = {playerRecord.address()};
    list.publish();
    game.characterList = list.address();
    std::memset(&link, 0, sizeof link);
    link.tick = 1;
    link.cameraFront[0] = 1.0f;
    link.cameraTop[1] = 1.0f;
    recording.start(link);
    recording.moment.width = 1280;
    recording.moment.height = 720;
    world_drawing::setCurrentMoment(&recording.moment);
  }

  fixtures::FakeGame game;
  fixtures::FakeCharacterList list;
  fixtures::FakeCharacter player{7};
  fixtures::FakePlayer playerRecord{&player};
  fixtures::FakeCharacter glenna{50};
  std::deque<fixtures::FakeCharacter> hazards;
  fixtures::FakeInbox inbox;
  fixtures::FakeLobby lobby{inbox};
  fixtures::RecordingSet recording;
  graphics::MumbleLink link{};
};

World& world() {
  static World w;
  return w;
}

// The fight 10 s under way, its wall risen, every lamp lit and the player 700
// behind the wall's front; sanity held up so the life is never lost.
escort::Escort& heavyEscort() {
  static escort::Escort* made = [] {
    World& w = world();
    auto* e = new escort::Escort();
    e->load();
    e->msTicked = 6000;
    e->startFight();
    e->clock.start = Clock::now() - std::chrono::milliseconds(10000);
    e->livesInForce = {10, 0.0f};
    e->resetLives();
    const escort::WallPose wall = escort::wallPose(e->wallProgress());
    w.player.agent.position = {wall.x - 700.0f * wall.sinH, wall.y - 700.0f * wall.cosH, wall.z};
    const float now = e->escortClock();
    for (int i = 0; i < escort::kLampCount; ++i) e->lightLamp(i, now, now + 1.0e9f);
    return e;
  }();
  return *made;
}

void frameOf(escort::Escort& e) {
  e.sanity = 1.0f;
  e.tick(kFrameMs);
  for (int moment = 0; moment < 5; ++moment) {
    e.draw(moment);
    graphics::endMoment();
  }
  World& w = world();
  fixtures::drawingEvents().clear();
  w.recording.decals.drawn.clear();
  w.recording.shapes.drawn.clear();
  w.recording.text.screenColours.clear();
  w.recording.text.screenVertices.clear();
  fixtures::fakeHost().lines.clear();
}

void floorRow() {
  const escort::FogFloorGrid& grid = heavyEscort().fogFloor;
  float sum = 0.0f;
  for (int c = 0; c < escort::FogFloorGrid::kSide; ++c) {
    const float x = grid.minX + (grid.maxX - grid.minX) * (static_cast<float>(c) + 0.5f) / escort::FogFloorGrid::kSide;
    sum += escort::fogFloorHeight(x, grid.minY + 0.5f * (grid.maxY - grid.minY));
  }
  benchmark::DoNotOptimize(sum);
}

void heavyFrameAgainstAFloorRow(benchmark::State& state) {
  escort::Escort& e = heavyEscort();
  double frameUs = 0.0, rowUs = 0.0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    floorRow();
    rowUs += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    start = Clock::now();
    frameOf(e);
    frameUs += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = frameUs / n;
  state.counters["floor_row_us"] = rowUs / n;
  state.counters["ratio"] = frameUs / rowUs;
  state.counters["hazards"] = static_cast<double>(e.hazards.size());
  state.counters["sanity_rate"] = e.sanityRate;
}
BENCHMARK(heavyFrameAgainstAFloorRow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
