/*
 * Tracks two kinds of oil, the game's own puddles and those baited by a player, and turns standing
 * in them into catches, darkness and lost lives. A closed step adds a baited oil, which follows
 * its baiter for a while, then settles and pulses. Being caught by a pulse is recorded on the oil
 * and relayed to the squad, and the recorded catches are what its circles grow by. The baited
 * oils' containment test and drawing rely on the time last passed to their advance, so that has to
 * run each frame.
 */
#include "encounters/deimos/oils.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "drawing/palette.h"
#include "encounters/deimos/deimos.h"
#include "encounters/deimos/levels.h"
#include "framework/agreed_maths.h"
#include "framework/arcdps.h"
#include "framework/avoid_check.h"
#include "game/agents.h"

namespace tsn::deimos {
namespace {

constexpr double kTurn = 6.283185307179586;
// Indexed by stacks, with 2 standing for 2 or more.
constexpr std::array<int, 3> kCopiesByStacks{0, 1, 3};
constexpr float kOilReach = 120.0f;

// Replaces the top byte only, so the colour's own alpha is dropped.
std::uint32_t withAlpha(std::uint32_t colour, std::uint32_t alpha) { return (colour & 0x00ffffffu) | (alpha << 24); }

// Needs a character; the callers below test for null first.
bool onLevelOf(const glm::vec3& position, const game::Character* character) {
  return levelOf(position) == levelOf(agents::agentPosition(character));
}

}  // namespace

// ---------------------------------------------------------------------------
// The game's puddles
// ---------------------------------------------------------------------------
void OilPuddles::add(const glm::vec3& position) { puddles.push_back({position, 0.0f, 0.0f}); }

// Matches the report to the nearest puddle on the ground plane within kPuddleReach, by squared
// distances to spare the root. At equal distance the later puddle wins, and a report that matches
// none is dropped.
void OilPuddles::grow(const glm::vec3& position, float radius) {
  OilPuddle* nearest = nullptr;
  float best = kPuddleReach * kPuddleReach;
  for (OilPuddle& puddle : puddles) {
    const float d = squaredDistance2d(puddle.position, position);
    if (d <= best) {
      best = d;
      nearest = &puddle;
    }
  }
  // A puddle never shrinks, so a late or smaller report changes nothing.
  if (nearest != nullptr && radius > nearest->radius) nearest->radius = radius;
}

void OilPuddles::advance(float dtMs) {
  for (OilPuddle& puddle : puddles) puddle.age += dtMs;
  // Written as a negation so that a NaN age is removed too, rather than kept for good.
  std::erase_if(puddles, [](const OilPuddle& puddle) { return !(puddle.age < kPuddleLifeMs); });
}

bool OilPuddles::contains(const game::Character* character) const {
  if (character == nullptr) return false;
  return std::any_of(puddles.begin(), puddles.end(), [&](const OilPuddle& puddle) {
    // A puddle starts with radius 0 and catches nobody until a report makes it grow.
    return puddle.radius > 0.0f && onLevelOf(puddle.position, character) &&
           Area::circle(puddle.position, puddle.radius).touches(character);
  });
}

// ---------------------------------------------------------------------------
// The baited oils
// ---------------------------------------------------------------------------
glm::vec3 oilLevelCentre(const glm::vec3& position) { return inRealm(position) ? kRealmCentre : kArenaCentre; }

// Negative stacks count as none, and the cap keeps the index inside the table: 5 stacks give 3
// copies.
int oilCopies(std::int32_t stacks) {
  if (stacks < 0) return 0;
  return kCopiesByStacks[static_cast<std::size_t>(std::min(stacks, 2))];
}

// Place 0 is the oil itself, and the copies are that place turned about its level's centre by
// equal parts of a circle. With one copy it lies opposite, 180 degrees round; with three they
// stand at 90, 180 and 270. Pulses and catches use the same indices.
OilPositions DespairOil::positions() const {
  OilPositions out;
  out.at[0] = position;
  out.count = 1;
  const glm::vec3 centre = oilLevelCentre(position);
  const int n = std::clamp(copies, 0, 3);
  for (int i = 1; i <= n; ++i) {
    const double a = static_cast<double>(i) * kTurn / static_cast<double>(n + 1);
    const auto c = static_cast<float>(agreed::cos(a));
    const auto s = static_cast<float>(agreed::sin(a));
    const float dx = position.x - centre.x;
    const float dy = position.y - centre.y;
    // Turned from the original offset rather than from the previous copy, so rounding does not
    // build up; the height is kept.
    out.at[out.count++] = {dx * c + centre.x - dy * s, dx * s + centre.y + dy * c, position.z};
  }
  return out;
}

// Each circle grows by its own catches alone, up to kOilMostRadius.
float DespairOil::radius(int copy) const {
  const auto caught = std::count_if(taken.begin(), taken.end(), [&](const TakenPulse& t) { return t.copy == copy; });
  return std::min(kOilRadius + kOilGrowth * static_cast<float>(caught), kOilMostRadius);
}

void DespairOils::add(int id, float at, std::uint32_t baiter, const glm::vec3& position, int copies) {
  // Tested before making room below, so a repeated cast neither doubles an oil nor pushes out the
  // oldest.
  if (std::any_of(oils.begin(), oils.end(), [&](const DespairOil& oil) { return oil.id == id; })) return;
  if (oils.size() >= kMostOils) oils.erase(oils.begin());
  oils.push_back({id, at, baiter, position, std::clamp(copies, 0, 3), {}, 0});
}

void DespairOils::follow(PlayerAt playerAt, float now) {
  for (DespairOil& oil : oils) {
    // Past this time the place is fixed. While it follows, a baiter whose position is unknown
    // leaves the oil where it last was.
    if (!(now < oil.at + kOilFollowsMs)) continue;
    if (const std::optional<glm::vec3> at = playerAt(oil.baiter)) oil.position = *at;
  }
}

// Lists the pulses reached by now and counts them off on the oil, so each is handed out once. A
// long frame may bring several of one oil, placed where the oil stands now and with its present
// radius.
void DespairOils::pulsesDue(float now, std::vector<OilPulse>& due) {
  due.clear();
  for (DespairOil& oil : oils) {
    while (oil.pulses < kOilPulses &&
           oil.at + kOilPulsesFromMs + static_cast<float>(oil.pulses) * kOilPulseEveryMs <= now) {
      const OilPositions places = oil.positions();
      for (std::size_t i = 0; i < places.size(); ++i) {
        const int copy = static_cast<int>(i);
        due.push_back({oil.id, copy, oil.pulses, Area::circle(places[i], oil.radius(copy))});
      }
      ++oil.pulses;
    }
  }
}

// Takes catches from our own judging and from relays, so the indices are checked here. An oil with
// one copy accepts copy 0, itself, and copy 1.
void DespairOils::takePulse(int oil, int copy, int pulse, std::uint32_t player) {
  if (copy < 0 || pulse < 0 || pulse >= kOilPulses) return;
  for (DespairOil& held : oils) {
    if (held.id != oil || held.copies < copy) continue;
    const auto caught =
        std::count_if(held.taken.begin(), held.taken.end(), [&](const TakenPulse& t) { return t.copy == copy; });
    // Once this circle has its most catches, further ones are not stored.
    if (caught >= kOilMostCatches) continue;
    held.taken.insert({player, pulse, copy});
  }
}

bool DespairOils::contains(const game::Character* character) const {
  if (character == nullptr) return false;
  for (const DespairOil& oil : oils) {
    // Counts only from the moment of the first pulse; during the warning the oil can be walked
    // through.
    if (!(oil.at + kOilPulsesFromMs <= nowMs)) continue;
    const OilPositions places = oil.positions();
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (!onLevelOf(places[i], character)) continue;
      if (Area::circle(places[i], oil.radius(static_cast<int>(i))).touches(character)) return true;
    }
  }
  return false;
}

