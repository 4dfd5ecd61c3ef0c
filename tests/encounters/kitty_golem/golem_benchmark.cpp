// What the golem's heaviest frames cost beside a frame of its default list, in
// the same iterations: a frame placing the first of a wave of 1000 red circles
// due at once (as many as one frame places, each of their 30 tries measured
// against every circle before it) and a
// frame judging and drawing a full wave of orbs in flight (500 with 12 copies
// each). A frame is the golem's lives and update, its drawing moment and the
// flush into pipelines that record instead of drawing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "drawing/camera.h"
#include "drawing/fonts.h"
#include "drawing/graphics.h"
#include "drawing/pipelines.h"
#include "drawing/world_drawing.h"
#include "encounters/kitty_golem/circles.h"
#include "encounters/kitty_golem/golem_fixture.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "encounters/kitty_golem/orbs.h"
#include "fixtures/fake_atlas_textures.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "game/game_records.h"

namespace {

using namespace tsn;
namespace fixtures = tsn::testing;
using Clock = std::chrono::steady_clock;
using kitty_golem::KittyGolem;

constexpr float kFrameMs = 1000.0f / 60.0f;

// The player in a fight beside the training golem, seen by a camera behind
// them, a moment being drawn with recording pipelines.
struct World {
  World() {
    fixtures::resetFakeHost();
    log::begin();
    game.characterList = list.address();
    list.own = &player;
    list.characters = {player.address(), golemCharacter.address()};
    list.players = {playerRecord.address()};
    list.publish();
    // Out of every attack's reach but the beams', which face them, and the
    // greens', which they stand in none of.
    player.agent.position = {kitty_golem::kArenaCentre.x + 2000.0f, kitty_golem::kArenaCentre.y, 0.0f};
    player.agentAnswers = true;
    player.setInCombat(true);
    golemCharacter.setSpecies(16199);
    golemCharacter.setHealth(1000.0f, 1000.0f);
    golemCharacter.agent.position = {kitty_golem::kArenaCentre.x, kitty_golem::kArenaCentre.y, 0.0f};

    recording.start(fixtures::arenaCamera());
  }

  fixtures::FakeGame game;
  fixtures::FakeCharacterList list;
  fixtures::FakeCharacter player{7};
  fixtures::FakePlayer playerRecord{&player};
  fixtures::FakeCharacter golemCharacter{12};

