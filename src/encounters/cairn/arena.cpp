/*
 * Works out a round arena's moving edge, the tethers strung between chained players, and who
 * stands in darkness. The caller owns all the state; the one thing kept here is a constant table
 * of slice directions. Data runs from judged greens through chainsFrom, buildTethers and castRays
 * into attack, which gives slices new targets. Those rules compare and change targets, so they do
 * not depend on how far a slice has moved, while inDarkness reads the radius of the moment.
 * Nothing moves until each slice's advance is called with the elapsed time.
 */
#include "encounters/cairn/arena.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "framework/agreed_maths.h"
#include "framework/area.h"
#include "framework/darkness.h"
#include "framework/plain_double.h"

namespace tsn::cairn {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr float kDashRadius = 120.0f;
constexpr float kStartDelayMs = 800.0f;
constexpr float kFallDelayMs = 800.0f;
constexpr float kFallBy = 350.0f;
constexpr float kPushBackBy = 50.0f;

// The remainder of a negative number is negative in C++, so it is lifted by one turn: -1 gives
// 359, and 360 gives 0.
int wrapped(long long index) {
  const long long m = index % kSlices;
  return static_cast<int>(m < 0 ? m + kSlices : m);
}

const ReportedPlayer* playerWithId(std::span<const ReportedPlayer> players, std::int32_t id) {
  for (const ReportedPlayer& player : players) {
    if (player.id == id) return &player;
  }
  return nullptr;
}

// Neighbouring tethers of a chain meet at the player they share, which must not count as a
// crossing.
bool sharesAnEnd(const Tether& a, const Tether& b) {
  return a.fromId == b.fromId || a.fromId == b.toId || a.toId == b.fromId || a.toId == b.toId;
}

bool tooShortToCross(const Tether& tether) {
  return squaredDistance2d(tether.from, tether.to) < kShortestCrossing * kShortestCrossing;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slices
// ---------------------------------------------------------------------------
float ArenaSlice::radiusNow() const {
  // Also catches a slice that has never moved: its duration is 0 and the division below must not
  // be reached.
  if (elapsed >= delay + duration) return to;
  return from + (to - from) * smoothstep((elapsed - delay) / duration);
}

void ArenaSlice::moveTo(float target, float delayMs) {
  if (target == to) return;
  // Read before the fields below are overwritten, since it depends on all of them. Starting from
  // the present radius keeps a move that is redirected halfway from jumping.
  from = radiusNow();
  to = target;
  delay = delayMs;
  duration = kMoveMs;
  elapsed = 0.0f;
}

// Stops at the move's end, where radiusNow gives the target exactly.
void ArenaSlice::advance(float dtMs) { elapsed = std::min(elapsed + dtMs, delay + duration); }

const std::array<glm::vec2, kSlices>& sliceDirections() {
  static const std::array<glm::vec2, kSlices> kDirections = [] {
    std::array<glm::vec2, kSlices> directions{};
    for (int i = 0; i < kSlices; ++i) {
      const double angle = (static_cast<double>(i) + 0.5) * kRadiansPerDegree;
      directions[static_cast<std::size_t>(i)] = {static_cast<float>(agreed::cos(angle)),
                                                 static_cast<float>(agreed::sin(angle))};
    }
    return directions;
  }();
  return kDirections;
}

double degreesFromCentre(const glm::vec3& point) {
  const double angle = agreed::atan2(static_cast<double>(point.y - kArenaCentre.y),
                                     static_cast<double>(point.x - kArenaCentre.x)) /
                       kRadiansPerDegree;
  // The arc tangent gives -180 to 180, so -90 becomes 270. A tiny negative angle can round to 360
  // itself, which radiusAt wraps.
  return angle < 0.0 ? angle + 360.0 : angle;
}

float radiusAt(const Arena& arena, double degrees) {
  // Slice centres lie on half degrees. For 0.25 degrees w is -0.25, so k is -1 and t is 0.75: a
  // quarter of slice 359 is mixed with three quarters of slice 0.
  const double w = degrees - 0.5;
  // Converting a NaN or an infinity to an integer below would be undefined.
  if (!std::isfinite(w)) return arena[0].radiusNow();
  const double k = std::floor(w);
  const auto t = static_cast<float>(w - k);
  const int first = wrapped(static_cast<long long>(k));
  const float a = arena[static_cast<std::size_t>(first)].radiusNow();
  const float b = arena[static_cast<std::size_t>(wrapped(first + 1))].radiusNow();
  return a + (b - a) * t;
}

// Drops moves under way too: the edge stands at the open radius at once, without easing.
void resetArena(Arena& arena) { arena.fill(ArenaSlice{}); }

void narrowForFight(Arena& arena) {
  for (ArenaSlice& slice : arena) slice.moveTo(kFightRadius, kStartDelayMs);
}

void pushOutForDash(Arena& arena, const glm::vec3& green) {
  const float dx = green.x - kArenaCentre.x;
  const float dy = green.y - kArenaCentre.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  const double direction = agreed::atan2(static_cast<double>(dy), static_cast<double>(dx));
  for (int i = 0; i < kSlices; ++i) {
    // Turns the green into the slice's own frame: q is its distance along the ray, p its distance
    // to the side.
    const double theta = (static_cast<double>(i) + 0.5) * kRadiansPerDegree - direction;
    const auto p = static_cast<float>(static_cast<double>(d) * agreed::sin(theta));
    const auto q = static_cast<float>(static_cast<double>(d) * agreed::cos(theta));
    // The ray meets the circle when p is within the radius and the circle lies ahead, or when the
    // arena's centre is itself inside it. Without the q test, slices on the opposite side would be
    // pushed as well.
    if (!(std::abs(p) <= kDashRadius) || !(d <= kDashRadius || q >= 0.0f)) continue;
    // The far intersection. A green 1200 out and dead ahead gives 1320; one 1300 out gives 1420,
    // capped to 1350 below.
    const float far = q + std::sqrt(kDashRadius * kDashRadius - p * p);
    ArenaSlice& slice = arena[static_cast<std::size_t>(i)];
    if (slice.to < far) slice.moveTo(std::min(far, kOpenRadius), 0.0f);
  }
}

void pushBackForGreens(Arena& arena) {
  // Counts from the target and replaces a fall still waiting out its delay: a slice bound for 800
  // now heads for 850 at once.
  for (ArenaSlice& slice : arena) slice.moveTo(std::min(slice.to + kPushBackBy, kFightRadius), 0.0f);
}

AttackOutcome attack(Arena& arena, const std::array<float, kSlices>& rays) {
  AttackOutcome outcome;
  for (std::size_t i = 0; i < arena.size(); ++i) {
    ArenaSlice& slice = arena[i];
    // castRays leaves 0 where no tether is met. A covered slice already aimed as far out keeps its
    // move and is not counted.
    if (rays[i] > 0.0f) {
      const float target = std::min(rays[i], kFightRadius);
      if (slice.to < target) {
        slice.moveTo(target, 0.0f);
        ++outcome.grownBack;
      }
    } else {
      ++outcome.gotThrough;
      // Repeated misses take a slice from 1150 to 800, 450, 100 and then 0, where it still counts
      // as got through.
      slice.moveTo(std::max(slice.to - kFallBy, 0.0f), kFallDelayMs);
    }
  }
  return outcome;
}

// ---------------------------------------------------------------------------
// Chains and tethers
// ---------------------------------------------------------------------------
Chains chainsFrom(const LastGreens& greens, float timerMs, std::int32_t ourId) {
  Chains chains;
  chains.timer = timerMs;
  for (std::size_t i = 0; i < greens.centres.size() && i < greens.members.size(); ++i) {
    // Empty greens make no chain, so chain and green numbers can differ: with members only in
    // greens 0 and 2, greenIndex is 0, 2.
    if (greens.members[i].empty()) continue;
    chains.chains.push_back(greens.members[i]);
    chains.anchors.push_back(greens.centres[i]);
    chains.greenIndex.push_back(i);
  }
  if (ourId != 0) {
    for (std::size_t c = 0; c < chains.chains.size() && !chains.ourChain; ++c) {
      const auto& members = chains.chains[c];
      if (const auto found = std::find(members.begin(), members.end(), ourId); found != members.end()) {
        chains.ourChain = c;
        chains.ourPlace = static_cast<std::uint64_t>(found - members.begin());
      }
    }
  }
  return chains;
}

std::vector<int> chainLengths(const Chains& chains) {
  std::vector<int> lengths;
  lengths.reserve(chains.chains.size());
  for (const auto& chain : chains.chains) lengths.push_back(static_cast<int>(chain.size()));
  return lengths;
}

std::vector<Tether> buildTethers(const Chains& chains, std::span<const ReportedPlayer> players) {
  std::vector<Tether> tethers;
  for (std::size_t c = 0; c < chains.chains.size() && c < chains.anchors.size(); ++c) {
    const std::uint64_t green = c < chains.greenIndex.size() ? chains.greenIndex[c] : c;
    // The complement makes anchors negative, green 0 being -1 and green 2 being -3, so they stay
    // apart from each other and from player ids that are not negative.
    std::int32_t fromId = ~static_cast<std::int32_t>(green);
    glm::vec3 from = chains.anchors[c];
    for (const std::int32_t id : chains.chains[c]) {
      const ReportedPlayer* player = playerWithId(players, id);
      // The start stays at the last player found, so the next one is tied to him or to the anchor.
      if (player == nullptr) continue;
      tethers.push_back({fromId, id, from, player->position, c, false});
      fromId = id;
      from = player->position;
    }
  }
  for (std::size_t j = 0; j < tethers.size(); ++j) {
    if (tooShortToCross(tethers[j])) continue;
    // Each pair is tested once, and the search goes on after a hit because every tether involved
    // must be marked.
    for (std::size_t k = j + 1; k < tethers.size(); ++k) {
      Tether& a = tethers[j];
      Tether& b = tethers[k];
      if (sharesAnEnd(a, b) || tooShortToCross(b)) continue;
      if (segmentsCross({a.from.x, a.from.y}, {a.to.x, a.to.y}, {b.from.x, b.from.y}, {b.to.x, b.to.y},
                        kCrossingMargin)) {
        a.crossed = true;
        b.crossed = true;
      }
    }
  }
  return tethers;
}

std::array<float, kSlices> castRays(std::span<const Tether> tethers) {
  std::array<float, kSlices> rays{};
  const auto& directions = sliceDirections();
  for (std::size_t i = 0; i < rays.size(); ++i) {
    const glm::vec2 r = directions[i];
    for (const Tether& tether : tethers) {
      const glm::vec2 a{tether.from.x - kArenaCentre.x, tether.from.y - kArenaCentre.y};
      const glm::vec2 b{tether.to.x - tether.from.x, tether.to.y - tether.from.y};
      const float rb = cross2d(r, b);
      // A tether nearly parallel to the ray, or without length, would divide by almost nothing.
      if (!(std::abs(rb) >= 0.001f)) continue;
      // Solves u * r = a + v * b. As r has length 1, u is the distance from the centre, and v is
      // the place along the tether. With r (1, 0), a (500, -100) and b (0, 200), u is 500 and v is
      // 0.5. The crossed mark is not looked at here.
      const float u = cross2d(a, b) / rb;
      const float v = cross2d(a, r) / rb;
      if (u > 0.0f && v >= 0.0f && v <= 1.0f) rays[i] = std::max(rays[i], u);
    }
  }
  return rays;
}

// ---------------------------------------------------------------------------
// Darkness
// ---------------------------------------------------------------------------
bool inDarkness(const Arena& arena, std::span<const Pool> pools, std::span<const Zone> zones,
                const glm::vec3& position) {
  const float edge = radiusAt(arena, degreesFromCentre(position));
  // An edge at the open radius darkens nobody, however far out they stand.
  if (edge < kOpenRadius && std::sqrt(squaredDistance2d(position, kArenaCentre)) + kTouchMargin >= edge) return true;
  for (const Pool& pool : pools) {
    if (pool.age >= kPoolRipeMs && Area::circle(pool.position, kPoolRadius).contains(position, kTouchMargin)) {
      return true;
    }
  }
  for (const Zone& zone : zones) {
    if (squaredDistance2d(zone.position, position) <= kZoneReach * kZoneReach) return true;
  }
  return false;
}

bool advanceDarkness(Darkness& darkness, bool dark, float dtMs) {
  if (dark) {
    // The clamp lets the level land on the maximum exactly, which the returned comparison needs.
    darkness.level = std::min(darkness.level + darkness.rate * dtMs, darkness.maximum);
  } else {
    darkness.level = std::max(darkness.level - darkness.rate * dtMs / 2.0f, 0.0f);
  }
  return darkness.level >= darkness.maximum;
}

bool planFits(float startMs, float greenTimerMs, float chainTimerMs, float nextGameMechanicMs) {
  const float s = greenTimerMs + startMs;
  const float sinceFirst = s - 21950.0f;
  // Before the first window the difference is negative and fmod would keep it so, which is below
  // 5000, hence the first test. Greens going off at 42000 give 20050, remainder 10, and are
  // refused; at 27000 the remainder is 5050 and they pass.
  if (sinceFirst >= 0.0f && std::fmod(sinceFirst, 20040.0f) < 5000.0f) return false;
  return nextGameMechanicMs >= s + chainTimerMs + 1000.0f;
}

std::string joinCounts(std::span<const int> counts) { return fmt::format("{}", fmt::join(counts, "/")); }

}  // namespace tsn::cairn
