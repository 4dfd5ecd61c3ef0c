// The fight's turns: the clock with its held notices and input, the checks of
// our move, the boss's pieces moving and taking, the arrows of planned moves,
// and the boss's turn played from the squad's closed "moves" step. Every random
// choice of the boss's turn comes from the step's shared engine, in one order,
// so that each copy of the squad ends with the same board.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/text.h"
#include "drawing/palette.h"
#include "encounters/mursaat_overseer/mursaat_overseer.h"
#include "framework/arcdps.h"
#include "framework/reports.h"
#include "framework/shared_engine.h"
#include "game/agents.h"
#include "game/input_hold.h"
#include "ui/notices.h"

namespace tsn::mursaat_overseer {
namespace {

constexpr float kMoveLeadMs = 890.0f;  // a move ends this long before the next players' turn
constexpr float kArrowFadeMs = 500.0f;
// Time scale of the settling in moveTheEnemies: after this long about 5% (e^-3) of the gap to the
// square's centre is left.
constexpr float kEaseMs = 1500.0f;
constexpr float kRiseDepth = 400.0f;
constexpr std::uint32_t kCapturedEnemyColour = 0xff2c2c4eu;
constexpr std::uint32_t kCapturedPieceColour = 0xcdc4e4f0u;
constexpr std::uint32_t kHighlightedColour = 0xf0ffd7aau;
constexpr EngineUse kPlannerUse{1};
const char* kMovesStep = "moves";

bool contains(const std::vector<Square>& squares, Square square) {
  return std::find(squares.begin(), squares.end(), square) != squares.end();
}

// A King's squares round a square on the whole board, in legalTargets' order
// over an empty view, without its walk of every square: the planner asks this
// for every target of every planned enemy.
void kingSquaresAround(Square at, std::vector<Square>& out) {
  out.clear();
  for (std::int64_t rank = std::int64_t{at.rank} - 1; rank <= std::int64_t{at.rank} + 1; ++rank) {
    for (std::int64_t file = std::int64_t{at.file} - 1; file <= std::int64_t{at.file} + 1; ++file) {
      if (rank < 0 || rank >= kBoardSquares || file < 0 || file >= kBoardSquares) continue;
      const Square square{static_cast<std::int32_t>(file), static_cast<std::int32_t>(rank)};
      if (square != at) out.push_back(square);
    }
  }
}

BoardView emptyView() { return BoardView{}; }

const input_hold::HoldRequest& enemyTurnHold() {
  static const input_hold::HoldRequest request{.blocked = {0, 1, 2, 3, 6}, .bothButtonsWithheld = true};
  return request;
}

// Negative times become 0 first, because converting a negative value to unsigned would wrap to a
// huge duration.
std::uint32_t unsignedMs(float ms) { return ms <= 0.0f ? 0u : static_cast<std::uint32_t>(std::lround(ms)); }

}  // namespace

// ---------------------------------------------------------------------------
// The boss's turn
// ---------------------------------------------------------------------------
std::optional<Plan> MursaatOverseer::readPlan(const server::ClosedStep& closed) const {
  // A step without a plan is passed over silently, while one that does not parse is logged. Either
  // way the caller gets nothing and leaves the board as it was.
  const nlohmann::json plan = reports::firstPlan(closed);
  if (plan.is_null()) return std::nullopt;
  PlanRead read = planFromJson(plan);
  if (!read.plan) {
    log::errorFormat("{} left out a plan of step '{}' that did not read: {}", "MO", text::textForLog(closed.step),
                     text::textForLog(read.why));
  }
  return std::move(read.plan);
}

// Plays enemy turn t, which began at fight time x. The order matters: adopt the squad's plan,
// remove captured enemies, start the moves planned last turn, wake sleepers, plan the next moves,
// then bring in new pieces. The shared engine is drawn from in that same order (the wake file,
// then a roll and a shuffle for each planner, then the respawn squares), so a draw added or
// skipped on one copy changes what follows it there.
void MursaatOverseer::playEnemyTurn(const server::ClosedStep& closed, float x, std::int32_t t) {
  lastRoll = closed.roll;
  std::optional<Plan> plan = readPlan(closed);
  if (!plan) return;
  const std::uint32_t boss = bossAgentId();
  const float now = fightMs();
  const float p = static_cast<float>(active.playersTurnMs);
  const float e = static_cast<float>(active.enemyTurnMs);

  // The plan decides which enemies exist. A local enemy of the same kind on the same square lends
  // its drawn position and id, so it does not jump on screen; one without a match gets a new id
  // and its own log entry. Local enemies the plan lacks disappear when the list is replaced.
  for (Enemy& planned : plan->enemies) {
    const auto local = std::find_if(enemies.begin(), enemies.end(), [&](const Enemy& enemy) {
      return enemy.kind == planned.kind && enemy.square == planned.square;
    });
    if (local != enemies.end()) {
      planned.position = local->position;
      planned.id = local->id;
    } else {
      planned.id = nextEnemyId++;
      arcdps::writeArea(kEnemyPiece, boss, squareArea(planned.square), static_cast<std::uint32_t>(planned.kind),
                        static_cast<std::uint32_t>(planned.id), 0, 0.0f);
    }
  }
  enemies = std::move(plan->enemies);
  respawns = std::move(plan->respawns);

  std::mt19937 shared = sharedEngine(kPlannerUse, closed.roll);
  const std::vector<PieceReport> reports = readReports(closed);
  // With two idle turns, a piece taken in turn 5 is ready in turn 8, so turns 6 and 7 pass without
  // it.
  const std::int32_t readyTurn = active.respawnIdleTurns + 1 + t;

  // Done before the moves start: an enemy whose square was taken must not carry out the move it
  // had planned.
  std::erase_if(enemies, [&](const Enemy& enemy) { return captureEnemyAt(enemy, reports, readyTurn); });

  // The squares our side holds now: those reported in this step, and the pieces nobody plays.
  std::vector<Square> occupied;
  for (const PieceReport& report : reports) {
    if (report.hasSquare) occupied.push_back(report.square);
  }
  for (const Piece& piece : pieces) {
    if (piece.inPlay && !piece.player) occupied.push_back(piece.square);
  }

  // Entry i is where enemies[i] will stand once this turn's moves are done. The next loop relies
  // on the matching indexes; later steps append planned squares and newcomers, so the list also
  // serves as the set of squares already spoken for.
  std::vector<Square> after;
  after.reserve(enemies.size() * 2 + 32);
  for (const Enemy& enemy : enemies) after.push_back(enemy.to ? *enemy.to : enemy.square);

  for (std::size_t i = 0; i < enemies.size(); ++i) {
    Enemy& enemy = enemies[i];
    // Knights jump, so a piece of ours that moved into the way stops the other kinds but not them.
    if (enemy.to && enemy.kind != PieceKind::Knight) {
      const std::vector<Square> path = squaresBetween(enemy.square, *enemy.to);
      const auto hit = std::find_if(path.begin(), path.end(), [&](Square s) { return contains(occupied, s); });
      if (hit != path.end()) {
        const Square planned = *enemy.to;
        enemy.to.reset();
        // A reverse iterator made from hit + 1 starts at hit itself. The first candidate is
        // therefore our piece's own square, where the enemy would capture, and then the squares
        // back toward its start. A Rook going from (0,0) to (0,5) with our piece on (0,3) tries
        // ranks 3, 2 and 1, and stays if other enemies end on all three.
        for (auto candidate = std::make_reverse_iterator(hit + 1); candidate != path.rend(); ++candidate) {
          bool taken = false;
          for (std::size_t j = 0; j < after.size() && !taken; ++j) taken = j != i && after[j] == *candidate;
          if (!taken) {
            enemy.to = *candidate;
            break;
          }
        }
        log::debugFormat("MO's {} stops short of {}{}.", kindName(enemy.kind), squareName(planned),
                         enemy.to ? " on " + squareName(*enemy.to) : std::string(", staying"));
      }
    }
    if (enemy.to) {
      // Started from the turn's beginning rather than from now, so a step that closes late shows
      // the move already under way and it still ends on time.
      enemy.moveStart = x;
      const glm::vec3 from = squareCentre(enemy.square);
      const glm::vec3 to = squareCentre(*enemy.to);
      // The speed is in units per second: 600 units over a move of 3000 ms gives 200. The last
      // argument is how long the move has already been running.
      arcdps::writeSegment(kEnemyPiece, boss, from, to, glm::length(to - from) * 1000.0f / (e - kMoveLeadMs), 92.0f,
                           static_cast<std::uint32_t>(enemy.id), now - x);
    }
    // A shortened move frees its old destination and claims a new one, which the enemies later in
    // this loop must see.
    after[i] = enemy.to ? *enemy.to : enemy.square;
  }

  // Drawn whether or not an enemy is dormant, so the number of draws before the planning does not
  // depend on who sleeps.
  const std::int32_t wakeFile = drawBelow(shared, 2) == 0 ? 3 : 6;
  for (Enemy& enemy : enemies) {
    if (!enemy.dormant) continue;
    // f is the file less one. In the first turn the dormant enemies on files 1, 2, 9 and 10 wake,
    // with file 4 or file 7 by the draw; from the second turn on the rest wake too. Waking comes
    // before the planning, so a woken enemy can plan at once.
    const std::int32_t f = enemy.square.file - 1;
    if (t > 1 || f == 0 || f == 1 || f == 8 || f == 9 || f == wakeFile) {
      enemy.dormant = false;
      log::debugFormat("MO's {} on {} wakes.", kindName(enemy.kind), squareName(enemy.square));
    }
  }

  // Where our pieces are expected to be when the moves planned now land, which is in the next
  // enemy turn.
  std::vector<Square> targets;
  for (const PieceReport& report : reports) {
    if (report.hasSquare) targets.push_back(report.square);
  }
  for (const Piece& piece : pieces) {
    if (!piece.inPlay || piece.player) continue;
    Square target = piece.square;
    // A pawn nobody plays steps forward in beginPlayersTurn before that landing, so the enemies
    // aim at the square ahead of it. If an enemy will stand there the pawn cannot hop, and its
    // present square remains the target.
    if (piece.kind == PieceKind::Pawn && piece.square.rank + 1 < kBoardSquares) {
      const Square ahead{piece.square.file, piece.square.rank + 1};
      if (!contains(after, ahead)) target = ahead;
    }
    targets.push_back(target);
  }

  const auto kingPiece = std::find_if(pieces.begin(), pieces.end(), [](const Piece& piece) {
    return piece.inPlay && piece.kind == PieceKind::King;
  });
  const std::optional<Square> king =
      kingPiece != pieces.end() ? std::optional<Square>(kingPiece->square) : std::nullopt;
  // The squares round our King but not the King's own. Planned moves may not end here and new
  // pieces may not appear here.
  const std::vector<Square> kingZone = king ? legalTargets(PieceKind::King, *king, emptyView()) : std::vector<Square>{};

  // Squares already claimed by enemies earlier in the loop, as a capture or as a goal. Leaving
  // them out spreads the enemies over different pieces of ours.
  std::vector<Square> sought;
  std::vector<Square> mine;
  std::vector<Square> forbidden;
  std::vector<Square> unsought;
  std::vector<Square> around;
  for (Enemy& enemy : enemies) {
    // An enemy moving this turn does not plan as well: its destination is cleared on landing, and
    // it plans again in a later turn. So a move is announced in one enemy turn and carried out in
    // the next.
    if (enemy.dormant || enemy.to) continue;
    // The King is a target for Knights anywhere and for other kinds within three squares, counted
    // as a King walks. A Queen on (2,9) with the King on (5,5) is max(3, 4) = 4 away, so for her
    // the King's square is no target and is forbidden as well.
    const bool nearKing = king && (enemy.kind == PieceKind::Knight ||
                                   std::max(std::abs(enemy.square.file - king->file),
                                            std::abs(enemy.square.rank - king->rank)) <= 3);
    mine = targets;
    // Starting from the squares already spoken for keeps two enemies from ending on the same one.
    forbidden = after;
    forbidden.insert(forbidden.end(), kingZone.begin(), kingZone.end());
    if (king && !nearKing) {
      std::erase(mine, *king);
      forbidden.push_back(*king);
    }
    unsought.clear();
    for (const Square& square : mine) {
      if (!contains(sought, square)) unsought.push_back(square);
    }
    auto nearest = [&](const std::vector<Square>& squares) {
      const auto best = std::min_element(squares.begin(), squares.end(), [&](Square a, Square b) {
        return squareDistance2(enemy.square, a) < squareDistance2(enemy.square, b);
      });
      return *best;
    };
    // nearest dereferences its result, so it must be given a list that is not empty; this chain
    // sees to that. With no target left the goal is the enemy's own square, nothing is nearer than
    // that, and it plans no move.
    const Square goal = !unsought.empty() ? nearest(unsought) : !mine.empty() ? nearest(mine) : enemy.square;
    // On 75 of the 100 values the enemy may not end on or beside a target unless that square is
    // itself an unclaimed target. It then either captures or keeps its distance; on the other
    // draws it may step right up to our pieces.
    if (drawBelow(shared, 100) < 75) {
      for (const Square& target : targets) {
        kingSquaresAround(target, around);
        around.push_back(target);
        for (const Square& square : around) {
          if (!contains(unsought, square)) forbidden.push_back(square);
        }
      }
    }
    // Only unclaimed targets count as captures, while the squares held now do the blocking.
    const std::optional<Square> move =
        chooseEnemyMove(enemy.kind, enemy.square, unsought, goal, occupied, forbidden, shared);
    if (!move) {
      log::debugFormat("MO's {} on {} has no move.", kindName(enemy.kind), squareName(enemy.square));
      continue;
    }
    const bool isCapture = contains(unsought, *move);
    // A capture claims its square and a plain approach claims the goal it walks toward.
    sought.push_back(isCapture ? *move : goal);
    // The square it stands on stays in the list too, because it does not leave before the next
    // enemy turn.
    after.push_back(*move);
    enemy.to = *move;
    log::debugFormat("MO's {} on {} plans {}{}", kindName(enemy.kind), squareName(enemy.square), squareName(*move),
                     isCapture ? std::string(", a capture.") : ", seeking " + squareName(goal) + ".");
    // Shown until the next enemy turn begins. With 20000 ms for the players, 15000 ms for the
    // enemy and a step closing 500 ms into the turn, 34500 ms remain.
    arcdps::writeArea(kPlannedEnemyMove, boss, squareArea(*move), static_cast<std::uint32_t>(enemy.kind),
                      static_cast<std::uint32_t>(enemy.id), unsignedMs(p + e - (now - x)), 0.0f);
  }

  // Reads the list of taken squares by reference, so a piece brought in a moment ago already
  // counts against the next one.
  auto isFree = [&](Square square) {
    if (contains(after, square) || contains(kingZone, square)) return false;
    for (const PieceReport& report : reports) {
      if (report.hasSquare && report.square == square) return false;
    }
    return std::none_of(pieces.begin(), pieces.end(), [&](const Piece& piece) {
      return piece.inPlay && !piece.player && piece.square == square;
    });
  };

  // One pass for each tenth of the boss's health lost since the last reinforcement: wave 0 fills
  // rank 9, wave 2 rank 7. Each wave brings two pieces of its kind, one on the first free file
  // from the low side and one from the high side. They arrive after the planning, so they make no
  // plan this turn.
  for (std::int32_t wave = plan->reinforced; wave < plan->lost; ++wave) {
    const PieceKind kind = kWaveKinds[wave];
    const std::int32_t rank = 9 - wave;
    for (const bool fromLow : {true, false}) {
      bool placed = false;
      for (std::int32_t step = 0; step < kBoardSquares && !placed; ++step) {
        const Square square{fromLow ? step : kBoardSquares - 1 - step, rank};
        if (!isFree(square)) continue;
        bringInEnemy(kind, square, after);
        log::debugFormat("MO brings in a {} on {}.", kindName(kind), squareName(square));
        placed = true;
      }
      // A piece with no room is not dropped: it queues with the captured ones and waits the same
      // idle turns.
      if (!placed) {
        respawns.push_back({static_cast<std::int32_t>(kind), readyTurn});
        log::debugFormat("MO had nowhere on rank {} to bring in a {}.", 10 - wave, kindName(kind));
      }
    }
  }
  // Carried into the next plan as its starting wave, so that a wave is not brought in twice.
  reinforced = plan->lost;

  std::vector<Square> free;
  for (std::int32_t brought = 0; brought < active.respawnedPerTurn && !respawns.empty(); ++brought) {
    const auto ready = std::find_if(respawns.begin(), respawns.end(), [&](const Respawn& r) { return r.ready <= t; });
    if (ready == respawns.end()) break;
    free.clear();
    // Stops at the highest rank with a free file, so the draw below chooses among the squares of
    // that one rank.
    for (std::int32_t rank = kBoardSquares - 1; rank >= 0 && free.empty(); --rank) {
      for (std::int32_t file = 0; file < kBoardSquares; ++file) {
        if (isFree({file, rank})) free.push_back({file, rank});
      }
    }
    if (free.empty()) {
      log::debug("MO had nowhere to bring its next piece back.");
      // The piece stays in the queue and is tried again in a later turn.
      break;
    }
    const Square square = free[drawBelow(shared, free.size())];
    // Read before the erase, which invalidates the iterator.
    const auto kind = static_cast<PieceKind>(ready->kind);
    respawns.erase(ready);
    bringInEnemy(kind, square, after);
    log::debugFormat("MO brings back a {} on {}.", kindName(kind), squareName(square));
  }
}

// Serves as the test that removes enemies, with side effects: when a report stands on the enemy's
// square it records the capture, queues the piece to return and answers true. With several reports
// on the square the first in the list gets the credit.
bool MursaatOverseer::captureEnemyAt(const Enemy& enemy, const std::vector<PieceReport>& reports,
                                     std::int32_t readyTurn) {
  const auto report = std::find_if(reports.begin(), reports.end(), [&](const PieceReport& r) {
    return r.hasSquare && r.square == enemy.square;
  });
  if (report == reports.end()) return false;
  // Stays empty when the reporting player has no piece in play; the enemy is captured all the
  // same.
  std::optional<std::uint32_t> capturer;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].inPlay && pieces[i].player == report->id) {
      capturer = static_cast<std::uint32_t>(i);
      break;
    }
  }
  // The follower bit sets an enemy's id apart from an index into pieces, as both kinds of number
  // go to addCapture. captureWhereTheEnemyLands passes them the other way round.
  addCapture(capturer, static_cast<std::uint32_t>(enemy.id) | kEnemyFollowerBit, enemy.kind, kCapturedEnemyColour,
             enemy.position, {1.0f, -0.0f}, false, {});
  arcdps::writePoint(kEnemyPiece, static_cast<std::uint32_t>(enemy.id), enemy.position,
                     static_cast<std::uint32_t>(report->id), 0, 0.0f);
  respawns.push_back({static_cast<std::int32_t>(enemy.kind), readyTurn});
  const game::Character* own = agents::ownCharacter();
  if (own != nullptr && static_cast<std::int32_t>(agents::agentId(own)) == report->id) {
    log::note(fmt::format("You captured the {}", kindName(enemy.kind)));
  } else {
    log::debugFormat("MO: {} captured the {} on {}.", report->id, kindName(enemy.kind), squareName(enemy.square));
  }
  return true;
}

