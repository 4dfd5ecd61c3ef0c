// The chess both sides play: legality over a view, the legal targets, the
// shared draws and the enemy's choice, and the move counts of the views the
// fight builds, against an independent reference of the rules
// (perft_reference.py, which wrote perft_table.h).
#include "encounters/mursaat_overseer/rules.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "framework/shared_engine.h"
#include "perft_table.h"

namespace {

using namespace tsn::mursaat_overseer;
using tsn::EngineUse;
using tsn::sharedEngine;

// Each call builds the engine from the same use and roll, so two of them give the same outputs.
// The tests lean on this: when a used engine's next output equals that of a new one, the code
// between drew nothing.
std::mt19937 freshEngine() { return sharedEngine(EngineUse{1}, 1); }

TEST(ChessRules, MovesAreJudgedOverTheView) {
  BoardView empty;
  // Here the blocker stands between {3, 3} and {3, 7}; in the next view it stands on {3, 7}
  // itself. What lies between stops a rook, while landing on a blocker is legal.
  BoardView rookBlocked;
  rookBlocked.blockers = {{3, 5}};
  BoardView rookCaptures;
  rookCaptures.blockers = {{3, 7}};
  BoardView ringed;
  // Nine squares, the knight's own {4, 4} among them. The jump to {5, 6} has {5, 5} between its
  // ends by squaresBetween, and that is a blocker here, so a knight has to be exempt from the
  // check that stops sliding pieces.
  for (int df = -1; df <= 1; ++df) {
    for (int dr = -1; dr <= 1; ++dr) ringed.blockers.push_back({4 + df, 4 + dr});
  }
  BoardView nextBlocked;
  nextBlocked.blockers = {{4, 3}};
  // Serves two kinds of case: the square is two ahead of a pawn on {4, 2}, and it lies on a
  // queen's diagonal from {3, 3} to {6, 6}.
  BoardView farBlocked;
  farBlocked.blockers = {{4, 4}};
  // Capturable without being a blocker; the next view has it the other way round. Together they
  // pin that a pawn's diagonal step asks for a capturable square and that a blocker alone will not
  // do.
  BoardView capturable;
  capturable.capturable = {{5, 3}};
  BoardView blockerOnly;
  blockerOnly.blockers = {{5, 3}};
  BoardView forbidden;
  forbidden.forbidden = {{2, 2}, {3, 3}};

  struct Case {
    const char* name;
    PieceKind kind;
    Square from;
    Square to;
    // Refers to one of the views above without copying it, so those have to be declared before the
    // table and outlive it.
    const BoardView& view;
    bool legal;
  };
  // The default view reaches from 0 to 11, with pawns going up from start rank 2. The bounds come
  // before the null move: {12, 3} to itself is refused, yet {-1, 0} to {0, 0} passes, since the
  // start is not held to them. The last case lies two billion squares away and has to be refused
  // before the squares between are walked, or the test would crawl.
  const Case cases[] = {
      {"a rook cannot pass a blocker", PieceKind::Rook, {3, 3}, {3, 7}, rookBlocked, false},
      {"a rook takes the blocker it lands on", PieceKind::Rook, {3, 3}, {3, 7}, rookCaptures, true},
      {"a rook does not go diagonally", PieceKind::Rook, {3, 3}, {5, 5}, empty, false},
      {"a knight jumps over a ring of blockers", PieceKind::Knight, {4, 4}, {5, 6}, ringed, true},
      {"a knight lands on a blocker", PieceKind::Knight, {4, 4}, {5, 5}, ringed, false},
      {"a bishop slides", PieceKind::Bishop, {0, 0}, {11, 11}, empty, true},
      {"a queen is blocked on the diagonal", PieceKind::Queen, {3, 3}, {6, 6}, farBlocked, false},
      {"a pawn steps one", PieceKind::Pawn, {4, 2}, {4, 3}, empty, true},
      {"a pawn steps two from its start rank", PieceKind::Pawn, {4, 2}, {4, 4}, empty, true},
      {"a pawn not on its start rank steps one only", PieceKind::Pawn, {4, 3}, {4, 5}, empty, false},
      {"a pawn cannot step onto a blocker", PieceKind::Pawn, {4, 2}, {4, 3}, nextBlocked, false},
      {"nor jump one", PieceKind::Pawn, {4, 2}, {4, 4}, nextBlocked, false},
      {"a blocker two ahead leaves one step", PieceKind::Pawn, {4, 2}, {4, 3}, farBlocked, true},
      {"two ahead onto a blocker", PieceKind::Pawn, {4, 2}, {4, 4}, farBlocked, false},
      {"a pawn takes a capturable square", PieceKind::Pawn, {4, 2}, {5, 3}, capturable, true},
      {"a blocker is not capturable", PieceKind::Pawn, {4, 2}, {5, 3}, blockerOnly, false},
      {"a pawn never steps back", PieceKind::Pawn, {4, 2}, {4, 1}, empty, false},
      {"the null move is legal on a forbidden square", PieceKind::Bishop, {2, 2}, {2, 2}, forbidden, true},
      {"the null move of a rook", PieceKind::Rook, {2, 2}, {2, 2}, forbidden, true},
      {"a king may not end on a forbidden square", PieceKind::King, {2, 2}, {3, 3}, forbidden, false},
      {"the null move outside the bounds", PieceKind::King, {12, 3}, {12, 3}, empty, false},
      {"a target on high", PieceKind::Rook, {3, 3}, {3, 12}, empty, false},
      {"a target on low", PieceKind::Rook, {3, 3}, {3, 0}, empty, true},
      {"from off the board onto it", PieceKind::King, {-1, 0}, {0, 0}, empty, true},
      {"a kind that is none", static_cast<PieceKind>(9), {3, 3}, {3, 4}, empty, false},
      {"a square far off costs no walk", PieceKind::Queen, {0, 0}, {2000000000, 2000000000}, rookBlocked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isLegalMove(c.kind, c.from, c.to, c.view), c.legal);
  }
}

TEST(ChessRules, SquaresBetweenAndTargetsInBoardOrder) {
  // The squares come in the order of travel, without either end. A pair on no common line still
  // gets an answer, such as {5, 5} for a knight's jump, so a filled list does not prove a straight
  // move.
  EXPECT_EQ(squaresBetween({3, 3}, {3, 7}), (std::vector<Square>{{3, 4}, {3, 5}, {3, 6}}));
  EXPECT_EQ(squaresBetween({5, 5}, {2, 2}), (std::vector<Square>{{4, 4}, {3, 3}}));
  EXPECT_EQ(squaresBetween({4, 4}, {5, 6}), (std::vector<Square>{{5, 5}}));
  EXPECT_TRUE(squaresBetween({4, 4}, {4, 5}).empty());
  // The distance stays squared, 3 * 3 + 4 * 4 = 25, which keeps comparisons in whole numbers.
  EXPECT_EQ(squareDistance2({1, 2}, {4, 6}), 25);
  // Rank by rank, the file rising within each, and without the square the piece stands on, though
  // isLegalMove grants the null move. A list to be shuffled from a shared engine needs such a
  // fixed order, or equal outputs would lead to different moves.
  EXPECT_EQ(legalTargets(PieceKind::King, {0, 0}, BoardView{}), (std::vector<Square>{{1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(legalTargets(PieceKind::King, {11, 11}, BoardView{}), (std::vector<Square>{{10, 10}, {11, 10}, {10, 11}}));
}

// r × 100 with the low half 92 is redrawn (below 2^32 mod 100 = 96), with 96 kept.
TEST(SharedDraws, ABoundedDrawRejectsBelowTheRemainderAndAlwaysTakesAnOutput) {
  // An engine whose next outputs are these: its state holds their untempered
  // words from the start of a block.
  auto scripted = [](std::vector<std::uint32_t> outputs) {
    // Undoes the generator's tempering, last step first. The shift by 18 and the masked shift by
    // 15 are undone by applying them once more, because the bits they mix in come from bits they
    // leave unchanged.
    auto untemper = [](std::uint32_t y) {
      y ^= y >> 18;
      y ^= (y << 15) & 0xefc60000u;
      std::uint32_t x = y;
      // A shift by 7 feeds on bits it has changed itself, so one pass is not enough: the low 7
      // bits are right from the start and each pass settles 7 more. The shift by 11 below works
      // the same way from the top bit down.
      for (int i = 0; i < 5; ++i) x = y ^ ((x << 7) & 0x9d2c5680u);
      y = x;
      x = y;
      for (int i = 0; i < 3; ++i) x = y ^ (x >> 11);
      return x;
    };
    std::ostringstream state;
    // Words past the script are 0. The number written after the 624 words is the position in the
    // block: at 0 the next output is word 0, before the engine mixes a new block.
    for (std::size_t i = 0; i < 624; ++i) state << (i < outputs.size() ? untemper(outputs[i]) : 0u) << ' ';
    state << 0;
    std::mt19937 engine;
    std::istringstream in(state.str());
    in >> engine;
    return engine;
  };
  // 100 r ≡ 92 and ≡ 96 (mod 2^32).
  constexpr std::uint32_t kLow92 = 987842479u;
  // 1030792152 * 100 = 24 * 2^32 + 96, and the high half, 24, is the draw. The word above gives 23
  // * 2^32 + 92, so an answer of 23 would betray a missing rejection.
  constexpr std::uint32_t kLow96 = 1030792152u;
  {
    std::mt19937 engine = scripted({kLow92, kLow96, 7u});
    EXPECT_EQ(tsn::drawBelow(engine, 100), 24u);
    EXPECT_EQ(engine(), 7u) << "two outputs taken";
  }
  {
    // The low half equals the limit exactly, so the comparison has to be strict for this output to
    // be kept.
    std::mt19937 engine = scripted({kLow96, 7u});
    EXPECT_EQ(tsn::drawBelow(engine, 100), 24u);
    EXPECT_EQ(engine(), 7u) << "one output taken";
  }
  {
    // 2^32 mod 2 is 0 and no low half lies below that, so even an output of 0 is accepted.
    std::mt19937 engine = scripted({0u, 7u});
    EXPECT_EQ(tsn::drawBelow(engine, 2), 0u) << "2 never rejects";
    EXPECT_EQ(engine(), 7u);
  }
  {
    // One answer is possible, yet the engine still moves on. A shortcut for 1 would leave it an
    // output behind a copy that drew.
    std::mt19937 engine = scripted({0xFFFFFFFFu, 7u});
    EXPECT_EQ(tsn::drawBelow(engine, 1), 0u);
    EXPECT_EQ(engine(), 7u) << "even 1 takes an output";
  }

  std::mt19937 engine = freshEngine();
  std::vector<std::uint32_t> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(tsn::drawBelow(engine, 100));
  // Written-down values: a change in the seeding, or in how an output becomes a draw, shows here.
  EXPECT_EQ(draws, (std::vector<std::uint32_t>{32, 53, 89, 15, 5}));

  std::vector<Square> squares;
  for (std::int32_t file = 0; file < 8; ++file) squares.push_back({file, 0});
  // A new engine, so the expected order does not hang on the five draws above.
  std::mt19937 shuffler = freshEngine();
  shuffleSquares(shuffler, squares);
  std::vector<std::int32_t> files;
  for (const Square& square : squares) files.push_back(square.file);
  EXPECT_EQ(files, (std::vector<std::int32_t>{5, 2, 0, 3, 1, 6, 7, 4}));
}

// The boards at set-up: the players' twenty, the boss's ten on rank 10.
std::vector<Square> playersAtSetUp() {
  std::vector<Square> squares;
  for (std::int32_t rank = 1; rank <= 2; ++rank) {
    for (std::int32_t file = 1; file <= 10; ++file) squares.push_back({file, rank});
  }
  return squares;
}
// Leaving out a piece's own square keeps it from being forbidden to itself. A square that matches
// none, such as {-1, -1}, gives all ten.
std::vector<Square> enemiesAtSetUp(Square except) {
  std::vector<Square> squares;
  for (std::int32_t file = 1; file <= 10; ++file) {
    if (Square{file, 10} != except) squares.push_back({file, 10});
  }
  return squares;
}

TEST(EnemyMove, TheEnemyChoosesFromItsShuffledMovesAlikeOnEveryCopy) {
  const std::vector<Square> blockers = playersAtSetUp();
  const std::vector<Square> forbidden = enemiesAtSetUp({2, 10});
  std::mt19937 engine = freshEngine();
  // {1, 8} and {3, 8} both lie 37 from the goal by squared distance, against 64 from the start, so
  // distance cannot choose between them and the answer pinned here also depends on the shuffle.
  EXPECT_EQ(chooseEnemyMove(PieceKind::Knight, {2, 10}, {}, {2, 2}, blockers, forbidden, engine), (Square{1, 8}));

  // Boxed in: no legal move, none, and no output taken.
  std::vector<Square> around;
  // A knight's landings all lie within two files and two ranks, so this block of 25 squares covers
  // the eight of them.
  for (int df = -2; df <= 2; ++df) {
    for (int dr = -2; dr <= 2; ++dr) around.push_back({5 + df, 5 + dr});
  }
  std::mt19937 boxed = freshEngine();
  EXPECT_EQ(chooseEnemyMove(PieceKind::Knight, {5, 5}, {}, {0, 0}, {}, around, boxed), std::nullopt);
  std::mt19937 untouched = freshEngine();
  EXPECT_EQ(boxed(), untouched());

  // One legal move (a king in a corner with two neighbours forbidden): no
  // output taken, and no answer unless it is nearer the goal.
  const std::vector<Square> corner = {{1, 0}, {0, 1}};
  std::mt19937 one = freshEngine();
  // The king already stands on the goal, and {1, 1} would be 2 away. With the goal at {5, 5} the
  // same step goes from 50 to 32 and is taken. Both calls share one engine, so the comparison
  // after them covers both.
  EXPECT_EQ(chooseEnemyMove(PieceKind::King, {0, 0}, {}, {0, 0}, {}, corner, one), std::nullopt);
  EXPECT_EQ(chooseEnemyMove(PieceKind::King, {0, 0}, {}, {5, 5}, {}, corner, one), (Square{1, 1}));
  std::mt19937 fresh = freshEngine();
  EXPECT_EQ(one(), fresh());

  // A target in reach is taken before any nearer square.
  std::mt19937 capture = freshEngine();
  const Square target{6, 2};
  // The rook runs down file 6 over the empty ranks 9 to 3 and lands on {6, 2}, which is itself
  // among the blockers.
  EXPECT_EQ(chooseEnemyMove(PieceKind::Rook, {6, 10}, {&target, 1}, {0, 0}, blockers, {}, capture), target);
}

// Counts sequences of moves, not distinct squares: a square reached in two ways counts twice. The
// view stays as it was built for the first square, however far the piece has gone.
long long alone(PieceKind kind, Square from, const BoardView& view, int depth) {
  if (depth == 0) return 1;
  long long count = 0;
  for (const Square to : legalTargets(kind, from, view)) count += alone(kind, to, view, depth - 1);
  return count;
}

struct PvpPiece {
  PieceKind kind;
  Square square;
  bool black;
};

// Counts the sequences of alternating moves by giving each piece of the side to move a view of its
// own: all others block, the opponent's are capturable and its own side's are forbidden. Kings get
// no special treatment here and can be taken like the rest.
long long pvp(const std::vector<PvpPiece>& pieces, bool black, int depth) {
  if (depth == 0) return 1;
  long long count = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].black != black) continue;
    BoardView view;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      if (j == i) continue;
      view.blockers.push_back(pieces[j].square);
      (pieces[j].black != black ? view.capturable : view.forbidden).push_back(pieces[j].square);
    }
    // The start ranks have to match the pawn ranks the test sets up, 3 and 8, or the double steps
    // would go uncounted.
    view.pawnDirection = black ? -1 : 1;
    view.pawnStartRank = black ? 8 : 3;
    view.low = 2;
    view.high = 10;
    for (const Square to : legalTargets(pieces[i].kind, pieces[i].square, view)) {
      std::vector<PvpPiece> after;
      for (std::size_t j = 0; j < pieces.size(); ++j) {
        // Drops the mover, which is added again on its new square, and an opponent standing there.
        // A piece of its own side cannot be there, as that square was forbidden.
        if (j != i && !(pieces[j].square == to && pieces[j].black != black)) after.push_back(pieces[j]);
      }
      after.push_back({pieces[i].kind, to, black});
      count += pvp(after, !black, depth - 1);
    }
  }
  return count;
}

TEST(MoveCounts, EveryViewCountsAsTheReferenceDoes) {
  BoardView main;
  main.blockers = enemiesAtSetUp({-1, -1});
  // The boss's pieces stop a slide and can be taken, so they stand in both lists.
  main.capturable = main.blockers;
  // The eight squares around the players' king, taken from an empty view so that no piece thins
  // them out.
  const std::vector<Square> kingZone = legalTargets(PieceKind::King, {5, 1}, BoardView{});
  for (const perft_reference::Row& row : perft_reference::kAlone) {
    SCOPED_TRACE(::testing::Message() << row.view << " " << kindName(row.kind) << " " << squareName(row.from));
    BoardView view;
    // A row that names neither view is counted on the empty default one.
    if (std::string_view(row.view) == "main") view = main;
    if (std::string_view(row.view) == "enemy") {
      view.blockers = playersAtSetUp();
      view.forbidden = enemiesAtSetUp(row.from);
      view.forbidden.insert(view.forbidden.end(), kingZone.begin(), kingZone.end());
    }
    for (int depth = 1; depth <= 3; ++depth) EXPECT_EQ(alone(row.kind, row.from, view, depth), row.counts[depth - 1]);
  }

  // The players' pieces block nothing on the main board: only the enemies do.
  constexpr PieceKind kBack[10] = {PieceKind::Rook,   PieceKind::Knight, PieceKind::Bishop, PieceKind::Knight,
                                   PieceKind::King,   PieceKind::Queen,  PieceKind::Knight, PieceKind::Bishop,
                                   PieceKind::Knight, PieceKind::Rook};
  int targets = 0;
  for (std::int32_t file = 1; file <= 10; ++file) {
    targets += static_cast<int>(legalTargets(kBack[file - 1], {file, 1}, main).size());
    targets += static_cast<int>(legalTargets(PieceKind::Pawn, {file, 2}, main).size());
  }
  EXPECT_EQ(targets, perft_reference::kPlayersTargetsAtSetUp);

  std::vector<PvpPiece> board;
  constexpr PieceKind kPvpBack[8] = {PieceKind::Rook, PieceKind::Knight, PieceKind::Bishop, PieceKind::Queen,
                                     PieceKind::King, PieceKind::Bishop, PieceKind::Knight, PieceKind::Rook};
  for (const bool black : {false, true}) {
    for (std::int32_t file = 2; file <= 9; ++file) {
      board.push_back({kPvpBack[file - 2], {file, black ? 9 : 2}, black});
      board.push_back({PieceKind::Pawn, {file, black ? 8 : 3}, black});
    }
  }
  // White moves first. At depth 1 the eight pawns have two moves each and the two knights two
  // each, 20 in all.
  for (int depth = 1; depth <= 3; ++depth) EXPECT_EQ(pvp(board, false, depth), perft_reference::kPvp[depth - 1]);
}

}  // namespace
