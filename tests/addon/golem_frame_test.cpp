// The training golem's fight as the addon runs it, frame after frame over the
// test services: the player in combat beside the golem, its default list
// firing, the frames driven by the host's callbacks with pipelines that record
// instead of drawing. A frame in which nothing starts and nothing hits
// allocates nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>

#include <imgui.h>

#include "addon/frame.h"
#include "addon/lifecycle.h"
#include "drawing/camera.h"
#include "encounters/kitty_golem/golem_fixture.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "fixtures/test_services.h"
#include "framework/arcdps.h"
#include "game/game_records.h"
#include "ui/headless_imgui.h"

namespace {

using namespace tsn;
namespace fixtures = tsn::testing;
using kitty_golem::KittyGolem;

constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr int kFramesASecond = 60;

class GolemFightFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::resetFakeHost();
    fixtures::resetTestWorld();
    addon::resetFrameState();

    const graphics::MumbleLink link = fixtures::arenaCamera();
    std::memcpy(fixtures::fakeHost().mumble.data(), &link, sizeof link);
    fixtures::fakeHost().setMapId(1154);
    fixtures::fakeHost().setInCombat(true);

    ASSERT_TRUE(recording_.start(link));

    // The player 2000 east of the golem, in combat: out of every attack's reach
    // but the beams', which face them, and the greens', which they stand in
    // none of. Two effects on them: one on for good that avoids nothing, and an
    // evade that has run out.
    game_.characterList = list_.address();
    list_.own = &player_;
    list_.characters = {player_.address(), golemCharacter_.address()};
    list_.players = {playerRecord_.address()};
    list_.publish();
    player_.agent.position = {kitty_golem::kArenaCentre.x + 2000.0f, kitty_golem::kArenaCentre.y, 0.0f};
    player_.setInCombat(true);
    effects_.add(1122, 0, 0);
    effects_.add(10243, 5000, 10000);
    effects_.publish(2);
    player_.setEffects(effects_.table.address());
    player_.actionObject = actions_.object.address();
    golemCharacter_.setSpecies(16199);
    golemCharacter_.setHealth(1000.0f, 1000.0f);
    golemCharacter_.agent.position = {kitty_golem::kArenaCentre.x, kitty_golem::kArenaCentre.y, 0.0f};

    // arcdps present, its log open.
    arcdps::usePlatform(fixtures::golemArcdps());
    fixtures::beginArcdpsLog();

    // The first hit takes a life and the fight then goes on under protection,
    // its lives row unchanged.
    golem_.engine.seed(29);
    golem_.header.invulnerable_ms = 1 << 30;

    ASSERT_TRUE(addon::start());
    fixtures::testWorld().staged = &golem_;
  }
  void TearDown() override {
    addon::stop();
    addon::resetFrameState();
    arcdps::usePlatform(arcdps::systemPlatform());
    recording_.stop();
  }

  // The host's frame: the game's six moments, then a Dear ImGui frame around
  // the render and post-render callbacks. Gives the records it sent to arcdps.
  std::size_t frame() {
    fixtures::testWorld().now += kFrame;
    for (int m = 0; m < 6; ++m) addon::onMoment(m);
    ImGui::NewFrame();
    addon::onRender();
    addon::onPostRender();
    ImGui::Render();
    // What the doubles record, emptied with its room kept: their growth is not the addon's.
    const std::size_t records = fixtures::arcdpsWrites().records.size();
    fixtures::arcdpsWrites().seen.clear();
    fixtures::arcdpsWrites().records.clear();
    fixtures::drawingEvents().clear();
    recording_.decals.drawn.clear();
    recording_.glows.bands.clear();
    recording_.glows.walls.clear();
    recording_.glows.sheets.clear();
    recording_.text.screenVertices.clear();
    recording_.text.screenColours.clear();
    fixtures::testWorld().markerMoments.clear();
    fixtures::testWorld().lobbyWanted.clear();
    return records;
  }

  int picksSoFar() const {
    int picks = 0;
    for (const kitty_golem::AttackEntry& entry : golem_.attacks) picks += entry.picks;
    return picks;
  }
  int itemsPlacedSoFar() const {
    int placed = 0;
    for (const kitty_golem::Wave& wave : golem_.waves) placed += wave.placed;
    return placed;
  }

  fixtures::HeadlessImGui imgui_;
  fixtures::RecordingSet recording_;
  fixtures::FakeGame game_;
  fixtures::FakeCharacterList list_;
  fixtures::FakeCharacter player_{7};
  fixtures::FakePlayer playerRecord_{&player_};
  fixtures::FakeCharacter golemCharacter_{12};
  fixtures::FakeEffects effects_;
  fixtures::FakeActions actions_;
  KittyGolem golem_;
};

TEST_F(GolemFightFrame, AFrameThatStartsNothingAndHitsNothingAllocatesNothing) {
  // A minute of the fight first, in which every attack of the list goes off and
  // every buffer grows to what the list needs.
  for (int i = 0; i < 60 * kFramesASecond; ++i) frame();
  ASSERT_EQ(addon::currentEncounter, &golem_);
  ASSERT_TRUE(golem_.fightUnderWay());
  for (const kitty_golem::AttackEntry& entry : golem_.attacks) {
    EXPECT_GT(entry.picks, 0) << entry.attack->name() << " never went off in the first minute";
  }

  // Then half a minute counted frame by frame. A frame that starts a wave (its
  // items and plan) or judges a hit (its lines) allocates for that; no other may.
  const fixtures::CountedImGuiAllocations countImGui;
  int steady = 0, placing = 0, logging = 0, allocating = 0;
  int firstAllocating = -1;
  long firstAllocations = 0;
  for (int i = 0; i < 30 * kFramesASecond; ++i) {
    const int picks = picksSoFar();
    const int placed = itemsPlacedSoFar();
    fixtures::fakeHost().lines.clear();
    const long before = fixtures::allocationsSoFar();
    const std::size_t records = frame();
    const long allocations = fixtures::allocationsSoFar() - before;
    if (picksSoFar() != picks || !fixtures::fakeHost().lines.empty()) continue;
    ++steady;
    if (itemsPlacedSoFar() > placed) ++placing;
    if (records > 0) ++logging;
    if (allocations == 0) continue;
    if (allocating++ == 0) {
      firstAllocating = i;
      firstAllocations = allocations;
    }
  }
  EXPECT_EQ(allocating, 0) << "the first, frame " << firstAllocating << " of the half minute, allocated "
                           << firstAllocations << " times";
  EXPECT_GT(steady, 25 * kFramesASecond) << "most frames start nothing and hit nothing";
  EXPECT_GT(placing, 50) << "frames placing items";
  EXPECT_GT(logging, 50) << "frames writing items to arcdps";
  EXPECT_EQ(golem_.lives.current, 2.0f) << "hits judged: one took a life, the rest found it protected";
  EXPECT_FALSE(golem_.failed);
}

}  // namespace
