// What the boss's turn costs on a mid-fight board: 24 of its pieces awake, the
// players' 20, ten of them played and reported elsewhere. Each round plays the
// turn from 1000 rolls and reports the 99th percentile of one turn beside that
// of the plain move generation (every enemy's legal targets in its view) on the
// same board; the turn should stay within ten times it. A plan of 64 pieces,
// the most one reads, beside it. And the board drawn: moments 0 and 1 of a full
// main board into recording pipelines beside the same run's 72 plain squares,
// which it should stay within ten times of.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "board_drawing_fixture.h"
#include "overseer_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::mursaat_overseer;
using namespace tsn::testing;
using nlohmann::json;

constexpr int kRolls = 1000;

struct Board : OverseerTest {
  void TestBody() override {}
  explicit Board(int enemies) {
    SetUp();
    std::vector<json> reports;
    for (int i = 0; i < 10; ++i) {
      Piece& piece = overseer().pieces[static_cast<std::size_t>(i + 10)];
      piece.player = 101 + i;
      const Square moved{piece.square.file, piece.square.rank + 2 + i % 3};
      reports.push_back({{"id", 101 + i}, {"file", moved.file}, {"rank", moved.rank}});
    }
    Plan plan;
    for (int i = 0; i < enemies; ++i) {
      Enemy enemy;
      enemy.kind = static_cast<PieceKind>(i % 4);
      enemy.square = {i % 12, 11 - i / 12};
      plan.enemies.push_back(enemy);
    }
    plan.respawns = {{1, 9}, {3, 1}};
    reports.front()["plan"] = planToJson(plan);
    closed = {"moves", 0, std::move(reports)};
    enemiesBefore = overseer().enemies;
    piecesBefore = overseer().pieces;
    for (const Enemy& enemy : plan.enemies) view.blockers.push_back(enemy.square);
    for (const PieceReport& report : readReports(closed)) {
      view.blockers.push_back(report.square);
      view.capturable.push_back(report.square);
    }
    planned = plan.enemies;
  }
  void restore() {
    overseer().enemies = enemiesBefore;
    overseer().pieces = piecesBefore;
    overseer().respawns.clear();
    overseer().captures.clear();
    overseer().reinforced = 0;
    overseerCombat().clear();
    overseerRecordBytes().clear();
    fakeHost().lines.clear();
  }

  server::ClosedStep closed;
  std::vector<Enemy> enemiesBefore;
  std::vector<Piece> piecesBefore;
  std::vector<Enemy> planned;
  BoardView view;
};

double percentile99(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() * 99 / 100];
}

void turnBesideMoves(benchmark::State& state) {
  Board board(static_cast<int>(state.range(0)));
  std::vector<double> turns(kRolls);
  std::vector<double> moves(kRolls);
  std::vector<Square> targets;
  double turnP99 = 0.0;
  double movesP99 = 0.0;
  for (auto _ : state) {
    for (int roll = 0; roll < kRolls; ++roll) {
      board.restore();
      board.closed.roll = 0x9E3779B9u * static_cast<std::uint32_t>(roll + 1);
      const auto start = std::chrono::steady_clock::now();
      board.overseer().playEnemyTurn(board.closed, 4000.0f, 2);
      const auto played = std::chrono::steady_clock::now();
      std::size_t count = 0;
      for (const Enemy& enemy : board.planned) {
        legalTargets(enemy.kind, enemy.square, board.view, targets);
        count += targets.size();
      }
      benchmark::DoNotOptimize(count);
      const auto generated = std::chrono::steady_clock::now();
      turns[static_cast<std::size_t>(roll)] = std::chrono::duration<double, std::micro>(played - start).count();
      moves[static_cast<std::size_t>(roll)] = std::chrono::duration<double, std::micro>(generated - played).count();
    }
    turnP99 = percentile99(turns);
    movesP99 = percentile99(moves);
  }
  state.counters["turn_p99_us"] = turnP99;
  state.counters["moves_p99_us"] = movesP99;
  state.counters["times_moves"] = movesP99 > 0.0 ? turnP99 / movesP99 : 0.0;
}
BENCHMARK(turnBesideMoves)->Arg(24)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond);

// The main board in the second players' turn: 72 squares, 48 posts, our King on
// f3 with its legal marks, the 20 players' pieces, the boss's 10, each with an
// arrow, every other one running.
struct DrawnBoard : OverseerDrawingTest {
  void TestBody() override {}
  DrawnBoard() {
    SetUp();
    ourKingOnF3(9000.0f);
    std::int32_t i = 0;
    for (const Enemy& enemy : overseer().enemies) {
      const Square to = enemy.kind == PieceKind::Knight ? Square{std::min(enemy.square.file + 1, 11), enemy.square.rank - 2}
                                                        : Square{enemy.square.file, enemy.square.rank - 3};
      overseer().arrows.push_back({enemy.id, enemy.kind, enemy.square, to,
                                   i % 2 == 0 ? std::nullopt : std::optional<float>(0.3f), 1.0f, false});
      ++i;
    }
  }
  ~DrawnBoard() override { TearDown(); }
  void clear() {
    drawingEvents().clear();
    recording_.decals.drawn.clear();
    recording_.shapes.drawn.clear();
  }
};

void boardBesideSquares(benchmark::State& state) {
  DrawnBoard board;
  constexpr int kRounds = 200;
  std::vector<double> frames(kRounds);
  std::vector<double> squares(kRounds);
  const AreaStyle style{0x3cc4e4f0u, 0x0dc4e4f0u, 36.8f, 2, 0};
  double frameP99 = 0.0;
  double squaresP99 = 0.0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      board.clear();
      const auto start = std::chrono::steady_clock::now();
      board.overseer().draw(0);
      graphics::endMoment();
      board.overseer().draw(1);
      graphics::endMoment();
      const auto drawn = std::chrono::steady_clock::now();
      board.clear();
      const auto plain = std::chrono::steady_clock::now();
      for (int rank = 0; rank < kBoardSquares; ++rank) {
        for (int file = 0; file < kBoardSquares; ++file) {
          if ((rank + file) % 2 == 1) drawSquare({file, rank}, 0.0f, style);
        }
      }
      graphics::endMoment();
      const auto done = std::chrono::steady_clock::now();
      frames[static_cast<std::size_t>(round)] = std::chrono::duration<double, std::micro>(drawn - start).count();
      squares[static_cast<std::size_t>(round)] = std::chrono::duration<double, std::micro>(done - plain).count();
    }
    frameP99 = percentile99(frames);
    squaresP99 = percentile99(squares);
  }
  state.counters["board_p99_us"] = frameP99;
  state.counters["squares_p99_us"] = squaresP99;
  state.counters["times_squares"] = squaresP99 > 0.0 ? frameP99 / squaresP99 : 0.0;
  state.counters["pieces"] = static_cast<double>(board.overseer().pieces.size() + board.overseer().enemies.size());
  state.counters["arrows"] = static_cast<double>(board.overseer().arrows.size());
}
BENCHMARK(boardBesideSquares)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
