#pragma once
// Cairn in a fake game: the player and the squad as synthetic characters, the
// boss, the effects played straight into the callbacks Cairn registered, a
// lobby with one inbox, the combat log read back, and the log's lines and
// notices.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "encounters/cairn/cairn.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_arcdps.h"
#include "framework/arcdps.h"
#include "framework/fake_lobby.h"
#include "game/game_records.h"

namespace tsn::testing {

inline constexpr char kInitialGreen[] = "F22878AB2F4D9B4CA73C75C5DCEAD704";
inline constexpr char kGreenOfOne[] = "B433D800D3665B4CACDB4388610E252A";
inline constexpr char kGreenOfTwo[] = "EF7AF4EB850EF44D80F5638BEE906E3D";
inline constexpr char kGreenOfFour[] = "154145C3D4A08A468ECFEB151AABE45F";
inline constexpr char kDashGreen[] = "D2E6D55CC94F79418BB907F063CBDD81";
inline constexpr char kAgonyPool[] = "A875ABB032A2E049A961BD34EB14D053";
inline constexpr char kZone[] = "7798B97ED6B6EB489F7E33DF9FE6BD99";

// The callbacks the encounters registered, by GUID: the effect hook's own keeps
// them where no test reaches.
inline std::map<std::string, std::vector<effect_hook::EffectCallback>>& registeredEffects() {
  static std::map<std::string, std::vector<effect_hook::EffectCallback>> kept;
  return kept;
}
inline std::uint32_t keepEffect(std::string_view guid, effect_hook::EffectCallback callback) {
  registeredEffects()[std::string(guid)].push_back(std::move(callback));
  return 1;
}
// The game plays the effect: every callback of its GUID runs, on this thread.
inline void playEffect(const char* guid, const EffectEvent& event) {
  for (const auto& callback : registeredEffects()[guid]) callback(event);
}
inline EffectEvent effectOn(FakeCharacter* target, FakeCharacter* source = nullptr, const void* placement = nullptr,
                            std::int32_t durationMs = 0) {
  auto agent = [](FakeCharacter* c) { return c == nullptr ? nullptr : static_cast<game::Agent*>(c->agent.address()); };
  return EffectEvent{nullptr, nullptr, 0, 0, agent(source), nullptr, agent(target), durationMs, 0.0f, 0, placement};
}

// The steady clock the initial green's callback reads.
inline std::chrono::steady_clock::time_point& seenNow() {
  static std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  return now;
}

// What reached arcdps, as "event MECHANIC SOURCE TARGET", "value MECHANIC SOURCE
// TARGET VALUE" or "area MECHANIC", the fight's header left out, with each
// record's back-dating in ms.
struct CombatLine {
  std::string text;
  std::uint32_t delayMs = 0;
};
inline std::vector<CombatLine>& combatLines() {
  static std::vector<CombatLine> lines;
  return lines;
}
inline void cairnE9(const arcdps::CombatEvent* record, std::uint32_t signature) {
  if (signature == 0) return;
  const auto time = recordField<std::uint64_t>(record, 0x00);
  const auto kind = recordField<std::uint64_t>(record, 0x08);
  const auto value = recordField<std::int32_t>(record, 0x18);
  const auto mechanic = recordField<std::uint32_t>(record, 0x24);
  const auto source = recordField<std::uint16_t>(record, 0x28);
  const auto target = recordField<std::uint16_t>(record, 0x2A);
  const auto delay = static_cast<std::uint32_t>(kRecordingArcdpsMs - time);
  if (kind == 0) {
    combatLines().push_back({fmt::format("event {} {} {}", mechanic, source, target), delay});
  } else if (kind == 69) {
    combatLines().push_back({fmt::format("value {} {} {} {}", mechanic, source, target, value), delay});
  } else if (kind == 60) {
    combatLines().push_back({fmt::format("area {}", mechanic), delay});
  }
}

inline std::vector<std::string>& noticesSeen() {
  static std::vector<std::string> seen;
  return seen;
}

// A squad in one game's view: the player first, then the others, each with a
// player record and an account; the boss beside them.
struct SquadView {
  FakeCharacterList list;
  FakeSquad squad;
  std::deque<FakeCharacter> characters;
  std::deque<FakePlayer> players;
  FakeCharacter boss{900};

