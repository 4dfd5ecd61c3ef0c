/*
 * Runs the whole fight from one update a frame. The effect callbacks registered here only queue
 * events; update drains them into takeEvent, takes the steps the lobby has closed, reads our
 * character and the gadgets, moves the Eye and the statues, then follows the phases, relays and
 * mechanics, judges the hits and ages the timers last. The fight begins when followPhases sees the
 * pull gadget turn, which calls startFight and sets the clock that fightMs reads. Much of the
 * order in update is needed, as later calls use what earlier ones left in the members.
 */
#include "encounters/deimos/deimos.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/settings.h"
#include "drawing/camera.h"
#include "framework/agreed_maths.h"
#include "framework/reports.h"
#include "game/agents.h"
#include "game/input_hold.h"
#include "pack_table.h"

namespace tsn::deimos {
namespace {

const StagingArea kStagingArea{
    .mapId = 1188,
    .centreX = -7675.0f,
    .centreY = 4675.0f,
    .radius = 3500.0f,
    .markerRange = 1000.0f,
    .markerX = -5648.0f,
    .markerY = 7459.0f,
    .markerZ = -5099.0f,
    .hint = "Enable the Challenge Mote.",
    .description = "",
};

constexpr LivesSettings kLives{3, 0.0f};
constexpr float kLevelImmunityMs = 3000.0f;
constexpr float kNoProtectionSeenMs = 2500.0f;
constexpr float kFireIntervalMs = 500.0f;
constexpr float kStunMs = 1000.0f;
// The Eye gadget: its state sum and value, and how near its rest point it must
// stand to count as resting.
constexpr std::uint16_t kEyeStateSum = 33047;
constexpr std::int32_t kEyeStateValue = 12;
constexpr float kEyeRestReach = 5.0f;
constexpr std::int32_t kEyeMoveMs = 100;
// The square of 100 units, since it is compared with a squared distance.
constexpr float kWatcherReachSquared = 10000.0f;

// Looked up by the number of empowerments begun, so the fractions must stay in falling order.
constexpr std::array<float, kMostEmpowerments> kEmpowermentAt{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
// The order is relied on: the constructor gives watcher i the point i, and chainedStatues reads
// FirstStatueWatcher + i as statue i.
constexpr std::array<glm::vec3, 6> kWatcherPoints{{
    {-5910.0f, 7453.0f, -5135.0f},   // pull
    {-7598.0f, 3234.0f, -13306.0f},  // final gadget
    {-9036.0f, 4439.0f, -14081.0f},  // west statue
    {-7842.0f, 5123.0f, -14084.0f},  // north
    {-7141.0f, 3929.0f, -14082.0f},  // east
    {-8344.0f, 3231.0f, -14089.0f},  // south
}};

// The oil sizes the game plays as effects of their own.
struct OilSize {
  const char* guid;
  float radius;
};
constexpr std::array<OilSize, 9> kOilSizes{{
    {"9339317532713741AA623C0799C55792", 200.0f},
    {"6640E1F1CD53954D83ACE816ECE6B7DC", 300.0f},
    {"91D84AE4AEA30243807F3530AE27B8DE", 400.0f},
    {"85526642B1DB2A4BB0AD16AE42F1BB80", 500.0f},
    {"1C200007E46EA8479039CF826B05F867", 600.0f},
    {"B8A2BEBEF2EBC84A80AD73C9CDE5BD87", 700.0f},
    {"A7D9114A6CB9634FB15CDCD6E659FF22", 800.0f},
    {"0D9D89CB5D81634493B57CBA36DC4697", 900.0f},
    {"468942D42A459B438D6388859C589D60", 1000.0f},
}};

const char* phaseName(int phase) {
  switch (phase) {
    case MainFight: return "main fight";
    case FinalPhase: return "final phase";
    default: return "pre-event";
  }
}

GameEvent eventAt(GameEvent::Kind kind, const glm::vec3& position) {
  GameEvent event;
  event.kind = kind;
  event.position = position;
  return event;
}

// The slices turn with the caster: where it stands and the way it faces on the
// ground, east when it faces straight up or down (or reads as nothing).
GameEvent castBy(const game::Agent* caster) {
  GameEvent event = eventAt(GameEvent::Annihilate, agents::positionOf(caster));
  const glm::vec3 facing = agents::facingOf(caster);
  const float length = std::sqrt(facing.x * facing.x + facing.y * facing.y);
  // Scaled to length 1 on the ground: a facing of (0.6, 0, 0.8) becomes (1, 0). A NaN or a length
  // under 0.001 leaves the event's default facing, which avoids dividing by almost nothing.
  if (std::isfinite(length) && length >= 0.001f) event.facing = {facing.x / length, facing.y / length};
  return event;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free helpers
// ---------------------------------------------------------------------------
std::optional<glm::vec3> effectPosition(const EffectEvent& effect) {
  // The effect's own place on the ground comes first, then whoever it is aimed at, then whoever
  // made it; with none of them the caller must do without a place.
  if (const auto placed = effect_hook::groundPosition(effect.groundPlacement)) {
    return glm::vec3{(*placed)[0], (*placed)[1], (*placed)[2]};
  }
  if (effect.target != nullptr) return agents::positionOf(effect.target);
  if (effect.source != nullptr) return agents::positionOf(effect.source);
  return std::nullopt;
}

std::uint32_t ownAgentId() {
  const game::Character* own = agents::ownCharacter();
  // 0 stands for no agent, both without a character and while it has none yet.
  return own == nullptr || !agents::hasAgent(own) ? 0 : agents::agentId(own);
}

std::uint32_t bossAgentId() { return agents::agentId(agents::npcBySpecies(kBossSpecies)); }

glm::vec4 turnAboutVertical(const glm::vec4& rotation, float headingDegrees) {
  const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                 rotation.w * rotation.w);
  // A rotation of no length counts as no rotation, which also avoids a division by zero.
  const glm::vec4 q = length > 0.0f ? rotation / length : glm::vec4{0.0f, 0.0f, 0.0f, 1.0f};
  // Quaternions take half the angle, hence 360 and not 180. A heading of 90 degrees on an unturned
  // gadget gives (0, 0, 0.7071, 0.7071).
  const double half = static_cast<double>(headingDegrees) * 3.14159265358979323846 / 360.0;
  const auto s = static_cast<float>(agreed::sin(half));
  const auto c = static_cast<float>(agreed::cos(half));
  // The heading multiplied on from the left, so it turns about the world's vertical whatever tilt
  // the rotation already has.
  return {c * q.x - s * q.y, c * q.y + s * q.x, c * q.z + s * q.w, c * q.w - s * q.z};
}

void GadgetWatcher::refresh(const std::vector<gadgets::GadgetSnapshot>& snapshots) {
  // Moved on even when no gadget is found below. The state then equals the previous one, so a
  // gadget out of sight never seems to turn.
  previous = now;
  for (const gadgets::GadgetSnapshot& snapshot : snapshots) {
    if (squaredDistance2d(snapshot.position, point) <= kWatcherReachSquared) {
      now = snapshot.movementState;
      return;
    }
  }
}

bool GadgetWatcher::turnedTo(std::uint64_t state) const {
  // True for the one refresh in which the state changes: readings of 1, 1, 2, 2 make turnedTo(2)
  // true at the third alone. A gadget first seen already in the state does not count, as there is
  // no previous reading.
  return now && *now == state && previous && *previous != state;
}

// ---------------------------------------------------------------------------
// The encounter's values
// ---------------------------------------------------------------------------
Deimos::Deimos() : Encounter(kLives) {
  for (std::size_t i = 0; i < watchers.size(); ++i) watchers[i].point = kWatcherPoints[i];
}
Deimos::~Deimos() = default;

const char* Deimos::name() { return "Deimos"; }
std::uint32_t Deimos::bossSpecies() { return kBossSpecies; }
const StagingArea* Deimos::stagingArea() { return &kStagingArea; }
const pack_format::PackFile* Deimos::dataPack() { return &pack_table::kDeimos; }
float Deimos::lingerTime() { return 1750.0f; }
const char* Deimos::settingsKey() { return "deimos"; }
const char* Deimos::fallText() { return "Deimos falls"; }

// Zero until the pull, as the clock has no start before it.
float Deimos::fightMs() const { return clock.start ? clock.elapsedMs() : 0.0f; }

// ---------------------------------------------------------------------------
// Load, reset, the pull, the win
// ---------------------------------------------------------------------------
void Deimos::load() {
  reset();
  // reset leaves the Eye alone, so loading has to put it back itself.
  eye.reset();
  statues.lookUpHeads();
  registerCallbacks();
  log::debug("loaded Deimos.");
}

// A callback's return says whether the game still plays the effect. All return true except the
// green's, which holds back a green we have taken over. None of them changes the fight directly:
// they queue, and takeEvent acts in the next update.
void Deimos::registerCallbacks() {
  registerAgentEffect("4375634BB4EC394EAF3EF140AF2BA6FB", [this](const AgentEffectEvent& effect) {
    const bool listens = listening.load();
    log::debugFormat("Deimos green off {} {}", agents::shown(effect.target), listens);
    GameEvent event = eventAt(GameEvent::Green, glm::vec3{0.0f});
    const bool read = effect.target != nullptr;
    // A green whose player cannot be read is still queued while we listen, without an agent, so
    // that takeEvent can count and log it.
    if (read) {
      event.position = agents::positionOf(effect.target);
      event.agentId = agents::idOf(effect.target);
    }
    // A green queued here is ours to judge; anything else the game plays itself.
    const bool queued = listens && events.push(event);
    // Both are needed: if the push fails or the player is unknown, the game must show the green or
    // nobody would see it.
    return !(read && queued);
  });
  const auto queueAs = [this](GameEvent::Kind kind) {
    return [this, kind](const EffectEvent&) {
      // The place stays zero because takeEvent does not use it for these kinds.
      events.push(eventAt(kind, glm::vec3{0.0f}));
      return true;
    };
  };
  registerEffect("F5B44356708C9243BE2D67986FDD0CF4", [this](const EffectEvent& effect) {
    // The boss is preferred over the effect's source, which serves only when he is not found.
    const game::Agent* boss = agents::agentOf(agents::npcBySpecies(kBossSpecies));
    if (boss != nullptr) {
      events.push(castBy(boss));
    } else if (effect.source != nullptr) {
      events.push(castBy(effect.source));
    } else if (listening.load()) {
      log::error("Deimos Annihilate with nobody to cast it");
    }
    return true;
  });
  registerEffect("D94547E5FC797B458BF25D06C8E32C68", queueAs(GameEvent::Slice));
  registerEffect("2199B99B7AD7C741AA35B890E502FAD0", queueAs(GameEvent::MindCrush));
  // Steps that other members open are taken as our own are.
  steps.setHandler("annihilate", [this](const server::ClosedStep& closed) { takeAnnihilateStep(closed); });
  steps.setHandler("mind crush", [this](const server::ClosedStep& closed) { takeMindCrushStep(closed); });
  steps.setHandler("oil", [this](const server::ClosedStep& closed) { takeOilStep(closed); });
  registerEffect("DF5BD0F43A4EDE4D85E54766D6769446", [this](const EffectEvent& effect) {
    const std::optional<glm::vec3> at = effectPosition(effect);
    if (at) {
      events.push(eventAt(GameEvent::DespairOil, *at));
    } else if (listening.load()) {
      log::error("Deimos oil with nowhere to stand");
    }
    return true;
  });
  for (const OilSize& size : kOilSizes) {
    registerEffect(size.guid, [this, radius = size.radius](const EffectEvent& effect) {
      if (const std::optional<glm::vec3> at = effectPosition(effect)) {
        GameEvent event = eventAt(GameEvent::OilSize, *at);
        // The size is known only from which effect played, so it travels in the event for
        // takeEvent to pass on with the place.
        event.radius = radius;
        events.push(event);
      }
      return true;
    });
  }
  const auto star = [this](GameEvent::Kind kind) {
    return [this, kind](const EffectEvent& effect) {
      if (const std::optional<glm::vec3> at = effectPosition(effect)) events.push(eventAt(kind, *at));
      return true;
    };
  };
  registerEffect("C57268C7B04BD840A205879953B355C9", star(GameEvent::StarLeaves));
  registerEffect("A776F48858ABDA4D92D00F940C56C75F", star(GameEvent::StarLands));
}

// Clears the fight but not what follows the game's gadgets: the watchers' readings, the Eye's
// mode, its rest rotation and the pose last sent all stay. That lets startFight call this in the
// middle of a frame without losing sight of them.
void Deimos::reset() {
  statues.reset();
  annihilate.reset();
  repeatSlices.reset();
  oils.reset();
  slam.reset();
  slamDue = false;
  annihilateTimes.clear();
  mindCrushTimes.clear();
  annihilatesTaken = 0;
  mindCrushesTaken = 0;
  hazardZones.zones.clear();
  stars.clear();
  stunLeft = 0.0f;
  ourLevelKnown = false;
  darkness.level = 0.0f;
  darkness.msInDarkness = 0.0f;
  steps.clear();
  greensSeen = 0;
  greensSeenInMainFight = 0;
  pendingPair.reset();
  bearer = 0;
  bearerPosition.reset();
  mainClockStartMs = 0.0f;
  mainClockStarted = false;
  spawnProtectionSeen = false;
  handoffsDone = 0;
  handoffsHeard = 0;
  empowermentsBegun = 0;
  empowermentsHeard = 0;
  handoff.reset();
  statuesToFireAt.clear();
  fireTimerMs = 0.0f;
  tears.clear();
  tearGreens.clear();
  starStarts.clear();
  addsHold.reset();
  thief.reset();
  gambler.reset();
  drunkard.reset();
  trueSight = false;
  bearing = false;
  phase = PreEvent;
  phaseStartMs = 0.0f;
  releaseInput();
  clock = FightClock{};
  resetLives();
}

void Deimos::releaseInput() {
  // reset and onWon both call this whether or not anything is held, so a second release does
  // nothing.
  if (!inputHeld) return;
  input_hold::release();
  inputHeld = false;
}

void Deimos::startFight() {
  // Must come first: it clears the clock and the steps, and would wipe the start and the step set
  // below.
  reset();
  clock.start = std::chrono::steady_clock::now();
  clock.won = false;
  steps.open("statues", nlohmann::json::object(), fightMs(),
             [this](const server::ClosedStep& closed) { takeStatuesStep(closed); });
}

void Deimos::enterPhase(int next, float nowMs) {
  phase = next;
  // watchSpawnProtection measures its wait from this time.
  phaseStartMs = nowMs;
  log::debugFormat("Deimos: the {}", phaseName(next));
}

// Drops what could still strike, bind or stun us after the win. The clock, the phase and the
// counts stay as they are.
void Deimos::onWon() {
  pendingPair.reset();
  handoff.reset();
  tearGreens.clear();
  starStarts.clear();
  stars.clear();
  annihilate.reset();
  repeatSlices.reset();
  slam.reset();
  slamDue = false;
  steps.clear();
  // Without this the adds would still count as holding us, as they need not be dead when the fight
  // is won.
  addsHold.untakeAll();
  gambler.endHold();
  drunkard.fall();
  stunLeft = 0.0f;
  releaseInput();
}

bool Deimos::loseLife(const std::string& reason) {
  // No life is lost before the pull or after the win. Callers use the result to tell whether the
  // hit really counted.
  if (!clock.start || clock.won) return false;
  if (!Encounter::loseLife(reason)) return false;
  // Set only once the life is gone. update runs it down at its start, so a stun from a hit later
  // in the frame reaches the next frame at full length.
  stunLeft = kStunMs;
  lives.showFloatingText("Stunned!", kStunnedColour, kStunMs);
  return true;
}

// Only brings the Eye to rest and the statues down to no lift; no events are drained and no steps
// taken here. The gadgets are still watched, so the readings do not go stale.
void Deimos::updateLeaving(float dtMs) {
  eye.goRest();
  eye.update(dtMs, {}, std::nullopt, false);
  gadgetSnapshots(snapshots_);
  watchGadgets(snapshots_);
  placeEye(snapshots_);
  placeStatues(snapshots_, 0.0f);
}

// ---------------------------------------------------------------------------
// The game's effects
// ---------------------------------------------------------------------------
void Deimos::takeEvent(const GameEvent& event) {
  const bool open = running();
  const float now = fightMs();
  switch (event.kind) {
    case GameEvent::Green:
      if (event.agentId != 0) {
        takeGreen(event.agentId, event.position);
      } else {
        // The count goes up all the same, though there is no player to judge.
        ++greensSeen;
        log::error("Deimos green whose player could not be read, left to the game");
      }
      return;
    case GameEvent::Annihilate:
      takeAnnihilateSlice(event.position, event.facing);
      return;
    case GameEvent::Slice:
      // Needs no check of the fight, as takeSlice ignores a slice outside an active series.
      annihilate.takeSlice();
      return;
    case GameEvent::MindCrush:
      if (!open) return;
      // The time is all that is reported, as the test for the Eye's slam compares nothing else.
      steps.open("mind crush", {{"at", static_cast<double>(now)}}, now,
                 [this](const server::ClosedStep& closed) { takeMindCrushStep(closed); });
      return;
    case GameEvent::DespairOil:
      if (!open) return;
      // The puddle is laid at once from what we saw; the rest waits for the step to close.
      oils.addPuddle(event.position);
      openStep("oil",
               {{"at", static_cast<double>(now)},
                {"position", {event.position.x, event.position.y, event.position.z}},
                {"stacks", statues.stacks(Despair)}},
               [this](const server::ClosedStep& closed) { takeOilStep(closed); });
      return;
    case GameEvent::OilSize:
      oils.takeRadius(event.position, event.radius);
      return;
    case GameEvent::StarLeaves:
      if (!open) return;
      // Kept with its time until StarLands pairs it with a landing; those still waiting go to
      // expireStarStarts each frame.
      starStarts.push_back({event.position.x, event.position.y, event.position.z, now});
      return;
    case GameEvent::StarLands:
      pairStarStart(starStarts, event.position, now, stars);
      return;
    default:
      return;
  }
}


// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------
void Deimos::update(float dtMs) {
  // Events go first because they open steps; the closes that have come in are dispatched before
  // anything is expired.
  events.drain([this](const GameEvent& event) { takeEvent(event); });
  steps.dispatch();
  steps.expire(fightMs());

  const float now = fightMs();
  own_ = agents::ownCharacter();
  // A character without an agent counts as none. alive_ is then false too, so code that has
  // checked alive_ may use own_.
  if (own_ != nullptr && !agents::hasAgent(own_)) own_ = nullptr;
  alive_ = own_ != nullptr && !agents::isDead(own_);
  inRealm_ = own_ != nullptr && inRealm(agents::agentPosition(own_));

  stunLeft = std::max(stunLeft - dtMs, 0.0f);
  followLevel(own_);
  keepMouse();

  gadgetSnapshots(snapshots_);
  watchGadgets(snapshots_);

  bearerPosition = playerPosition(bearer);
  if (eye.mode == 0) eye.reset();

  eyePlayers_.clear();
  agents::visitPlayerCharactersWithAgent([&](const game::Character* player) {
    if (agents::isDead(player)) return true;
    const glm::vec3 at = agents::agentPosition(player);
    const std::uint32_t id = agents::agentId(player);
    // Only the living on the arena are offered to the Eye, and never the bearer, who is passed to
    // it separately.
    if (!inRealm(at) && id != bearer) eyePlayers_.emplace_back(id, at);
    return true;
  });
  // Centred on the bearer when they are on the arena, but always at floor height; a bearer in the
  // realm or not found gives the arena's centre.
  slamCentre = bearerPosition && !inRealm(*bearerPosition)
                   ? glm::vec3{bearerPosition->x, bearerPosition->y, kArenaFloorZ}
                   : kArenaCentre;
  // The slam comes before the bearer: while the statues are raised the Eye is given the slam's
  // centre. A bearer we know of but cannot place is told apart from having no bearer by the last
  // argument.
  if (slam.statuesRaised(now)) {
    eye.update(dtMs, eyePlayers_, slamCentre, false);
  } else if (bearer != 0 && !bearerPosition) {
    eye.update(dtMs, eyePlayers_, std::nullopt, true);
  } else {
    eye.update(dtMs, eyePlayers_, bearer != 0 ? bearerPosition : std::nullopt, false);
  }
  followBearing();

  placeEye(snapshots_);
  placeStatues(snapshots_, slam.statueLift(now));

  // Must follow watchGadgets in the same frame, because a turn shows for one refresh only.
  followPhases(now);
  // Set after the phases, so the callbacks hear of a pull or a win in the frame that found it.
  listening.store(running());
  // The clock is read again because followPhases may just have started it; now would still be the
  // time from before the pull.
  expireStarStarts(starStarts, fightMs(), stars);
  followPair(fightMs());
  fireAtStatues(dtMs);
  takeRelays();
  thief.advance(ownAgentId());
  watchSpawnProtection(fightMs());
  followHandoffs(fightMs());
  followEmpowerments();
  followTears(fightMs());
  // The adds' deaths and takes, their pick-ups and the Drunkard's maze.
  followAdds(dtMs);

  // Asked before advance below, which may end the series and with it any sectors not yet handed
  // out.
  for (const Area& area : annihilate.outerSlicesDue()) {
    judgeHit(area, events::kOuterSlice, "an outer slice of Annihilate");
  }
  // One time for the repeats, the oils and the slam, and for ageing them below, so that they agree
  // within the frame.
  const float later = fightMs();
  for (const RepeatSlice& repeat : repeatSlices.due(later)) {
    if (repeat.cascade) {
      judgeHit(repeat.area, events::kCascade, "Dread's cascade");
    } else {
      judgeHit(repeat.area, events::kRepeatedSlice, "a repeated slice of Annihilate");
    }
  }
  // The oils follow their baiters and pulse.
  followOils(later);
  for (const Area& area : stars.due()) judgeHit(area, events::kStar, "a star");
  // The slam, its lines, walls and waves, then the oil's darkness.
  followSlam(later, dtMs);
  tickDarkness(dtMs);

  hazardZones.rebuild();
  // alive_ guards own_, which may be null. The input is passed on every frame, in a zone or not,
  // so that a hold can also end.
  const bool inZone = alive_ && running() && hazardZones.contains(own_);
  holdInput(inZone, stunLeft > 0.0f);

  // Ageing comes last, so everything is judged as it stood before this frame's time was added.
  annihilate.advance(dtMs);
  repeatSlices.prune(later);
  oils.advanceOils(later);
  slam.advance(later);
  stars.advance(dtMs);
  oils.advancePuddles(dtMs);
  statues.advance(dtMs);
}

void Deimos::followLevel(const game::Character* own) {
  if (own == nullptr) return;
  const bool realm = inRealm(agents::agentPosition(own));
  // Immunity needs a known level to change from, so the first sighting after a reset only records
  // where we are. Both directions count.
  if (ourLevelKnown && realm != ourLevelInRealm) {
    lives.protectFor(kLevelImmunityMs);
    log::debug(realm ? "Deimos: taken to the realm, immune a while" : "Deimos: back on the arena, immune a while");
  }
  ourLevelInRealm = realm;
  ourLevelKnown = true;
}

void Deimos::keepMouse() {
  mouse.reset();
  if (ImGui::GetCurrentContext() == nullptr) return;
  const ImGuiIO& io = ImGui::GetIO();
  const float scale = graphics::uiScale();
  // No position is kept while the interface has the mouse. The negated test also turns away a NaN
  // scale and avoids dividing by zero.
  if (io.WantCaptureMouse || !ImGui::IsMousePosValid(&io.MousePos) || !(scale > 0.0f)) return;
  // From pixels to interface units: (1200, 600) at a scale of 1.5 becomes (800, 400).
  mouse = glm::vec2{io.MousePos.x, io.MousePos.y} / scale;
}

// To be called once a frame: a second refresh would make the previous reading equal to the present
// one and hide a turn.
void Deimos::watchGadgets(const std::vector<gadgets::GadgetSnapshot>& snapshots) {
  for (GadgetWatcher& watcher : watchers) watcher.refresh(snapshots);
}

void Deimos::placeEye(const std::vector<gadgets::GadgetSnapshot>& snapshots) {
  const auto found = std::find_if(snapshots.begin(), snapshots.end(), [](const gadgets::GadgetSnapshot& s) {
    return s.stateSum == kEyeStateSum && s.stateValue == kEyeStateValue;
  });
  if (found == snapshots.end()) {
    // Forgotten so that the pose is sent again when the gadget comes back, even if it has not
    // changed.
    eyePoseSent.reset();
    return;
  }
  // The rotation is taken at the first sighting only. Later ones include the headings we sent
  // ourselves, and turning from those would add heading to heading.
  if (!eyeRestKnown) {
    eyeRestKnown = true;
    eyeRestRotation = found->rotation;
    const glm::vec3 d = found->position - kEyeRestPoint;
    if (d.x * d.x + d.y * d.y + d.z * d.z <= kEyeRestReach * kEyeRestReach) {
      log::debugFormat("Deimos: the Eye found at rest, turned {:.5f} {:.5f} {:.5f} {:.5f}", eyeRestRotation.x,
                       eyeRestRotation.y, eyeRestRotation.z, eyeRestRotation.w);
    } else {
      log::warn("Deimos: the Eye found away from rest, so it will rest turned as it stands now");
    }
  }
  const EyePose pose = eye.worldPose();
  // A move is requested only when the pose differs from the last one sent.
  if (eyePoseSent && *eyePoseSent == pose) return;
  requestMove(found->agentId, pose.position, turnAboutVertical(eyeRestRotation, pose.headingDegrees), kEyeMoveMs);
  eyePoseSent = pose;
}

// Takes at most one change a frame, always in order: pull, main fight, final phase, win. The phase
// is tested with each turn, because the final phase and the fall are read from the same gadget.
void Deimos::followPhases(float nowMs) {
  if (!clock.start) {
    if (!watchers[PullWatcher].turnedTo(kPulled)) return;
    // Starts the clock, so from here on this method takes the other branch.
    startFight();
    logDifficulty();
    log::debug("Deimos: pulled");
    return;
  }
  if (!running()) return;
  if (phase == PreEvent && agents::npcBySpecies(kBossSpecies) != nullptr) {
    enterPhase(MainFight, nowMs);
  } else if (phase == MainFight && watchers[FinalWatcher].turnedTo(kFinalPhase)) {
    enterPhase(FinalPhase, nowMs);
  } else if (phase == FinalPhase && watchers[FinalWatcher].turnedTo(kFalls)) {
    win();
  }
}

void Deimos::watchSpawnProtection(float nowMs) {
  if (!running() || phase != MainFight || mainClockStarted) return;
  bool shielded = false;
  if (const game::Character* boss = agents::npcBySpecies(kBossSpecies); boss != nullptr) {
    agents::activeEffects(boss, effects_);
    // A binary search, so effects_ has to be in ascending order.
    shielded = std::binary_search(effects_.begin(), effects_.end(), kSpawnProtection);
  }
  // The clock starts as the protection goes. A boss who is no longer found counts as unprotected
  // here.
  if (spawnProtectionSeen && !shielded) {
    log::debug("Deimos: his spawn protection goes, and the main fight's clock starts");
    mainClockStarted = true;
    mainClockStartMs = nowMs;
  } else if (!spawnProtectionSeen && nowMs >= phaseStartMs + kNoProtectionSeenMs) {
    log::debug("Deimos: his spawn protection not seen, the main fight's clock starts from finding him");
    mainClockStarted = true;
    mainClockStartMs = nowMs;
  }
  if (shielded && !spawnProtectionSeen) log::debug("Deimos: he is under spawn protection");
  // Set after the tests above, which need to know what earlier frames saw.
  if (shielded) spawnProtectionSeen = true;
}

void Deimos::fireAtStatues(float dtMs) {
  // Runs down with nothing queued too, so the first shot after a pause goes at once and the next
  // ones follow 500 ms apart.
  fireTimerMs = std::max(fireTimerMs - dtMs, 0.0f);
  if (statuesToFireAt.empty() || fireTimerMs > 0.0f) return;
  const int statue = statuesToFireAt.front();
  statuesToFireAt.pop_front();
  fireTimerMs = kFireIntervalMs;
  // An entry out of range is dropped but still uses up its interval.
  if (statue < 0 || statue >= kStatues) return;
  const bool empowering = statues.fireAt(statue, eye.worldPose().position);
  log::debugFormat("Deimos: the Eye fires at the {} statue, {}", kStatueNames[static_cast<std::size_t>(statue)],
                   empowering ? "empowering it" : "full already");
}

void Deimos::takeRelays() {
  for (const server::Relayed& relay : lobbyCalls().takeRelays()) {
    if (relay.name == "add death") {
      const std::int64_t add = relayNumber(relay.data, "add");
      // Checked at full width before narrowing, or 4294967296 would turn into add 0. Passing true
      // marks the death as heard, so it is not sent on again.
      if (add >= 0 && add <= 2) takeAddDeath(static_cast<int>(add), true);
    } else if (relay.name == "handoff") {
      // Only noted here; followHandoffs and followEmpowerments act on the counts later in the same
      // frame.
      handoffsHeard = heardHandoffs(relayNumber(relay.data, "handoff"), handoffsHeard, handoffsDone);
    } else if (relay.name == "empowerment") {
      empowermentsHeard = heardEmpowerments(relayNumber(relay.data, "empowerment"), empowermentsHeard);
    }
    if (relay.name == "despair oil") takeOilRelay(oils.despair, relay.data);
    // Offered every relay whatever its name, unlike the chain above.
    thief.takeRelayed(relay);
  }
}

void Deimos::followEmpowerments() {
  if (!running()) return;
  bool crossed = false;
  if (phase == MainFight && empowermentsBegun < kMostEmpowerments) {
    if (const game::Character* boss = agents::npcBySpecies(kBossSpecies); boss != nullptr) {
      // Only the next fraction is tested, so a fall from 92% to 68% with none begun compares with
      // 90% alone in this frame.
      if (healthFraction(boss) <= kEmpowermentAt[static_cast<std::size_t>(empowermentsBegun)]) {
        // Sends the index of the one about to begin, counted from 0, so it must go out before
        // beginEmpowerment.
        lobbyCalls().sendRelay("empowerment", {{"empowerment", empowermentsBegun}});
        crossed = true;
      }
    }
  }
  // Our own reading or another member's word is enough, and both together still begin just one
  // this frame.
  if (crossed || empowermentsBegun < empowermentsHeard) beginEmpowerment();
}

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------
bool Deimos::openStep(const std::string& step, const nlohmann::json& plan, StepCallback callback) {
  const std::vector<ReportedPlayer> ours = reports::ownPlayer(failed);
  const std::vector<ReportedPlayer> squad = reports::squadPlayers();
  // Three parts make the report: the players, the ids of those in the realm, and the plan's own
  // keys.
  nlohmann::json report = reports::playersReport(ours, squad);
  nlohmann::json realm = nlohmann::json::array();
  const auto note = [&](const ReportedPlayer& player) {
    if (inRealm(player.position)) realm.push_back(static_cast<std::uint32_t>(player.id));
  };
  for (const ReportedPlayer& player : ours) note(player);
  for (const ReportedPlayer& player : squad) {
    // We may be in the squad's list as well; our own entry is used and the id is listed once.
    const bool isOurs = std::any_of(ours.begin(), ours.end(), [&](const ReportedPlayer& o) { return o.id == player.id; });
    if (!isOurs) note(player);
  }
  report["realm"] = std::move(realm);
  if (plan.is_object()) {
    // Written last, so a plan key of the same name replaces what the report held.
    for (const auto& [key, value] : plan.items()) report[key] = value;
  }
  return steps.open(step, report, fightMs(), std::move(callback));
}

std::optional<std::vector<int>> Deimos::chainedStatues() const {
  std::vector<int> chained;
  for (int i = 0; i < kStatues; ++i) {
    const GadgetWatcher& watcher = watchers[static_cast<std::size_t>(FirstStatueWatcher + i)];
    // One statue never seen makes the whole answer unknown, which callers must tell apart from an
    // empty list: that means all were seen and none is chained.
    if (!watcher.now) return std::nullopt;
    if (*watcher.now == kChained) chained.push_back(i);
  }
  return chained;
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------
void Deimos::readVisualSettings(const nlohmann::json& object) { settings::readBool(object, "simple_heads", simpleHeads); }
// The key must match the one readVisualSettings looks for, or the choice is lost on the next load.
void Deimos::writeVisualSettings(nlohmann::json& object) { object["simple_heads"] = simpleHeads; }
void Deimos::drawVisualSettings() {
  ImGui::Checkbox("Simpler heads over the statues", &simpleHeads);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("Draws the heads that True Sight shows with fewer strokes, to improve GPU performance.");
  }
}

}  // namespace tsn::deimos
