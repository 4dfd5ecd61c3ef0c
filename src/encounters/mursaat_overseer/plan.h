#pragma once
// The boss's side as the squad shares it: its pieces with their planned moves,
// the captured ones waiting to come back and the reinforcement waves brought in.
// Every member sends its plan with its "moves" report; the first that reads is
// the one every copy applies. A plan comes from a peer, so it is read whole
// within its clamps or not at all, with one bounded line saying why.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "encounters/mursaat_overseer/board.h"

namespace tsn::mursaat_overseer {

// One of the boss's pieces.
struct Enemy {
  PieceKind kind = PieceKind::Queen;
  Square square;
  std::optional<Square> to;  // the move planned for it, or under way
  std::optional<float> moveStart;
  glm::vec3 position{0.0f};
  std::int32_t id = 0;
  bool dormant = false;
};

// A captured enemy piece waiting to return from the turn `ready` on.
struct Respawn {
  std::int32_t kind = 0;
  std::int32_t ready = 0;
  bool operator==(const Respawn&) const = default;
};

struct Plan {
  std::vector<Enemy> enemies;
  std::vector<Respawn> respawns;
  std::int32_t reinforced = 0;  // waves brought in, 0..9
  std::int32_t lost = 0;        // tenths of the boss's health gone, reinforced..9
};

// A real fight never holds more than 28 of the boss's pieces; a longer list is a
// peer's fault, and walking it would stall every copy's frame.
inline constexpr std::size_t kMaxPlanPieces = 64;

// The kinds of the reinforcement waves, wave 0 first.
inline constexpr PieceKind kWaveKinds[9] = {PieceKind::Bishop, PieceKind::Rook,   PieceKind::Knight,
                                            PieceKind::Queen,  PieceKind::Bishop, PieceKind::Rook,
                                            PieceKind::Knight, PieceKind::Queen,  PieceKind::Queen};

struct PlanRead {
  std::optional<Plan> plan;
  std::string why;  // bounded: values are shown short
};

// Integers only; positions, ids and move starts are this copy's own and not sent.
nlohmann::json planToJson(const Plan& plan);
// Every key required, numbers saturated to 32 bits then clamped; positions at
// the squares' centres, ids 0.
PlanRead planFromJson(const nlohmann::json& value);
// "Knight from b11 to off the board".
std::string describeMove(PieceKind kind, Square from, const std::optional<Square>& to);

}  // namespace tsn::mursaat_overseer
