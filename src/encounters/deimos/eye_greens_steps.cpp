// The Eye's bearer, the greens that fall with it, the handoffs and the tears, as
// the frame and the closed steps drive them.
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "encounters/deimos/deimos.h"
#include "encounters/deimos/eye_greens.h"
#include "framework/arcdps.h"
#include "game/agents.h"

namespace tsn::deimos {
namespace {

// Splits the work into follow functions, which watch clocks and characters and open steps, and
// take functions, which judge a closed step's reports, with its shared roll where something is
// drawn. A pair goes from takeGreen to followPair, is dealt in takeEyeStep and judged in
// takeGreensStep once its 5000 ms are over. A handoff starts in beginHandoff and ends in
// takeHandoffStep, which sets the bearer for the next one. A dead tear passes through closeTear
// and takeTearStep into tearGreens, and followTears opens its judging step 4000 ms later.
// Callbacks carry copies, since the members may be cleared or replaced before a step closes.
constexpr std::uint32_t kTearSpecies = 17303;

// Clamps before the cast, since converting a negative float to an unsigned integer is undefined;
// 1250.7 gives 1250 and -30 gives 0.
std::uint32_t msLeft(float ms) { return ms > 0.0f ? static_cast<std::uint32_t>(ms) : 0u; }

// Works on its own copy and keeps the order of those left, which matters because dealEyeGreens
// draws from the list in the step's order.
std::vector<ReportedPlayer> alivePlayers(std::vector<ReportedPlayer> players) {
  std::erase_if(players, [](const ReportedPlayer& p) { return !p.alive; });
  return players;
}

// Agent id 0 means no agent, so it matches nothing, even if a list held a 0.
bool holds(const std::vector<std::int32_t>& ids, std::uint32_t id) {
  return id != 0 && std::find(ids.begin(), ids.end(), static_cast<std::int32_t>(id)) != ids.end();
}

}  // namespace

// Empty for id 0 and for an agent not among the visited characters, so callers keep the last place
// they knew.
std::optional<glm::vec3> playerPosition(std::uint32_t agentId) {
  std::optional<glm::vec3> found;
  if (agentId == 0) return found;
  agents::visitPlayerCharactersWithAgent([&](const game::Character* player) {
    if (agents::agentId(player) != agentId) return true;
    found = agents::agentPosition(player);
    return false;
  });
  return found;
}

// ---------------------------------------------------------------------------
// The game's green, the bearer and the pair
// ---------------------------------------------------------------------------
void Deimos::takeGreen(std::uint32_t agentId, const glm::vec3& position) {
  // A known bearer is kept: a later green does not move the Eye, which takeHandoffStep passes on.
  if (bearer == 0) {
    bearer = agentId;
    log::debugFormat("Deimos: the Eye's bearer is {}", agentId);
  }
  ++greensSeen;
  std::optional<int> add;
  if (phase == MainFight) {
    // The count before this green picks the add: the first three main fight greens give 0, 1 and
    // 2, and a fourth gives 3 and so has no add.
    const int n = greensSeenInMainFight++;
    if (n < 3) add = n;
  }
  GreenPair pair;
  pair.add = add;
  // greensSeen already includes this green, so the second one of the pre-event is the first to
  // bring chains.
  pair.chains = phase == PreEvent && greensSeen >= 2;
  pair.firstId = agentId;
  pair.startMs = fightMs();
  pair.firstPosition = position;
  pendingPair = pair;
  if (add) log::debugFormat("Deimos: the green of the {}", kAddNames[static_cast<std::size_t>(*add)]);
}

void Deimos::followBearing() {
  const std::uint32_t ours = own_ != nullptr ? agents::agentId(own_) : 0;
  // Without the check for 0, having no character of our own would match having no bearer.
  bearing = bearer != 0 && ours == bearer;
  // Set on first bearing the Eye and not cleared here when the Eye moves on.
  if (bearing && !trueSight) {
    trueSight = true;
    log::debug("Deimos: we bear the Eye, and have True Sight");
  }
}

void Deimos::followPair(float nowMs) {
  if (!pendingPair) return;
  GreenPair& pair = *pendingPair;
  // This runs repeatedly while the pair is pending, so the flag keeps the step to one opening per
  // pair.
  if (!pair.eyeStepOpened) {
    pair.eyeStepOpened = true;
    const std::uint32_t first = pair.firstId;
    openStep("eye", nlohmann::json::object(), [this, first](const server::ClosedStep& closed) {
      // By the time the step closes the pair may have gone off or given way to another player's,
      // and its deal must not land on that one.
      if (pendingPair && pendingPair->firstId == first) takeEyeStep(closed);
    });
  }
  // Both places follow the live characters and stay at the last one seen when a player can't be
  // found. Before the deal partnerId is 0, which finds nobody.
  if (const std::optional<glm::vec3> at = playerPosition(pair.firstId)) pair.firstPosition = *at;
  if (const std::optional<glm::vec3> at = playerPosition(pair.partnerId)) pair.secondPosition = *at;
  if (nowMs < pair.startMs + kPairStandsMs) return;
  // pair refers into pendingPair, so it has to be copied before the reset ends its life. The reset
  // also stops the greens from going off again on the next call.
  const GreenPair off = pair;
  pendingPair.reset();
  if (off.add == ThiefAdd) thief.requestShot(false);
  // Without a closed eye step there is no partner and there are no counts to judge against. The
  // Thief's shot above and the chains below do not depend on the deal.
  if (off.dealt) {
    openStep("greens", nlohmann::json::object(),
             [this, off, nowMs](const server::ClosedStep& closed) { takeGreensStep(closed, off, nowMs); });
  } else {
    log::debug("Deimos greens went off before they were dealt, unchecked");
  }
  if (off.chains) {
    nlohmann::json plan = nlohmann::json::object();
    if (const std::optional<std::vector<int>> bonds = chainedStatues()) plan["bonds"] = *bonds;
    steps.open("chains", plan, nowMs, [this](const server::ClosedStep& closed) { takeChainsStep(closed); });
  }
}

void Deimos::takeEyeStep(const server::ClosedStep& closed) {
  if (!pendingPair) return;
  GreenPair& pair = *pendingPair;
  // The dead are dropped before the deal, so they are neither drawn as partner nor counted.
  const std::vector<ReportedPlayer> alive = alivePlayers(arenaPlayers(closed));
  // Seeded from the step's roll, so copies holding the same closed step draw the same partner.
  std::mt19937 engine = sharedEngine(kDealUse, closed.roll);
  const EyeDeal deal = dealEyeGreens(alive, pair.firstId, engine);
  pair.dealt = true;
  pair.partnerId = deal.partner;
  pair.firstCount = deal.firstCount;
  pair.secondCount = deal.secondCount;
  for (const ReportedPlayer& p : alive) {
    // Starts the second green at the partner's reported place; followPair then moves it with the
    // live character.
    if (deal.partner != 0 && p.id == static_cast<std::int32_t>(deal.partner)) pair.secondPosition = p.position;
  }
  const std::uint32_t boss = bossAgentId();
  // The step closes some time after the green fell, so the rest is written: a start at 60000
  // closed at 61200 leaves 3800 ms, and a late close leaves 0.
  const std::uint32_t left = msLeft(pair.startMs + kPairStandsMs - fightMs());
  arcdps::writeArea(events::kGreenLaid, boss, Area::circle(pair.firstPosition, kPairRadius), left,
                    static_cast<std::uint32_t>(deal.firstCount), 0, 0.0f);
  if (deal.partner != 0) {
    arcdps::writeArea(events::kGreenLaid, boss, Area::circle(pair.secondPosition, kPairRadius), left,
                      static_cast<std::uint32_t>(deal.secondCount), 0, 0.0f);
  }
  log::debugFormat("Deimos greens of {} and {}, for {} on the arena", deal.firstCount, deal.secondCount,
                   alive.size());
}

void Deimos::takeGreensStep(const server::ClosedStep& closed, const GreenPair& pair, float openedMs) {
  const std::vector<ReportedPlayer> players = arenaPlayers(closed);
  const PairJudgement judged = judgePairGreens(players, pair);
  const std::uint32_t boss = bossAgentId();
  // Time between the greens going off and their judgement: opened at 65000 and closed at 65400
  // gives 400.
  const float delay = fightMs() - openedMs;
  for (const PairVerdict& v : judged.verdicts) {
    if (v.verdict == greens::Fine) continue;
    // Verdict value 1 maps to kInNoGreen itself and 2 to the event after it, so the events must
    // keep the order of the verdict values. Fine has no event and is skipped above.
    arcdps::writeEvent(events::kInNoGreen + static_cast<std::uint32_t>(v.verdict) - 1, boss,
                       static_cast<std::uint32_t>(v.id), delay, 0);
  }
  log::debugFormat("Deimos greens: {} of {} on the arena failed, from {} reports", judged.failures, judged.alive,
                   closed.reports.size());
  // The add takes those found in the first green, with an engine of its own use, so its draws do
  // not shift when another purpose draws more or fewer numbers.
  if (pair.add == ThiefAdd) thief.takeGreen(judged.inFirst, sharedEngine(kThiefUse, closed.roll));
  if (pair.add == GamblerAdd) gambler.takeGreen(judged.inFirst, sharedEngine(kGamblerUse, closed.roll));
  if (pair.add == DrunkardAdd) drunkard.takeGreen(judged.inFirst, sharedEngine(kDrunkardUse, closed.roll));

  const auto ours = static_cast<std::int32_t>(ownAgentId());
  // Looks in all arena players and not in the verdicts, which leave out the dead; this tells a
  // missing read of us from our being dead.
  const auto us = std::find_if(players.begin(), players.end(), [&](const ReportedPlayer& p) { return p.id == ours; });
  if (ours == 0 || us == players.end()) {
    log::debug("Deimos greens closed with no read of us on the arena, so we are not checked");
    return;
  }
  if (!us->alive) return;
  const auto verdict = std::find_if(judged.verdicts.begin(), judged.verdicts.end(),
                                    [&](const PairVerdict& v) { return v.id == ours; });
  if (verdict == judged.verdicts.end()) return;
  if (verdict->verdict == greens::Fine) {
    log::debug("OK    Deimos greens");
    return;
  }
  // Every failure is written as an event above, but a life is taken here for our own player alone.
  loseLife("Hit by the greens. " + std::string(greens::verdictText(verdict->verdict)));
}

// ---------------------------------------------------------------------------
// Handoffs
// ---------------------------------------------------------------------------
void Deimos::followHandoffs(float nowMs) {
  bool due = false;
  if (running() && phase == MainFight && mainClockStarted) {
    // Counted from the start of the main clock, so delays do not add up: with a start at 20000 the
    // first is due at 35000 and the second at 50000.
    due = nowMs >= static_cast<float>(handoffsDone + 1) * kHandoffEveryMs + mainClockStartMs;
    // beginHandoff runs below in the same call and raises handoffsDone, so one due handoff sends
    // one relay.
    if (due && !handoff) lobbyCalls().sendRelay("handoff", {{"handoff", handoffsDone}});
  }
  // Begins on our own clock or when handoffsHeard has run ahead of it. Being two behind is made up
  // one handoff at a time, as a standing one blocks the next.
  if (!handoff && running() && (due || handoffsDone < handoffsHeard)) beginHandoff(nowMs);
  if (!handoff) return;
  // The green follows the bearer it was given to; if the bearer has changed, it stays at its last
  // centre.
  if (bearerPosition && handoff->bearer == bearer) handoff->centre = *bearerPosition;
  if (nowMs < handoff->startMs + kHandoffStandsMs) return;
  const Handoff copy = *handoff;
  handoff.reset();
  openStep("handoff", nlohmann::json::object(),
           [this, copy, nowMs](const server::ClosedStep& closed) { takeHandoffStep(closed, copy, nowMs); });
}

void Deimos::beginHandoff(float nowMs) {
  // Counted even when skipped for want of a bearer. Otherwise the same handoff would stay due and
  // be relayed again on the next call.
  ++handoffsDone;
  handoffsHeard = std::max(handoffsHeard, handoffsDone);
  if (bearer == 0) {
    log::debugFormat("Deimos: handoff {} with no bearer, skipped", handoffsDone);
    return;
  }
  // With no known position the arena's centre stands in, and no area is written for it.
  handoff = Handoff{nowMs, bearer, bearerPosition.value_or(kArenaCentre)};
  if (bearerPosition) {
    arcdps::writeArea(events::kGreenLaid, bossAgentId(), Area::circle(*bearerPosition, kHandoffRadius),
                      static_cast<std::uint32_t>(kHandoffStandsMs), 2, 0, 0.0f);
  }
  if (ownAgentId() == bearer) log::warnNotice("The burden of the Eye is too much for you.");
  log::debugFormat("Deimos: handoff {}", handoffsDone);
}

void Deimos::takeHandoffStep(const server::ClosedStep& closed, const Handoff& given, float openedMs) {
  const LevelPlayers level = levelPlayers(closed, static_cast<std::int32_t>(given.bearer), given.centre);
  const HandoffJudgement judged = judgeHandoffGreen(level, given.bearer, level.point);
  // Three inside fail just as one does. The event goes to those inside, so an empty green fails
  // without one.
  if (!judged.holds) {
    const std::uint32_t boss = bossAgentId();
    const float delay = fightMs() - openedMs;
    for (const std::int32_t id : judged.inside) {
      arcdps::writeEvent(events::kFailedHandoff, boss, static_cast<std::uint32_t>(id), delay, 0);
    }
  }
  // The Eye moves on a failure too: with three inside it still goes to the nearest other, while a
  // bearer standing alone keeps it.
  bearer = judged.taker;
  log::debugFormat("Deimos handoff: {} in its green{}, the Eye passes from {} to {}", judged.inside.size(),
                   judged.holds ? "" : ", failed", given.bearer, judged.taker);
  if (!judged.holds && holds(judged.inside, ownAgentId())) {
    loseLife(fmt::format("Hit by the Eye's burden: {} stood in its green, not 2.", judged.inside.size()));
  }
}

// ---------------------------------------------------------------------------
// Tears
// ---------------------------------------------------------------------------
void Deimos::followTears(float nowMs) {
  if (!running()) return;
  agents::visitNpcCharacters([&](const game::Character* npc) {
    if (agents::speciesOf(npc) != kTearSpecies || !agents::hasAgent(npc)) return true;
    const std::uint32_t id = agents::agentId(npc);
    if (!agents::isDead(npc)) {
      // Refreshed while the tear lives, because its death below is handled with the last living
      // position.
      tears[id] = agents::agentPosition(npc);
      return true;
    }
    const auto found = tears.find(id);
    // Erasing the entry makes a death count once, though the body may be visited again. A tear
    // first seen dead has no entry and is passed over.
    if (found == tears.end()) return true;
    // Copied first, since the erase invalidates the iterator.
    const glm::vec3 at = found->second;
    tears.erase(found);
    closeTear(id, at, statues.longingStacks());
    return true;
  });
  // The index advances only past a green that still stands; after an erase the next one has moved
  // into the same index.
  for (std::size_t i = 0; i < tearGreens.size();) {
    if (nowMs < tearGreens[i].startMs + kTearStandsMs) {
      ++i;
      continue;
    }
    const TearGreen green = tearGreens[i];
    // The Barrage waits for the green's end: a star is added at each point, aimed at the tear,
    // with the distance between them.
    for (const glm::vec3& point : green.barrage) {
      stars.add(point, directionTo(point, green.position), distance2d(point, green.position));
    }
    openStep(fmt::format("tear green {}", green.tearId), nlohmann::json::object(),
             [this, green, nowMs](const server::ClosedStep& closed) { takeTearGreenStep(closed, green, nowMs); });
    tearGreens.erase(tearGreens.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void Deimos::closeTear(std::uint32_t agentId, const glm::vec3& position, std::int32_t longing) {
  // Longing is read when the death is seen and carried through the step, so later changes do not
  // alter this tear.
  if (longing <= 0) {
    log::debugFormat("Deimos: a tear closed, with Longing at {} stacks", longing);
    return;
  }
  const Level level = levelOf(position);
  const glm::vec3 at = onFloor(position, level);
  const glm::vec3 centre = level == Level::Realm ? kRealmCentre : kArenaCentre;
  steps.open(fmt::format("tear {}", agentId), nlohmann::json::object(), fightMs(),
             [this, agentId, at, centre, longing](const server::ClosedStep& closed) {
               takeTearStep(closed, agentId, at, centre, longing);
             });
}

void Deimos::takeTearStep(const server::ClosedStep& closed, std::uint32_t agentId, const glm::vec3& position,
                          const glm::vec3& levelCentre, std::int32_t longing) {
  // The 4000 ms run from the closing of the step, not from the tear's death.
  TearGreen green{agentId, position, fightMs(), {}};
  // One stack gives the green alone; from two on the Barrage points are drawn now and kept with
  // the green until it ends.
  if (longing >= 2) {
    std::mt19937 engine = sharedEngine(kBarrageUse, closed.roll);
    green.barrage = barragePoints(levelCentre, position, engine);
  }
  tearGreens.push_back(std::move(green));
  arcdps::writeArea(events::kGreenLaid, bossAgentId(), Area::circle(position, kTearRadius),
                    static_cast<std::uint32_t>(kTearStandsMs), static_cast<std::uint32_t>(kTearRequired), 0, 0.0f);
  log::debugFormat("Deimos: tear {} closed, its green for {}{}", agentId, kTearRequired,
                   longing >= 2 ? ", and Barrage" : "");
}

void Deimos::takeTearGreenStep(const server::ClosedStep& closed, const TearGreen& green, float openedMs) {
  // There is no player to look up, so id 0 is passed and the tear's own position gives the place.
  const LevelPlayers level = levelPlayers(closed, 0, green.position);
  const TearJudgement judged = judgeTearGreen(level.players, green.position);
  const std::uint32_t boss = bossAgentId();
  const float delay = fightMs() - openedMs;
  for (const std::int32_t id : judged.hit) {
    arcdps::writeEvent(events::kTearGreen, boss, static_cast<std::uint32_t>(id), delay, 0);
  }
  log::debugFormat("Deimos: tear {}'s green held {}, hitting {}", green.tearId, judged.inside, judged.hit.size());
  // Being hit need not mean standing inside: with two in the green and ten alive on the level, all
  // ten are in this list.
  if (holds(judged.hit, ownAgentId())) {
    loseLife(fmt::format("Hit by the tear's green: {} stood in it, not {}.", judged.inside, kTearRequired));
  }
}

}  // namespace tsn::deimos
