// Hits are judged against our own character only: each copy decides whether its
// own player is hit, loses its own lives and writes the hit into the combat log.
// A lost life stuns for a second, and the frame's input request follows.
#include <string>

#include "encounters/deimos/deimos.h"
#include "framework/arcdps.h"
#include "framework/avoid_check.h"
#include "game/agents.h"
#include "game/input_hold.h"

namespace tsn::deimos {
namespace {

constexpr std::uint32_t kAvoidAny = AvoidKind::Block | AvoidKind::Evade | AvoidKind::Dodge;
constexpr float kAvoidedMs = 900.0f;
// The slots a stun blocks, in their order: the utility and heal keys, the
// profession keys and the five weapon skills.
constexpr int kStunnedSlots[] = {0, 1, 2, 3, 6, 4, 5, 8, 9, 10, 11, 12};
constexpr int kHazardSlot = 7;

}  // namespace

void Deimos::judgeHit(const Area& area, std::uint32_t mechanicId, const std::string& text) {
  if (!alive_ || levelOf(area.position) != (inRealm_ ? Level::Realm : Level::Arena)) return;
  if (!clock.start || clock.won || !area.touches(own_)) return;
  if (avoidsNow(kAvoidAny)) {
    const bool blocked = avoidsNow(AvoidKind::Block);
    lives.showFloatingText(blocked ? "Blocked!" : "Evaded!", kAvoidedColour, kAvoidedMs);
    log::debugFormat("Deimos: {} {}", text, blocked ? "blocked" : "evaded");
    return;
  }
  if (!failed) {
    arcdps::writeEvent(mechanicId, bossAgentId(), ownAgentId(), 0.0f, lives.protectionLeft > 0.0f ? 6 : 0);
  }
  loseLife("Hit by " + text + ".");
}

void Deimos::holdInput(bool inHazardZone, bool stunned) {
  input_hold::HoldRequest request;
  addsHold.inputRules(request);
  if (addsHold.holds(GamblerAdd)) {
    if (const std::optional<Shuffle> keys = gambler.shuffleNow(ownAgentId(), fightMs())) {
      Gambler::addRemaps(*keys, request);
    }
  }
  if (inHazardZone) request.toggled.push_back(kHazardSlot);
  if (stunned) {
    request.blocked.assign(std::begin(kStunnedSlots), std::end(kStunnedSlots));
    request.bothButtonsWithheld = true;
  }
  if (request == input_hold::HoldRequest{}) {
    releaseInput();
    return;
  }
  input_hold::apply(request);
  inputHeld = true;
}

}  // namespace tsn::deimos
