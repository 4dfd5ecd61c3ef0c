#pragma once
// The chess board laid over the Overseer's arena floor: 12 × 12 squares in four
// blocks of three stripes each way, their world places and names, the 3 × 3
// blocks the spikes rise on, and the path a piece travels between two squares.
// World inches, z down; rank 0 lies at the board's high-x edge, file 0 at its
// low-y edge.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "encounters/mursaat_overseer/move_path.h"

namespace tsn::mursaat_overseer {

struct Square {
  std::int32_t file = 0;
  std::int32_t rank = 0;
  friend bool operator==(const Square&, const Square&) = default;
};
static_assert(sizeof(Square) == 8, "file then rank, packed into one 64-bit value");

enum class PieceKind : std::int32_t { Queen = 0, Rook = 1, Bishop = 2, Knight = 3, Pawn = 4, King = 5 };
// "Queen" … "King"; empty for any other value.
std::string_view kindName(PieceKind kind);

inline constexpr float kBoardSize = 2513.0f;
inline constexpr float kBlockSize = 628.25f;
inline constexpr float kBoardHighX = 3898.5f;  // rank 0's edge
inline constexpr float kBoardLowY = 2728.5f;   // file 0's edge
inline constexpr float kBoardZ = -4181.0f;     // the arena floor
inline constexpr int kBoardSquares = 12;

// The index 0..11 an offset from the board's edge falls in, or -1 below 0, from
// 2513 on, or for a NaN.
int boardIndex(float offset);
// The offset of an index's centre from the board's edge, and its stripe's width.
float indexCentre(int index);
float indexWidth(int index);
// Offsets along the rank axis (a) and the file axis (b) as a world point.
glm::vec3 boardPoint(float a, float b);
glm::vec3 squareCentre(Square square);
// The square under a world point (x and y read), or none off the board.
std::optional<Square> squareAt(const glm::vec3& point);
// The 3 × 3 block of a square, 0..15.
int squareBlock(Square square);
// "a1" for {0, 0}, "l12" for {11, 11}; a PvP square as the main-board square two
// files and two ranks lower, so the PvP board reads "a1".."h8".
std::string squareName(Square square);
std::string pvpSquareName(Square square);
// Straight for every kind but the Knight, whose L runs its two-square leg first
// round a corner of radius 80.
MovePath pathOfMove(PieceKind kind, Square from, Square to);
// The square under a character matches a piece's square.
bool isOnSquare(const std::optional<Square>& under, Square square);

}  // namespace tsn::mursaat_overseer