// Adds one enemy and marks its square in the caller's list, which keeps later arrivals off it. It
// starts kRiseDepth away along z, and moveTheEnemies eases it to the square's centre.
void MursaatOverseer::bringInEnemy(PieceKind kind, Square square, std::vector<Square>& taken) {
  Enemy enemy;
  enemy.kind = kind;
  enemy.square = square;
  enemy.position = squareCentre(square) + glm::vec3(0.0f, 0.0f, kRiseDepth);
  enemy.id = nextEnemyId++;
  enemies.push_back(enemy);
  arcdps::writeArea(kEnemyPiece, bossAgentId(), squareArea(square), static_cast<std::uint32_t>(kind),
                    static_cast<std::uint32_t>(enemy.id), 0, 0.0f);
  taken.push_back(square);
}

// Call it after the piece's square has been set; it does nothing unless a Pawn stands on the last
// rank.
void MursaatOverseer::promotePawn(std::size_t index) {
  Piece& piece = pieces[index];
  if (piece.kind != PieceKind::Pawn || piece.square.rank != kBoardSquares - 1) return;
  piece.kind = PieceKind::Queen;
  const std::uint32_t id = piece.player ? kPlayedPiece : kUnplayedPiece;
  // Pieces are numbered from one in the log, one more than their index.
  const auto number = static_cast<std::uint32_t>(index + 1);
  arcdps::writePoint(id, number, piecePosition(index), 0, 0, 0.0f);
  arcdps::writeArea(id, piece.player ? static_cast<std::uint32_t>(*piece.player) : 0u, squareArea(piece.square),
                    static_cast<std::uint32_t>(PieceKind::Queen), number, 0, 0.0f);
  if (ourPiece() == index) {
    log::note("Your pawn became a Queen");
  } else {
    log::debugFormat("MO: the pawn on {} became a Queen.", squareName(piece.square));
  }
}

