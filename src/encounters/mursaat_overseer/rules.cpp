/*
 * Decides which chess moves are legal on a caller's BoardView and picks the move an enemy piece
 * makes. isLegalMove is the one test of a move; the legalTargets pair run it over the squares
 * within the view's bounds, and chooseEnemyMove shuffles that list before searching it for a
 * capture or a step nearer its goal. Nothing is kept between calls except the state of the
 * caller's random engine, so two copies agree when they start from the same engine state and pass
 * the same lists.
 */
#include "encounters/mursaat_overseer/rules.h"

#include <algorithm>
#include <cstdlib>

#include "framework/shared_engine.h"

namespace tsn::mursaat_overseer {
namespace {

int sign(std::int64_t v) { return (v > 0) - (v < 0); }

bool contains(std::span<const Square> squares, Square square) {
  return std::find(squares.begin(), squares.end(), square) != squares.end();
}

// Whether a blocker lies strictly between, as squaresBetween would list it; each
// blocker is tested on the line, so a square from anywhere costs no long walk.
bool blocked(Square from, Square to, const BoardView& view) {
  const std::int64_t dx = static_cast<std::int64_t>(to.file) - from.file;
  const std::int64_t dy = static_cast<std::int64_t>(to.rank) - from.rank;
  const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
  const int sx = sign(dx);
  const int sy = sign(dy);
  for (const Square blocker : view.blockers) {
    const std::int64_t kx = static_cast<std::int64_t>(blocker.file) - from.file;
    const std::int64_t ky = static_cast<std::int64_t>(blocker.rank) - from.rank;
    // Steps along the line to the blocker, read off an axis that moves. From (2,2) to (5,5) a
    // blocker on (4,4) gives k = 2 with n = 3, so it blocks; one on (5,5) gives k = 3 and does
    // not, which leaves the destination open to a capture.
    const std::int64_t k = sx != 0 ? kx * sx : ky * sy;
    if (k >= 1 && k < n && kx == sx * k && ky == sy * k) return true;
  }
  return false;
}

}  // namespace

std::vector<Square> squaresBetween(Square a, Square b) {
  const std::int64_t dx = static_cast<std::int64_t>(b.file) - a.file;
  const std::int64_t dy = static_cast<std::int64_t>(b.rank) - a.rank;
  const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
  const int sx = sign(dx);
  const int sy = sign(dy);
  std::vector<Square> squares;
  for (std::int64_t k = 1; k < n; ++k) {
    squares.push_back({static_cast<std::int32_t>(a.file + sx * k), static_cast<std::int32_t>(a.rank + sy * k)});
  }
  return squares;
}

std::int32_t squareDistance2(Square a, Square b) {
  const std::int64_t dx = static_cast<std::int64_t>(a.file) - b.file;
  const std::int64_t dy = static_cast<std::int64_t>(a.rank) - b.rank;
  return static_cast<std::int32_t>(dx * dx + dy * dy);
}

bool isLegalMove(PieceKind kind, Square from, Square to, const BoardView& view) {
  // Differences in 64 bits: a square from a peer may lie anywhere.
  const std::int64_t dx = static_cast<std::int64_t>(to.file) - from.file;
  const std::int64_t dy = static_cast<std::int64_t>(to.rank) - from.rank;
  // The null move counts as both straight and diagonal, and with n = 0 nothing can block it, so
  // sliding pieces need no case of their own for staying.
  const bool straight = dx == 0 || dy == 0;
  const bool diagonal = std::abs(dx) == std::abs(dy);
  const bool stays = dx == 0 && dy == 0;
  bool byKind = false;
  switch (kind) {
    case PieceKind::Queen: byKind = (straight || diagonal) && !blocked(from, to, view); break;
    case PieceKind::Rook: byKind = straight && !blocked(from, to, view); break;
    case PieceKind::Bishop: byKind = diagonal && !blocked(from, to, view); break;
    case PieceKind::Knight: byKind = stays || std::abs(dx * dy) == 2; break;
    case PieceKind::Pawn: {
      const std::int64_t step = view.pawnDirection;
      // blocked covers the square a double step passes over, and the separate search covers the
      // destination, so an advance never captures.
      const bool advance = dx == 0 && (dy == step || (dy == 2 * step && from.rank == view.pawnStartRank)) &&
                           !blocked(from, to, view) && !contains(view.blockers, to);
      const bool take = std::abs(dx) == 1 && dy == step && contains(view.capturable, to);
      byKind = stays || advance || take;
      break;
    }
    case PieceKind::King: byKind = std::max(std::abs(dx), std::abs(dy)) <= 1; break;
  }
  if (!byKind) return false;
  // Tested before the null move is accepted, so staying put outside the bounds is illegal.
  if (to.file < view.low || to.file >= view.high || to.rank < view.low || to.rank >= view.high) return false;
  if (stays) return true;
  return !contains(view.forbidden, to);
}

void legalTargets(PieceKind kind, Square from, const BoardView& view, std::vector<Square>& out) {
  out.clear();
  for (std::int32_t rank = view.low; rank < view.high; ++rank) {
    for (std::int32_t file = view.low; file < view.high; ++file) {
      const Square to{file, rank};
      if (to != from && isLegalMove(kind, from, to, view)) out.push_back(to);
    }
  }
}

std::vector<Square> legalTargets(PieceKind kind, Square from, const BoardView& view) {
  std::vector<Square> out;
  legalTargets(kind, from, view, out);
  return out;
}

void shuffleSquares(std::mt19937& engine, std::vector<Square>& squares) {
  shuffleShared(std::span<Square>(squares), engine);
}

std::optional<Square> chooseEnemyMove(PieceKind kind, Square from, std::span<const Square> targets, Square goal,
                                      std::span<const Square> blockers, std::span<const Square> forbidden,
                                      std::mt19937& engine) {
  BoardView view;
  view.blockers.assign(blockers.begin(), blockers.end());
  view.forbidden.assign(forbidden.begin(), forbidden.end());
  std::vector<Square> moves = legalTargets(kind, from, view);
  // Shuffling first makes the choice random among several captures and among equally near squares,
  // since both searches below keep the first they meet.
  shuffleSquares(engine, moves);
  for (const Square move : moves) {
    if (contains(targets, move)) return move;
  }
  if (moves.empty()) return std::nullopt;
  Square best = moves.front();
  std::int32_t bestDistance = squareDistance2(best, goal);
  for (const Square move : moves) {
    const std::int32_t distance = squareDistance2(move, goal);
    if (distance < bestDistance) {
      best = move;
      bestDistance = distance;
    }
  }
  // A sideways step is refused: a piece at squared distance 4 whose best square is also at 4 stays
  // where it is.
  if (bestDistance < squareDistance2(from, goal)) return best;
  return std::nullopt;
}

}  // namespace tsn::mursaat_overseer
