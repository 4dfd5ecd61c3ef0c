// What a busy frame of Deimos costs: pulled and in the main fight, ten stars in
// the air round the player at every age of their telegraph. A frame is Deimos's
// tick and its drawing moments, flushed into pipelines that record instead of
// drawing. Beside it an idle pulled frame, which should cost a small part of it,
// and an idle one with a pair of greens pending, with its allocations a frame,
// a frame of the Eye's slam with its four fronts out, and one with an oil
// settled beside the player and the Drunkard's maze standing with its walls
// turning, and one with the Thief's pieces on the floor.
#include <benchmark/benchmark.h>

#include <cstring>

#include "deimos_fixture.h"
#include "drawing/graphics.h"
#include "drawing/world_drawing.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/recording_pipelines.h"
#include "framework/shared_engine.h"

namespace {

using namespace tsn;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;

constexpr float kFrameMs = 1000.0f / 60.0f;

// The fixture the tests use, set up once for the benchmark's life.
struct Fight : DeimosTest {
  void TestBody() override {}
  Fight() {
    SetUp();
    std::memset(&link, 0, sizeof link);
    link.tick = 1;
    link.cameraFront[0] = 1.0f;
    link.cameraTop[1] = 1.0f;
    recording.start(link);
    recording.moment.width = 1280;
    recording.moment.height = 720;
    world_drawing::setCurrentMoment(&recording.moment);
    view().npc(900, deimos::kBossSpecies, kArena);
    view().publish();
    showGadget(kFinalPoint, 0);
    pull();
    frames(5);
  }
  void frameOf() {
    tick(kFrameMs);
    for (int moment = 0; moment < 6; ++moment) {
      deimos().draw(moment);
      graphics::endMoment();
    }
    drawingEvents().clear();
    recording.decals.drawn.clear();
    recording.shapes.drawn.clear();
    recording.text.screenColours.clear();
    recording.text.screenVertices.clear();
    fakeHost().lines.clear();
  }
  void tick(float dtMs) { deimos().tick(dtMs); }

  RecordingSet recording;
  graphics::MumbleLink link{};
};

Fight& fight() {
  static Fight* made = new Fight();
  return *made;
}

void idlePulledFrame(benchmark::State& state) {
  Fight& f = fight();
  f.deimos().stars.clear();
  for (auto _ : state) f.frameOf();
}

void frameWithTenStars(benchmark::State& state) {
  Fight& f = fight();
  const auto at = f.view().player().agent.position;
  const glm::vec3 feet{at.x, at.y, at.z};
  for (auto _ : state) {
    state.PauseTiming();
    // Kept at ten, their ages spread over the telegraph, so none strikes.
    f.deimos().stars.clear();
    for (int i = 0; i < 10; ++i) {
      const glm::vec2 directions[4] = {{1.0f, 0.0f}, {0.6f, 0.8f}, {0.0f, 1.0f}, {-0.8f, 0.6f}};
      f.deimos().stars.add(feet + glm::vec3{150.0f * static_cast<float>(i % 3), 40.0f * static_cast<float>(i), 0.0f},
                           directions[i % 4], -(100.0f + 180.0f * static_cast<float>(i)));
    }
    state.ResumeTiming();
    f.frameOf();
  }
  state.counters["stars"] = static_cast<double>(f.deimos().stars.stars.size());
}

// The game's green fell on a squad member, whose pair waits on the squad's
// "eye" (which the fake lobby never closes), while the Eye follows its bearer
// and wanders: such a frame allocates nothing. With 1 the pair is dealt, and
// its badges count the squad's players each frame.
void idleFrameWithAPairPending(benchmark::State& state) {
  const bool dealt = state.range(0) != 0;
  Fight& f = fight();
  f.deimos().stars.clear();
  if (!f.deimos().pendingPair) {
    const auto at = f.view().player().agent.position;
    f.view().add(8, glm::vec3{at.x - 200.0f, at.y + 100.0f, at.z});
    f.view().publish();
    f.deimos().takeGreen(8, glm::vec3{at.x - 200.0f, at.y + 100.0f, at.z});
    for (int i = 0; i < 5; ++i) f.frameOf();
  }
  // Dealt, its two greens show their headcount badges too.
  f.deimos().pendingPair->dealt = dealt;
  f.deimos().pendingPair->partnerId = dealt ? 7u : 0u;
  f.deimos().pendingPair->firstCount = 1;
  f.deimos().pendingPair->secondCount = dealt ? 1 : 0;
  const long before = allocationsSoFar();
  for (auto _ : state) {
    // Kept from going off, whatever the benchmark's length.
    f.deimos().pendingPair->startMs = f.deimos().fightMs();
    f.frameOf();
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocationsSoFar() - before) / static_cast<double>(state.iterations());
  state.counters["eye_mode"] = static_cast<double>(f.deimos().eye.mode);
}

// The slam with its results in and all four fronts running, held there: a frame
// of the fronts' glow and the statues' rings.
void frameDuringTheSlam(benchmark::State& state) {
  Fight& f = fight();
  f.deimos().stars.clear();
  for (auto _ : state) {
    state.PauseTiming();
    f.deimos().slam.start(f.deimos().fightMs() - 6800.0f);
    f.deimos().slam.setResults({deimos::Wall, deimos::Wave, deimos::Fizzle, deimos::Wave});
    state.ResumeTiming();
    f.frameOf();
  }
  f.deimos().slam.reset();
}

void frameWithOilAndMaze(benchmark::State& state) {
  Fight& f = fight();
  f.deimos().stars.clear();
  const float now = f.deimos().fightMs();
  f.deimos().oils.despair.add(1, now - 6000.0f, 3, kArena + glm::vec3{500.0f, 0.0f, 0.0f}, 3);
  f.deimos().drunkard.takeGreen({3, 9}, sharedEngine(EngineUse{5}, 7u));
  f.deimos().drunkard.pour(kRealm, 0);
  for (auto _ : state) f.frameOf();
  state.counters["walls"] = static_cast<double>(f.deimos().drunkard.wallsAt(now).size());
  f.deimos().oils.reset();
  f.deimos().drunkard.reset();
}

// The Thief's pieces of three players lying on the realm's floor, drawn as
// lavender rectangles every frame, with the allocations a frame.
void idleFrameWithThePiecesOnTheFloor(benchmark::State& state) {
  Fight& f = fight();
  f.deimos().stars.clear();
  f.deimos().thief.takeGreen({3, 9}, sharedEngine(EngineUse{4}, 7u));
  f.deimos().thief.scatter(kRealm, 7);
  for (int i = 0; i < 3; ++i) f.frameOf();
  const long before = allocationsSoFar();
  for (auto _ : state) f.frameOf();
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocationsSoFar() - before) / static_cast<double>(state.iterations());
  f.deimos().thief.reset();
}

BENCHMARK(idlePulledFrame);
BENCHMARK(frameWithTenStars);
BENCHMARK(idleFrameWithAPairPending)->Arg(0)->Arg(1);
BENCHMARK(frameDuringTheSlam);
BENCHMARK(frameWithOilAndMaze);
BENCHMARK(idleFrameWithThePiecesOnTheFloor);

}  // namespace

BENCHMARK_MAIN();