// Runs when the squad's step closes, with the x and k of the turn that opened it. Played pieces
// are put on their reported squares before the enemy turn is played, because that turn reads the
// King's square from pieces.
void MursaatOverseer::takeMoves(const server::ClosedStep& closed, float x, std::int32_t k) {
  const std::vector<PieceReport> reports = readReports(closed);
  for (const PieceReport& report : reports) {
    if (!report.hasSquare) continue;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      Piece& piece = pieces[i];
      if (!piece.inPlay || piece.player != report.id) continue;
      piece.square = report.square;
      // Marks the square as current for this turn; without it captureWhereTheEnemyLands would pass
      // the piece over.
      piece.turnPlaced = k;
      promotePawn(i);
    }
  }
  const game::Character* own = agents::ownCharacter();
  if (!active.squaresShared && own != nullptr) {
    const auto ourId = static_cast<std::int32_t>(agents::agentId(own));
    const auto ours = std::find_if(reports.begin(), reports.end(), [&](const PieceReport& r) { return r.id == ourId; });
    if (ours != reports.end() && ours->hasSquare) {
      // Looks at other players' squares, which are known only now that the reports are in.
      // checkOurMove has already dealt with the pieces nobody plays.
      const bool shared = std::any_of(reports.begin(), reports.end(), [&](const PieceReport& r) {
        return r.id != ourId && r.hasSquare && r.square == ours->square;
      });
      if (shared) {
        log::debugFormat("MO: our piece ended on {} with another player's.", squareName(ours->square));
        loseLifeLogged("Your piece shared a square", kSharedSquare);
      }
    }
  }
  playEnemyTurn(closed, x, k);
}

