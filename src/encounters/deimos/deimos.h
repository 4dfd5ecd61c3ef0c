#pragma once
// Deimos, in the Bastion of the Penitent, played harder. The game's own effects
// and characters round the boss become mechanics of the squad's own: statues and
// what they cast, the wandering Eye and its bearer, greens, handoffs and tears,
// three adds that hold our interface or keys, stars, and hits that cost lives
// with a stun that holds our keys. The fight is told on two levels, the arena and
// the realm above it. Not offered in the shipped build: its availability is 0.
//
// The effect callbacks run on the game's threads and only push records into the
// event queue (reading nothing of ours but the listening flag; Annihilate reads
// where Deimos stands); everything else runs on the render thread, in update,
// draw and the slot operations.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "encounters/deimos/adds_hold.h"
#include "encounters/deimos/drunkard.h"
#include "encounters/deimos/levels.h"
#include "encounters/deimos/mechanics.h"
#include "encounters/deimos/oils.h"
#include "encounters/deimos/stars.h"
#include "encounters/deimos/steps.h"
#include "encounters/deimos/thief.h"
#include "framework/darkness.h"
#include "framework/encounter.h"
#include "framework/game_event_queue.h"
#include "framework/step_book.h"
#include "game/effect_hook.h"
#include "game/gadgets.h"

namespace tsn::deimos {

inline constexpr std::uint32_t kBossSpecies = 17154;
inline constexpr std::uint32_t kSpawnProtection = 34113;

// What an effect callback saw, copied on the game's thread.
struct GameEvent {
  enum Kind : std::int32_t {
    Green = 0,
    Annihilate = 1,
    Slice = 2,
    MindCrush = 3,
    DespairOil = 4,
    OilSize = 5,
    StarLeaves = 6,
    StarLands = 7,
  };
  std::int32_t kind = Annihilate;
  glm::vec3 position{0.0f};
  glm::vec2 facing{1.0f, 0.0f};  // (1, 0) for the kinds without one
  float radius = 0.0f;
  std::uint32_t agentId = 0;
};
static_assert(sizeof(GameEvent) == 32, "a push copies 32 bytes");
static_assert(offsetof(GameEvent, kind) == 0);
static_assert(offsetof(GameEvent, position) == 4);
static_assert(offsetof(GameEvent, facing) == 16);
static_assert(offsetof(GameEvent, radius) == 24);
static_assert(offsetof(GameEvent, agentId) == 28);

// A gadget of the game's found by where it stands: its state now and the frame before.
struct GadgetWatcher {
  glm::vec3 point{0.0f};
  std::optional<std::uint64_t> now;
  std::optional<std::uint64_t> previous;

  // The first snapshot within 100 of the point on the ground gives the state
  // now; with none that near it keeps its value.
  void refresh(const std::vector<gadgets::GadgetSnapshot>& snapshots);
  // Changed into the state this frame; a gadget first seen in it has not.
  bool turnedTo(std::uint64_t state) const;
};

enum Watcher : int { PullWatcher = 0, FinalWatcher = 1, FirstStatueWatcher = 2 };
inline constexpr std::uint64_t kPulled = 6351;
inline constexpr std::uint64_t kFinalPhase = 388674005;
inline constexpr std::uint64_t kFalls = 9045156;
inline constexpr std::uint64_t kChained = 463;

enum Phase : int { PreEvent = 0, MainFight = 1, FinalPhase = 2 };

// The effect's ground placement, else the position of the agent it plays on,
// else its source's; none without any.
std::optional<glm::vec3> effectPosition(const EffectEvent& effect);
// Our character's agent id; 0 without a character or agent.
std::uint32_t ownAgentId();
// Where the player character with that agent id stands; none when not seen.
// Walks the players in place, so a frame's look-ups allocate nothing.
std::optional<glm::vec3> playerPosition(std::uint32_t agentId);
// Deimos's agent id; 0 when he is not there.
std::uint32_t bossAgentId();
// A rotation turned about the vertical by the heading.
glm::vec4 turnAboutVertical(const glm::vec4& rotation, float headingDegrees);

// Where the colours of the floating texts sit: alpha high, red low.
inline constexpr std::uint32_t kStunnedColour = 0xff3cbeffu;
inline constexpr std::uint32_t kAvoidedColour = 0xffffdc96u;

class Deimos final : public Encounter {
 public:
  Deimos();
  ~Deimos() override;