  fixtures::RecordingSet recording;
};

World& world() {
  static World w;
  return w;
}

// A golem in a fight that never runs out of lives, so that its list keeps
// firing; or with no list, for the waves a benchmark fires itself.
void pull(KittyGolem& golem, std::uint32_t seed, bool withItsList) {
  golem.engine.seed(seed);
  golem.header.lives = 1 << 30;
  if (!withItsList) golem.attacks.clear();
  golem.load();
  golem.tick(kFrameMs);
}

// One frame of the golem: its lives and update, its drawing moment, the flush.
void frameOf(KittyGolem& golem) {
  golem.tick(kFrameMs);
  golem.draw(world_drawing::AfterDecals);
  graphics::endMoment();
  // What the doubles record, emptied with its room kept: their growth is not the golem's.
  World& w = world();
  fixtures::drawingEvents().clear();
  w.recording.decals.drawn.clear();
  w.recording.glows.bands.clear();
  w.recording.glows.walls.clear();
  w.recording.glows.sheets.clear();
  fixtures::fakeHost().lines.clear();
}

double microsecondsOf(KittyGolem& golem, void (*prepare)(KittyGolem&)) {
  prepare(golem);
  const Clock::time_point start = Clock::now();
  frameOf(golem);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The default list half a minute into its fight: its waves come and go.
KittyGolem& defaultGolem() {
  static KittyGolem* golem = [] {
    world();
    auto* made = new KittyGolem();
    pull(*made, 29, true);
    for (int i = 0; i < 1800; ++i) frameOf(*made);
    return made;
  }();
  return *golem;
}

void nothingToPrepare(KittyGolem&) {}

// Times the heavy frame, prepared afresh each iteration, beside a frame of the
// default list: ratio is the first over the second.
void againstTheDefaultList(benchmark::State& state, KittyGolem& heavy, void (*prepare)(KittyGolem&)) {
  KittyGolem& plain = defaultGolem();
  double heavyUs = 0.0, plainUs = 0.0;
  for (auto _ : state) {
    plainUs += microsecondsOf(plain, &nothingToPrepare);
    heavyUs += microsecondsOf(heavy, prepare);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["default_list_us"] = plainUs / n;
  state.counters["frame_us"] = heavyUs / n;
  state.counters["ratio"] = heavyUs / plainUs;
}

// 1000 red circles due at once, none left out for want of room: the frame
// places as many as its budget allows.
void fullRedWave(benchmark::State& state) {
  static KittyGolem golem;
  static const auto reds = std::make_shared<kitty_golem::Circles>(
      "Red circles", "reds", kitty_golem::Attack::Harmful, kitty_golem::Circles::defaults(kitty_golem::Attack::Harmful));
  reds->values.count = 1000;
  reds->values.timing.stagger_ms = 0;
  reds->values.gap = -1500.0f;
  world();
  pull(golem, 7, false);
  againstTheDefaultList(state, golem, [](KittyGolem& g) {
    g.waves.clear();
    g.fire(reds);
  });
  state.counters["circles"] = static_cast<double>(golem.waves.empty() ? 0 : golem.waves.back().items.size());
}
BENCHMARK(fullRedWave)->Unit(benchmark::kMillisecond);

// 500 orbs with 12 copies each, all in flight: each judged along its way this
// frame and drawn as one draw of the shared sphere.
void fullOrbWave(benchmark::State& state) {
  static KittyGolem golem;
  static const auto orbs = std::make_shared<kitty_golem::Orbs>();
  orbs->values.fan.count = 500;
  orbs->values.fan.radial_count = 12;
  orbs->values.timing.stagger_ms = 0;
  world();
  pull(golem, 7, false);
  golem.fire(orbs);
  frameOf(golem);
  // A second into their flight, out of the player's way: nothing leaves the wave.
  againstTheDefaultList(state, golem, [](KittyGolem& g) { g.waves.back().elapsedMs = 2000.0f; });
  state.counters["orbs"] = static_cast<double>(golem.waves.back().items.size());
}
BENCHMARK(fullOrbWave)->Unit(benchmark::kMillisecond);

// The heaviest document the reader accepts: a thousand attacks on channels of
// their own, each a wave of a thousand red circles with no stagger, all picked
// in one frame a second into the fight. Each iteration plays ten seconds of it:
// no frame may cost more than a few milliseconds, for the placements past a
// frame's budget wait for the next.
void hostileDocument(benchmark::State& state) {
  world();
  nlohmann::json reds = kitty_golem::Circles("Red circles", "reds", kitty_golem::Attack::Harmful,
                                             kitty_golem::Circles::defaults(kitty_golem::Attack::Harmful))
                            .settingsToJson();
  reds["count"] = 1000;
  reds["timing"]["stagger_ms"] = 0;
  reds["timing"]["cooldown_ms"] = 0;
  nlohmann::json list = nlohmann::json::array();
  for (int channel = 0; channel < 1000; ++channel) {
    reds["timing"]["channel"] = channel;
    list.push_back({{"type", "reds"}, {"label", ""}, {"settings", reds}});
  }
  KittyGolem reader;
  reader.readEncounter({{"attacks", list}});

  double worstMs = 0.0;
  std::vector<double> frames;
  std::size_t placed = 0;
  for (auto _ : state) {
    KittyGolem golem;
    golem.attacks = reader.attacks;
    pull(golem, 11, true);
    for (int frame = 0; frame < 600; ++frame) {
      const Clock::time_point start = Clock::now();
      frameOf(golem);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      worstMs = std::max(worstMs, ms);
      frames.push_back(ms);
    }
    for (const kitty_golem::Wave& wave : golem.waves) placed += static_cast<std::size_t>(wave.placed);
  }
  std::sort(frames.begin(), frames.end());
  state.counters["worst_frame_ms"] = worstMs;
  state.counters["median_frame_ms"] = frames.empty() ? 0.0 : frames[frames.size() / 2];
  state.counters["placed_per_run"] = static_cast<double>(placed) / static_cast<double>(state.iterations());
}
BENCHMARK(hostileDocument)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