// ---------------------------------------------------------------------------
// Each frame of the fight
// ---------------------------------------------------------------------------
void MursaatOverseer::runTheTurnClock() {
  const float t = fightMs();
  const auto [left, length] = turnTimeLeft(t);
  if (isPlayersTurn(t)) {
    notices::hold(notices::Kind::Note, "Make your move", notices::Countdown{left, length}, false);
    input_hold::release();
    holdingInput_ = false;
    return;
  }
  notices::hold(notices::Kind::Warning, "Enemy turn", notices::Countdown{left, length}, false);
  if (ourPiece()) {
    // Asked again only when it changes: the hold stays until released, and
    // asking copies its lists.
    if (!holdingInput_) input_hold::apply(enemyTurnHold());
    holdingInput_ = true;
  } else {
    // With no piece of ours there is no move to protect, so input is given back even in the middle
    // of an enemy turn.
    input_hold::release();
    holdingInput_ = false;
  }
}

// Costs a life whenever we get further from our piece during the enemy's turn than we were at the
// last check. The first check merely stores a distance. Going back toward the piece is free but
// lowers the mark, so stepping away again costs another life.
void MursaatOverseer::checkEnemyTurnMoves() {
  const std::optional<std::size_t> index = ourPiece();
  const game::Character* own = agents::ownCharacter();
  // Outside these conditions the stored distance is dropped, so a new enemy turn does not compare
  // against an old one. The last condition waits until our piece has been placed for this turn.
  if (!active.enemyTurnMoveFails || isPlayersTurn(fightMs()) || !index || own == nullptr ||
      pieces[*index].turnPlaced != enemyTurnAt(fightMs())) {
    enemyTurnDistance.reset();
    return;
  }
  const Square square = pieces[*index].square;
  const std::optional<Square> under = squareAt(agents::agentPosition(own));
  // Off the board counts as the largest distance: leaving costs a life once, and staying off costs
  // no more.
  const std::int32_t d = under ? squareDistance2(*under, square) : 2147483647;
  if (enemyTurnDistance && d > *enemyTurnDistance) {
    log::debugFormat("MO: we moved during the enemy's turn, to {}, further from our piece on {}.",
                     under ? squareName(*under) : std::string("off the board"), squareName(square));
    loseLifeLogged("You cannot move during the enemy's turn", kMovedInEnemyTurn);
  }
  enemyTurnDistance = d;
}

