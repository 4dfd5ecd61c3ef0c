#pragma once
// What the squad's members report of their pieces when a step of the Overseer
// closes, and squares as JSON. Reports come from peers: each is read whole or
// left out with one bounded line, and every number is compared as a number
// before it becomes an integer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "encounters/mursaat_overseer/board.h"
#include "framework/lobby_calls.h"

namespace tsn::mursaat_overseer {

struct PieceReport {
  std::int32_t id = 0;  // the member's agent id
  Square square;
  bool hasSquare = false;
  bool operator==(const PieceReport&) const = default;
};

// A square read, or why it does not read.
struct SquareRead {
  std::optional<Square> square;
  std::string why;
};

// [file, rank], or null for none.
nlohmann::json squareToJson(const std::optional<Square>& square);
// The first two elements of an array, as integers (fractions cut toward zero),
// valid only when both lie in 0..11.
SquareRead squareFromJson(const nlohmann::json& value);
// Null reads as none (with no failure); anything else as squareFromJson.
SquareRead optionalSquareFromJson(const nlohmann::json& value);

// One entry per report that reads, in the step's order: an object with "id" (a
// finite number or a boolean within i32) and, when it has "file", also "rank",
// the two making a square of the board.
std::vector<PieceReport> readReports(const server::ClosedStep& closed);

}  // namespace tsn::mursaat_overseer
