/*
 * Turns records of the game's effects into timed greens, plans and chains, and judges the squad on
 * them. Effect callbacks push GameEvents; update drains them through takeEvent, then runs the
 * timers. Greens whose timer runs out open a "greens" step, and judgeGreens then either leaves a
 * plan for greens of our own pending or draws chains. Chains whose timer runs out open a "chains"
 * step, and judgeChains attacks the arena and may leave another plan pending. The game's greens
 * take precedence: acceptKind clears our greens and running chains out of their way. What the
 * squad must agree on is derived from the closed step and its roll, never from local arrival
 * order.
 */
#include "encounters/cairn/cairn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/settings.h"
#include "framework/arcdps.h"
#include "framework/area.h"
#include "framework/reports.h"
#include "framework/shared_engine.h"
#include "game/agents.h"

namespace tsn::cairn {
namespace {

constexpr const char* kName = "Cairn the Indomitable";

const StagingArea kStagingArea{
    .mapId = 1188,
    .centreX = 17482.0f,
    .centreY = 1588.0f,
    .radius = 5000.0f,
    .markerRange = 1000.0f,
    .markerX = 17825.0f,
    .markerY = 2014.0f,
    .markerZ = -1956.0f,
    .hint = "Disable the Challenge Mote.",
    .description = "A jade construct stands guard before the prison.\n"
                   "Gather magic with precision, and use it to contain\n"
                   "a powerful spell that can swallow the ground itself.",
};

// The initial green's effect plays this long after the fight's own start.
constexpr std::chrono::nanoseconds kInitialGreenAfterStart{2510000000};
constexpr float kGameGreenRadius = 120.0f;
constexpr std::size_t kMostSweepGreens = 8;
constexpr std::size_t kMostDashGreens = 5;
// Indexed by how many dash greens are already out, so the counts follow the order of arrival: the
// first needs 3 players, the second 1, and the last three 2 each.
constexpr std::int32_t kDashCounts[kMostDashGreens] = {3, 1, 2, 2, 2};
constexpr float kDashTimerMs = 3460.0f;
constexpr float kPoolRepeatMs = 3000.0f;
// A plan starts this long after the mechanic whose step adopted it went off.
constexpr float kPlanAfterMs = 500.0f;
// Has to be the same on every copy: together with the roll of the greens step it determines how
// tickPendingPlan shuffles the members for a redraw.
constexpr EngineUse kRedrawUse{2};

// The combat log's mechanics of the fight.
constexpr std::uint32_t kOurGreen = 1719401;
constexpr std::uint32_t kNotInGreenEvent = 1719402;  // then 1719403 too many, 1719404 not enough
constexpr std::uint32_t kChainLink = 1719405;
constexpr std::uint32_t kTetherCrossed = 1719406;
constexpr std::uint32_t kLostToDarkness = 1719407;

// Used for log lines only. Kind 0 is the default case, so an unexpected number is also named as
// the initial green.
const char* kindName(int kind) {
  switch (kind) {
    case 1: return "numbered greens";
    case 2: return "dash greens";
    case 3: return "greens after Orbital Sweep";
    default: return "initial green";
  }
}

// How many milliseconds a kind's greens stay out before they go off. The default covers both kind
// 0 and kind 3, which share 2920 ms.
float timerOfKind(int kind) {
  switch (kind) {
    case 1: return 5920.0f;
    case 2: return kDashTimerMs;
    default: return 2920.0f;
  }
}

// The pointer points into the caller's list and lasts only until that list changes. takeGreen
// therefore does no more than compare it with null before appending to the same vector.
const ReportedPlayer* entryWithId(std::span<const ReportedPlayer> players, std::int32_t id) {
  for (const ReportedPlayer& player : players) {
    if (player.id == id) return &player;
  }
  return nullptr;
}

// Orders by x, then by y, and ignores height. It gives a green its index in reportGreensGoneOff
// and breaks ties between equal angles in takeGreen, so changing it on one copy alone would make
// indices disagree.
bool byPosition(const NumberedGreen& a, const NumberedGreen& b) {
  return a.position.x < b.position.x || (a.position.x == b.position.x && a.position.y < b.position.y);
}

}  // namespace

std::uint32_t bossAgentId() { return agents::agentId(agents::npcBySpecies(kBossSpecies)); }

// Without a boss this gives 0, which acceptKind reads as below half health and so picks the
// shorter gap to the next mechanic.
float bossHealth() {
  const game::Character* boss = agents::npcBySpecies(kBossSpecies);
  return boss == nullptr ? 0.0f : healthFraction(boss);
}

// ---------------------------------------------------------------------------
// The encounter's values
// ---------------------------------------------------------------------------
Cairn::Cairn() : Encounter(LivesSettings{1, 0.0f}) { resetArena(arena); }
Cairn::~Cairn() = default;

const char* Cairn::name() { return kName; }
std::uint32_t Cairn::bossSpecies() { return kBossSpecies; }
const StagingArea* Cairn::stagingArea() { return &kStagingArea; }
int Cairn::availability() { return 3; }
bool Cairn::hasLeaderboard() { return true; }
const char* Cairn::settingsKey() { return "cairn"; }
const char* Cairn::fallText() { return "Cairn falls"; }

// A start time has to be set for the clock to be read. Step times, plan starts and
// nextGameMechanic are all on this scale.
float Cairn::fightMs() const { return clock.start ? clock.elapsedMs() : 0.0f; }

// ---------------------------------------------------------------------------
// Load, reset, win
// ---------------------------------------------------------------------------
void Cairn::load() {
  // Comes before the drain and the registration, so the first new record finds no running clock
  // and a fresh arena.
  reset();
  // Records pushed after the last fight's last update would start the next
  // fight from an old clock, or be taken as greens of the wrong kind.
  int stale = 0;
  events.drain([&](const GameEvent&) { ++stale; });
  if (stale > 0) log::debugFormat("Cairn left out {} events of the game's from before it was loaded", stale);
  registerCallbacks();
  log::debug("loaded Cairn.");
}

void Cairn::registerCallbacks() {
  registerEffect("F22878AB2F4D9B4CA73C75C5DCEAD704", [this](const EffectEvent& effect) {
    if (effect.target == nullptr) {
      log::error("Cairn initial green with no target");
      return true;
    }
    GameEvent event;
    event.kind = GameEvent::Green;
    event.position = agents::positionOf(effect.target);
    // The clock is later set from this moment rather than from the frame that drains the record,
    // so a slow frame doesn't shift the fight's start.
    event.seenAt = now();
    events.push(event);
    return true;
  });
  // Builds one callback per size of green. Radius and count are captured by value because these
  // parameters are gone by the time an effect plays.
  const auto numbered = [this](float radius, std::int32_t count) {
    return [this, radius, count](const EffectEvent& effect) {
      if (effect.target == nullptr) {
        log::error("Cairn green with no target");
        return true;
      }
      GameEvent event;
      event.kind = GameEvent::Numbered;
      event.position = agents::positionOf(effect.target);
      event.radius = radius;
      event.count = count;
      events.push(event);
      return true;
    };
  };
  registerEffect("B433D800D3665B4CACDB4388610E252A", numbered(60.0f, 1));
  registerEffect("EF7AF4EB850EF44D80F5638BEE906E3D", numbered(80.0f, 2));
  registerEffect("154145C3D4A08A468ECFEB151AABE45F", numbered(180.0f, 4));
  registerEffect("D2E6D55CC94F79418BB907F063CBDD81", [this](const EffectEvent& effect) {
    if (effect.source == nullptr) {
      log::error("Cairn dash green with no caster");
      return true;
    }
    GameEvent event;
    event.kind = GameEvent::Dash;
    // A dash green lies where the caster stands, so the position comes from the source here and
    // not from the target as for the other greens.
    event.position = agents::positionOf(effect.source);
    events.push(event);
    return true;
  });
  registerEffect("A875ABB032A2E049A961BD34EB14D053", [this](const EffectEvent& effect) {
    if (effect.target == nullptr) return true;
    GameEvent event;
    event.kind = GameEvent::Pool;
    event.position = agents::positionOf(effect.target);
    // The id is kept along with the position so that tickPoolsAndZones can look the player up
    // again and let the pool follow.
    event.agentId = agents::idOf(effect.target);
    events.push(event);
    return true;
  });
  registerEffect("7798B97ED6B6EB489F7E33DF9FE6BD99", [this](const EffectEvent& effect) {
    // This effect is placed on the ground rather than on an agent. Without a readable placement
    // there is no zone to record.
    const auto placed = effect_hook::groundPosition(effect.groundPlacement);
    if (!placed) return true;
    GameEvent event;
    event.kind = GameEvent::Zone;
    event.position = {(*placed)[0], (*placed)[1], (*placed)[2]};
    event.lifetime = static_cast<float>(effect.valueC);
    events.push(event);
    return true;
  });
}

// Shared by reset and onWon. Pending plan, open steps and greensStepOpen go together, because a
// flag left set without its step would make tickPendingPlan treat the arena as busy.
void Cairn::dropGreensAndSteps() {
  gameGreens = {};
  ourGreens = {};
  pendingPlan.reset();
  steps.clear();
  greensStepOpen = false;
}

void Cairn::reset() {
  dropGreensAndSteps();
  lastGreens = {};
  zones.clear();
  darkness.level = 0.0f;
  darkness.msInDarkness = 0.0f;
  // A fresh clock has no start, which is what makes the next Green record begin a fight in
  // takeGreen.
  clock = FightClock{};
  dealt = 0;
  broughtIn = 0;
  inTurn = 0;
  nextGameMechanic = kFirstGameMechanicMs;
  chains = {};
  resetArena(arena);
  pools.clear();
  // The one place where applied settings become active. Settings that arrive during a fight wait
  // for the next reset, so timers don't change halfway through.
  active = applied;
  resetLives();
}

void Cairn::onWon() {
  // lastGreens, the pools and the zones stay as they are; only reset clears those.
  dropGreensAndSteps();
  // The chains stay drawn but never attack, and are gone once they have lingered.
  if (chains.timer > 0.0f) chains.timer = 0.0f;
}

// ---------------------------------------------------------------------------
// The game's effects
// ---------------------------------------------------------------------------
void Cairn::takeEvent(const GameEvent& event) {
  // After a win the game's greens no longer count, while pools and zones are still recorded. Green
  // records go to takeGreen regardless, which makes its own check.
  const bool won = clock.won;
  switch (event.kind) {
    case GameEvent::Green:
      takeGreen(event);
      return;
    case GameEvent::Numbered:
      if (!won && acceptKind(1)) gameGreens.greens.push_back({event.position, event.radius, event.count});
      return;
    case GameEvent::Dash:
      if (won || !acceptKind(2)) return;
      if (gameGreens.greens.size() >= kMostDashGreens) {
        log::error("Cairn dash green past the fifth, left out");
        return;
      }
      // Each dash green restarts the full timer for the whole group, so all of them go off
      // together 3460 ms after the last one arrived.
      gameGreens.timer = kDashTimerMs;
      // The size is read before the push, so it is the new green's own index. The limit check
      // above keeps it within 0 to 4.
      gameGreens.greens.push_back({event.position, kGameGreenRadius, kDashCounts[gameGreens.greens.size()]});
      pushOutForDash(arena, event.position);
      return;
    case GameEvent::Pool: {
      // The effect can play again on the same player. With a pool aged 2900 ms a repeat is
      // ignored; at 3000 ms it adds a second pool.
      const bool recent = std::any_of(pools.begin(), pools.end(), [&](const Pool& pool) {
        return pool.agentId == event.agentId && pool.age < kPoolRepeatMs;
      });
      if (recent) return;
      pools.push_back({event.agentId, event.position, 0.0f});
      log::debugFormat("Cairn agony pool on {}", event.agentId);
      return;
    }
    case GameEvent::Zone:
      zones.push_back({event.position, event.lifetime});
      return;
    default:
      return;
  }
}

void Cairn::takeGreen(const GameEvent& event) {
  if (!clock.start) {
    // The initial green starts the fight.
    reset();
    // The green is seen 2.51 s into the fight, so the start is set back by that much: a green seen
    // at 100.00 s on the steady clock starts the fight at 97.49 s.
    clock.start = event.seenAt - std::chrono::duration_cast<std::chrono::steady_clock::duration>(kInitialGreenAfterStart);
    clock.won = false;
    logDifficulty();
    // Has to follow reset, which puts the arena back to its starting state and would undo the
    // narrowing.
    narrowForFight(arena);
    // Cannot be refused, since reset has just emptied gameGreens. It is called for what it sets:
    // the kind, the timer and the time of the next mechanic.
    acceptKind(0);
    const std::vector<ReportedPlayer> own = ownPlayers();
    std::vector<ReportedPlayer> squad = reports::squadPlayers();
    for (const ReportedPlayer& ours : own) {
      // The squad list may lack our own player. With nine others listed and everyone alive, adding
      // ourselves makes the initial green ask for 10.
      if (entryWithId(squad, ours.id) == nullptr) squad.push_back(ours);
    }
    const auto alive = std::count_if(squad.begin(), squad.end(), [](const ReportedPlayer& p) { return p.alive; });
    gameGreens.greens.push_back({event.position, kGameGreenRadius, static_cast<std::int32_t>(alive)});
    return;
  }
  // A green after Orbital Sweep.
  if (clock.won || !acceptKind(3)) return;
  if (gameGreens.greens.size() >= kMostSweepGreens) {
    log::error("Cairn green after Orbital Sweep past the eighth, left out");
    return;
  }
  gameGreens.greens.push_back({event.position, kGameGreenRadius, 0});
  // Numbered by their angle round the centre, so that every copy numbers them
  // alike whatever order they came in.
  std::sort(gameGreens.greens.begin(), gameGreens.greens.end(), [](const NumberedGreen& a, const NumberedGreen& b) {
    const double first = degreesFromCentre(a.position);
    const double second = degreesFromCentre(b.position);
    return first < second || (first == second && byPosition(a, b));
  });
  // Done again after each arrival, because a new green can sort in between earlier ones and shift
  // them. Five greens need 1, 2, 1, 2, 1 players, 7 in total.
  for (std::size_t i = 0; i < gameGreens.greens.size(); ++i) gameGreens.greens[i].required = i % 2 == 0 ? 1 : 2;
}

// The first green of a group fixes its kind, starts its timer and clears away our own mechanics.
// Later greens of that kind return early, so they neither restart the timer here nor move
// nextGameMechanic.
bool Cairn::acceptKind(int kind) {
  if (!gameGreens.greens.empty()) {
    if (kind != kindInFlight) {
      log::errorFormat("Cairn green of kind {} came while kind {} was out, left out", kind, kindInFlight);
    }
    return kind == kindInFlight;
  }
  kindInFlight = kind;
  gameGreens.timer = timerOfKind(kind);
  if (!ourGreens.greens.empty()) {
    ourGreens = {};
    log::debug("Cairn greens dropped for the game's");
  }
  // Clearing greensStepOpen also stops judgeGreens from drawing chains when a step still open
  // closes later. Chains whose timer has already run out are left to linger.
  if ((!chains.chains.empty() && chains.timer > 0.0f) || greensStepOpen) {
    chains = {};
    greensStepOpen = false;
    log::debug("Cairn chain dropped for the game's");
  }
  const float e = fightMs();
  switch (kind) {
    case 0: nextGameMechanic = kFirstGameMechanicMs; break;
    // At 40000 ms into the fight, a boss at 62% health puts the next mechanic at 63800 ms and one
    // at 40% puts it at 58600 ms. planFits and planAfterChains measure the free time against this
    // value.
    case 1: nextGameMechanic = e + (bossHealth() * 100.0f >= 50.0f ? 23800.0f : 18600.0f); break;
    case 2: nextGameMechanic = e + 22000.0f; break;
    default: nextGameMechanic = e + 24500.0f; break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------
void Cairn::update(float dtMs) {
  // Goes first, so that a green of the game's from this frame can call off a chain before a closed
  // greens step gets to draw it.
  events.drain([this](const GameEvent& event) { takeEvent(event); });
  steps.dispatch();
  steps.expire(fightMs());
  // The step can leave the book without having been judged. The flag follows it, or pending plans
  // would be dropped as busy from then on.
  greensStepOpen = greensStepOpen && steps.isPending("greens");
  const float e = fightMs();
  tickGreens(gameGreens, dtMs, kindName(kindInFlight));
  tickGreens(ourGreens, dtMs, "greens of ours");
  tickChains(dtMs, e);
  tickPendingPlan(e);
  tickDarkness(dtMs);
  tickPoolsAndZones(dtMs);
  for (ArenaSlice& slice : arena) slice.advance(dtMs);
}

void Cairn::tickGreens(TimedGreens& timed, float dtMs, const std::string& kindName) {
  // Only a timer that runs out in this frame sets greens off: one that stands at
  // 0 with nothing out must not open a step every frame.
  if (!(timed.timer > 0.0f)) return;
  timed.timer -= dtMs;
  if (timed.timer > 0.0f) return;
  // The greens are moved out and the slot is emptied before the step opens, so the slot can take
  // the next group while the squad's reports are still coming in.
  std::vector<NumberedGreen> goneOff = std::move(timed.greens);
  timed = {};
  if (!goneOff.empty()) reportGreensGoneOff(std::move(goneOff), kindName);
}

void Cairn::tickChains(float dtMs, float e) {
  if (chains.chains.empty()) return;
  const float before = chains.timer;
  chains.timer -= dtMs;
  if (before > 0.0f && chains.timer <= 0.0f) {
    // The timer is now zero or negative, so adding it gives the moment it ran out, not the frame
    // that noticed. With 10 ms left and a 16 ms frame at 50000 ms, the chains went off at 49994
    // ms.
    const float goneOff = e + chains.timer;
    // The chains are copied into the callback, since by the time the step closes they may have
    // lingered out or been dropped for the game's greens.
    openStep("chains", planAfterChains(goneOff), [this, drawn = chains, goneOff](const server::ClosedStep& closed) {
      judgeChains(closed, drawn, goneOff);
    });
  }
  // The timer keeps falling below zero after the attack, so the same number also measures how long
  // the chains have lingered.
  if (chains.timer <= kChainsLingerMs) chains = {};
}

nlohmann::json Cairn::planAfterChains(float goneOffMs) const {
  const float start = goneOffMs + kPlanAfterMs;
  if (planFits(start)) return planToJson(nextPlan());
  // A redraw is offered once per set of greens and needs its full chain timer plus a second to
  // spare. If that timer were 6000 ms, chains gone off at 50000 ms would start again at 50500 ms
  // and need the next mechanic no earlier than 57500 ms.
  if (!lastGreens.centres.empty() && !lastGreens.redrawn &&
      nextGameMechanic >= start + static_cast<float>(active.chainTimerMs) + 1000.0f) {
    Plan redraw;
    redraw.kind = Plan::RedrawnChains;
    return planToJson(redraw);
  }
  return nullptr;
}

void Cairn::tickPendingPlan(float e) {
  // While a plan is pending, greens.timer holds the fight time at which it starts, not a time
  // left. It becomes a countdown only once the greens are put out below.
  if (!pendingPlan || e < pendingPlan->greens.timer) return;
  Plan plan = std::move(*pendingPlan);
  pendingPlan.reset();
  const float start = plan.greens.timer;
  // How late the plan starts. It is taken off the timer so that copies which got the step at
  // different times still finish together: 16 ms late on a 5000 ms timer leaves 4984 ms.
  const float run = e - start;
  const float whole = static_cast<float>(plan.kind == Plan::RedrawnChains ? active.chainTimerMs : active.greenTimerMs);
  const bool busy = !gameGreens.greens.empty() || !ourGreens.greens.empty() ||
                    (!chains.chains.empty() && chains.timer > 0.0f) || greensStepOpen || run >= whole;
  // The plan has already been taken out of pendingPlan, so a busy arena drops it for good rather
  // than delaying it.
  if (busy) {
    log::debugFormat("Cairn plan for {} ms dropped: the arena was busy", static_cast<std::int64_t>(start));
    return;
  }
  if (plan.kind == Plan::RedrawnChains) {
    if (lastGreens.centres.empty() || lastGreens.redrawn) return;
    lastGreens.redrawn = true;
    // Seeded from the closed step's roll, so every copy shuffles alike. One engine serves all the
    // greens in turn, which makes their order part of the result.
    std::mt19937 engine = sharedEngine(kRedrawUse, lastGreens.roll);
    for (auto& members : lastGreens.members) shuffleShared(std::span<std::int32_t>(members), engine);
    log::debug("Cairn chains drawn again");
    drawChains(run);
    return;
  }
  // Checked after the redraw branch because a redraw plan carries no greens of its own.
  if (plan.greens.greens.empty()) {
    log::debugFormat("Cairn plan for {} ms dropped: nobody was left for it", static_cast<std::int64_t>(start));
    return;
  }
  ourGreens.greens = std::move(plan.greens.greens);
  ourGreens.timer = whole - run;
  const std::uint32_t boss = bossAgentId();
  std::vector<int> counts;
  for (const NumberedGreen& green : ourGreens.greens) {
    arcdps::writeArea(kOurGreen, boss, Area::circle(green.position, green.radius),
                      static_cast<std::uint32_t>(ourGreens.timer), static_cast<std::uint32_t>(green.required), 0, 0.0f);
    counts.push_back(green.required);
  }
  log::debugFormat("Cairn greens of {}", joinCounts(counts));
}

void Cairn::tickDarkness(float dtMs) {
  const game::Character* own = agents::ownCharacter();
  if (own == nullptr || !agents::hasAgent(own)) return;
  // Death and a won fight count as not being in darkness, wherever we stand.
  const bool dark = inDarkness(arena, pools, zones, agents::agentPosition(own)) && !agents::isDead(own) && !clock.won;
  if (!advanceDarkness(darkness, dark, dtMs)) return;
  // The combat-log line is written only when loseLife reports that it took a life.
  if (loseLife("Your mind was lost to darkness.")) {
    arcdps::writeEvent(kLostToDarkness, bossAgentId(), agents::agentId(own), 0.0f, 0);
  }
}

void Cairn::tickPoolsAndZones(float dtMs) {
  for (Zone& zone : zones) zone.lifetime -= dtMs;
  std::erase_if(zones, [](const Zone& zone) { return zone.lifetime <= 0.0f; });
  for (Pool& pool : pools) {
    pool.age += dtMs;
    // Past this age the pool stays where it last was. A younger pool whose player can't be found
    // also keeps its last position.
    if (pool.age >= kPoolFollowsMs) continue;
    if (const game::Character* player = agents::characterByAgentId(pool.agentId); player != nullptr) {
      pool.position = agents::agentPosition(player);
    }
  }
  std::erase_if(pools, [](const Pool& pool) { return pool.age >= kPoolGoneMs; });
}

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------
std::vector<ReportedPlayer> Cairn::ownPlayers() const { return reports::ownPlayer(failed); }

// Every step carries our own report and our view of the squad next to the plan. A null plan means
// that this copy proposes nothing.
bool Cairn::openStep(const std::string& step, const nlohmann::json& plan, StepCallback callback) {
  nlohmann::json report = reports::playersReport(ownPlayers(), reports::squadPlayers());
  report["plan"] = plan;
  return steps.open(step, report, fightMs(), std::move(callback));
}

bool Cairn::planFits(float startMs) const {
  return cairn::planFits(startMs, static_cast<float>(active.greenTimerMs), static_cast<float>(active.chainTimerMs),
                         nextGameMechanic);
}

// Reads the counters without advancing them. They move in pickPlan, once a closed step has chosen
// a plan, so a proposal that isn't taken leaves no trace.
Plan Cairn::nextPlan() const { return cairn::nextPlan(bossHealth(), fightMs(), dealt, broughtIn, inTurn); }

bool Cairn::pickPlan(const server::ClosedStep& closed, int players, float goneOffMs) {
  // Overwrites whatever was pending, even with nothing, so a plan from an earlier step can't
  // outlive a later one.
  pendingPlan = readFirstPlan(closed, "Cairn", &planFromJson);
  if (!pendingPlan) return false;
  pendingPlan->greens = {};
  pendingPlan->greens.timer = goneOffMs + kPlanAfterMs;
  if (pendingPlan->kind == Plan::Greens) {
    // The counters come from the chosen plan and not from our own proposal, which keeps the copies
    // in step even where their proposals differed.
    dealt = pendingPlan->dealt;
    broughtIn = pendingPlan->broughtIn;
    inTurn = pendingPlan->inTurn;
    dealPlan(*pendingPlan, players, closed.roll);
  }
  return true;
}

void Cairn::reportGreensGoneOff(std::vector<NumberedGreen> greens, const std::string& kindName) {
  // From here on a green is known by its index in this order on every copy.
  std::sort(greens.begin(), greens.end(), byPosition);
  greensStepOpen = true;
  const std::int32_t ourId = static_cast<std::int32_t>(agents::agentId(agents::ownCharacter()));
  for (const ReportedPlayer& ours : ownPlayers()) {
    // Standing in no green can be told from our own position alone, so it costs the life without
    // waiting for the squad. judgeGreens skips this verdict for us so that it isn't charged twice.
    if (ours.id == ourId && ours.alive && !greens::greenAt(ours.position, greens)) {
      loseLife(std::string(greens::verdictText(greens::NotInGreen)));
    }
  }
  const float goneOff = fightMs();
  // With no time for a plan after the chains, ours follows these greens instead.
  const float start = goneOff + kPlanAfterMs;
  nlohmann::json plan = nullptr;
  // Greens are proposed here only if they fit now but would no longer fit one chain timer later.
  // With a 6000 ms chain timer and greens gone off at 50000 ms, the two starts tried are 50500 and
  // 56500 ms.
  if (planFits(start) && !planFits(start + static_cast<float>(active.chainTimerMs))) plan = planToJson(nextPlan());
  openStep("greens", plan, [this, greens, kindName, goneOff](const server::ClosedStep& closed) {
    judgeGreens(closed, greens, kindName, goneOff);
  });
}

void Cairn::judgeGreens(const server::ClosedStep& closed, const std::vector<NumberedGreen>& greens,
                        const std::string& kindName, float goneOffMs) {
  const std::vector<ReportedPlayer> players = reports::combinePlayers(closed, "Cairn");
  const std::vector<int> counts = greens::countPlayers(greens, players);
  const auto alive = static_cast<int>(
      std::count_if(players.begin(), players.end(), [](const ReportedPlayer& p) { return p.alive; }));

  // Centres and members share the greens' order, so index i means the same green in both. Emptying
  // the whole value first also allows a redraw again for the new set.
  lastGreens = {};
  lastGreens.roll = closed.roll;
  for (const NumberedGreen& green : greens) lastGreens.centres.push_back(green.position);
  lastGreens.members.resize(greens.size());

  struct Entry {
    float squaredDistance;
    std::int32_t id;
  };
  std::vector<std::vector<Entry>> entries(greens.size());
  const std::uint32_t boss = bossAgentId();
  const float delay = fightMs() - goneOffMs;
  int failedCount = 0;
  std::optional<int> ourVerdict;
  const std::int32_t ourId = static_cast<std::int32_t>(agents::agentId(agents::ownCharacter()));
  for (const ReportedPlayer& player : players) {
    if (!player.alive) continue;
    const std::optional<std::size_t> green = greens::greenAt(player.position, greens);
    const greens::Verdict verdict = greens::judge(green, greens, counts);
    if (verdict != greens::Fine) {
      // The verdict selects the event: 1 gives 1719402, 2 gives 1719403 and 3 gives 1719404. A
      // fine verdict must not get here, as it has no event of its own.
      arcdps::writeEvent(kNotInGreenEvent + static_cast<std::uint32_t>(verdict) - 1, boss,
                         static_cast<std::uint32_t>(player.id), delay, 0);
    }
    // A player in god mode is written as judged, then counts as fine from here on.
    const int standing = player.godMode ? greens::Fine : verdict;
    if (player.id == ourId && !ourVerdict) ourVerdict = standing;
    if (standing != greens::Fine) {
      ++failedCount;
      continue;
    }
    // Without greens there is no nearest centre and no entry to index.
    if (greens.empty()) continue;
    // A player in god mode can count as fine while standing in no green, and is then tied to the
    // nearest centre.
    const std::size_t index = green ? *green : nearestPoint(lastGreens.centres, player.position);
    entries[index].push_back({squaredDistance2d(player.position, greens[index].position), player.id});
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Members go from the nearest to the centre outwards, with the lower id first on equal
    // distance. That fixes the order on each copy whatever order the reports are listed in.
    std::sort(entries[i].begin(), entries[i].end(), [](const Entry& a, const Entry& b) {
      return a.squaredDistance < b.squaredDistance || (a.squaredDistance == b.squaredDistance && a.id < b.id);
    });
    for (const Entry& entry : entries[i]) lastGreens.members[i].push_back(entry.id);
  }
  log::debugFormat("Cairn {}: {} of {} failed, from {} reports", kindName, failedCount, alive, closed.reports.size());

  // With nobody alive there are no failures either, so the first test keeps an empty or dead squad
  // from winning ground back.
  if (alive > 0 && failedCount == 0) {
    pushBackForGreens(arena);
    log::debug("Cairn arena pushed back by the squad's greens");
  }
  // Failed players are left out of the count the plan's greens are dealt for: of 10 alive with 2
  // failed, it is dealt for 8.
  if (pickPlan(closed, alive - failedCount, goneOffMs)) {
    log::debugFormat("Cairn chain after the {} left out for a green of ours", kindName);
  } else if (greensStepOpen) {
    // The time since the greens went off is taken from the chain timer, so a step that closes late
    // doesn't make the chains end late.
    drawChains(fightMs() - goneOffMs);
  }
  greensStepOpen = false;

  const ReportedPlayer* ours = entryWithId(players, ourId);
  if (ourId == 0 || ours == nullptr) {
    log::debugFormat("Cairn {} closed with neither our report nor a read of us, so we are not checked", kindName);
    return;
  }
  if (!ours->alive || !ourVerdict || *ourVerdict == greens::NotInGreen) return;
  if (*ourVerdict == greens::Fine) {
    // A fine verdict takes half a point off our darkness without going below zero: 0.7 becomes
    // 0.2, and 0.3 becomes 0.
    darkness.level = std::max(darkness.level - 0.5f, 0.0f);
    log::debugFormat("OK    Cairn {}", kindName);
    return;
  }
  loseLife(std::string(greens::verdictText(*ourVerdict)));
}

void Cairn::drawChains(float alreadyRunMs) {
  if (lastGreens.centres.empty()) return;
  const std::int32_t ourId = static_cast<std::int32_t>(agents::agentId(agents::ownCharacter()));
  chains = chainsFrom(lastGreens, static_cast<float>(active.chainTimerMs) - alreadyRunMs, ourId);
  const std::uint32_t boss = bossAgentId();
  const auto value = static_cast<std::int32_t>(chains.timer);
  for (const auto& chain : chains.chains) {
    std::uint32_t from = boss;
    // Each link is written from the previous member to the next, with the boss as the start of the
    // chain. The value is the time left in whole milliseconds.
    for (const std::int32_t member : chain) {
      arcdps::writeValue(kChainLink, from, static_cast<std::uint32_t>(member), value, 0.0f);
      from = static_cast<std::uint32_t>(member);
    }
  }
  log::debugFormat("Cairn chains of {}", joinCounts(chainLengths(chains)));
}

void Cairn::judgeChains(const server::ClosedStep& closed, const Chains& drawn, float goneOffMs) {
  const std::vector<ReportedPlayer> players = reports::combinePlayers(closed, "Cairn");
  const std::vector<Tether> tethers = buildTethers(drawn, players);
  // Changes the arena as well as returning the outcome, so it must run once per closed step.
  const AttackOutcome outcome = attack(arena, castRays(tethers));
  log::debugFormat("Cairn attack got through {} of {} slices, tethers took back {}, from {} reports",
                   outcome.gotThrough, kSlices, outcome.grownBack, closed.reports.size());

  const std::uint32_t boss = bossAgentId();
  const float delay = fightMs() - goneOffMs;
  const std::int32_t ourId = static_cast<std::int32_t>(agents::agentId(agents::ownCharacter()));
  bool weCrossed = false;
  int kept = 0;
  for (const ReportedPlayer& player : players) {
    if (!player.alive) continue;
    // A crossed tether marks the players at both of its ends, so one crossing can catch up to
    // four.
    const bool crossed = std::any_of(tethers.begin(), tethers.end(), [&](const Tether& tether) {
      return tether.crossed && (tether.fromId == player.id || tether.toId == player.id);
    });
    if (!crossed) {
      ++kept;
      continue;
    }
    arcdps::writeEvent(kTetherCrossed, boss, static_cast<std::uint32_t>(player.id), delay, 0);
    if (player.id == ourId) weCrossed = true;
    // In god mode the crossing is still logged, but the player counts towards the next plan and
    // stays in the members for a redraw.
    if (player.godMode) {
      ++kept;
      continue;
    }
    // A later redraw of these greens' chains leaves him out.
    for (auto& members : lastGreens.members) std::erase(members, player.id);
  }
  // Comes after the loop because it needs the final number of players kept. A redraw plan adopted
  // here finds the crossed players already removed from lastGreens.
  pickPlan(closed, kept, goneOffMs);

  const ReportedPlayer* ours = entryWithId(players, ourId);
  if (ourId == 0 || ours == nullptr) {
    log::debug("Cairn chain closed with neither our report nor a read of us, so we are not checked");
    return;
  }
  if (!ours->alive) return;
  if (weCrossed) {
    loseLife("Your tether crossed another tether.");
    return;
  }
  log::debug("OK    Cairn chain");
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------
void Cairn::applyGameplaySettings(const nlohmann::json& values) {
  applied = Settings::read(values);
  // Unfinished edits are replaced by the values that were just applied.
  edited = applied;
}
nlohmann::json Cairn::editedGameplaySettings() { return settingsToJson(edited); }
// The settings the current fight runs on, which can differ from the applied ones until the next
// reset.
nlohmann::json Cairn::activeGameplaySettings() { return settingsToJson(active); }
bool Cairn::editGameplaySettings(bool editable) { return editSettings(edited, editable); }

void Cairn::readVisualSettings(const nlohmann::json& object) {
  settings::readBool(object, "arabic_numerals", arabicNumerals);
}
void Cairn::writeVisualSettings(nlohmann::json& object) { object["arabic_numerals"] = arabicNumerals; }
void Cairn::drawVisualSettings() { chooseNumerals(applied.arabicNumeralsAllowed, arabicNumerals); }

}  // namespace tsn::cairn
