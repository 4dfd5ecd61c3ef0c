// The statues' counts and the steps that raise them: Dread's draw at the pull,
// the empowerments at Deimos's health, the chains of the pre-event; and the
// game's statue gadgets, which follow the slam's lift.
#include "encounters/deimos/statues.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "encounters/deimos/deimos.h"
#include "framework/area.h"
#include "framework/shared_engine.h"

namespace tsn::deimos {
namespace {

constexpr EngineUse kDreadUse{2};
// The game's statue gadget: its state sum and value, and how near its point it stands.
constexpr std::uint16_t kStatueStateSum = 33029;
constexpr std::int32_t kStatueStateValue = 12;
constexpr float kStatueReachSquared = 300.0f * 300.0f;
constexpr std::int32_t kStatueMoveMs = 40;
constexpr float kFaceInset = 49.0f;
constexpr float kFaceHeight = 50.0f;

// The statue's axis toward the arena's centre: the farther of x and y, signed.
glm::vec2 axisToCentre(int statue) {
  const glm::vec3& at = kStatuePoints[static_cast<std::size_t>(statue)];
  const float dx = kArenaCentre.x - at.x;
  const float dy = kArenaCentre.y - at.y;
  if (std::fabs(dx) > std::fabs(dy)) return {dx > 0.0f ? 1.0f : -1.0f, 0.0f};
  return {0.0f, dy > 0.0f ? 1.0f : -1.0f};
}

}  // namespace

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------
void Statues::setDread(unsigned statue) {
  // The remainder brings any number into 0 to 3, so dread can index the statue tables.
  dread = static_cast<int>(statue % kStatues);
  dreadKnown = true;
}

// The old dread value stays but stacks does not read it while dreadKnown is false.
void Statues::reset() {
  dreadKnown = false;
  counts.fill(0);
  beams.clear();
}

// A mechanic is a number of steps round from Dread's statue, and & 3 wraps the negative
// differences: with dread 3, mechanic 2 is statue 1, since (1 - 3) & 3 is 2. Until Dread is known,
// and for a mechanic outside 0 to 3, the answer is 0.
int Statues::stacks(int mechanic) const {
  if (!dreadKnown) return 0;
  for (int i = 0; i < kStatues; ++i) {
    if (((i - dread) & 3) == mechanic) return counts[static_cast<std::size_t>(i)];
  }
  return 0;
}

// Raises the count and starts the beam together, so a refused shot, at a full statue or a number
// out of range, leaves no beam either.
bool Statues::fireAt(std::int64_t statue, const glm::vec3& from) {
  if (statue < 0 || statue >= kStatues) return false;
  int& count = counts[static_cast<std::size_t>(statue)];
  if (count >= kFullCount) return false;
  ++count;
  beams.push_back({statue, from, 0.0f});
  return true;
}

// Full statues are passed over, so the shot goes to the nearest one that can still take it;
// nothing is returned when all are full. The strict comparison leaves equal distances to the lower
// number.
std::optional<std::int64_t> Statues::empowerNearest(const glm::vec3& position, const glm::vec3& eyePosition) {
  const auto& points = inRealm(position) ? kStatueRealmPoints : kStatuePoints;
  std::optional<std::int64_t> nearest;
  float best = 0.0f;
  for (int i = 0; i < kStatues; ++i) {
    if (counts[static_cast<std::size_t>(i)] >= kFullCount) continue;
    const float d = squaredDistance2d(position, points[static_cast<std::size_t>(i)]);
    if (!nearest || d < best) {
      nearest = i;
      best = d;
    }
  }
  if (nearest) fireAt(*nearest, eyePosition);
  return nearest;
}

void Statues::advance(float dtMs) {
  seconds += dtMs / 1000.0f;
  for (StatueBeam& beam : beams) beam.ageMs += dtMs;
  std::erase_if(beams, [](const StatueBeam& beam) { return beam.ageMs >= kBeamLifeMs; });
}

// The point is moved 49 toward the arena's centre along one axis, and 50 is taken off z. With the
// centre 2000 away in x and 300 in y, x gains 49 and y stays.
glm::vec3 statueEyePoint(int statue) {
  const glm::vec3& at = kStatuePoints[static_cast<std::size_t>(statue & 3)];
  const glm::vec2 axis = axisToCentre(statue & 3);
  return {at.x + axis.x * kFaceInset, at.y + axis.y * kFaceInset, at.z - kFaceHeight};
}

// The result is ascending and without duplicates, whatever the lists hold: {2, 0} and {3, 2, 2}
// give {2}. No lists give nothing, and a single empty list also empties the result.
std::vector<std::int64_t> statuesInEveryList(const std::vector<std::vector<std::int64_t>>& lists) {
  std::vector<std::int64_t> kept;
  if (lists.empty()) return kept;
  for (std::int64_t statue = 0; statue < kStatues; ++statue) {
    const bool everywhere = std::all_of(lists.begin(), lists.end(), [&](const std::vector<std::int64_t>& list) {
      return std::find(list.begin(), list.end(), statue) != list.end();
    });
    if (everywhere) kept.push_back(statue);
  }
  return kept;
}

// One low bit for each count, so 2 gives 3 while that is not yet full; the full count adds 8 on
// top. The clamp keeps the shift within range for a negative or oversized count.
std::uint32_t ringMask(int count) {
  const int shown = std::clamp(count, 0, kFullCount);
  return ((1u << shown) - 1u) + (shown == kFullCount ? 8u : 0u);
}

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------
void Deimos::takeStatuesStep(const server::ClosedStep& closed) {
  // The engine comes from the step's roll, not from local chance, so the same roll draws the same
  // statue.
  std::mt19937 engine = sharedEngine(kDreadUse, closed.roll);
  statues.setDread(drawBelow(engine, kStatues));
  log::debugFormat("Deimos: Dread stands {}", kStatueNames[static_cast<std::size_t>(statues.dread)]);
}

void Deimos::beginEmpowerment() {
  const int n = ++empowermentsBegun;
  empowermentsHeard = std::max(empowermentsHeard, n);
  // The callback takes n by value: the counter may have moved on by the time this step closes, and
  // the number in the step's name tells the empowerments apart.
  openStep(fmt::format("empowerment {}", n), {{"plan", bearer}},
           [this, n](const server::ClosedStep& closed) { takeEmpowermentStep(closed, n); });
}

void Deimos::takeEmpowermentStep(const server::ClosedStep& closed, int n) {
  // The id the step carries goes before our own bearer. Our stored bearer position serves as
  // fallback only when both are the same player; otherwise the arena's centre does.
  const std::uint32_t by = readPlanId(closed).value_or(bearer);
  const glm::vec3 fallback = by == bearer && bearerPosition ? *bearerPosition : kArenaCentre;
  const auto id = static_cast<std::int32_t>(by);
  const LevelPlayers level = levelPlayers(closed, id, fallback);
  // Once the slam has raised the statues, a bearer whose level is the Realm counts as standing at
  // the arena's centre, whatever position was reported.
  const glm::vec3 from = slam.statuesRaised(fightMs()) && level.level == Level::Realm
                             ? kArenaCentre
                             : reportedPosition(level, id, level.point);
  const std::optional<std::int64_t> empowered = statues.empowerNearest(from, eye.worldPose().position);
  const std::string which = empowered ? fmt::format("the {} statue", kStatueNames[static_cast<std::size_t>(*empowered)])
                                      : std::string("every statue full");
  log::debugFormat("Deimos: empowerment {} of {}, from {}: {}", n, kMostEmpowerments, by, which);
}

// Keeps the statues that all readable reports still name. A report without a bonds array is left
// out and rules nothing out, while an empty array counts as a list and leaves no statue to fire
// at.
void Deimos::takeChainsStep(const server::ClosedStep& closed) {
  std::vector<std::vector<std::int64_t>> lists;
  for (const nlohmann::json& report : closed.reports) {
    if (!report.is_object()) continue;
    const auto bonds = report.find("bonds");
    if (bonds == report.end() || !bonds->is_array()) continue;
    std::vector<std::int64_t>& list = lists.emplace_back();
    std::size_t walked = 0;
    for (const nlohmann::json& entry : *bonds) {
      // A peer's list can be long; four statues fit well within this.
      if (++walked > kMostPlayers) break;
      // Compared while still unsigned: a huge number cast first could turn negative or wrap.
      // Signed integers take the branch below, with their own lower bound.
      if (entry.is_number_unsigned() && entry.get<std::uint64_t>() < kStatues) {
        list.push_back(static_cast<std::int64_t>(entry.get<std::uint64_t>()));
      } else if (entry.is_number_integer() && !entry.is_number_unsigned()) {
        const auto statue = entry.get<std::int64_t>();
        if (statue >= 0 && statue < kStatues) list.push_back(statue);
      }
    }
  }
  const std::vector<std::int64_t> kept = statuesInEveryList(lists);
  statuesToFireAt.assign(kept.begin(), kept.end());
  // The new list replaces the old one, so the firing time starts from zero with it.
  fireTimerMs = 0.0f;
  log::debugFormat("Deimos: the Eye fires at {} statues still chained, from {} reads of the bonds", kept.size(),
                   lists.size());
}

// ---------------------------------------------------------------------------
// The game's statues
// ---------------------------------------------------------------------------
void Deimos::placeStatues(const std::vector<gadgets::GadgetSnapshot>& snapshots, float lift) {
  for (int i = 0; i < kStatues; ++i) {
    StatueGadget& gadget = statueGadgets[static_cast<std::size_t>(i)];
    const glm::vec3& point = kStatuePoints[static_cast<std::size_t>(i)];
    const gadgets::GadgetSnapshot* found = nullptr;
    // Starting at the squared reach makes one comparison do both jobs: a gadget 300 or more away
    // is never taken, and among nearer ones the closest wins.
    float best = kStatueReachSquared;
    for (const gadgets::GadgetSnapshot& snapshot : snapshots) {
      if (snapshot.stateSum != kStatueStateSum || snapshot.stateValue != kStatueStateValue) continue;
      const float d = squaredDistance2d(snapshot.position, point);
      if (d < best) {
        best = d;
        found = &snapshot;
      }
    }
    if (found == nullptr) {
      // Home and agent id are kept while the gadget is out of sight; clearing moved makes the move
      // be asked again when it returns.
      if (gadget.found) gadget.moved = false;
      continue;
    }
    // Home is where the gadget stands at first sight, and the lifts are measured from there. A
    // later gadget with another agent id keeps that home and is only asked to move anew.
    if (!gadget.found) {
      gadget.agentId = found->agentId;
      gadget.home = found->position;
      gadget.moved = false;
      gadget.found = true;
      log::debugFormat("Deimos: the {} statue's gadget found at {:.1f} {:.1f} {:.1f}",
                       kStatueNames[static_cast<std::size_t>(i)], gadget.home.x, gadget.home.y, gadget.home.z);
    } else if (found->agentId != gadget.agentId) {
      gadget.agentId = found->agentId;
      gadget.moved = false;
    }
    // The lift actually reached, read from where the gadget stands, not the one asked for: home z
    // 500 and found z 420 give 80.
    statues.lifts[static_cast<std::size_t>(i)] = gadget.home.z - found->position.z;
    // A move is asked when the lift changes or the gadget is new or back in sight, not on each
    // call.
    if (!gadget.moved || lift != gadget.lastLift) {
      requestMove(gadget.agentId, {gadget.home.x, gadget.home.y, gadget.home.z - lift}, std::nullopt, kStatueMoveMs);
      gadget.lastLift = lift;
      gadget.moved = true;
    }
  }
}

}  // namespace tsn::deimos