  const char* name() override;
  std::uint32_t bossSpecies() override;
  const StagingArea* stagingArea() override;
  int availability() override;
  const pack_format::PackFile* dataPack() override;
  void load() override;
  void reset() override;
  float lingerTime() override;
  void updateLeaving(float dtMs) override;
  void update(float dtMs) override;
  void draw(int moment) override;
  const char* settingsKey() override;
  void readVisualSettings(const nlohmann::json& object) override;
  void writeVisualSettings(nlohmann::json& object) override;
  void drawVisualSettings() override;
  bool loseLife(const std::string& reason) override;
  void onWon() override;
  const char* fallText() override;

  void takeEvent(const GameEvent& event);
  void startFight();
  void enterPhase(int next, float nowMs);
  void placeEye(const std::vector<gadgets::GadgetSnapshot>& snapshots);
  void placeStatues(const std::vector<gadgets::GadgetSnapshot>& snapshots, float lift);

  // Our report (players, who is in the realm) with the plan's keys merged in
  // last, under the step's name.
  bool openStep(const std::string& step, const nlohmann::json& plan, StepCallback callback);
  // The four statue watchers' chained statues once all four are seen.
  std::optional<std::vector<int>> chainedStatues() const;

  void takeGreen(std::uint32_t agentId, const glm::vec3& position);
  void takeEyeStep(const server::ClosedStep& closed);
  void takeGreensStep(const server::ClosedStep& closed, const GreenPair& pair, float openedMs);
  void beginHandoff(float nowMs);
  void takeHandoffStep(const server::ClosedStep& closed, const Handoff& given, float openedMs);
  void closeTear(std::uint32_t agentId, const glm::vec3& position, std::int32_t longing);
  void takeTearStep(const server::ClosedStep& closed, std::uint32_t agentId, const glm::vec3& position,
                    const glm::vec3& levelCentre, std::int32_t longing);
  void takeTearGreenStep(const server::ClosedStep& closed, const TearGreen& green, float openedMs);
  void takeAnnihilateSlice(const glm::vec3& position, const glm::vec2& facing);
  void beginEmpowerment();
  // The statues, Annihilate and the slam.
  void takeStatuesStep(const server::ClosedStep& closed);
  void takeEmpowermentStep(const server::ClosedStep& closed, int n);
  void takeChainsStep(const server::ClosedStep& closed);
  void takeAnnihilateStep(const server::ClosedStep& closed);
  void takeMindCrushStep(const server::ClosedStep& closed);
  void takeSlamLinesStep(const server::ClosedStep& closed);
  // The slam's start when due, its lines step, and its fronts against us.
  void followSlam(float now, float dtMs);
  void judgeFront(int result);
  // An add dead: what it held let go, and when first known here, its death
  // told to the squad (unless a relay told us).
  void takeAddDeath(int add, bool heard);
  // The closed "oil": the player nearest it on its level baits it.
  void takeOilStep(const server::ClosedStep& closed);
  // One area against our character this frame: avoided, or a hit with its
  // combat-log event and a life.
  void judgeHit(const Area& area, std::uint32_t mechanicId, const std::string& text);
  // The frame's input request from the adds, the zones and the stun.
  void holdInput(bool inHazardZone, bool stunned);
  // Each relay of the inbox, in order.
  void takeRelays();

  // The fight clock in ms, 0 before the pull.
  float fightMs() const;
  bool running() const { return clock.isRunning(); }

