#pragma once
// Cairn the Indomitable, in the Bastion of the Penitent, played harder. The
// game's own fight goes on unchanged; seven of its effects become mechanics of
// the squad's own: greens that must hold an exact headcount, judged alike on
// every copy from the lobby's closed step; chains tied from each green's centre
// whose tethers must not cross; an edge that shrinks where the chains' attack
// gets through; and darkness beyond it that costs the one life.
//
// The effect callbacks run on the game's threads and only push records into the
// event queue; everything else runs on the render thread, in update.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "encounters/cairn/arena.h"
#include "encounters/cairn/cairn_settings.h"
#include "encounters/cairn/plans.h"
#include "framework/darkness.h"
#include "framework/encounter.h"
#include "framework/game_event_queue.h"
#include "framework/greens.h"
#include "framework/step_book.h"
#include "game/effect_hook.h"

namespace tsn::cairn {

inline constexpr std::uint32_t kBossSpecies = 17194;

// What an effect callback saw, copied on the game's thread.
struct GameEvent {
  enum Kind : std::int32_t { Green = 0, Numbered = 1, Dash = 2, Pool = 3, Zone = 4 };
  std::int32_t kind = Green;  // Green: the initial green, or one after Orbital Sweep
  glm::vec3 position{0.0f};
  float radius = 0.0f;        // Numbered
  std::int32_t count = 0;     // Numbered: its required count
  std::uint32_t agentId = 0;  // Pool: the player it is on
  float lifetime = 0.0f;      // Zone: ms
  std::chrono::steady_clock::time_point seenAt{};  // Green: when the callback ran
};
static_assert(sizeof(std::chrono::steady_clock::time_point) == 8);
static_assert(sizeof(GameEvent) == 40, "a push copies at most 40 bytes");
static_assert(offsetof(GameEvent, seenAt) == 32);

// The first non-player character of the boss's species: its agent id, or 0.
std::uint32_t bossAgentId();
// Its health, 0 without one.
float bossHealth();

// Our place in our chain as the badge shows it; empty for 0 or less.
std::string romanNumeral(int n);

class Cairn final : public Encounter {
 public:
  Cairn();
  ~Cairn() override;

  const char* name() override;
  std::uint32_t bossSpecies() override;
  const StagingArea* stagingArea() override;
  int availability() override;
  bool hasLeaderboard() override;
  void load() override;
  void reset() override;
  void update(float dtMs) override;
  void draw(int moment) override;
  void drawOverlay(int moment) override;
  const char* settingsKey() override;
  void readVisualSettings(const nlohmann::json& object) override;
  void writeVisualSettings(nlohmann::json& object) override;
  void drawVisualSettings() override;
  void applyGameplaySettings(const nlohmann::json& values) override;
  nlohmann::json editedGameplaySettings() override;
  nlohmann::json activeGameplaySettings() override;
  bool editGameplaySettings(bool editable) override;
  void onWon() override;
  const char* fallText() override;

  // One drained record.
  void takeEvent(const GameEvent& event);
  // One kind of the game's greens is out at a time: false (with its line) for
  // another kind while one is out.
  bool acceptKind(int kind);

  // The greens went off: our own presence is judged at once, and the step
  // "greens" is opened for the squad's verdicts.
  void reportGreensGoneOff(std::vector<NumberedGreen> greens, const std::string& kindName);
  // Our report (with the plan, or null) under the step's name, judged by the callback.
  bool openStep(const std::string& step, const nlohmann::json& plan, StepCallback callback);
  void judgeGreens(const server::ClosedStep& closed, const std::vector<NumberedGreen>& greens,
                   const std::string& kindName, float goneOffMs);
  void judgeChains(const server::ClosedStep& closed, const Chains& drawn, float goneOffMs);
  // Our own reported player, or none without a character.
  std::vector<ReportedPlayer> ownPlayers() const;
  // A plan's greens starting then would fit between the game's mechanics.
  bool planFits(float startMs) const;
  // The chains of the last greens, their timer already run by that much.
  void drawChains(float alreadyRunMs);
  // The header of our next greens plan from the counters and where the fight
  // stands; nothing changes until a step closes with it.
  Plan nextPlan() const;
  // The first plan among the step's reports becomes the pending one, its greens
  // dealt for so many players, starting 500 ms after the step's mechanic went
  // off; with none, any pending plan is dropped. True when one is pending.
  bool pickPlan(const server::ClosedStep& closed, int players, float goneOffMs);

  // The fight clock in ms, 0 while the fight does not run.
  float fightMs() const;

  // Seams: how the callbacks are registered, and the steady clock they read.
  using RegisterEffect = std::uint32_t (*)(std::string_view guid, effect_hook::EffectCallback callback);
  RegisterEffect registerEffect = &effect_hook::registerEffectCallback;
  using Now = std::chrono::steady_clock::time_point (*)();
  Now now = &std::chrono::steady_clock::now;

  GameEventQueue<GameEvent, 64> events{"Cairn"};
  TimedGreens gameGreens;
  int kindInFlight = 0;  // 0 to 3; 3 for the greens after Orbital Sweep
  TimedGreens ourGreens;
  std::uint64_t dealt = 0;
  std::int32_t broughtIn = 0;
  std::uint64_t inTurn = 0;
  std::optional<Plan> pendingPlan;
  StepBook steps{"Cairn"};
  bool greensStepOpen = false;
  LastGreens lastGreens;
  std::vector<Zone> zones;
  Darkness darkness{0.001f, 1.2f, 0.0f, 0.0f, 0.0f};
  Settings applied;
  Settings edited;
  Settings active;
  bool arabicNumerals = false;
  float nextGameMechanic = kFirstGameMechanicMs;
  Chains chains;
  Arena arena;
  std::vector<Pool> pools;

  static constexpr float kFirstGameMechanicMs = 35700.0f;

 private:
  void registerCallbacks();
  void takeGreen(const GameEvent& event);
  void tickGreens(TimedGreens& timed, float dtMs, const std::string& kindName);
  void tickChains(float dtMs, float fightMs);
  void tickPendingPlan(float fightMs);
  // What follows the chains that went off then: greens when they fit, else the
  // chains drawn again when there is time, else nothing (null).
  nlohmann::json planAfterChains(float goneOffMs) const;
  void tickDarkness(float dtMs);
  void tickPoolsAndZones(float dtMs);
  void dropGreensAndSteps();
  // Judged for us: the base's life, and the combat-log line when it took one.
  void ownVerdict(int verdict, const std::string& kindName);

  std::vector<ReportedPlayer> squadNow_;  // room kept across frames
};

}  // namespace tsn::cairn