// Sets the time that contains and draw measure against, then drops the oils whose life has run
// out.
void DespairOils::advance(float now) {
  nowMs = now;
  std::erase_if(oils, [&](const DespairOil& oil) { return now >= oil.at + kOilLifeMs; });
}

void DespairOils::draw() const {
  const std::uint32_t danger = palette::colour(palette::Danger);
  const AreaStyle warning =
      applyPalette({.edge = withAlpha(danger, 0xE6), .fill = withAlpha(danger, 0x20), .width = 4.0f}, 1.0f);
  const AreaStyle warningFill = applyPalette({.edge = 0, .fill = withAlpha(danger, 0x20), .width = 4.0f}, 1.0f);
  const AreaStyle settled = applyPalette({.edge = 0xe600000au, .fill = 0xaa00000au, .width = 4.0f}, 1.0f);
  for (const DespairOil& oil : oils) {
    const float t = nowMs - oil.at;
    const bool warns = t < kOilPulsesFromMs;
    // Falls from 1 to 0 while the oil follows, then rises from 0 to 1 until the first pulse, so
    // the inner disc shrinks to nothing as the oil settles and is full when it goes off.
    const float f = t < kOilFollowsMs ? 1.0f - t / kOilFollowsMs : (t - kOilFollowsMs) / (kOilPulsesFromMs - kOilFollowsMs);
    const OilPositions places = oil.positions();
    for (std::size_t i = 0; i < places.size(); ++i) {
      const float r = oil.radius(static_cast<int>(i));
      if (!warns) {
        queueArea(Area::circle(places[i], r), settled, kOilReach);
        continue;
      }
      queueArea(Area::circle(places[i], r), warning, kOilReach);
      const float shrunk = r * std::clamp(f, 0.0f, 1.0f);
      if (shrunk >= 1.0f) queueArea(Area::circle(places[i], shrunk), warningFill, kOilReach);
    }
  }
}