void MursaatOverseer::moveTheEnemies(float dtMs) {
  const float t = fightMs();
  const float moveMs = static_cast<float>(active.enemyTurnMs) - kMoveLeadMs;
  for (std::size_t i = 0; i < enemies.size(); ++i) {
    Enemy& enemy = enemies[i];
    // Enemies at rest, or with a move planned but not started, settle toward their square. The
    // exponential makes the result the same for one long frame as for two short ones; a 16 ms
    // frame closes about 3% of the gap.
    if (!enemy.moveStart || !enemy.to) {
      const glm::vec3 centre = squareCentre(enemy.square);
      const float keep = 1.0f - std::exp(-3.0f * dtMs / kEaseMs);
      enemy.position += (centre - enemy.position) * keep;
      continue;
    }
    const float n = (t - *enemy.moveStart) / moveMs;
    if (n >= 1.0f) {
      // Described before the square changes, while the start of the move is still known.
      const std::string move = describeMove(enemy.kind, enemy.square, enemy.to);
      // The enemy must already be on its new square when the capture check compares our pieces
      // with it.
      enemy.square = *enemy.to;
      enemy.to.reset();
      enemy.moveStart.reset();
      enemy.position = squareCentre(enemy.square);
      captureWhereTheEnemyLands(enemies[i], move);
      continue;
    }
    const MovePath path = pathOfMove(enemy.kind, enemy.square, *enemy.to);
    const float length = path.length();
    const float m = std::max(n, 0.0f);
    // Eases in and out: a quarter of the time covers about 16% of the path, half the time covers
    // half.
    const float u = length * m * m * (3.0f - 2.0f * m);
    const glm::vec3 behind = path.pointAt(std::max(u - 1.0f, 0.0f));
    const glm::vec3 ahead = path.pointAt(std::min(length, u + 1.0f));
    glm::vec3 at = path.pointAt(u);
    const float dx = ahead.x - behind.x;
    const float dy = ahead.y - behind.y;
    const float norm = std::sqrt(dx * dx + dy * dy);
    // Two points up to one unit either side give the direction of travel. Where they coincide on
    // the ground there is none, and dividing by the norm would fail.
    if (norm > 0.0f) {
      // Bows the path sideways, by 40 units at the middle of the move and by nothing at either
      // end, so the piece still starts and lands on its squares.
      const float side = 40.0f * std::sin(3.14159265f * m);
      at.x += -dy / norm * side;
      at.y += dx / norm * side;
    }
    enemy.position = at;
  }
}

