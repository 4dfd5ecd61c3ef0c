#pragma once
// Deimos in a fake game: the player and the squad as synthetic characters, Deimos
// and the hazard characters beside them, the gadgets as snapshots the test
// writes, the effects played straight into the callbacks Deimos registered, a
// lobby with one inbox, the combat log's hits read back, and the log's lines.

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
#include "encounters/deimos/deimos.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_arcdps.h"
#include "framework/arcdps.h"
#include "framework/fake_lobby.h"
#include "game/game_records.h"
#include "game/input_binds.h"
#include "game/input_hold.h"

namespace tsn::testing::deimos_test {

using deimos::Deimos;
using deimos::GameEvent;

inline constexpr char kGreen[] = "4375634BB4EC394EAF3EF140AF2BA6FB";
inline constexpr char kAnnihilate[] = "F5B44356708C9243BE2D67986FDD0CF4";
inline constexpr char kDespairOil[] = "DF5BD0F43A4EDE4D85E54766D6769446";
inline constexpr char kStarLeaves[] = "C57268C7B04BD840A205879953B355C9";
inline constexpr char kStarLands[] = "A776F48858ABDA4D92D00F940C56C75F";

inline constexpr glm::vec3 kPullPoint{-5910.0f, 7453.0f, -5135.0f};
inline constexpr glm::vec3 kFinalPoint{-7598.0f, 3234.0f, -13306.0f};
inline constexpr glm::vec3 kArena = deimos::kArenaCentre;
inline constexpr glm::vec3 kRealm = deimos::kRealmCentre;

// The callbacks Deimos registered, by GUID.
struct Registered {
  std::map<std::string, std::vector<effect_hook::EffectCallback>> effects;
  std::map<std::string, std::vector<effect_hook::AgentEffectCallback>> agentEffects;
};
inline Registered& registered() {
  static Registered kept;
  return kept;
}
inline std::uint32_t keepEffect(std::string_view guid, effect_hook::EffectCallback callback) {
  registered().effects[std::string(guid)].push_back(std::move(callback));
  return 1;
}
inline std::uint32_t keepAgentEffect(std::string_view guid, effect_hook::AgentEffectCallback callback) {
  registered().agentEffects[std::string(guid)].push_back(std::move(callback));
  return 1;
}

// The gadgets the game shows this frame, and the moves asked of them.
inline std::vector<gadgets::GadgetSnapshot>& gadgetsShown() {
  static std::vector<gadgets::GadgetSnapshot> shown;
  return shown;
}
struct Move {
  std::uint32_t agentId;
  glm::vec3 position;
  std::optional<glm::vec4> rotation;
  std::int32_t durationMs;
};
inline std::vector<Move>& movesAsked() {
  static std::vector<Move> moves;
  return moves;
}
inline void showGadget(const glm::vec3& at, std::uint64_t state) {
  for (gadgets::GadgetSnapshot& shown : gadgetsShown()) {
    if (shown.position == at) {
      shown.movementState = state;
      return;
    }
  }
  gadgets::GadgetSnapshot snapshot;
  snapshot.position = at;
  snapshot.movementState = state;
  gadgetsShown().push_back(snapshot);
}

// The hits that reached arcdps: "MECHANIC SOURCE TARGET result RESULT".
inline std::vector<std::string>& hitsSeen() {
  static std::vector<std::string> seen;
  return seen;
}
inline void deimosE9(const arcdps::CombatEvent* record, std::uint32_t signature) {
  if (signature == 0) return;
  if (recordField<std::uint64_t>(record, 0x08) != 0) return;
  hitsSeen().push_back(fmt::format("{} {} {} result {}", recordField<std::uint32_t>(record, 0x24),
                                   recordField<std::uint16_t>(record, 0x28), recordField<std::uint16_t>(record, 0x2A),
                                   recordField<std::uint8_t>(record, 0x32)));
}

// A squad in one game's view: the player first, then the others, each with a
// player record and an account; Deimos and other characters beside them.
struct DeimosView {
  FakeCharacterList list;
  FakeSquad squad;
  std::deque<FakeCharacter> characters;
  std::deque<FakePlayer> players;
  std::deque<FakeCharacter> npcs;
  FakeEffects ownEffects;
  FakeActions ownActions;