// Returns 0 when nobody qualifies. A tie goes to the lower id, so the outcome does not depend on
// the list's order.
std::uint32_t nearestAlive(std::span<const ReportedPlayer> players, const glm::vec3& position) {
  std::uint32_t nearest = 0;
  float best = 0.0f;
  bool found = false;
  for (const ReportedPlayer& player : players) {
    // A negative id would turn into a huge one in the unsigned cast below.
    if (!player.alive || player.id < 0) continue;
    const float d = squaredDistance2d(player.position, position);
    const auto id = static_cast<std::uint32_t>(player.id);
    if (!found || d < best || (d == best && id < nearest)) {
      found = true;
      best = d;
      nearest = id;
    }
  }
  return nearest;
}

void Oils::reset() {
  puddles.puddles.clear();
  despair.oils.clear();
  despair.nowMs = 0.0f;
  due.clear();
}


// ---------------------------------------------------------------------------
// The encounter's side: the step, the pulses that catch us, the darkness
// ---------------------------------------------------------------------------
namespace {

// The cast's time as an oil's id: truncated toward zero, within 32-bit integers.
int oilId(float atMs) {
  // 2 to the 31st, as the highest int itself has no exact float. The range is tested before the
  // cast because converting a float outside it is undefined; NaN fails the first test and gives
  // the lowest int.
  constexpr float kTop = 2147483648.0f;
  if (!(atMs > -kTop)) return std::numeric_limits<int>::min();
  if (!(atMs < kTop)) return std::numeric_limits<int>::max();
  return static_cast<int>(atMs);
}

// A relay's number under the key within 32-bit integers; none when out of range.
std::optional<std::int32_t> int32Number(const nlohmann::json& data, const char* key) {
  const std::int64_t n = relayNumber(data, key);
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(n);
}

}  // namespace