  SquadView() {
    boss.setSpecies(cairn::kBossSpecies);
    boss.setHealth(1000.0f, 1000.0f);
    boss.agent.position = {cairn::kArenaCentre.x, cairn::kArenaCentre.y, cairn::kArenaCentre.z};
  }
  FakeCharacter& add(std::uint32_t agentId, glm::vec2 at) {
    FakeCharacter& character = characters.emplace_back(agentId);
    character.agent.position = {at.x, at.y, cairn::kArenaCentre.z};
    players.emplace_back(&character, std::array<std::uint32_t, 4>{agentId + 1000, 0, 0, 0});
    return character;
  }
  FakeCharacter& player() { return characters.front(); }
  FakeCharacter& member(std::uint32_t agentId) {
    for (FakeCharacter& character : characters) {
      if (character.slotAgentId == agentId) return character;
    }
    return characters.front();
  }
  // Writes the lists; the first character added is the player.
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

// A closed step as the lobby gives it: these reports, this roll.
inline server::ClosedStep closedStep(const std::string& step, std::vector<nlohmann::json> reports,
                                     std::uint32_t roll = 0x5EED1234u) {
  return {step, roll, std::move(reports)};
}
// One sender's report of itself alone.
inline nlohmann::json reportOf(std::int32_t id, glm::vec2 at, bool alive = true, bool godMode = false) {
  nlohmann::json report = {{"by", {id}},
                           {"players", {{{"alive", alive}, {"id", id}, {"x", at.x}, {"y", at.y}}}},
                           {"plan", nullptr}};
  if (godMode) report["god_mode"] = true;
  return report;
}

class CairnTest : public ::testing::Test {
 public:
  void SetUp() override {
    resetFakeHost();
    noticesSeen().clear();
    registeredEffects().clear();
    combatLines().clear();
    log::setNoticeSink({[](notices::Kind kind, float, std::string_view text) {
                          const char* kinds[] = {"note", "warning", "miss"};
                          noticesSeen().push_back(fmt::format("{} {}", kinds[static_cast<int>(kind)], text));
                        },
                        [] {}});
    log::begin();
    arcdps::usePlatform(recordingArcdps<&cairnE9>());
    beginArcdpsLog();

    freshWorld();
  }
  // The player alone in the squad, 600 east of the arena's centre, and Cairn as
  // loaded; for each case of a table too.
  void freshWorld() {
    view_ptr_ = std::make_unique<SquadView>();
    view_ptr_->add(7, {cairn::kArenaCentre.x + 600.0f, cairn::kArenaCentre.y});
    view_ptr_->publish();
    game_.characterList = view_ptr_->list.address();
    game_.squadObject = view_ptr_->squad.address();
    inbox_ = FakeInbox{};
    lobby_.use(inbox_);
    registeredEffects().clear();
    seenNow() = std::chrono::steady_clock::now();
    cairn_.registerEffect = &keepEffect;
    cairn_.now = [] { return seenNow(); };
    cairn_.applyGameplaySettings(nlohmann::json::object());
    cairn_.load();
    arcdps::flush();
    combatLines().clear();
    fakeHost().lines.clear();
    noticesSeen().clear();
  }
  SquadView& view() { return *view_ptr_; }
  void TearDown() override {
    arcdps::usePlatform(arcdps::systemPlatform());
    log::end();
    log::setNoticeSink({});
  }

  // One frame of the core: lives, then update.
  void frame(float dtMs = 16.0f) { cairn_.tick(dtMs); }
  void frames(int count, float dtMs = 16.0f) {
    for (int i = 0; i < count; ++i) frame(dtMs);
  }
  // The fight's clock moved back, as if it had started that long ago.
  void fightStartedAgo(float ms) {
    cairn_.clock.start = std::chrono::steady_clock::now() -
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<float, std::milli>(ms));
    cairn_.clock.won = false;
  }
  // What reached arcdps since the last look.
  static std::vector<CombatLine> combatSince() {
    arcdps::flush();
    return std::exchange(combatLines(), {});
  }
  static std::vector<std::string> combatTextsSince() {
    std::vector<std::string> texts;
    for (const CombatLine& line : combatSince()) texts.push_back(line.text);
    return texts;
  }
  // The host's lines since the last look (debug and error alike), texts only.
  static std::vector<std::string> linesSince() {
    std::vector<std::string> texts = fakeHost().texts();
    fakeHost().lines.clear();
    return texts;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  FakeGame game_;
  std::unique_ptr<SquadView> view_ptr_;
  FakeInbox inbox_;
  FakeLobby lobby_{inbox_};
  cairn::Cairn cairn_;
};

}  // namespace tsn::testing
