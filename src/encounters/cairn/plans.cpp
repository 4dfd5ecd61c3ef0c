/*
 * Chooses the next set of greens, carries plans as JSON, and turns a plan with a shared roll into
 * placed greens. nextPlan works from the fight's pace and from counters, which the plan takes
 * along so that the next call can go on from them. dealPlan seeds an engine from the roll and
 * draws sizes and places from it; the number and order of draws must stay the same on all the
 * squad's copies, or their greens part ways.
 */
#include "encounters/cairn/plans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/text.h"
#include "encounters/cairn/arena.h"
#include "framework/agreed_maths.h"
#include "framework/reports.h"
#include "framework/shared_engine.h"

namespace tsn::cairn {
namespace {

using nlohmann::json;

constexpr EngineUse kGreensUse{3};
constexpr int kTries = 200;

// ---------------------------------------------------------------------------
// Reading a plan
// ---------------------------------------------------------------------------
const json* member(const json& object, const char* key, std::string& error) {
  const auto found = object.find(key);
  if (found == object.end()) {
    error = fmt::format("the key '{}' is missing", key);
    return nullptr;
  }
  return &*found;
}

// An integer of any size JSON holds, clamped into [low, high].
bool readClamped(const json& object, const char* key, int low, int high, int& out, std::string& error) {
  const json* value = member(object, key, error);
  if (value == nullptr) return false;
  // Unsigned values get their own branch because one above the signed 64-bit range would not
  // survive the other. Bounding before the cast to int keeps 5000000000 from wrapping; it becomes
  // high.
  if (value->is_number_unsigned()) {
    out = static_cast<int>(std::min<std::uint64_t>(value->get<std::uint64_t>(), static_cast<std::uint64_t>(high)));
  } else if (value->is_number_integer()) {
    out = static_cast<int>(std::clamp<std::int64_t>(value->get<std::int64_t>(), low, high));
  } else {
    error = fmt::format("'{}' is not an integer", key);
    return false;
  }
  out = std::clamp(out, low, high);
  return true;
}

// A counter: a non-negative integer within 64 bits, never a fraction or a
// number too large for one, which would not convert.
bool readCounter(const json& object, const char* key, std::uint64_t& out, std::string& error) {
  const json* value = member(object, key, error);
  if (value == nullptr) return false;
  if (value->is_number_unsigned()) {
    out = value->get<std::uint64_t>();
    return true;
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value->get<std::int64_t>());
    return true;
  }
  error = fmt::format("'{}' is not a non-negative integer", key);
  return false;
}

// ---------------------------------------------------------------------------
// Partitions
// ---------------------------------------------------------------------------
// Every partition of n into k parts of at most `largest`, largest part first,
// the first part running down from its largest value.
void partitions(int n, int k, int largest, std::vector<int>& prefix, std::vector<std::vector<int>>& out) {
  if (k == 0) {
    if (n == 0) out.push_back(prefix);
    return;
  }
  // The bound n - k + 1 leaves at least 1 for each later part. For n 5, k 2 and largest 4 this
  // gives 4+1 and 3+2, then stops at 2, since one more part of at most 2 cannot make 3.
  for (int part = std::min({n - k + 1, largest, n}); part >= 1; --part) {
    // Smaller first parts leave more than the rest can hold.
    if (static_cast<std::int64_t>(k - 1) * part < n - part) break;
    prefix.push_back(part);
    // Passing part as the new limit keeps the parts from rising, so no partition comes up twice in
    // another order.
    partitions(n - part, k - 1, part, prefix, out);
    prefix.pop_back();
  }
}

// A double in [0, 1) from two draws, the first giving the low bits: what the
// squad's copies take in place of the standard library's, which differ.
double unitDouble(std::mt19937& engine) {
  const std::uint64_t x1 = static_cast<std::uint32_t>(engine());
  const std::uint64_t x2 = static_cast<std::uint32_t>(engine());
  // The 32 bits of x2 above the top 21 of x1 make 53 bits, which a double holds exactly, so the
  // result never rounds up to 1.
  return static_cast<double>((x2 << 21) + (x1 >> 11)) * 0x1.0p-53;
}

// A draw's top 24 bits as a fraction in [0, 1).
double fraction(std::mt19937& engine) { return static_cast<double>(static_cast<std::uint32_t>(engine()) >> 8) * 0x1.0p-24; }

glm::vec3 fromCentre(double radians, double distance) {
  return {static_cast<float>(kArenaCentre.x + agreed::cos(radians) * distance),
          static_cast<float>(kArenaCentre.y + agreed::sin(radians) * distance), kArenaCentre.z};
}

// Both ends can be drawn; low must not exceed high, or the count would wrap.
std::uint32_t uniformBetween(std::mt19937& engine, int low, int high) {
  return static_cast<std::uint32_t>(low) + drawBelow(engine, static_cast<std::uint64_t>(high - low) + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The next plan
// ---------------------------------------------------------------------------
Plan nextPlan(float health, float fightMs, std::uint64_t dealt, int broughtIn, std::uint64_t inTurn) {
  constexpr int kThresholds[] = {75, 50, 25, 0};
  const double h = health;
  // Time left at the pace so far: 75% health after 60000 ms gives 60000 * 0.75 / 0.25 = 180000 ms.
  // With no damage done there is no pace, hence infinity.
  const double left = 1.0 - h > 0.0 ? static_cast<double>(fightMs) * h / (1.0 - h) : std::numeric_limits<double>::infinity();
  Plan plan;
  int b = std::clamp(broughtIn, 0, kMostSets);
  // A new set comes in at its health threshold, or earlier when time runs short: with none brought
  // in, 4 > left / 20000 + 1 holds once under 60000 ms are left. The bound on b is tested first to
  // guard the index.
  if (b < kMostSets && (kThresholds[b] >= h * 100.0 || 4 - b > left / 20000.0 + 1.0)) {
    ++b;
    plan.set = b;
  } else {
    // Otherwise set 0 and the sets brought in so far take turns: with b 2 and inTurn 4, 4 % 3
    // gives set 1.
    plan.set = static_cast<int>(inTurn % static_cast<std::uint64_t>(b + 1));
    ++inTurn;
  }
  // Uses dealt before it moves on. It moves with set 0 alone, so the other sets do not make the
  // cycle of four group counts skip.
  plan.groups = kFewestGroups + static_cast<int>(dealt % 4);
  if (plan.set == 0) ++dealt;
  plan.dealt = dealt;
  plan.broughtIn = b;
  plan.inTurn = inTurn;
  return plan;
}

// ---------------------------------------------------------------------------
// The plan's JSON
// ---------------------------------------------------------------------------
json planToJson(const Plan& plan) {
  if (plan.kind == Plan::RedrawnChains) return {{"kind", "redrawn chains"}};
  return {{"kind", "greens"},         {"set", plan.set},          {"groups", plan.groups},
          {"dealt", plan.dealt},      {"brought_in", plan.broughtIn}, {"in_turn", plan.inTurn}};
}

std::optional<Plan> planFromJson(const json& value, std::string& error) {
  if (!value.is_object()) {
    error = "it is not an object";
    return std::nullopt;
  }
  const json* kind = member(value, "kind", error);
  if (kind == nullptr) return std::nullopt;
  if (!kind->is_string()) {
    error = "'kind' is not a text";
    return std::nullopt;
  }
  Plan plan;
  // Any other text is read as greens, so an unknown kind fails only if a key below is missing or
  // unfit.
  if (kind->get_ref<const std::string&>() == "redrawn chains") {
    plan.kind = Plan::RedrawnChains;
    return plan;
  }
  if (!readClamped(value, "set", 0, kMostSets, plan.set, error) ||
      !readClamped(value, "groups", kFewestGroups, kMostGroups, plan.groups, error) ||
      !readCounter(value, "dealt", plan.dealt, error) ||
      !readClamped(value, "brought_in", 0, kMostSets, plan.broughtIn, error) ||
      !readCounter(value, "in_turn", plan.inTurn, error)) {
    return std::nullopt;
  }
  return plan;
}

std::optional<Plan> readFirstPlan(const server::ClosedStep& closed, std::string_view who, PlanReader reader) {
  const json value = reports::firstPlan(closed);
  if (value.is_null()) return std::nullopt;
  std::string error;
  std::optional<Plan> plan = reader(value, error);
  if (!plan) {
    log::errorFormat("{} left out a plan of step '{}' that did not read: {}", who, text::textForLog(closed.step),
                     text::textForLog(error));
  }
  return plan;
}

// ---------------------------------------------------------------------------
// Dealing
// ---------------------------------------------------------------------------
std::vector<std::vector<int>> partitionsOf(int players, int greens, int largest) {
  std::vector<std::vector<int>> all;
  std::vector<int> prefix;
  if (players < 0 || greens < 0 || largest < 1) return all;
  partitions(players, greens, largest, prefix, all);
  return all;
}

// Weighs each partition by its smallest part, the last one, so even splits come up more often. For
// 5 players on 2 greens, 4+1 weighs 1 and 3+2 weighs 2; a draw of 0.5 passes 1/3 and lands on 3+2.
std::vector<int> randomPartition(int players, int greens, int largest, std::mt19937& engine) {
  std::vector<std::vector<int>> all = partitionsOf(players, greens, largest);
  if (all.empty()) return {};
  std::uint64_t total = 0;
  for (const auto& partition : all) total += partition.empty() ? 1 : static_cast<std::uint64_t>(partition.back());
  const double u = unitDouble(engine);
  std::size_t chosen = all.size() - 1;
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    running += all[i].empty() ? 1 : static_cast<std::uint64_t>(all[i].back());
    if (!(static_cast<double>(running) / static_cast<double>(total) < u)) {
      chosen = i;
      break;
    }
  }
  std::vector<int> sizes = std::move(all[chosen]);
  shuffleShared(std::span<int>(sizes), engine);
  return sizes;
}

float greenRadius(int required) {
  if (required <= 1) return 60.0f;
  if (required == 2) return 80.0f;
  if (required == 3) return 130.0f;
  return 180.0f;
}

// Spaces the greens evenly in angle from a random turn, each at its own distance from 330 up to
// 650: three greens and a turn of 30 stand at 30, 150 and 270 degrees.
void placeRing(std::span<const int> sizes, TimedGreens& into, std::mt19937& engine) {
  const double turn = fraction(engine) * 360.0;
  const double n = static_cast<double>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const double distance = fraction(engine) * 320.0 + 330.0;
    const double degrees = turn + static_cast<double>(i) * 360.0 / n;
    into.greens.push_back(
        {fromCentre(degrees * std::numbers::pi / 180.0, distance), greenRadius(sizes[i]), sizes[i]});
  }
}

void placeScattered(std::span<const int> sizes, TimedGreens& into, std::mt19937& engine) {
  std::vector<int> order(sizes.begin(), sizes.end());
  std::sort(order.begin(), order.end(), std::greater<>());
  // Greens already in the list are not checked against, only those placed by this call.
  const std::size_t before = into.greens.size();
  for (const int size : order) {
    const float radius = greenRadius(size);
    glm::vec3 position{0.0f};
    // If no try is clear, the last position tried is kept, so the gap is sought rather than
    // guaranteed.
    for (int attempt = 0; attempt < kTries; ++attempt) {
      const double radians = fraction(engine) * 2.0 * std::numbers::pi;
      // The root spreads the greens evenly by area, between sqrt(90000) = 300 and sqrt(722500) =
      // 850 from the centre.
      const double distance = std::sqrt(fraction(engine) * 632500.0 + 90000.0);
      position = fromCentre(radians, distance);
      const bool clear = std::all_of(into.greens.begin() + static_cast<std::ptrdiff_t>(before), into.greens.end(),
                                     [&](const NumberedGreen& placed) {
                                       const double dx = static_cast<double>(position.x) - placed.position.x;
                                       const double dy = static_cast<double>(position.y) - placed.position.y;
                                       // Leaves 60 between the rims: a green for 4 and one for 1
                                       // need 180 + 60 + 60 = 300 between centres.
                                       const double apart = static_cast<double>(radius) + placed.radius + 60.0;
                                       return dx * dx + dy * dy >= apart * apart;
                                     });
      if (clear) break;
    }
    into.greens.push_back({position, radius, size});
  }
}

void dealPlan(Plan& plan, int players, std::uint32_t roll) {
  std::mt19937 engine = sharedEngine(kGreensUse, roll);
  const int n = players;
  if (plan.set == 2) {
    constexpr int kEasy[] = {1, 1, 2, 2, 2, 4, 4};
    placeScattered(kEasy, plan.greens, engine);
    log::debug("Cairn greens to pick from, easy");
    return;
  }
  if (plan.set == 3) {
    constexpr int kTwosAndThrees[] = {2, 2, 2, 2, 3, 3, 3, 3};
    placeScattered(kTwosAndThrees, plan.greens, engine);
    log::debug("Cairn greens to pick from, twos and threes");
    return;
  }
  // A lone player cannot be split over two greens and falls through to the plain deal.
  if (plan.set == 1 && n > 1) {
    const int c = (n + 1) / 2;
    // The first two sizes add up to n, so that pair holds the whole squad, and h is a third choice
    // near them. For n 10, c is 5; g 6 leaves 4, and h is drawn from 4 to 7.
    const int g = static_cast<int>(uniformBetween(engine, c, std::min(n - 1, c + 1)));
    const int h = static_cast<int>(uniformBetween(engine, n - g, std::min(n - 1, g + 1)));
    std::vector<int> sizes = {g, n - g, h};
    shuffleShared(std::span<int>(sizes), engine);
    placeRing(sizes, plan.greens, engine);
    log::debugFormat("Cairn greens to pick two from for {}: {}", n, joinCounts(sizes));
    return;
  }
  // At least one green for each 7 players, rounded up, but no more greens than players: 50 players
  // get 8 even if groups is lower, and no players get none.
  const int k = std::min(std::max(plan.groups, (n + 6) / 7), n);
  if (k <= 0) return;
  const std::vector<int> sizes = randomPartition(n, k, kLargestGreen, engine);
  placeRing(sizes, plan.greens, engine);
  log::debugFormat("Cairn greens for {}", joinCounts(sizes));
}

}  // namespace tsn::cairn
