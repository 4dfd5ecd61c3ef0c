/*
 * Turns contact with the golem's attacks into lost lives, floating texts and combat log events.
 * Once a frame judgeWaves reads what the player is doing, asks the attack of each running wave
 * whether it touched them, and hands an unavoided touch to takeHit, which takes the life and may
 * fail the fight. It runs after the frame's waves have been advanced, since the attacks judge from
 * the wave's present time. tickLives separately keeps the lives model in step with the header's
 * rules. Events are written only while a fight is under way, so a Test fired outside one stays out
 * of the log.
 */
#include "encounters/kitty_golem/judging.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/log.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "framework/arcdps.h"
#include "framework/avoid_check.h"
#include "game/agents.h"

namespace tsn::kitty_golem {
namespace {

constexpr std::uint32_t kUnknownKindId = 1619900;
struct MechanicRow {
  std::string_view typeKey;
  std::uint32_t id;
};
constexpr MechanicRow kMechanics[] = {
    {"reds", 1619901}, {"cones", 1619902}, {"beams", 1619903},     {"greens", 1619904},
    {"grid", 1619905}, {"shockwave", 1619906}, {"orbs", 1619907},
};

constexpr std::uint32_t kAvoidedColour = 0xFFFFDC96u;
constexpr float kAvoidedTextMs = 900.0f;
constexpr float kFadeOutMs = 500.0f;

std::uint32_t idOf(const game::Character* character) {
  return character != nullptr ? agents::agentId(character) : 0;
}

}  // namespace

std::uint32_t skillIdOf(const Attack& attack) {
  const std::string_view key = attack.typeKey();
  for (const MechanicRow& row : kMechanics) {
    if (row.typeKey == key) return row.id;
  }
  return kUnknownKindId;
}

// Both halves must agree: the attack permits a way out and the player is using it. Someone evading
// and blocking an attack that allows both gets evaded alone, so a hit has one outcome.
Avoidance avoidanceOf(const Timing& t, std::uint32_t kinds) {
  const bool dodge = (kinds & AvoidKind::Dodge) != 0;
  const bool evade = (kinds & AvoidKind::Evade) != 0;
  const bool block = (kinds & AvoidKind::Block) != 0;
  const bool aegis = (kinds & AvoidKind::AegisLike) != 0;
  Avoidance avoidance;
  avoidance.evaded = (t.dodgeable && dodge) || (t.evadable && evade);
  avoidance.blocked = !avoidance.evaded && ((t.blockable && block) || (t.aegis_blockable && aegis));
  return avoidance;
}

// ---------------------------------------------------------------------------
// The golem's judging and lives
// ---------------------------------------------------------------------------

void KittyGolem::judgeWaves(const game::Character* own, const game::Character* golem, bool judged, float dtMs) {
  // What the player does is read once for the frame, whatever the waves.
  std::uint32_t kinds = 0;
  bool offGround = false;
  // The caller sets judged only for a living character, so own is not null in here. Otherwise
  // kinds stays 0.
  if (judged) {
    const agents::Actions actions = agents::actions(own);
    agents::activeEffects(own, effectsNow);
    kinds = avoidedKinds(actions.dodging, effectsNow, actions.skill);
    offGround = agents::isOffGround(own);
  }
  for (std::size_t i = 0; i < waves.size(); ++i) {
    Wave& wave = waves[i];
    if (wave.ended) {
      // A frame of 20 ms takes 20 / 500 = 0.04 off, so a full wave fades in 25 such frames.
      wave.alpha = std::max(wave.alpha - dtMs / kFadeOutMs, 0.0f);
      continue;
    }
    // Skips this wave but not the rest of the loop, as ended waves further on still have to fade.
    if (!judged) continue;
    const std::shared_ptr<Attack> attack = wave.attack;
    const Avoidance avoidance = avoidanceOf(attack->timing(), kinds);
    const bool avoided = avoidance.evaded || avoidance.blocked;
    const std::optional<std::string> reason = attack->judge(wave, dtMs, own, offGround, avoided, kArenaCentre);
    if (!reason) continue;
    if (!avoided) {
      takeHit(*attack, *reason);
      // A hit that ended the fight ends the judging with it, in this frame too.
      judged = !failed && !clock.won;
      continue;
    }
    lives.showFloatingText(avoidance.evaded ? "Evaded!" : "Blocked!", kAvoidedColour, kAvoidedTextMs);
    log::debugFormat("Kitty Golem: {}, {}", *reason, avoidance.evaded ? "evaded" : "blocked");
    if (fightUnderWay()) {
      arcdps::writeEvent(skillIdOf(*attack), idOf(golem), idOf(own), 0.0f,
                         avoidance.evaded ? ResultCode::Evaded : ResultCode::Blocked);
    }
  }
}

void KittyGolem::takeHit(const Attack& attack, const std::string& reason) {
  const std::uint32_t golemId = idOf(findGolem());
  const std::uint32_t playerId = idOf(agents::ownCharacter());
  const std::uint32_t mechanicId = skillIdOf(attack);
  if (!lives.loseOne()) {
    log::debugFormat("Kitty Golem: {}, still invulnerable", reason);
    if (fightUnderWay()) arcdps::writeEvent(mechanicId, golemId, playerId, 0.0f, ResultCode::StillInvulnerable);
    return;
  }
  log::debugFormat("Kitty Golem: {}, {:f} lives left", reason, lives.current);
  // Regeneration can leave part of a life: 0.4 truncates to 0 and counts as none left.
  const bool noneLeft = static_cast<int>(lives.current) == 0;
  if (fightUnderWay()) {
    arcdps::writeEvent(mechanicId, golemId, playerId, 0.0f, ResultCode::LifeLost);
    if (noneLeft) arcdps::writeEvent(kOutOfLivesId, golemId, playerId, 0.0f, ResultCode::LifeLost);
  }
  if (!noneLeft) return;
  if (!fightUnderWay()) {
    // An editor's Test outside a fight only says so.
    log::miss("You ran out of lives. (test)");
    lives.refill();
    return;
  }
  // A fight already decided must not fail again, which would freeze its time and health anew
  // through onFailed.
  if (failed || clock.won) return;
  failed = true;
  log::miss(fmt::format("You ran out of lives after {}.", formatFightTime(clock.elapsedMs())));
  onFailed();
}

void KittyGolem::tickLives(float dtMs) {
  // Taken over every frame, so an edit of the header's rules applies at once.
  applyHeaderToLives();
  // Outside a fight the lives are full again once the last wave is gone. While a Test wave still
  // runs they regenerate as in a fight, and after a win or failure they stay as they are until the
  // reset.
  if (!fightUnderWay() && waves.empty()) {
    lives.refill();
  } else if (!failed && !clock.won) {
    lives.regenerate(dtMs);
  }
  lives.update(dtMs);
}

}  // namespace tsn::kitty_golem
