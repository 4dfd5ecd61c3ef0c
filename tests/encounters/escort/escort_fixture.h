#pragma once
// The Escort in a fake game: the player, Glenna, McLeod and the hazards as
// synthetic characters, a lobby with one inbox per copy, and the log's lines
// and notices.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "encounters/escort/escort.h"
#include "encounters/escort/glenna.h"
#include "fixtures/fake_host.h"
#include "framework/fake_lobby.h"
#include "game/game_records.h"

namespace tsn::testing {

inline std::vector<std::string>& escortNotices() {
  static std::vector<std::string> seen;
  return seen;
}

// One game's view of the escort: the player (present unless dropped), Glenna,
// McLeod and any hazards.
struct EscortWorld {
  FakeCharacterList list;
  FakeCharacter player{7};
  FakePlayer playerRecord{&player, {1007, 0, 0, 0}};
  FakeCharacter glenna{50};
  FakeCharacter mcLeod{51};
  std::deque<FakeCharacter> hazards;
  bool playerPresent = true;
  bool glennaPresent = true;
  bool mcLeodPresent = true;

  EscortWorld() {
    player.agent.position = {4968, 18829, -3298};
    glenna.setSpecies(escort::kGlennaSpecies);
    glenna.agent.position = {9218, 22237, -2896};
    glenna.setFlags(escort::kWaitingFlag);
    mcLeod.setSpecies(escort::kMcLeodSpecies);
    mcLeod.setHealth(1000.0f, 1000.0f);
    mcLeod.agent.position = {-1262, 17193, -4675};
    publish();
  }
  FakeCharacter& addHazard(glm::vec3 at) {
    FakeCharacter& hazard = hazards.emplace_back(100 + static_cast<std::uint32_t>(hazards.size()));
    hazard.setSpecies(escort::kHazardSpecies);
    hazard.agent.position = {at.x, at.y, at.z};
    publish();
    return hazard;
  }
  void publish() {
    list.characters.clear();
    list.players.clear();
    if (playerPresent) {
      list.characters.push_back(player.address());
      list.players.push_back(playerRecord.address());
    }
    if (glennaPresent) list.characters.push_back(glenna.address());
    if (mcLeodPresent) list.characters.push_back(mcLeod.address());
    for (FakeCharacter& hazard : hazards) list.characters.push_back(hazard.address());
    list.own = playerPresent ? &player : nullptr;
    list.publish();
  }
  void placePlayer(glm::vec3 at) { player.agent.position = {at.x, at.y, at.z}; }
};

// The fight clock started that long ago, as if it had run since.
inline void fightStartedAgo(escort::Escort& escort, float ms) {
  escort.clock.start = std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<float, std::milli>(ms));
  escort.clock.won = false;
}
// The fight clock started and held at that time, so lamp times are exact.
inline void fightHeldAt(escort::Escort& escort, float ms) {
  fightStartedAgo(escort, ms);
  escort.paused = true;
  escort.pausedTime = ms;
}

class EscortTest : public ::testing::Test {
 public:
  void SetUp() override {
    resetFakeHost();
    escortNotices().clear();
    log::setNoticeSink({[](notices::Kind kind, float, std::string_view text) {
                          const char* kinds[] = {"note", "warning", "miss"};
                          escortNotices().push_back(fmt::format("{} {}", kinds[static_cast<int>(kind)], text));
                        },
                        [] {}});
    log::begin();
    freshWorld();
  }
  // Glenna waiting at her start, the player on the road ahead, and the Escort
  // as loaded; for each case of a table too.
  void freshWorld() {
    world_ = std::make_unique<EscortWorld>();
    game_.characterList = world_->list.address();
    inbox_ = FakeInbox{};
    lobby_.use(inbox_);
    escort_ = std::make_unique<escort::Escort>();
    escort_->engine.seed(47);
    escort_->applyGameplaySettings(nlohmann::json::object());
    escort_->load();
    fakeHost().lines.clear();
    escortNotices().clear();
  }
  void TearDown() override {
    log::end();
    log::setNoticeSink({});
  }

  EscortWorld& world() { return *world_; }
  // Glenna on her way and the fight that long under way.
  void fightUnderWay(float ms) {
    world_->glenna.setFlags(0x1);
    fightStartedAgo(*escort_, ms);
  }
  escort::Escort& escort() { return *escort_; }
  void frame(float dtMs = 16.0f) { escort_->tick(dtMs); }
  void frames(int count, float dtMs = 16.0f) {
    for (int i = 0; i < count; ++i) frame(dtMs);
  }
  // The host's lines since the last look, texts only.
  static std::vector<std::string> linesSince() {
    std::vector<std::string> texts = fakeHost().texts();
    fakeHost().lines.clear();
    return texts;
  }
  static std::vector<std::string> noticesSince() { return std::exchange(escortNotices(), {}); }
  static int count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }
  // The names of the relays this copy sent since the last look.
  static std::vector<std::string> relaysSentBy(FakeInbox& inbox) {
    std::vector<std::string> names;
    for (const server::Relayed& relay : inbox.relaysSent) names.push_back(relay.name);
    inbox.relaysSent.clear();
    return names;
  }

  FakeGame game_;
  std::unique_ptr<EscortWorld> world_;
  FakeInbox inbox_;
  FakeLobby lobby_{inbox_};
  std::unique_ptr<escort::Escort> escort_;
};

}  // namespace tsn::testing
