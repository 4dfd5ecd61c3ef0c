/*
 * Runs the fight frame by frame and holds its state. Combat drives it: entering combat starts the
 * clock, and staying out of it for kFightEndMs stores the fight's text and resets. In between,
 * update lets the scheduler pick entries, fire turns each pick into a wave, and the waves are
 * advanced, logged, judged and dropped, in that order. A wave keeps its own pointer to its attack,
 * so changing or clearing the list leaves waves in flight intact. Winning and failing both freeze
 * the time, but only a win ends the waves.
 */
#include "encounters/kitty_golem/kitty_golem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "core/log.h"
#include "core/text.h"
#include "encounters/kitty_golem/beams.h"
#include "encounters/kitty_golem/circles.h"
#include "encounters/kitty_golem/cones.h"
#include "encounters/kitty_golem/grid.h"
#include "encounters/kitty_golem/orbs.h"
#include "encounters/kitty_golem/shockwave.h"
#include "encounters/kitty_golem/judging.h"
#include "game/agents.h"

namespace tsn::kitty_golem {
namespace {

constexpr const char* kName = "Kitty Golem";
constexpr const char* kListIcon = "\xEF\x80\xBA";  // U+F03A

// The centre has the x and y of kArenaCentre, so a change to one concerns the other too.
const StagingArea kStagingArea{
    .mapId = 1154,
    .centreX = 19932.2f,
    .centreY = -12599.2f,
    .radius = 3000.0f,
    .markerRange = 1000.0f,
    .markerX = 20667.29f,
    .markerY = -11448.09f,
    .markerZ = -111.35f,
    .hint = "",
    .description = "Practice your rotation while performing mechanics.\nCustomize this in its editor, in the options.\n",
};

// The kinds in the default list's order, each with its own defaults.
template <typename Kind>
std::shared_ptr<Attack> make() {
  return std::make_shared<Kind>();
}
std::shared_ptr<Attack> makeReds() {
  return std::make_shared<Circles>("Red circles", "reds", Attack::Harmful, Circles::defaults(Attack::Harmful));
}
std::shared_ptr<Attack> makeGreens() {
  return std::make_shared<Circles>("Greens", "greens", Attack::Green, Circles::defaults(Attack::Green));
}
// This order is the default list's order, and makeAttack searches it too. A kind left out here can
// neither appear by default nor be built from its type key.
constexpr std::shared_ptr<Attack> (*kKinds[])() = {
    &makeReds, &make<Cones>, &make<Beams>, &makeGreens, &make<Grid>, &make<Shockwave>, &make<Orbs>,
};

// std::random_device may throw when the system offers no source. The clock's count, cut to its low
// 32 bits, then still gives a seed that differs between runs.
std::uint32_t seedFromSystem() {
  try {
    return std::random_device{}();
  } catch (const std::exception& e) {
    log::errorFormat("Kitty Golem: no random source ({}), so its attacks follow the clock's time instead", e.what());
    return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

bool isGolemSpecies(std::uint32_t species) {
  return std::find(std::begin(kGolemSpecies), std::end(kGolemSpecies), species) != std::end(kGolemSpecies);
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

const game::Character* findGolem() {
  const game::Character* nearest = nullptr;
  float nearestDistance = std::numeric_limits<float>::infinity();
  agents::visitNpcCharacters([&](const game::Character* character) {
    // Each path returns true, because the nearest golem is known only after the whole visit.
    if (!isGolemSpecies(agents::speciesOf(character)) || agents::isDead(character)) return true;
    const float distance = squaredDistance2d(agents::agentPosition(character), kArenaCentre);
    // Squared distances order the same as real ones, so no root is needed. The null test lets the
    // first candidate in whatever its distance.
    if (nearest == nullptr || distance < nearestDistance) {
      nearest = character;
      nearestDistance = distance;
    }
    return true;
  });
  return nearest;
}

float golemHealth() {
  const game::Character* golem = findGolem();
  return golem == nullptr ? 1.0f : healthFraction(golem);
}

std::string formatFightTime(float ms) {
  // Whole tenths, truncated; a day is as long as any fight's text needs to reach.
  const double held = std::isnan(ms) ? 0.0 : std::clamp(static_cast<double>(ms), 0.0, 8.64e7);
  // For 83456 ms this gives 834 tenths, so 1 minute, 83 - 60 = 23 seconds and 4 tenths: "1:23.4".
  // NaN is replaced before this point, since converting it to an integer is undefined.
  const auto tenths = static_cast<std::int64_t>(held / 100.0);
  const std::int64_t minutes = tenths / 600;
  return fmt::format("{}:{:02}.{}", minutes, tenths / 10 - 60 * minutes, tenths % 10);
}

std::vector<std::shared_ptr<Attack>> defaultAttacks() {
  std::vector<std::shared_ptr<Attack>> list;
  for (const auto make : kKinds) list.push_back(make());
  return list;
}

std::shared_ptr<Attack> makeAttack(const std::string& typeKey) {
  // Each kind of the list is built fresh on its own, so the list is built only
  // as far as the type.
  for (const auto make : kKinds) {
    if (std::shared_ptr<Attack> attack = make(); typeKey == attack->typeKey()) return attack;
  }
  return nullptr;
}

std::unique_ptr<Encounter> makeKittyGolem() { return std::make_unique<KittyGolem>(); }

// ---------------------------------------------------------------------------
// The encounter
// ---------------------------------------------------------------------------

KittyGolem::KittyGolem() : Encounter(LivesSettings{3, 0.0f}), engine(seedFromSystem()) {
  // The header's rules come before the refill, so that it fills up to the header's number of
  // lives.
  applyHeaderToLives();
  lives.refill();
  resetAttacks();
}

// Waves hold their attacks themselves; nothing else outlives the encounter.
KittyGolem::~KittyGolem() = default;

const char* KittyGolem::name() { return kName; }
// No boss agent: the base never declares this fight won.
std::uint32_t KittyGolem::bossSpecies() { return 0; }
const StagingArea* KittyGolem::stagingArea() { return &kStagingArea; }
int KittyGolem::availability() { return 3; }
bool KittyGolem::isSolo() { return true; }
const char* KittyGolem::settingsKey() { return "kitty_golem"; }
const char* KittyGolem::fallText() { return ""; }

void KittyGolem::load() {
  reset();
  log::debug("loaded Kitty Golem.");
}

// Ends any fight, since fightUnderWay looks at the clock's start. Each entry begins with its start
// cooldown rather than ready, and an entry without an attack gets 0. lastFightText is left alone,
// so the last result can still be shown.
void KittyGolem::reset() {
  clock = FightClock{};
  outOfCombatMs = 0.0f;
  resetLives();
  applyHeaderToLives();
  lives.refill();
  waves.clear();
  channelWaits.clear();
  for (AttackEntry& entry : attacks) {
    entry.cooldownMs = entry.attack ? static_cast<float>(entry.attack->timing().start_cooldown_ms) : 0.0f;
    entry.picks = 0;
  }
  frozenFightMs.reset();
  healthAtFailure = 0.0f;
  golemSeen = false;
}

void KittyGolem::restartKeepingWaves() {
  // The waves are moved out first because reset clears them, then put back with their progress
  // untouched.
  std::vector<Wave> kept = std::move(waves);
  waves.clear();
  reset();
  waves = std::move(kept);
}

void KittyGolem::applyHeaderToLives() {
  lives.maxLives = header.lives;
  lives.perMinute = header.lives_per_minute;
  lives.protectionMs = static_cast<float>(header.invulnerable_ms);
}

std::string KittyGolem::fightTimeText(float ms) const {
  std::string text = formatFightTime(ms);
  if (failed) {
    text += fmt::format(" - {:.1f} %", healthAtFailure * 100.0f);
  } else if (clock.won) {
    text += " - kill";
  }
  return text;
}

AttackEntry KittyGolem::makeEntry(std::shared_ptr<Attack> attack, std::string label) {
  text::truncateUtf8(label, kMaxTextBytes);
  AttackEntry entry;
  entry.attack = std::move(attack);
  entry.label = std::move(label);
  // Ids are not handed out twice, even after the list is cleared, so an id held elsewhere cannot
  // come to mean another entry.
  entry.id = nextEntryId++;
  return entry;
}

void KittyGolem::resetAttacks() {
  attacks.clear();
  for (std::shared_ptr<Attack>& attack : defaultAttacks()) attacks.push_back(makeEntry(std::move(attack), ""));
}

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

void KittyGolem::update(float dtMs) {
  const game::Character* own = agents::ownCharacter();
  // Combat comes first, so a fight that starts or ends this frame is already known to the golem
  // search and the win check. The win check precedes judged, so a win stops picks and hits in the
  // same frame.
  followCombat(own, dtMs);
  const game::Character* golem = fightUnderWay() ? findGolem() : nullptr;
  detectWin(own, golem);
  const bool judged = own != nullptr && !agents::isDead(own) && !failed && !clock.won;

  tickTimers(attacks, channelWaits, dtMs);
  if (fightUnderWay() && judged) {
    // Without a golem in sight its health counts as full for the picks.
    const float healthPercent = golem != nullptr ? healthFraction(golem) * 100.0f : 100.0f;
    pickAttacks(attacks, channelWaits, healthPercent, engine, picked);
    for (AttackEntry* entry : picked) fire(entry->attack);
  }

  // Taken after the picks have fired, so that it covers their waves as well.
  const Placing placing = placingFor(own);
  // A failed fight still logs the waves that play out, while a won one stops.
  const bool logging = fightUnderWay() && !clock.won;
  const std::uint32_t golemId = golem != nullptr ? agents::agentId(golem) : 0;
  // One budget for all waves together: what an earlier wave places leaves less for the later ones
  // in this frame.
  int placementsLeft = kPlacementsPerFrame;
  for (Wave& wave : waves) {
    const std::size_t first = advanceWave(wave, dtMs, placing, engine, placedAreas, placementsLeft);
    if (logging) {
      wave.attack->writeToLog(wave, std::span<const Item>(wave.items).subspan(first), dtMs,
                              skillIdOf(*wave.attack), golemId, kArenaCentre);
    }
  }

  // Judging follows the log because it may erase items. An orb that hits in its first frame is
  // thus logged before it disappears.
  judgeWaves(own, golem, judged, dtMs);
  dropFinishedWaves(waves);
  moveHighlights(attacks, waves, dtMs);
}

void KittyGolem::followCombat(const game::Character* own, float dtMs) {
  if (own != nullptr && agents::inCombat(own)) {
    if (fightUnderWay()) {
      outOfCombatMs = 0.0f;
      return;
    }
    // The reset clears the clock, so the start is set after it.
    restartKeepingWaves();
    clock.start = std::chrono::steady_clock::now();
    clock.won = false;
    logDifficulty();
    log::debug("Kitty Golem fight started");
    return;
  }
  if (!fightUnderWay()) return;
  // A missing character counts as out of combat too. Returning before the limit sets this back to
  // 0, so a short gap does not split the fight.
  outOfCombatMs += dtMs;
  if (outOfCombatMs < kFightEndMs) return;
  // The fight ended as the player left combat, not now.
  const float ms = frozenFightMs ? *frozenFightMs : clock.elapsedMs() - outOfCombatMs;
  // With 61000 ms on the clock and 1010 ms out of combat, the text says 0:59.9. It must be made
  // before the restart, which clears the health, the win and the frozen time it draws on.
  lastFightText = fightTimeText(ms);
  log::debugFormat("Kitty Golem fight over after {}", *lastFightText);
  restartKeepingWaves();
}

void KittyGolem::detectWin(const game::Character* own, const game::Character* golem) {
  if (!fightUnderWay() || clock.won || failed || own == nullptr) return;
  // Only the change from seen to gone can win, so a fight begun without a golem is not won by its
  // absence. A golem lost near the reset point gives no win later either, unless it is seen again
  // first.
  if (golemSeen && golem == nullptr) {
    // Without an agent the player stands nowhere near the training area's reset.
    bool far = true;
    if (agents::hasAgent(own)) {
      const glm::vec3 reset{kWinExclusionX, kWinExclusionY, 0.0f};
      far = squaredDistance2d(agents::agentPosition(own), reset) > kWinExclusionRadius * kWinExclusionRadius;
    }
    if (far) win();
  }
  golemSeen = golem != nullptr;
}

Placing KittyGolem::placingFor(const game::Character* own) const {
  const bool standing = own != nullptr && agents::hasAgent(own);
  return {waves, kArenaCentre, standing ? agents::agentPosition(own) : kArenaCentre};
}

void KittyGolem::fire(const std::shared_ptr<Attack>& attack) {
  if (!attack) return;
  Wave wave;
  wave.attack = attack;
  // The wave takes its timing now, so later edits of the attack do not shift a wave in flight.
  wave.stagger_ms = attack->timing().stagger_ms;
  wave.telegraph_ms = attack->timing().telegraph_ms;
  const Placing placing = placingFor(agents::ownCharacter());
  attack->startWave(wave, placing, engine);
  waves.push_back(std::move(wave));
}

void KittyGolem::onWon() {
  frozenFightMs = fightUnderWay() ? clock.elapsedMs() : 0.0f;
  // Ended waves are no longer judged; judgeWaves fades them out instead.
  for (Wave& wave : waves) wave.ended = true;
}

// The waves play out; the scheduler and the judging stop because the fight has
// failed. No "/gg": there is nobody to give up to.
void KittyGolem::onFailed() {
  frozenFightMs = fightUnderWay() ? clock.elapsedMs() : 0.0f;
  // Stored now, because the golem may heal or vanish before the text is made.
  healthAtFailure = golemHealth();
}

// ---------------------------------------------------------------------------
// Options (the drawing and the visual options are with the golem's settings)
// ---------------------------------------------------------------------------

void KittyGolem::drawGameplaySettings() {
  if (ImGui::Button(fmt::format("{} Open editor", kListIcon).c_str())) editorOpen = true;
}

}  // namespace tsn::kitty_golem