void MursaatOverseer::captureWhereTheEnemyLands(const Enemy& enemy, const std::string& move) {
  const game::Character* own = agents::ownCharacter();
  const bool ourAlive = own != nullptr && !agents::isDead(own);
  const auto ourId = static_cast<std::int32_t>(agents::agentId(own));
  const std::uint32_t boss = bossAgentId();
  struct Taken {
    std::size_t index;
    std::uint32_t colour;
    glm::vec3 position;
    std::string message;
  };
  // Gathered first and reported afterwards, because each capture is told whether two or more
  // pieces fell together.
  std::vector<Taken> taken;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    if (!piece.inPlay || piece.square != enemy.square) continue;
    // A played piece not placed in this enemy turn has an old square, so it is not taken on it.
    if (piece.player && piece.turnPlaced != enemyTurnsBegun) continue;
    std::string message;
    if (piece.player && ourAlive && *piece.player == ourId) {
      log::debugFormat("MO's {} takes us.", move);
      message = fmt::format("Your piece was captured by a {}", kindName(enemy.kind));
    } else if (piece.player) {
      log::debugFormat("MO's {} takes {}'s piece.", move, *piece.player);
    } else {
      log::debugFormat("MO's {} takes a {} nobody plays.", move, kindName(piece.kind));
    }
    const glm::vec3 at = piecePosition(i);
    piece.inPlay = false;
    arcdps::writePoint(piece.player ? kPlayedPiece : kUnplayedPiece, static_cast<std::uint32_t>(i + 1), at, boss, 0,
                       0.0f);
    taken.push_back({i, palette::mixColours(kCapturedPieceColour, kHighlightedColour, piece.highlight), at,
                     std::move(message)});
  }
  for (Taken& piece : taken) {
    addCapture(static_cast<std::uint32_t>(enemy.id) | kEnemyFollowerBit, static_cast<std::uint32_t>(piece.index),
               pieces[piece.index].kind, piece.colour, piece.position, {-1.0f, 0.0f}, taken.size() >= 2,
               std::move(piece.message));
  }
}

