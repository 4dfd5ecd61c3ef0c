#pragma once
// The Mursaat Overseer in a fake game: the player and the squad as synthetic
// characters, the boss with its attitude, a lobby with one inbox per copy, the
// combat log read back, and the log's lines and notices.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "encounters/mursaat_overseer/mursaat_overseer.h"
#include "fixtures/fake_host.h"
#include "framework/arcdps.h"
#include "fixtures/lobby_member/overseer_copy.h"
#include "framework/fake_lobby.h"
#include "game/game_records.h"
#include "physics/bullet.h"
#include "physics/test_mesh.h"
#include "ui/notices.h"

namespace tsn::testing {

inline std::vector<std::string>& overseerNotices() {
  static std::vector<std::string> seen;
  return seen;
}

inline constexpr std::uint32_t kOverseerBossId = 900;
inline constexpr mursaat_overseer::Square kOverseerKing{5, 1};

// A squad in one game's view: the player first, then the others; the boss
// beside them, waiting (attitude 3).
struct OverseerView {
  FakeCharacterList list;
  FakeSquad squad;
  std::deque<FakeCharacter> characters;
  std::deque<FakePlayer> players;
  FakeCharacter boss{kOverseerBossId};

  OverseerView() {
    boss.setSpecies(mursaat_overseer::kBossSpecies);
    boss.setHealth(1000.0f, 1000.0f);
    boss.setAttitude(3);
    boss.agent.position = {2642.0f, 5400.0f, -4181.0f};
  }
  FakeCharacter& add(std::uint32_t agentId, glm::vec3 at) {
    FakeCharacter& character = characters.emplace_back(agentId);
    character.agent.position = {at.x, at.y, at.z};
    players.emplace_back(&character, std::array<std::uint32_t, 4>{agentId + 1000, 0, 0, 0});
    return character;
  }
  FakeCharacter& player() { return characters.front(); }
  void publish() {
    list.characters.clear();
    list.players.clear();
    squad.slots.clear();
    for (FakeCharacter& character : characters) list.characters.push_back(character.address());
    list.characters.push_back(boss.address());
    for (FakePlayer& player : players) list.players.push_back(player.address());
    list.own = characters.empty() ? nullptr : &characters.front();
    list.publish();
    for (const FakeCharacter& character : characters) squad.add({character.slotAgentId + 1000, 0, 0, 0}, 1);
    squad.setInSquad(true);
    squad.publish(static_cast<std::uint32_t>(characters.size()));
  }
};

class OverseerTest : public ::testing::Test {
 public:
  void SetUp() override {
    resetFakeHost();
    overseerNotices().clear();
    overseerCombat().clear();
    log::setNoticeSink({[](notices::Kind kind, float, std::string_view text) {
                          const char* kinds[] = {"note", "warning", "miss"};
                          overseerNotices().push_back(fmt::format("{} {}", kinds[static_cast<int>(kind)], text));
                        },
                        [] {}});
    log::begin();
    useOverseerArcdps();
    freshWorld();
  }
  // The player (7) alone in the squad, beside the board, and the Overseer as loaded.
  void freshWorld() {
    view_ = std::make_unique<OverseerView>();
    view_->add(7, {2642.0f, 2500.0f, -4181.0f});
    view_->publish();
    game_.characterList = view_->list.address();
    game_.squadObject = view_->squad.address();
    inbox_ = FakeInbox{};
    lobby_.use(inbox_);
    overseer_ = std::make_unique<mursaat_overseer::MursaatOverseer>();
    overseer_->applyGameplaySettings(nlohmann::json::object());
    overseer_->load();
    linesSince();
    overseerNotices().clear();
  }
  void TearDown() override {
    overseer_.reset();
    notices::release();
    arcdps::usePlatform(arcdps::systemPlatform());
    log::end();
    log::setNoticeSink({});
  }
  OverseerView& view() { return *view_; }
  mursaat_overseer::MursaatOverseer& overseer() { return *overseer_; }

  void frame(float dtMs = 16.0f) { overseer_->tick(dtMs); }
  void frames(int count, float dtMs = 16.0f) {
    for (int i = 0; i < count; ++i) frame(dtMs);
  }
  // The boss turns hostile between two frames.
  void pull() {
    frame();
    view_->boss.setAttitude(1);
    frame();
  }
  // The lobby closes "pieces" from these reports.
  void closePieces(std::vector<nlohmann::json> reports, std::uint32_t roll = 0x5EED1234u) {
    inbox_.closed.push_back({"pieces", roll, std::move(reports)});
    frame();
  }
  std::vector<nlohmann::json> sentPieces() const {
    std::vector<nlohmann::json> sent;
    for (const auto& [step, report] : inbox_.sent) {
      if (step == "pieces") sent.push_back(report);
    }
    return sent;
  }
  static std::vector<std::string> combatSince() {
    arcdps::flush();
    overseerRecordBytes().clear();
    return std::exchange(overseerCombat(), {});
  }
  // Each record as read, then its bytes.
  static std::vector<std::string> combatWithBytesSince() { return overseerCombatWithBytes(); }
  static std::vector<std::string> linesSince() {
    std::vector<std::string> texts = fakeHost().texts();
    fakeHost().lines.clear();
    return texts;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // Pulled on the King and dealt it.
  void dealOnTheKing(nlohmann::json settings = nlohmann::json::object()) {
    overseer().applyGameplaySettings(settings);
    overseer().reset();
    standOn(kOverseerKing);
    pull();
    closePieces({{{"id", 7}, {"file", kOverseerKing.file}, {"rank", kOverseerKing.rank}}});
    ASSERT_TRUE(overseer().ourPiece());
  }
  // One frame at fight time t, as long as the time since the last.
  void at(float t) {
    overseer().clock.start = std::chrono::steady_clock::now() - std::chrono::microseconds(static_cast<long>(t * 1000));
    frame(std::max(t - lastT_, 1.0f));
    lastT_ = t;
  }
  // Frames every 50 ms from t0 to t1, the body of our piece following us.
  void walk(float t0, float t1) {
    for (float t = t0; t < t1; t += 50.0f) at(t);
  }
  void standOn(std::optional<mursaat_overseer::Square> square) {
    const glm::vec3 place = square ? onSquare(*square) : glm::vec3(2642.0f, 2500.0f, -4181.0f);
    view().player().agent.position = {place.x, place.y, place.z};
  }

  float lastT_ = 0.0f;
  FakeGame game_;
  std::unique_ptr<OverseerView> view_;
  FakeInbox inbox_;
  FakeLobby lobby_{inbox_};
  std::unique_ptr<mursaat_overseer::MursaatOverseer> overseer_;
};

// The world is Bullet's, started before the encounter loads, and every piece
// is a small solid of its own.
class OverseerWorldTest : public OverseerTest {
 public:
  void SetUp() override {
    bullet::start();
    LobbyCalls calls = lobbyCalls();
    calls.packs.mesh = [](std::string_view) -> const pack_format::Mesh& {
      static const TestMesh piece(pieceCorners(), boxTriangles());
      return piece.mesh;
    };
    setLobbyCalls(calls);
    OverseerTest::SetUp();
  }
  void TearDown() override {
    OverseerTest::TearDown();
    bullet::stop();
  }
};

}  // namespace tsn::testing