  FakeCharacter& add(std::uint32_t agentId, const glm::vec3& at) {
    FakeCharacter& character = characters.emplace_back(agentId);
    character.agent.position = {at.x, at.y, at.z};
    players.emplace_back(&character, std::array<std::uint32_t, 4>{agentId + 1000, 0, 0, 0});
    return character;
  }
  FakeCharacter& npc(std::uint32_t agentId, std::uint32_t species, const glm::vec3& at) {
    FakeCharacter& character = npcs.emplace_back(agentId);
    character.setSpecies(species);
    character.setHealth(1000.0f, 1000.0f);
    character.agent.position = {at.x, at.y, at.z};
    return character;
  }
  FakeCharacter& player() { return characters.front(); }
  void publish() {
    list.characters.clear();
    list.players.clear();
    squad.slots.clear();
    for (FakeCharacter& character : characters) list.characters.push_back(character.address());
    for (FakeCharacter& character : npcs) list.characters.push_back(character.address());
    for (FakePlayer& player : players) list.players.push_back(player.address());
    list.own = characters.empty() ? nullptr : &characters.front();
    if (list.own != nullptr) {
      list.own->actionObject = ownActions.object.address();
      list.own->setEffects(ownEffects.table.address());
      ownEffects.publish(static_cast<std::uint32_t>(ownEffects.slots.size()));
    }
    list.publish();
    for (const FakeCharacter& character : characters) squad.add({character.slotAgentId + 1000, 0, 0, 0}, 1);
    squad.setInSquad(true);
    squad.publish(static_cast<std::uint32_t>(characters.size()));
  }
};

inline server::ClosedStep closedStep(const std::string& step, std::vector<nlohmann::json> reports,
                                     std::uint32_t roll = 0x5EED1234u) {
  return {step, roll, std::move(reports)};
}
inline nlohmann::json reportOf(std::int32_t id, glm::vec2 at, nlohmann::json realm = nlohmann::json::array()) {
  return {{"by", {id}}, {"players", {{{"alive", true}, {"id", id}, {"x", at.x}, {"y", at.y}}}}, {"realm", realm}};
}

class DeimosTest : public ::testing::Test {
 public:
  void SetUp() override {
    resetFakeHost();
    log::begin();
    input_binds::unload();
    arcdps::usePlatform(recordingArcdps<&deimosE9>());
    beginArcdpsLog();
    clock_.put<std::uint32_t>(0x204, 50'000);
    game_.clock = clock_.address();
    game_.timerMs = 100'000;
    freshWorld();
  }
  // The player alone on the arena, 300 east of its centre, no gadgets, and
  // Deimos as loaded.
  void freshWorld() {
    if (deimos_) deimos_->reset();
    view_ = std::make_unique<DeimosView>();
    view_->add(7, kArena + glm::vec3{300.0f, 0.0f, 0.0f});
    view_->publish();
    game_.characterList = view_->list.address();
    game_.squadObject = view_->squad.address();
    inbox_ = FakeInbox{};
    lobby_.use(inbox_);
    registered() = {};
    gadgetsShown().clear();
    movesAsked().clear();
    deimos_ = std::make_unique<Deimos>();
    deimos_->registerEffect = &keepEffect;
    deimos_->registerAgentEffect = &keepAgentEffect;
    deimos_->gadgetSnapshots = [](std::vector<gadgets::GadgetSnapshot>& out) { out = gadgetsShown(); };
    deimos_->requestMove = [](std::uint32_t id, glm::vec3 at, std::optional<glm::vec4> rotation, std::int32_t ms) {
      movesAsked().push_back({id, at, rotation, ms});
    };
    deimos_->load();
    arcdps::flush();
    hitsSeen().clear();
    fakeHost().lines.clear();
  }
  void TearDown() override {
    if (deimos_) deimos_->reset();
    deimos_.reset();
    input_hold::release();
    input_binds::unload();
    arcdps::usePlatform(arcdps::systemPlatform());
    log::end();
  }

  Deimos& deimos() { return *deimos_; }
  DeimosView& view() { return *view_; }
  void frame(float dtMs = 16.0f) { deimos_->tick(dtMs); }
  void frames(int count, float dtMs = 16.0f) {
    for (int i = 0; i < count; ++i) frame(dtMs);
  }
  // The fight clock moved back by so much, as the golem's tests set it.
  void clockBack(float ms) {
    *deimos_->clock.start -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<float, std::milli>(ms));
  }
  // The pull: the gadget seen at rest, then turned.
  void pull() {
    showGadget(kPullPoint, 0);
    frame();
    showGadget(kPullPoint, deimos::kPulled);
    frame();
  }
  // Pulled with Deimos there, so in the main fight; what that logged and sent
  // left behind.
  void pulledInTheMainFight() {
    view().npc(900, deimos::kBossSpecies, kArena);
    view().publish();
    pull();
    frame();
    ASSERT_EQ(deimos_->phase, deimos::MainFight);
    inbox_.sent.clear();
    linesSince();
    hitsSince();
  }
  void playEffect(const char* guid, const EffectEvent& event) {
    for (const auto& callback : registered().effects[guid]) callback(event);
  }
  // The effect played on a character's agent, or placed nowhere.
  static EffectEvent effectOn(FakeCharacter* target) {
    game::Agent* agent = target == nullptr ? nullptr : static_cast<game::Agent*>(target->agent.address());
    return EffectEvent{nullptr, nullptr, 0, 0, nullptr, nullptr, agent, 0, 0.0f, 0, nullptr};
  }
  static std::vector<std::string> linesSince() {
    std::vector<std::string> texts = fakeHost().texts();
    fakeHost().lines.clear();
    return texts;
  }
  static std::vector<std::string> hitsSince() {
    arcdps::flush();
    return std::exchange(hitsSeen(), {});
  }
  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  FakeGame game_;
  Bytes<0x210> clock_;
  std::unique_ptr<DeimosView> view_;
  FakeInbox inbox_;
  FakeLobby lobby_{inbox_};
  std::unique_ptr<Deimos> deimos_;
};

}  // namespace tsn::testing::deimos_test