  // Seams: how the callbacks are registered and the gadgets reached.
  using RegisterEffect = std::uint32_t (*)(std::string_view guid, effect_hook::EffectCallback callback);
  using RegisterAgentEffect = std::uint32_t (*)(std::string_view guid, effect_hook::AgentEffectCallback callback);
  using Snapshots = void (*)(std::vector<gadgets::GadgetSnapshot>& out);
  using RequestMove = void (*)(std::uint32_t agentId, glm::vec3 position, std::optional<glm::vec4> rotation,
                               std::int32_t durationMs);
  RegisterEffect registerEffect = &effect_hook::registerEffectCallback;
  RegisterAgentEffect registerAgentEffect = &effect_hook::registerAgentEffectCallback;
  Snapshots gadgetSnapshots = &gadgets::snapshots;
  RequestMove requestMove = &gadgets::requestMove;

  Statues statues;
  Annihilate annihilate;
  RepeatSlices repeatSlices;
  Oils oils;
  EyeSlam slam;
  bool slamDue = false;
  float slamTimeMs = 0.0f;
  glm::vec3 slamCentre = kArenaCentre;
  HazardZones hazardZones;
  Stars stars;
  Darkness darkness{0.0005f, 1.2f, 0.0f, 0.0f, 0.0f};
  Level darknessLevel = Level::Arena;
  float stunLeft = 0.0f;
  bool ourLevelInRealm = false;
  bool ourLevelKnown = false;
  std::optional<glm::vec2> mouse;
  StepBook steps{"Deimos"};
  std::vector<float> annihilateTimes;
  std::vector<float> mindCrushTimes;
  int annihilatesTaken = 0;
  int mindCrushesTaken = 0;
  std::array<GadgetWatcher, 6> watchers;
  Eye eye;
  glm::vec4 eyeRestRotation{0.0f, 0.0f, 0.0f, 1.0f};
  bool eyeRestKnown = false;
  std::optional<EyePose> eyePoseSent;
  std::array<StatueGadget, kStatues> statueGadgets{};
  int phase = PreEvent;
  float phaseStartMs = 0.0f;
  int greensSeen = 0;
  int greensSeenInMainFight = 0;
  std::optional<GreenPair> pendingPair;
  AddsHold addsHold;
  Thief thief;
  Gambler gambler;
  Drunkard drunkard;
  std::uint32_t bearer = 0;
  std::optional<glm::vec3> bearerPosition;
  float mainClockStartMs = 0.0f;
  bool mainClockStarted = false;
  bool spawnProtectionSeen = false;
  int handoffsDone = 0;
  int handoffsHeard = 0;
  int empowermentsBegun = 0;
  int empowermentsHeard = 0;
  std::deque<int> statuesToFireAt;
  float fireTimerMs = 0.0f;
  std::optional<Handoff> handoff;
  std::map<std::uint32_t, glm::vec3> tears;
  std::vector<TearGreen> tearGreens;
  std::vector<StarStart> starStarts;
  bool trueSight = false;
  bool bearing = false;
  bool simpleHeads = false;
  GameEventQueue<GameEvent, 128> events{"Deimos"};
  std::atomic<bool> listening{false};
  bool inputHeld = false;

 private:
  void registerCallbacks();
  void watchGadgets(const std::vector<gadgets::GadgetSnapshot>& snapshots);
  void followLevel(const game::Character* own);
  void keepMouse();
  void followPhases(float nowMs);
  void watchSpawnProtection(float nowMs);
  void fireAtStatues(float dtMs);
  void followEmpowerments();
  void followBearing();
  void followPair(float nowMs);
  void followHandoffs(float nowMs);
  void followTears(float nowMs);
  void releaseInput();
  // The adds' deaths and takes, their giving back, and the maze's walls.
  void followAdds(float dtMs);
  void takeFromUs(int add, const glm::vec3& centre);
  // The oils follow their baiters; a pulse that catches us is ours to tell.
  void followOils(float nowMs);
  void tickDarkness(float dtMs);
  void drawGround();
  void drawWorld();
  void drawHud();
  void drawEyeGreens() const;
  void drawEyeGreenBadges() const;

  // The frame's reads, for the hit test.
  const game::Character* own_ = nullptr;
  bool alive_ = false;
  bool inRealm_ = false;
  std::vector<std::pair<std::uint32_t, glm::vec3>> eyePlayers_;  // room kept across frames
  std::vector<std::uint32_t> effects_;
  std::vector<gadgets::GadgetSnapshot> snapshots_;
};

}  // namespace tsn::deimos
