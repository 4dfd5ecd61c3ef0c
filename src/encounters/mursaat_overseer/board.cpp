/*
 * Converts between world points and squares along two independent axes, using one stripe table
 * that repeats in each block. Points become squares by measuring offsets from the board's edges;
 * squares become points through their stripe centres, and a move's path is built from those
 * centres. Files grow with world y, while ranks grow as world x falls. No state is kept, so calls
 * may come in any order.
 */
#include "encounters/mursaat_overseer/board.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tsn::mursaat_overseer {
namespace {

constexpr float kStripeBounds[4] = {0.0f, 222.0f, 406.0f, 628.25f};
constexpr float kKnightCornerRadius = 80.0f;

}  // namespace

std::string_view kindName(PieceKind kind) {
  switch (kind) {
    case PieceKind::Queen: return "Queen";
    case PieceKind::Rook: return "Rook";
    case PieceKind::Bishop: return "Bishop";
    case PieceKind::Knight: return "Knight";
    case PieceKind::Pawn: return "Pawn";
    case PieceKind::King: return "King";
  }
  return {};
}

int boardIndex(float offset) {
  // Written as negated comparisons so that a NaN, which fails both, is turned away before the cast
  // to int.
  if (!(offset >= 0.0f) || !(offset < kBoardSize)) return -1;
  // Offset 700 gives block 1 with 71.75 left over, so stripe 0 and index 3.
  const int block = std::min(static_cast<int>(offset / kBlockSize), 3);
  const float within = offset - kBlockSize * static_cast<float>(block);
  const int stripe = within < kStripeBounds[1] ? 0 : within < kStripeBounds[2] ? 1 : 2;
  return 3 * block + stripe;
}

// Squares come from peers too: an index off the grid reads as its nearest edge
// rather than past the stripe table.
float indexCentre(int index) {
  index = std::clamp(index, 0, kBoardSquares - 1);
  const int stripe = index % 3;
  const float block = kBlockSize * static_cast<float>(index / 3);
  return block + (kStripeBounds[stripe] + kStripeBounds[stripe + 1]) / 2.0f;
}

float indexWidth(int index) {
  index = std::clamp(index, 0, kBoardSquares - 1);
  const int stripe = index % 3;
  return kStripeBounds[stripe + 1] - kStripeBounds[stripe];
}

glm::vec3 boardPoint(float a, float b) { return {kBoardHighX - a, kBoardLowY + b, kBoardZ}; }

glm::vec3 squareCentre(Square square) { return boardPoint(indexCentre(square.rank), indexCentre(square.file)); }

std::optional<Square> squareAt(const glm::vec3& point) {
  const int file = boardIndex(point.y - kBoardLowY);
  const int rank = boardIndex(kBoardHighX - point.x);
  if (file < 0 || rank < 0) return std::nullopt;
  return Square{file, rank};
}

int squareBlock(Square square) { return square.file / 3 + 4 * (square.rank / 3); }

std::string squareName(Square square) {
  const char letter = static_cast<char>('a' + square.file);
  // Widened before adding one, so the largest 32-bit rank cannot overflow.
  return fmt::format("{}{}", letter, static_cast<std::int64_t>(square.rank) + 1);
}

std::string pvpSquareName(Square square) { return squareName({square.file - 2, square.rank - 2}); }

MovePath pathOfMove(PieceKind kind, Square from, Square to) {
  MovePath path;
  path.start = squareCentre(from);
  path.end = squareCentre(to);
  path.radius = kKnightCornerRadius;
  if (kind != PieceKind::Knight) return path;
  // From {0, 0} to {1, 2} the file changes by one, so the corner is {0, 2}, two ranks along the
  // starting file.
  const bool longFile = std::abs(static_cast<std::int64_t>(to.file) - from.file) == 2;
  path.corner = longFile ? squareCentre({to.file, from.rank}) : squareCentre({from.file, to.rank});
  path.bends = true;
  return path;
}

bool isOnSquare(const std::optional<Square>& under, Square square) { return under && *under == square; }

}  // namespace tsn::mursaat_overseer