void MursaatOverseer::updateTheArrows(float dtMs) {
  for (const Enemy& enemy : enemies) {
    if (!enemy.to) continue;
    // An arrow belongs to one enemy, start and destination. When playEnemyTurn shortens a move,
    // the old arrow therefore fades while a new one appears.
    const bool shown = std::any_of(arrows.begin(), arrows.end(), [&](const MoveArrow& arrow) {
      return !arrow.fading && arrow.enemyId == enemy.id && arrow.from == enemy.square && arrow.to == *enemy.to;
    });
    if (!shown) arrows.push_back({enemy.id, enemy.kind, enemy.square, *enemy.to, std::nullopt, 0.0f, false});
  }
  const float step = dtMs / kArrowFadeMs;
  for (MoveArrow& arrow : arrows) {
    const auto enemy = std::find_if(enemies.begin(), enemies.end(), [&](const Enemy& e) {
      return e.id == arrow.enemyId && e.square == arrow.from && e.to == arrow.to;
    });
    // Has to come before the progress line: past this point an arrow that is not fading has a
    // matching enemy, so the iterator can be followed.
    if (!arrow.fading && enemy == enemies.end()) arrow.fading = true;
    arrow.alpha = std::clamp(arrow.alpha + (arrow.fading ? -step : step), 0.0f, 1.0f);
    if (!arrow.fading && enemy->moveStart) arrow.progress = std::min(arrow.progress.value_or(0.0f) + step, 1.0f);
  }
  // The fading test keeps a new arrow, which also starts at alpha 0, from being removed.
  std::erase_if(arrows, [](const MoveArrow& arrow) { return arrow.fading && arrow.alpha <= 0.0f; });
}

