/*
 * Turns what the game shows of the three adds into holds on our input and interface, and ends
 * those holds again. Each frame followAdds scans for deaths and takers, handles the deaths first,
 * then tests whether we have won something back and whether the maze hits us. AddsHold keeps just
 * the bookkeeping, while thief, gambler and drunkard carry out what each hold does. A death seen
 * here is relayed to the lobby, and one heard from the lobby enters through the same takeAddDeath.
 */
#include "encounters/deimos/adds_hold.h"

#include <string>

#include "core/log.h"
#include "encounters/deimos/deimos.h"
#include "framework/arcdps.h"
#include "game/agents.h"

namespace tsn::deimos {
namespace {

constexpr int kThiefSlot = 13;

const char* nameOf(int add) { return kAddNames[static_cast<std::size_t>(add)]; }

}  // namespace

bool AddsHold::take(int add) {
  if (!valid(add)) return false;
  const auto i = static_cast<std::size_t>(add);
  // GivenBack fails this test as well, so an add we won back from cannot take a second time.
  if (state[i] != Untaken || dead[i]) return false;
  state[i] = Holding;
  return true;
}

bool AddsHold::giveBack(int add) {
  if (!holds(add)) return false;
  state[static_cast<std::size_t>(add)] = GivenBack;
  return true;
}

bool AddsHold::die(int add) {
  if (!valid(add)) return false;
  const auto i = static_cast<std::size_t>(add);
  if (state[i] == Holding) state[i] = GivenBack;
  // Read before the flag is set, so a death both seen and heard counts as the first just once.
  const bool first = !dead[i];
  dead[i] = true;
  return first;
}

AddScan AddsHold::scan() const {
  AddScan found;
  for (int add = 0; add < kAdds; ++add) {
    const auto i = static_cast<std::size_t>(add);
    if (dead[i]) continue;
    const game::Character* npc = agents::npcBySpecies(kAddSpecies[i]);
    if (npc == nullptr) continue;
    // A dead add joins the deaths alone, even when still untaken; one the game does not show joins
    // neither list.
    if (agents::isDead(npc)) {
      found.deaths.push(add);
    } else if (state[i] == Untaken && healthFraction(npc) <= kAddTakesAt) {
      found.takers.push(add);
    }
  }
  return found;
}

void AddsHold::inputRules(input_hold::HoldRequest& request) const {
  if (holds(ThiefAdd)) request.toggled.push_back(kThiefSlot);
  if (holds(DrunkardAdd)) request.swapped = {{0, 1}, {2, 3}, {4, 5}};
}

// ---------------------------------------------------------------------------
// The encounter's side: takes, deaths, giving back, and the maze's walls
// ---------------------------------------------------------------------------
void Deimos::takeFromUs(int add, const glm::vec3& centre) {
  if (!addsHold.take(add)) return;
  log::debugFormat("Deimos: the {} takes from us", nameOf(add));
  const std::uint32_t us = ownAgentId();
  switch (add) {
    case ThiefAdd:
      log::note("The Thief stole your interface!");
      thief.scatter(centre, us);
      return;
    case GamblerAdd:
      log::note("The Gambler shuffled your skills!");
      gambler.take(centre, us, fightMs());
      return;
    // Only the Drunkard is left here, as take has refused any index outside 0 to 2.
    default:
      log::note("Deliver the cursed drink.");
      drunkard.pour(centre, us);
      return;
  }
}

void Deimos::takeAddDeath(int add, bool heard) {
  if (add < 0 || add >= kAdds) return;
  // These stand before die, so they run again even for a death already known.
  if (add == ThiefAdd) thief.dropPieces();
  if (add == GamblerAdd) gambler.endHold();
  if (add == DrunkardAdd) drunkard.fall();
  // Asked before die, which ends the hold.
  const bool holding = addsHold.holds(add);
  if (!addsHold.die(add)) return;
  // Only a death we saw ourselves is sent; a heard one would otherwise be relayed again by each
  // copy that hears it.
  if (!heard) lobbyCalls().sendRelay("add death", {{"add", add}});
  log::debugFormat("Deimos {} {}", nameOf(add), heard ? "heard dying" : "seen dying");
  if (holding) log::debugFormat("Deimos: the {} gives back what it took", nameOf(add));
}

void Deimos::followAdds(float dtMs) {
  if (running()) {
    const AddScan scanned = addsHold.scan();
    for (const int add : scanned.deaths) takeAddDeath(add, false);
    if (alive_ && inRealm_) {
      for (const int add : scanned.takers) takeFromUs(add, kRealmCentre);
    }
  }

  const float now = fightMs();
  const std::uint32_t us = ownAgentId();
  // pickUp runs every frame whatever is held; giveBack succeeds only while the Thief holds us,
  // which keeps the log to one line.
  if (thief.pickUp(us) && addsHold.giveBack(ThiefAdd)) log::debug("Deimos: our UI won back from the Thief");
  gambler.update(now);
  if (gambler.pickUp(us, now) && addsHold.giveBack(GamblerAdd)) {
    log::debug("Deimos: our keys won back from the Gambler");
  }
  if (drunkard.reachExits(us) && addsHold.giveBack(DrunkardAdd)) {
    log::debug("Deimos: our keys won back from the Drunkard");
  }
  drunkard.advance(dtMs, us);

  // loseLife stands last because it acts: it is reached only on a hit, and the event is written
  // only when a life really went.
  if (addsHold.holds(DrunkardAdd) && alive_ && running() && drunkard.hits(own_, now) &&
      loseLife("Hit by the Drunkard's maze.")) {
    arcdps::writeEvent(events::kDrunkardMaze, bossAgentId(), us, 0.0f, 0);
  }
}

}  // namespace tsn::deimos