void takeOilRelay(DespairOils& oils, const nlohmann::json& data) {
  const std::optional<std::int32_t> oil = int32Number(data, "oil");
  const std::optional<std::int32_t> copy = int32Number(data, "copy");
  const std::optional<std::int32_t> pulse = int32Number(data, "pulse");
  std::int64_t player = 0;
  if (data.is_object() && data.contains("player")) player = relayNumber(data, "player");
  // Checked while still 64 bits wide, so an oversized player id is refused instead of wrapping. A
  // relay that names no player counts for player 0.
  if (!oil || !copy || !pulse || player < 0 || player > std::numeric_limits<std::uint32_t>::max()) return;
  oils.takePulse(*oil, *copy, *pulse, static_cast<std::uint32_t>(player));
}

void Deimos::takeOilStep(const server::ClosedStep& closed) {
  if (!running()) return;
  const std::optional<Cast> cast = readCast(closed, true, false);
  if (!cast) return;
  // Only players on the cast's own level can bait it.
  const std::vector<ReportedPlayer> players = playersOnLevel(closed, levelOf(cast->position));
  const std::uint32_t baiter = nearestAlive(players, cast->position);
  if (baiter == 0) {
    log::debug("Deimos: an oil with nobody to bait it");
    return;
  }
  const int copies = oilCopies(cast->stacks);
  // The id comes from the cast's time, which lets a relay name the same oil without an id being
  // handed out. A cast at 12345.9 ms is oil 12345.
  oils.despair.add(oilId(cast->atMs), cast->atMs, baiter, cast->position, copies);
  log::debugFormat("Deimos: an oil baited by {}, Despair at {} stacks, {} copies", baiter, cast->stacks, copies);
}

void Deimos::followOils(float nowMs) {
  oils.despair.follow([](std::uint32_t id) { return playerPosition(id); }, nowMs);
  // Comes after the move, so the circles lie where the oil now is, and before the return below, so
  // pulses that pass while we are dead are used up instead of catching us later.
  oils.despair.pulsesDue(nowMs, oils.due);
  if (!alive_ || failed || !running()) return;
  const Level ours = inRealm_ ? Level::Realm : Level::Arena;
  const std::uint32_t us = ownAgentId();
  for (const OilPulse& pulse : oils.due) {
    if (levelOf(pulse.circle.position) != ours || !pulse.circle.touches(own_)) continue;
    // An avoided pulse is not a catch, so the oil does not grow from it.
    if (avoidsNow(AvoidKind::AnyButAegis) || lives.protectionLeft > 0.0f) continue;
    oils.despair.takePulse(pulse.oil, pulse.copy, pulse.pulse, us);
    lobbyCalls().sendRelay("despair oil",
                           {{"oil", pulse.oil}, {"copy", pulse.copy}, {"pulse", pulse.pulse}, {"player", us}});
  }
}

// Time in oil first fills the grace, and only what runs over it raises the level. With a grace of
// 1000, 990 already spent and a frame of 20, 10 ms count; the next frame counts in full.
void Deimos::tickDarkness(float dtMs) {
  if (alive_ && running() && oils.contains(own_)) {
    const float at = darkness.msInDarkness + dtMs;
    darkness.msInDarkness = std::min(at, darkness.graceMs);
    darkness.level = std::min(std::max(at - darkness.graceMs, 0.0f) * darkness.rate + darkness.level, darkness.maximum);
  } else {
    // Outside, grace and level drain together at half the speed: a 20 ms frame gives back 10 ms of
    // each.
    darkness.msInDarkness = std::max(darkness.msInDarkness - dtMs / 2.0f, 0.0f);
    darkness.level = std::max(darkness.level - dtMs * darkness.rate / 2.0f, 0.0f);
  }
  // Tried again each frame the level stays full; the log entry is written only when a life was
  // really lost.
  if (darkness.level >= darkness.maximum && loseLife("Hit by the oil's darkness.")) {
    arcdps::writeEvent(events::kOilDarkness, bossAgentId(), ownAgentId(), 0.0f, 0);
  }
}

}  // namespace tsn::deimos
