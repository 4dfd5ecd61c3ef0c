#pragma once
// Step reports: where this copy sees the squad's players when it opens a step,
// and, once the lobby has closed the step, every member's report combined into
// one list of players that every copy computes alike. Each sender is taken at
// its own word for itself; a player who sent nothing about itself is stood in
// for by the median of where the others saw it. Render thread only.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "framework/lobby_calls.h"

namespace tsn {

struct ReportedPlayer {
  std::int32_t id = 0;  // the game's agent id of the player's character
  glm::vec3 position{0.0f};  // z is 0 when read from a report
  bool alive = false;
  bool godMode = false;  // the sender marked itself invulnerable
};

}  // namespace tsn

namespace tsn::reports {

// The player's own character as it knows itself, or nothing without a character
// (or one without an agent). Encounters pass their failed flag as outOfLives.
std::vector<ReportedPlayer> ownPlayer(bool outOfLives);
// Every squad member the game shows, in the squad's order.
std::vector<ReportedPlayer> squadPlayers();

// {"by": the ids of ours, "players": ours, then those of the squad not among ours}.
// Encounters add keys of their own ("plan", ...) before sending it.
nlohmann::json playersReport(std::span<const ReportedPlayer> ours, std::span<const ReportedPlayer> squad);
// Appends {"alive", "id", "x", "y"}.
void appendPlayer(nlohmann::json& array, const ReportedPlayer& player);

// One entry per sender's own player, in the server's order of the reports, then
// one per player seen but silent, by ascending id. A report that does not read
// whole is left out with an error line naming `who` and the step.
std::vector<ReportedPlayer> combinePlayers(const server::ClosedStep& closed, std::string_view who);
// The median of x (axis 0), y (1) or z (2); an even count gives the mean of the
// middle two. 0 for no values.
float median(std::span<const ReportedPlayer> sightings, int axis);
// A copy of the "plan" of the first report that is an object holding one; null
// when none does, or when that plan is nested deeper than kMaxPlanDepth.
nlohmann::json firstPlan(const server::ClosedStep& closed);
inline constexpr int kMaxPlanDepth = 64;

}  // namespace tsn::reports
