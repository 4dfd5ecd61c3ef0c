#pragma once
// What comes between the game's mechanics: greens of the squad's own, or the
// last chains drawn again. One copy proposes a plan's header in its step report;
// once the lobby closes the step every copy adopts the first plan among the
// reports and deals its greens from the step's roll, so that every copy places
// the same greens at the same places with the same counts. Only the header
// travels; the greens never do.

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "framework/greens.h"
#include "framework/lobby_calls.h"

namespace tsn::cairn {

// Greens out and the time left on them; empty when none are out.
struct TimedGreens {
  std::vector<NumberedGreen> greens;
  float timer = 0.0f;  // ms
};

struct Plan {
  enum Kind : int { Greens = 0, RedrawnChains = 1 };
  int kind = Greens;
  int set = 0;     // which set of greens, 0 to 3
  int groups = 2;  // how many greens set 0 deals, 2 to 5
  // The counters as they stand once this plan is adopted.
  std::uint64_t dealt = 0;
  int broughtIn = 0;  // how many of sets 1 to 3 are in play
  std::uint64_t inTurn = 0;
  // Dealt once adopted; its timer holds the plan's start in fight-clock ms.
  TimedGreens greens;
};

// The counters' bounds as nextPlan keeps them: an adopted plan's counters are
// another player's input and become ours.
inline constexpr int kMostSets = 3;
inline constexpr int kFewestGroups = 2;
inline constexpr int kMostGroups = 5;
inline constexpr int kLargestGreen = 7;

// The header of the next greens plan from the counters, the boss's health
// fraction and the fight clock. Sets 1, 2 and 3 come in at 75, 50 and 25 percent,
// or once the time the boss would still need at the squad's damage so far falls
// below 60, 40 and 20 s; between those the sets in play take turns.
Plan nextPlan(float health, float fightMs, std::uint64_t dealt, int broughtIn, std::uint64_t inTurn);

// {"kind": "redrawn chains"} or {"kind": "greens", "set", "groups", "dealt",
// "brought_in", "in_turn"}.
nlohmann::json planToJson(const Plan& plan);
// A plan as another copy sent it: nothing with `error` saying why when a key is
// missing or a value is of the wrong kind; counters out of their bounds clamped.
std::optional<Plan> planFromJson(const nlohmann::json& value, std::string& error);
using PlanReader = std::optional<Plan> (*)(const nlohmann::json& value, std::string& error);
// The first plan among the step's reports; nothing when none holds one, or when
// it does not read (with an error line naming `who` and the step).
std::optional<Plan> readFirstPlan(const server::ClosedStep& closed, std::string_view who, PlanReader reader);

// Every partition of n into exactly k parts of at most `largest`, each largest
// part first, in the order the pick weighs them.
std::vector<std::vector<int>> partitionsOf(int players, int greens, int largest);
// The sizes of k greens of at most `largest` players each for n players, picked
// among every such partition weighted by its smallest part, then shuffled.
std::vector<int> randomPartition(int players, int greens, int largest, std::mt19937& engine);
// Greens of these sizes evenly round the centre, 330 to 650 out, the whole ring
// turned by one draw.
void placeRing(std::span<const int> sizes, TimedGreens& into, std::mt19937& engine);
// Greens of these sizes, largest first, 300 to 850 out, each kept clear of those
// placed before by both radii and 60 unless 200 tries found no room.
void placeScattered(std::span<const int> sizes, TimedGreens& into, std::mt19937& engine);
// A green's radius for the players it must hold.
float greenRadius(int required);

// Deals an adopted greens plan's greens for so many players from the step's
// roll, with its debug line. Set 0 with nobody to deal for deals nothing.
void dealPlan(Plan& plan, int players, std::uint32_t roll);

}  // namespace tsn::cairn
