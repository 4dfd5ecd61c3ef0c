#pragma once
// The chess both sides play on the board: which moves are legal over a view of
// what blocks, what may be taken and what is forbidden, the list of a piece's
// legal squares, and the enemy's choice of one move. The enemy's choice draws
// from the step's shared engine, so every copy of the squad must draw exactly
// these outputs in this order.

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "encounters/mursaat_overseer/board.h"

namespace tsn::mursaat_overseer {

// Built per use. Lists are searched in order and may hold duplicates.
struct BoardView {
  std::vector<Square> blockers;    // a slide cannot pass, a pawn cannot advance onto
  std::vector<Square> capturable;  // a pawn may take diagonally
  std::vector<Square> forbidden;   // no move may end on
  std::int32_t pawnDirection = 1;
  std::int32_t pawnStartRank = 2;  // a pawn there may advance two
  std::int32_t low = 0;            // files and ranks from low, inclusive ...
  std::int32_t high = kBoardSquares;  // ... to below high
};

// The squares strictly between a and b, from a's side, stepping by the signs of
// the difference (a knight's (+1, +2) gives (+1, +1)).
std::vector<Square> squaresBetween(Square a, Square b);
std::int32_t squareDistance2(Square a, Square b);
// The null move is legal within the bounds even on a forbidden square.
bool isLegalMove(PieceKind kind, Square from, Square to, const BoardView& view);
// Every legal target but the null move, rank by rank, files ascending.
std::vector<Square> legalTargets(PieceKind kind, Square from, const BoardView& view);
// The same into a buffer of the caller's, emptied first.
void legalTargets(PieceKind kind, Square from, const BoardView& view, std::vector<Square>& out);
// The enemy's move on the main board: its legal moves shuffled, the first that
// takes a target, else the first strictly nearest the goal when that is nearer
// than where it stands; none otherwise. In its view enemies pass through each
// other: only the blockers given block.
std::optional<Square> chooseEnemyMove(PieceKind kind, Square from, std::span<const Square> targets, Square goal,
                                      std::span<const Square> blockers, std::span<const Square> forbidden,
                                      std::mt19937& engine);
// The shared forward exchange over squares.
void shuffleSquares(std::mt19937& engine, std::vector<Square>& squares);

}  // namespace tsn::mursaat_overseer
