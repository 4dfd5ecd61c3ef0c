/*
 * Picks partners and places, and judges who stood where, from a list of reported players. The
 * functions keep no state: results come back by value, and randomness comes from the engine the
 * caller passes in, which they advance. The judging functions pass over the dead and build their
 * greens from the positions given.
 */
#include "encounters/deimos/eye_greens.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/agreed_maths.h"
#include "framework/area.h"

namespace tsn::deimos {
namespace {

constexpr int kBarragePoints = 10;
constexpr int kBarragePasses = 8;
// A point stops after 16 fitting tries or 512 in all, so even eight passes of ten points end after
// at most 40960 tries.
constexpr int kFitTries = 16;
constexpr int kMostTries = 512;
constexpr float kBarrageReach = 900.0f;
constexpr float kBarrageAwayFromTear = 380.0f;
constexpr float kBarrageApart = 400.0f;
constexpr float kTurn = 6.2831855f;

// Returns a pointer into the caller's list, or null when the id is not in it.
const ReportedPlayer* find(std::span<const ReportedPlayer> players, std::int32_t id) {
  for (const ReportedPlayer& p : players) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

float uniform(std::mt19937& engine) { return static_cast<float>(engine()) * 0x1p-32f; }

}  // namespace

// Draws a partner for the first player, preferring those beyond the far distance and falling back
// to everyone else. If the first is not listed, all others count as far.
EyeDeal dealEyeGreens(std::span<const ReportedPlayer> players, std::uint32_t first, std::mt19937& engine) {
  const auto firstId = static_cast<std::int32_t>(first);
  const ReportedPlayer* listed = find(players, firstId);
  std::vector<const ReportedPlayer*> others;
  std::vector<const ReportedPlayer*> far;
  for (const ReportedPlayer& p : players) {
    if (p.id == firstId) continue;
    others.push_back(&p);
    if (listed == nullptr || squaredDistance2d(p.position, listed->position) > kFarSquared) far.push_back(&p);
  }
  const std::vector<const ReportedPlayer*>& pool = far.empty() ? others : far;
  const auto n = static_cast<std::int32_t>(others.size()) + 1;
  // Alone there is no one to draw: the id is 0, the whole count stays with the first green, and
  // the engine is not advanced.
  if (pool.empty()) return {0, n, 0};
  const std::uint32_t index = drawBelow(engine, pool.size());
  // The halves add up to n, with the odd one going to the first: 5 gives 3 and 2.
  return {static_cast<std::uint32_t>(pool[index]->id), (n + 1) / 2, n / 2};
}

PairJudgement judgePairGreens(std::span<const ReportedPlayer> players, const GreenPair& pair) {
  PairJudgement out;
  // A reported position takes precedence; the one stored with the pair serves when the player is
  // not in the list.
  const auto centre = [&](std::uint32_t id, const glm::vec3& seen) {
    const ReportedPlayer* p = find(players, static_cast<std::int32_t>(id));
    return p != nullptr ? p->position : seen;
  };
  out.greens.push_back({centre(pair.firstId, pair.firstPosition), kPairRadius, pair.firstCount});
  if (pair.partnerId != 0) {
    out.greens.push_back({centre(pair.partnerId, pair.secondPosition), kPairRadius, pair.secondCount});
  }
  // The counts must be complete before the loop, because each verdict depends on how many stand in
  // a green.
  out.counts = greens::countPlayers(out.greens, players);
  for (const ReportedPlayer& p : players) {
    if (!p.alive) continue;
    ++out.alive;
    const std::optional<std::size_t> green = greens::greenAt(p.position, out.greens);
    const greens::Verdict verdict = greens::judge(green, out.greens, out.counts);
    out.verdicts.push_back({p.id, verdict, p.godMode});
    // A player in god mode keeps the verdict in the list but does not count as a failure.
    if (verdict != greens::Fine && !p.godMode) ++out.failures;
    // Index 0 is the first player's green, which relies on it being pushed first above.
    if (green && *green == 0) out.inFirst.push_back(p.id);
  }
  std::sort(out.inFirst.begin(), out.inFirst.end());
  return out;
}

HandoffJudgement judgeHandoffGreen(const LevelPlayers& level, std::uint32_t bearer, const glm::vec3& point) {
  HandoffJudgement out;
  const auto bearerId = static_cast<std::int32_t>(bearer);
  out.centre = reportedPosition(level, bearerId, point);
  const NumberedGreen green{out.centre, kHandoffRadius, kHandoffRequired};
  // The bearer stays the taker unless another living player stands inside; then the nearest takes
  // over.
  out.taker = bearer;
  float nearest = std::numeric_limits<float>::max();
  std::int32_t nearestId = 0;
  bool other = false;
  for (const ReportedPlayer& p : level.players) {
    if (!p.alive || !greens::greenAt(p.position, std::span(&green, 1))) continue;
    out.inside.push_back(p.id);
    if (p.id == bearerId) continue;
    const float d = squaredDistance2d(p.position, out.centre);
    // Equal distances go to the lower id, so the order of the list does not matter.
    if (!other || d < nearest || (d == nearest && p.id < nearestId)) {
      nearest = d;
      nearestId = p.id;
      other = true;
    }
  }
  if (other) out.taker = static_cast<std::uint32_t>(nearestId);
  // Counts the living inside, the bearer among them if there; three fail as surely as one.
  out.holds = out.inside.size() == 2;
  return out;
}

TearJudgement judgeTearGreen(std::span<const ReportedPlayer> players, const glm::vec3& position) {
  TearJudgement out;
  const NumberedGreen green{position, kTearRadius, kTearRequired};
  std::vector<std::int32_t> alive;
  std::vector<std::int32_t> inside;
  for (const ReportedPlayer& p : players) {
    if (!p.alive) continue;
    alive.push_back(p.id);
    if (greens::greenAt(p.position, std::span(&green, 1))) inside.push_back(p.id);
  }
  out.inside = static_cast<int>(inside.size());
  // Too many inside hits those inside, too few hits all the living, and the exact number hits
  // nobody.
  if (out.inside > kTearRequired) {
    out.hit = std::move(inside);
  } else if (out.inside < kTearRequired) {
    out.hit = std::move(alive);
  }
  return out;
}

// Places ten points one by one, trying random spots and keeping the one farthest from the points
// already placed. If some point found no spot 400 from the rest, the whole set is drawn again; the
// eighth set is returned however it turned out.
std::vector<glm::vec3> barragePoints(const glm::vec3& levelCentre, const glm::vec3& tear, std::mt19937& engine) {
  std::vector<glm::vec3> points;
  for (int pass = 0; pass < kBarragePasses; ++pass) {
    points.clear();
    bool everyFit = true;
    for (int i = 0; i < kBarragePoints; ++i) {
      int fit = 0;
      bool anyKept = false;
      float best = -std::numeric_limits<float>::infinity();
      glm::vec3 kept{0.0f};
      glm::vec3 firstTry{0.0f};
      for (int tries = 0; tries < kMostTries && fit < kFitTries; ++tries) {
        const float r = std::sqrt(uniform(engine)) * kBarrageReach;
        const float angle = uniform(engine) * kTurn;
        const glm::vec3 at{levelCentre.x + r * static_cast<float>(agreed::cos(angle)),
                           levelCentre.y + r * static_cast<float>(agreed::sin(angle)), levelCentre.z};
        if (tries == 0) firstTry = at;
        // Spots near the tear use up a try without counting as fitting.
        if (squaredDistance2d(at, tear) <= kBarrageAwayFromTear * kBarrageAwayFromTear) continue;
        // The first point has no neighbours, so each allowed spot fits and ties with the one
        // before. The earliest is kept, yet the further tries still advance the engine.
        float m = std::numeric_limits<float>::max();
        for (const glm::vec3& p : points) m = std::min(m, std::sqrt(squaredDistance2d(at, p)));
        if (m >= kBarrageApart) ++fit;
        if (m > best) {
          best = m;
          kept = at;
          anyKept = true;
        }
      }
      if (fit == 0) everyFit = false;
      // The first try steps in if all 512 fell near the tear, so a set has ten points in any case.
      points.push_back(anyKept ? kept : firstTry);
    }
    if (everyFit) break;
  }
  return points;
}

}  // namespace tsn::deimos