void MursaatOverseer::beginPlayersTurn() {
  const float t = fightMs();
  const float round = static_cast<float>(active.playersTurnMs + active.enemyTurnMs);
  // Turns count from one. With a round of 35 s, 80 s into the fight gives k = 3, which began at 70
  // s. The check below lets the rest run once per turn however often this is called.
  const auto k = static_cast<std::int32_t>(t / round) + 1;
  if (k <= playersTurnsBegun) return;
  const float began = static_cast<float>(k - 1) * round;
  const std::uint32_t boss = bossAgentId();
  arcdps::writeValue(kPlayersTurnBegins, boss, 0, active.playersTurnMs, t - began);
  // Pawns nobody plays hop two squares in the first turn and one after that. This reads the
  // counter before it is updated at the end.
  const int steps = playersTurnsBegun == 0 ? 2 : 1;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    if (!piece.inPlay || piece.player || piece.kind != PieceKind::Pawn) continue;
    piece.hopStart = piece.position;
    piece.hopStartTime = began;
    const Square from = piece.square;
    for (int s = 0; s < steps && piece.square.rank < kBoardSquares - 1; ++s) {
      const Square ahead{piece.square.file, piece.square.rank + 1};
      // An enemy standing directly ahead stops the hop, so a double hop can end after one square
      // or none.
      if (std::any_of(enemies.begin(), enemies.end(), [&](const Enemy& e) { return e.square == ahead; })) break;
      piece.square = ahead;
    }
    if (piece.square != from) {
      const glm::vec3 to = squareCentre(piece.square);
      arcdps::writeSegment(kUnplayedPiece, 0, piece.hopStart, to, glm::length(to - piece.hopStart), 92.0f,
                           static_cast<std::uint32_t>(i + 1), t - began);
    }
  }
  playersTurnsBegun = k;
}

void MursaatOverseer::beginEnemyTurn() {
  const float t = fightMs();
  const float p = static_cast<float>(active.playersTurnMs);
  const float round = static_cast<float>(active.playersTurnMs + active.enemyTurnMs);
  const std::int32_t k = enemyTurnAt(t);
  if (k <= enemyTurnsBegun) return;
  enemyTurnsBegun = k;
  // The planned start, not the frame that noticed it: with 20 s for the players and 15 s for the
  // enemy, the second enemy turn starts at 55 s.
  const float x = static_cast<float>(k - 1) * round + p;
  const game::Character* boss = agents::npcBySpecies(kBossSpecies);
  arcdps::writeValue(kEnemyTurnBegins, agents::agentId(boss), 0, active.enemyTurnMs, t - x);
  const game::Character* own = agents::ownCharacter();
  if (own == nullptr) return;
  nlohmann::json report = {{"id", static_cast<std::int32_t>(agents::agentId(own))}};
  // Without a living piece we still report our id and our plan, so we take part in the step but
  // send no square.
  if (ourPiece() && !agents::isDead(own)) checkOurMove(k, report);

  // Counts up to the waves the boss's health now calls for, one for each tenth lost and nine at
  // most. At 65% health the marks at 90, 80 and 70% are passed, so due becomes 3.
  std::int32_t due = reinforced;
  if (boss != nullptr) {
    const float h = healthFraction(boss);
    while (due < 9 && h <= 1.0f - 0.1f * static_cast<float>(due + 1)) ++due;
  }
  report["plan"] = planToJson(Plan{enemies, respawns, reinforced, due});
  // x and k are captured by value, so the step is played for the turn that opened it even when it
  // closes later.
  stepBook.open(kMovesStep, report, t, [this, x, k](const server::ClosedStep& closed) { takeMoves(closed, x, k); });
}

// Judges where we stand as our piece's move for turn k, and needs ourPiece to hold a value. An
// illegal move costs a life but still places the piece on the square we are on.
void MursaatOverseer::checkOurMove(std::int32_t k, nlohmann::json& report) {
  const std::size_t index = *ourPiece();
  Piece& piece = pieces[index];
  const std::optional<Square> under = squareAt(piecePosition(index));
  const std::string move = describeMove(piece.kind, piece.square, under);
  const BoardView view = boardViewFor(index);
  // Staying is a fault here only if the piece had some other legal square; a piece that is shut in
  // may stay, as the null move is legal.
  if (active.moveForced && under && *under == piece.square && !legalTargets(piece.kind, piece.square, view).empty()) {
    log::debugFormat("MO: our piece stayed on {} where a move is forced.", squareName(piece.square));
    loseLifeLogged("You must make your move", kMoveForced);
  } else if (under && isLegalMove(piece.kind, piece.square, *under, view)) {
    log::debugFormat("MO: our {}.", move);
  } else {
    log::debugFormat("MO: our {} is illegal.", move);
    loseLifeLogged("You made an illegal move", kIllegalMove);
  }
  // Off the board the piece keeps its old square and turn, so it is not counted as placed for this
  // turn.
  if (!under) return;
  const bool shared = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& other) {
    return other.inPlay && !other.player && other.square == *under;
  });
  if (!active.squaresShared && shared) {
    log::debug("MO: our piece ended on the square of a piece nobody plays.");
    loseLifeLogged("Your piece shared a square", kSharedSquare);
  }
  piece.square = *under;
  piece.turnPlaced = k;
  promotePawn(index);
  // Once the fight is failed our square is left out of the report, though our own copy has already
  // moved the piece.
  if (!failed) {
    report["file"] = under->file;
    report["rank"] = under->rank;
  }
}

}  // namespace tsn::mursaat_overseer
