// The slam's timing, its lines and what they held, and its fronts against our
// own character.
#include "encounters/deimos/eye_slam.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "encounters/deimos/deimos.h"
#include "framework/agreed_maths.h"
#include "framework/arcdps.h"
#include "framework/avoid_check.h"
#include "game/agents.h"

namespace tsn::deimos {
namespace {

// Times a slam from its start and turns what its lines held into fronts that can hit our
// character. followSlam starts EyeSlam when the slam is due, opens one step at 5000 ms and tests
// the fronts against us. takeSlamLinesStep rebuilds the lines from the closed reports, counts the
// players on them and hands over the results, without which frontsPassing returns nothing. Times
// in EyeSlam are measured from startMs, and a front moves one unit per millisecond, so ranges and
// durations add directly.
constexpr float kRiseTo = 200.0f;
constexpr float kPeakMs = 5900.0f;
constexpr float kBounceMs = 6400.0f;
constexpr float kFizzleRange = 300.0f;
constexpr float kEdgeRadius = 1100.0f;
constexpr float kLineStart = 50.0f;
constexpr float kLineShort = 49.0f;
constexpr float kLineWidth = 60.0f;
constexpr float kFrontFadeMs = 500.0f;
// Taken off the player's distance, so a front meets the character 22 units before its middle.
constexpr float kPlayerReach = 22.0f;
constexpr std::uint32_t kWallAvoids = AvoidKind::EvadeEffectA | AvoidKind::EvadeEffectB;
// A wave can also be dodged or evaded by a skill; these do not count against a wall.
constexpr std::uint32_t kWaveAvoids = kWallAvoids | AvoidKind::SkillEvade | AvoidKind::Dodge;
// Indexed by LineResult, so the order must match Wall, Wave, Fizzle.
constexpr std::array<const char*, 3> kResultWords{"a wall", "a wave", "a fizzle"};

// The statue's distance from the centre plus the arena's radius reaches every point of the arena:
// a statue 800 out gives 1900, its distance to the far edge.
float wallRange(int statue) {
  return distance2d(kStatuePoints[static_cast<std::size_t>(statue)], kArenaCentre) + kEdgeRadius;
}

float longestWall() {
  float most = 0.0f;
  for (int i = 0; i < kStatues; ++i) most = std::max(most, wallRange(i));
  return most;
}

}  // namespace

// A wave runs as far as a wall; the fizzle alone is cut short.
float frontRange(int statue, int result) { return result == Fizzle ? kFizzleRange : wallRange(statue); }

int lineResult(int count) { return count <= 0 ? Wall : count == 1 ? Wave : Fizzle; }

const char* frontName(int result) {
  switch (result) {
    case Wave: return "the statue's wave";
    case Fizzle: return "the statue's fizzling wave";
    default: return "the statue's wall";
  }
}

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------
void EyeSlam::start(float atMs) {
  active = true;
  // The time handed in is the due time, not the frame's, so a slow frame does not shift the slam.
  startMs = atMs;
  linesOpened = false;
  // Old results have to be dropped here, or the last slam's fronts would be judged again.
  resultsKnown = false;
  results.fill(Wall);
}

float EyeSlam::statueLift(float now) const {
  // An inactive slam gets time 0, which falls through every branch to a lift of 0.
  const float t = active ? now - startMs : 0.0f;
  if (t > 0.0f && t < kSlamLinesMs) {
    // Eases from 0 to 200 with no speed at either end; halfway, at 2500 ms, the lift is 100.
    const float u = t / kSlamLinesMs;
    return kRiseTo * (3.0f - 2.0f * u) * u * u;
  }
  if (t >= kSlamLinesMs && t < kPeakMs) {
    // Slows from 200 up to 350 over the 900 ms between kSlamLinesMs and kPeakMs; at 5450 ms v is
    // 0.5 and the lift 312.5. The 900 must change with those constants, or the height jumps.
    const float v = 1.0f - (t - kSlamLinesMs) / 900.0f;
    return kRiseTo + 150.0f * (1.0f - v * v);
  }
  if (t >= kPeakMs && t < kSlamRaisedMs) {
    // Falls ever faster from 350 to 0 in the 300 ms up to kSlamRaisedMs; halfway it is still at
    // 306.25.
    const float w = (t - kPeakMs) / 300.0f;
    return 350.0f * (1.0f - w * w * w);
  }
  if (t >= kSlamRaisedMs && t < kBounceMs) {
    // Half a sine wave over 200 ms: a small bounce that peaks at 12 at 6300 ms and is back at 0 by
    // kBounceMs.
    return 12.0f * static_cast<float>(agreed::sin((t - kSlamRaisedMs) * 3.14159265358979323846 / 200.0));
  }
  return 0.0f;
}

bool EyeSlam::statuesRaised(float now) const { return active && startMs <= now && now < startMs + kSlamRaisedMs; }

bool EyeSlam::linesDue(float now) {
  // Asking changes the state: the first true uses up the slam's one opening, so the caller must
  // act on it.
  if (!active || linesOpened || !(now >= startMs + kSlamLinesMs)) return false;
  linesOpened = true;
  return true;
}

void EyeSlam::setResults(const LineCounts& lineResults) {
  // A step that closes after the slam has ended must not leave results behind.
  if (!active) return;
  results = lineResults;
  resultsKnown = true;
}

float EyeSlam::lastsMs() {
  // The farthest wall's range is also its running time in ms, so the slam lasts until that front
  // is done plus 500 ms.
  static const float lasts = kSlamRaisedMs + longestWall() + kFrontFadeMs;
  return lasts;
}

void EyeSlam::advance(float now) {
  nowMs = now;
  if (active && now >= startMs + lastsMs()) active = false;
}

std::vector<std::pair<int, int>> EyeSlam::frontsPassing(const glm::vec3& player, float before, float now) const {
  std::vector<std::pair<int, int>> passing;
  if (!active || !resultsKnown) return passing;
  // The front's radius at a time; it is negative until 6200 ms.
  const auto front = [&](float at) { return at - startMs - kSlamRaisedMs; };
  for (int i = 0; i < kStatues; ++i) {
    const int result = results[static_cast<std::size_t>(i)];
    const float r =
        std::max(distance2d(player, kStatuePoints[static_cast<std::size_t>(i)]) - kPlayerReach, 0.0f);
    // Open below and closed above, so adjoining frames report a front once. From 7000 to 7016 ms
    // it runs from 800 to 816 and meets a player 832 away, whose r is 810; the next frame starts
    // past that.
    if (r <= frontRange(i, result) && front(before) < r && r <= front(now)) passing.emplace_back(i, result);
  }
  return passing;
}

// ---------------------------------------------------------------------------
// The lines
// ---------------------------------------------------------------------------
SlamLines slamLines(const glm::vec2& centre) {
  SlamLines lines;
  const glm::vec2 g{centre.x - kArenaCentre.x, centre.y - kArenaCentre.y};
  for (int i = 0; i < kStatues; ++i) {
    const glm::vec3& statue = kStatuePoints[static_cast<std::size_t>(i)];
    const glm::vec2 d{statue.x - centre.x, statue.y - centre.y};
    const float f = std::sqrt(d.x * d.x + d.y * d.y);
    // A centre on top of the statue has no direction, so a fixed one avoids dividing by zero.
    const glm::vec2 dir = f < 0.001f ? glm::vec2{0.0f, 1.0f} : d / f;
    const float l = g.x * dir.x + g.y * dir.y;
    // Solves for where the ray from the centre along dir crosses the arena's circle. A negative
    // value means it never does.
    const float root = l * l - (g.x * g.x + g.y * g.y - kEdgeRadius * kEdgeRadius);
    const float m = root < 0.0f ? 0.0f : std::sqrt(root) - l;
    // From the arena's centre to a statue 800 away the smaller limit is 751, so the line is 701
    // long and its middle lies 400.5 out. The floor of 1 keeps a bearer close to the statue from
    // getting a negative length.
    const float o = std::max(std::min(f - kLineShort, m) - kLineStart, 1.0f);
    const glm::vec2 mid = centre + dir * (kLineStart + o / 2.0f);
    lines[static_cast<std::size_t>(i)] = Area::rectangle({mid.x, mid.y, kArenaFloorZ}, dir, o, kLineWidth);
  }
  return lines;
}

std::optional<int> lineAt(const glm::vec2& point, const SlamLines& lines) {
  std::optional<int> nearest;
  float best = std::numeric_limits<float>::infinity();
  for (int i = 0; i < kStatues; ++i) {
    const Area& line = lines[static_cast<std::size_t>(i)];
    const glm::vec2 d{point.x - line.position.x, point.y - line.position.y};
    // Splits the offset from the line's middle into parts along and across its axis; these are
    // distances because slamLines gives unit directions.
    const float along = d.x * line.direction.x + d.y * line.direction.y;
    const float across = std::fabs(d.y * line.direction.x - d.x * line.direction.y);
    if (std::fabs(along) > line.a || across > line.b) continue;
    if (across < best) {
      best = across;
      nearest = i;
    }
  }
  return nearest;
}

LineCounts countPlayersOnLines(const SlamLines& lines, const std::vector<ReportedPlayer>& players,
                               std::uint32_t bearer) {
  LineCounts counts{};
  for (const ReportedPlayer& player : players) {
    // A bearer of 0 leaves nobody out. lineAt returns one line at most, so a player where lines
    // overlap counts once.
    if (!player.alive || (bearer != 0 && player.id == static_cast<std::int32_t>(bearer))) continue;
    if (const std::optional<int> line = lineAt({player.position.x, player.position.y}, lines)) {
      ++counts[static_cast<std::size_t>(*line)];
    }
  }
  return counts;
}

// ---------------------------------------------------------------------------
// The encounter's slam
// ---------------------------------------------------------------------------
void Deimos::followSlam(float now, float dtMs) {
  if (slamDue && slamTimeMs <= now) {
    // Cleared even if the fight has left the main phase, so a stale slam cannot start later.
    slamDue = false;
    if (running() && phase == MainFight) {
      slam.start(slamTimeMs);
      const std::uint32_t boss = bossAgentId();
      // A slam due at 10000 and seen at 10016 has 4984 ms left for its lines.
      const float left = std::max(slamTimeMs + kSlamLinesMs - now, 0.0f);
      for (const Area& line : slamLines({slamCentre.x, slamCentre.y})) {
        arcdps::writeArea(events::kSlamLine, boss, line, static_cast<std::uint32_t>(left), 0, 0, 0.0f);
      }
      log::debugFormat("Deimos: the Eye's slam, borne by {}", bearer);
    }
  }
  if (slam.linesDue(now)) {
    // The plan carries the bearer as of now, since a handoff may change it before the step closes.
    openStep("eye slam lines", {{"plan", bearer}},
             [this](const server::ClosedStep& closed) { takeSlamLinesStep(closed); });
  }
  if (!alive_ || inRealm_ || !running()) return;
  // Tests the stretch since the last frame, so a front cannot slip past between two frames.
  for (const auto& [statue, result] : slam.frontsPassing(agents::agentPosition(own_), now - dtMs, now)) {
    judgeFront(result);
  }
}

void Deimos::judgeFront(int result) {
  const char* name = frontName(result);
  // Being off the ground clears a wave or a fizzle without the evade text, but not a wall.
  if (result != Wall && agents::isOffGround(own_)) return;
  if (avoidsNow(result == Wall ? kWallAvoids : kWaveAvoids)) {
    lives.showFloatingText("Evaded!", kAvoidedColour, 900.0f);
    log::debugFormat("Deimos: {} evaded", name);
    return;
  }
  // The event is written while the attempt has not failed; loseLife is called either way.
  if (!failed) {
    arcdps::writeEvent(result == Wall ? events::kStatueWall : events::kStatueWave, bossAgentId(), ownAgentId(), 0.0f,
                       lives.protectionLeft > 0.0f ? 6 : 0);
  }
  loseLife(fmt::format("Hit by {}.", name));
}

void Deimos::takeSlamLinesStep(const server::ClosedStep& closed) {
  if (!slam.active) return;
  const std::uint32_t by = readPlanId(closed).value_or(bearer);
  // bearerPosition belongs to the current bearer, so it may stand in only if the plan names the
  // same player.
  const glm::vec3 fallback = by == bearer && bearerPosition ? *bearerPosition : kArenaCentre;
  const auto id = static_cast<std::int32_t>(by);
  const LevelPlayers level = levelPlayers(closed, id, fallback);
  const glm::vec3 centre =
      by == 0 || level.level == Level::Realm ? kArenaCentre : reportedPosition(level, id, level.point);
  const LineCounts counts = countPlayersOnLines(slamLines({centre.x, centre.y}), arenaPlayers(closed), by);
  LineCounts results{};
  for (int i = 0; i < kStatues; ++i) {
    const int count = counts[static_cast<std::size_t>(i)];
    results[static_cast<std::size_t>(i)] = lineResult(count);
    log::debugFormat("Deimos: the slam's {} line held {}, {}", kStatueNames[static_cast<std::size_t>(i)], count,
                     kResultWords[static_cast<std::size_t>(lineResult(count))]);
  }
  // Handed over together once every line is counted, so frontsPassing never sees part of the
  // results.
  slam.setResults(results);
}

}  // namespace tsn::deimos
