#include "encounters/mursaat_overseer/mursaat_overseer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "framework/arcdps.h"
#include "framework/lobby_calls.h"
#include "game/agents.h"
#include "game/input_hold.h"
#include "game/squad.h"
#include "pack_table.h"
#include "ui/notices.h"

namespace tsn::mursaat_overseer {
namespace {

// ---------------------------------------------------------------------------
// Index: the encounter's values; load, reset and win; the pull and the deal;
// the frame; the pieces; failures; settings.
// ---------------------------------------------------------------------------

const StagingArea kStagingArea{
    .mapId = 1188,
    .centreX = kBoardCentreX,
    .centreY = kBoardCentreY,
    .radius = 2600.0f,
    .markerRange = 1000.0f,
    .markerX = 4127.0f,
    .markerY = 4915.0f,
    .markerZ = -4164.0f,
    .hint = "Disable the Challenge Mote.",
    .description = "The corrections officer stands before you.\n"
                   "His challenge is a deadly game of kings.\n"
                   "But be careful, for the board is rigged.",
};

constexpr PieceKind kBackRank[10] = {PieceKind::Rook,   PieceKind::Knight, PieceKind::Bishop, PieceKind::Knight,
                                     PieceKind::King,   PieceKind::Queen,  PieceKind::Knight, PieceKind::Bishop,
                                     PieceKind::Knight, PieceKind::Rook};
constexpr PieceKind kEnemyRank[10] = {PieceKind::Rook,  PieceKind::Knight, PieceKind::Bishop, PieceKind::Knight,
                                      PieceKind::Queen, PieceKind::Queen,  PieceKind::Knight, PieceKind::Bishop,
                                      PieceKind::Knight, PieceKind::Rook};
constexpr PieceKind kPvpBackRank[8] = {PieceKind::Rook, PieceKind::Knight, PieceKind::Bishop, PieceKind::Queen,
                                       PieceKind::King, PieceKind::Bishop, PieceKind::Knight, PieceKind::Rook};

constexpr float kHighlightMs = 500.0f;
constexpr float kChooseRange2 = 1700.0f * 1700.0f;
constexpr float kFollowInset = 40.0f;
constexpr float kHopMs = 1000.0f;

const char* kPiecesStep = "pieces";
const char* kChooseAPiece = "You must choose a piece";

float squared2d(const glm::vec3& a, float x, float y) {
  const float dx = a.x - x;
  const float dy = a.y - y;
  return dx * dx + dy * dy;
}

std::uint32_t seedFromSystem() {
  std::random_device device;
  return device();
}

}  // namespace

std::uint32_t bossAgentId() { return agents::agentId(agents::npcBySpecies(kBossSpecies)); }

const pack_format::Mesh& pieceMesh(PieceKind kind) {
  const auto& mesh = lobbyCalls().packs.mesh;
  switch (kind) {
    case PieceKind::Queen: return mesh("CHESS_QUEEN");
    case PieceKind::Rook: return mesh("CHESS_ROOK");
    case PieceKind::Bishop: return mesh("CHESS_BISHOP");
    case PieceKind::Knight: return mesh("CHESS_KNIGHT");
    case PieceKind::King: return mesh("CHESS_KING");
    default: return mesh("CHESS_PAWN");
  }
}

float approach(float value, float target, float dtMs, float timeConstantMs) {
  return value + (target - value) * (1.0f - std::exp(-3.0f * dtMs / timeConstantMs));
}

// ---------------------------------------------------------------------------
// The encounter's values
// ---------------------------------------------------------------------------
MursaatOverseer::MursaatOverseer() : Encounter(LivesSettings{1, 0.0f}), engine(seedFromSystem()) {}
MursaatOverseer::~MursaatOverseer() = default;

const char* MursaatOverseer::name() { return "Mursaat Overseer"; }
std::uint32_t MursaatOverseer::bossSpecies() { return kBossSpecies; }
const StagingArea* MursaatOverseer::stagingArea() { return &kStagingArea; }
int MursaatOverseer::availability() { return 2; }
const pack_format::PackFile* MursaatOverseer::dataPack() { return &pack_table::kMursaatOverseer; }
bool MursaatOverseer::keepsCombat() { return active.pvp; }
bool MursaatOverseer::hasLeaderboard() { return true; }
float MursaatOverseer::lingerTime() { return 3300.0f; }
const char* MursaatOverseer::settingsKey() { return "mursaat_overseer"; }
const char* MursaatOverseer::fallText() { return "The Overseer resigns"; }
void MursaatOverseer::drawOverlay(int moment) { drawLivesOverlay(moment); }

float MursaatOverseer::fightMs() const { return clock.start ? clock.elapsedMs() : 0.0f; }

// ---------------------------------------------------------------------------
// Load, reset, win
// ---------------------------------------------------------------------------
void MursaatOverseer::load() {
  physics.reset();
  physics.emplace(1300.0f, -1181.0f, 1000.0f, 2000.0f);
  // Its top face is the floor, over the board's area.
  physics->addBox({kBoardCentreX, kBoardCentreY, -4081.0f}, {1256.5f, 1256.5f, 100.0f});
  physics->addMesh(lobbyCalls().packs.mesh("MURSAAT_OVERSEER_ARENA"), {2490.0f, 3706.0f, -4020.0f});
  registerEffect(kProtectEffect, [this](const EffectEvent& effect) { return takeProtectBubble(effect); });
  reset();
  log::debug("loaded Mursaat Overseer.");
}

void MursaatOverseer::unload() {
  reset();
  physics.reset();
}

void MursaatOverseer::reset() {
  clock = FightClock{};
  playersTurnsBegun = 0;
  enemyTurnsBegun = 0;
  reinforced = 0;
  enemyTurnDistance.reset();
  kingFallen = false;
  dealt = false;
  for (SpikeBlock& block : spikeBlocks) block = {};
  stepBook.clear();
  lastRoll = 0;
  bubbles.clear();
  captures.clear();
  thrownBodies.clear();
  if (physics) physics->clear();
  active = applied;
  if (active.pvp) {
    setUpPvpBoard();
  } else {
    setUpMainBoard();
  }
  respawns.clear();
  arrows.clear();
  notices::release();
  input_hold::release();
  holdingInput_ = false;
  resetLives();
}

void MursaatOverseer::setUpMainBoard() {
  pieces.clear();
  enemies.clear();
  for (int rank = 1; rank <= 2; ++rank) {
    for (std::int32_t file = 1; file <= 10; ++file) {
      Piece piece;
      piece.kind = rank == 1 ? kBackRank[file - 1] : PieceKind::Pawn;
      piece.square = {file, rank};
      piece.position = squareCentre(piece.square);
      pieces.push_back(piece);
    }
  }
  for (std::int32_t file = 1; file <= 10; ++file) {
    Enemy enemy;
    enemy.kind = kEnemyRank[file - 1];
    enemy.square = {file, 10};
    enemy.position = squareCentre(enemy.square);
    enemy.id = nextEnemyId++;
    enemy.dormant = true;
    enemies.push_back(enemy);
  }
}

void MursaatOverseer::setUpPvpBoard() {
  pieces.clear();
  enemies.clear();
  for (const bool black : {false, true}) {
    const std::int32_t back = black ? 9 : 2;
    const std::int32_t pawns = black ? 8 : 3;
    for (std::int32_t file = 2; file <= 9; ++file) {
      for (const bool pawn : {false, true}) {
        Piece piece;
        piece.kind = pawn ? PieceKind::Pawn : kPvpBackRank[file - 2];
        piece.square = {file, pawn ? pawns : back};
        piece.position = squareCentre(piece.square);
        piece.black = black;
        pieces.push_back(piece);
      }
    }
  }
}

void MursaatOverseer::onWon() {
  stepBook.clear();
  for (SpikeBlock& block : spikeBlocks) block = {};
  respawns.clear();
  arrows.clear();
  for (Piece& piece : pieces) piece.player.reset();
  for (Enemy& enemy : enemies) {
    enemy.to.reset();
    enemy.moveStart.reset();
    if (const std::optional<Square> under = squareAt(enemy.position)) enemy.square = *under;
  }
  notices::release();
  input_hold::release();
  holdingInput_ = false;
}

// ---------------------------------------------------------------------------
// The pull and the deal
// ---------------------------------------------------------------------------
void MursaatOverseer::watchThePull() {
  const game::Character* boss = agents::npcBySpecies(kBossSpecies);
  if (boss == nullptr) {
    bossAttitude.reset();
    return;
  }
  const std::optional<std::int32_t> attitude = agents::attitude(boss);
  const bool pulled = !clock.isRunning() && !active.pvp && bossAttitude == 3 && attitude == 1;
  bossAttitude = attitude;
  if (!pulled) return;
  log::debug("MO turned hostile: the pull.");
  startFight(now());
}

void MursaatOverseer::startFight(std::chrono::steady_clock::time_point at) {
  reset();
  clock.start = at;
  clock.won = false;
  logDifficulty();
  const game::Character* own = agents::ownCharacter();
  if (own == nullptr) return;
  nlohmann::json report = {{"id", static_cast<std::int32_t>(agents::agentId(own))}};
  if (!agents::isDead(own)) {
    const std::optional<Square> under = squareAt(agents::agentPosition(own));
    const bool onAFreePiece = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& piece) {
      return piece.inPlay && !piece.player && isOnSquare(under, piece.square);
    });
    if (!onAFreePiece) {
      log::debug("MO: we stood on no piece at the pull.");
      failRun(kChooseAPiece, kNoPieceChosen);
    } else {
      report["file"] = under->file;
      report["rank"] = under->rank;
    }
  }
  stepBook.open(kPiecesStep, report, fightMs(), [this](const server::ClosedStep& closed) { dealPieces(closed); });
}

void MursaatOverseer::dealPieces(const server::ClosedStep& closed) {
  lastRoll = closed.roll;
  const std::vector<PieceReport> reports = readReports(closed);
  for (Piece& piece : pieces) {
    const PieceReport* only = nullptr;
    int count = 0;
    for (const PieceReport& report : reports) {
      if (!report.hasSquare || report.square != piece.square) continue;
      ++count;
      only = &report;
    }
    if (count == 1) {
      piece.player = only->id;
      log::debugFormat("MO: {} plays the {} from {}.", only->id, kindName(piece.kind), squareName(piece.square));
    } else {
      piece.position = squareCentre(piece.square);
    }
  }
  dealt = true;
  log::debugFormat("MO pieces dealt from {} reports.", closed.reports.size());

  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (!piece.inPlay) continue;
    const std::uint32_t number = static_cast<std::uint32_t>(i + 1);
    const auto kind = static_cast<std::uint32_t>(piece.kind);
    if (piece.player) {
      arcdps::writeArea(kPlayedPiece, static_cast<std::uint32_t>(*piece.player), squareArea(piece.square), kind,
                        number, 0, 0.0f);
    } else {
      arcdps::writeArea(kUnplayedPiece, 0, squareArea(piece.square), kind, number, 0, 0.0f);
    }
  }
  const std::uint32_t boss = bossAgentId();
  for (const Enemy& enemy : enemies) {
    arcdps::writeArea(kEnemyPiece, boss, squareArea(enemy.square), static_cast<std::uint32_t>(enemy.kind),
                      static_cast<std::uint32_t>(enemy.id), 0, 0.0f);
  }

  const game::Character* own = agents::ownCharacter();
  const auto ourId = static_cast<std::int32_t>(agents::agentId(own));
  const bool reported = own != nullptr && std::any_of(reports.begin(), reports.end(), [&](const PieceReport& report) {
                          return report.id == ourId;
                        });
  if (!reported) {
    log::debug("MO pieces closed without our report, so we are not checked");
    return;
  }
  if (!ourPiece() && !failed) {
    log::debug("MO: another player stood on our piece at the pull.");
    failRun(kChooseAPiece, kNoPieceChosen);
  }
}

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------
void MursaatOverseer::update(float dtMs) {
  bubbleQueue.drain([this](const ProtectBubble& bubble) { bubbles.push_back(bubble); });
  stepBook.dispatch();
  stepBook.expire(fightMs());
  if (!clock.isRunning() && applied.pvp != active.pvp) {
    log::debugFormat("MO: PvP turned {}", applied.pvp ? "on." : "off.");
    reset();
  }
  watchThePull();
  // Taken every frame, so that none wait for a later board; the PvP hand reads them.
  const std::vector<int> presses = takePresses();
  const std::vector<server::Relayed> relays = lobbyCalls().takeRelays();

  if (active.pvp) {
    playThePvpBoard(relays, presses);
  } else if (dealt) {
    movePiecesOnTheMainBoard(dtMs);
  } else {
    movePiecesBeforeTheDeal(dtMs);
  }
  ageTheBubbles(dtMs);

  if (clock.isRunning()) {
    runTheTurnClock();
    checkEnemyTurnMoves();
    raiseTheSpikes(dtMs);
    moveTheEnemies(dtMs);
    updateTheArrows(dtMs);
    if (dealt) beginPlayersTurn();
    beginEnemyTurn();
  } else if (clock.won) {
    for (Enemy& enemy : enemies) {
      const glm::vec3 centre = squareCentre(enemy.square);
      enemy.position.x = approach(enemy.position.x, centre.x, dtMs, kHighlightMs);
      enemy.position.y = approach(enemy.position.y, centre.y, dtMs, kHighlightMs);
      enemy.position.z = approach(enemy.position.z, centre.z, dtMs, kHighlightMs);
    }
  } else {
    holdTheChooseNotice();
  }
  advanceTheCaptures(dtMs);
  checkTheKing();
  stepThePhysics(dtMs);
}

void MursaatOverseer::takeMembers() {
  members_.clear();
  // Out of a squad the game lists none, and that asks for nothing each frame.
  if (squad::inSquad()) {
    const std::vector<const game::Character*> members = squad::memberCharacters();
    members_.assign(members.begin(), members.end());
  }
  const game::Character* own = agents::ownCharacter();
  if (members_.empty() && own != nullptr && agents::hasAgent(own)) members_.push_back(own);
}

void MursaatOverseer::movePiecesBeforeTheDeal(float dtMs) {
  const game::Character* own = agents::ownCharacter();
  takeMembers();
  for (Piece& piece : pieces) {
    const game::Character* only = nullptr;
    int count = 0;
    for (const game::Character* member : members_) {
      if (agents::isDead(member)) continue;
      if (!isOnSquare(squareAt(agents::agentPosition(member)), piece.square)) continue;
      ++count;
      only = member;
    }
    piece.position = count == 1 ? agents::agentPosition(only) : squareCentre(piece.square);
    const bool ours = count == 1 && own != nullptr && agents::agentId(only) == agents::agentId(own);
    piece.highlight = approach(piece.highlight, ours ? 1.0f : 0.0f, dtMs, kHighlightMs);
  }
}

void MursaatOverseer::movePiecesOnTheMainBoard(float dtMs) {
  const float t = fightMs();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    if (piece.kind != PieceKind::Pawn || piece.player) continue;
    if (!piece.hopStartTime) {
      if (!clock.won) piece.position = squareCentre(piece.square);
      continue;
    }
    const float s = std::clamp((t - *piece.hopStartTime) / kHopMs, 0.0f, 1.0f);
    const float u = s * s * (3.0f - 2.0f * s);
    piece.position = piece.hopStart + (squareCentre(piece.square) - piece.hopStart) * u;
    if (s >= 1.0f) promotePawn(i);
  }
  const bool enemyTurn = clock.isRunning() && !isPlayersTurn(t);
  const game::Character* own = agents::ownCharacter();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    const game::Character* player =
        piece.inPlay && piece.player ? playerCharacter(static_cast<std::uint32_t>(*piece.player)) : nullptr;
    const bool ours = player != nullptr && player == own && !agents::isDead(player);
    piece.highlight = approach(piece.highlight, ours ? 1.0f : 0.0f, dtMs, kHighlightMs);
    if (player == nullptr) continue;
    const glm::vec3 at = agents::agentPosition(player);
    if (agents::isDead(player)) {
      pieceDiesWithItsPlayer(i);
    } else if (enemyTurn && piece.turnPlaced == enemyTurnAt(t)) {
      // Placed this turn: it stays on its square but follows its player inside it.
      const glm::vec3 centre = squareCentre(piece.square);
      const float halfX = std::max(0.0f, indexWidth(piece.square.rank) / 2.0f - kFollowInset);
      const float halfY = std::max(0.0f, indexWidth(piece.square.file) / 2.0f - kFollowInset);
      piece.position = {std::clamp(at.x, centre.x - halfX, centre.x + halfX),
                        std::clamp(at.y, centre.y - halfY, centre.y + halfY), centre.z};
    } else {
      piece.position = at;
    }
  }
}

const game::Character* MursaatOverseer::playerCharacter(std::uint32_t agentId) const {
  // Read in place: asked for each played piece every frame.
  const game::Character* own = agents::ownCharacter();
  if (own != nullptr && agents::agentId(own) == agentId) return own;
  const game::Character* found = nullptr;
  agents::visitPlayerCharactersWithAgent([&](const game::Character* character) {
    if (agents::agentId(character) == agentId) found = character;
    return found == nullptr;
  });
  return found;
}

void MursaatOverseer::holdTheChooseNotice() {
  const game::Character* own = agents::ownCharacter();
  bool hold = false;
  if (own != nullptr && agents::hasAgent(own) && !active.pvp && !agents::inCombat(own)) {
    const glm::vec3 at = agents::agentPosition(own);
    if (squared2d(at, kBoardCentreX, kBoardCentreY) <= kChooseRange2) {
      const std::optional<Square> under = squareAt(at);
      hold = std::none_of(pieces.begin(), pieces.end(), [&](const Piece& piece) {
        return piece.inPlay && !piece.player && isOnSquare(under, piece.square);
      });
    }
  }
  if (hold) {
    notices::hold(notices::Kind::Note, "Choose your piece", std::nullopt, true);
  } else {
    notices::release();
  }
}

void MursaatOverseer::checkTheKing() {
  const auto king = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.kind == PieceKind::King; });
  if (king == pieces.end() || king->inPlay) return;
  if (!clock.start || clock.won || !dealt || kingFallen) return;
  const auto kingIndex = static_cast<std::uint32_t>(king - pieces.begin());
  if (std::any_of(captures.begin(), captures.end(), [&](const Capture& c) { return !c.thrown && c.piece == kingIndex; })) {
    return;
  }
  kingFallen = true;
  log::debug("MO: the King has fallen.");
  failRun("Checkmate", kCheckmate);
}

void MursaatOverseer::stepThePhysics(float dtMs) {
  if (!physics) return;
  followers_.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (!piece.inPlay) continue;
    const bool hopping = piece.kind == PieceKind::Pawn && piece.hopStartTime && fightMs() - *piece.hopStartTime < kHopMs;
    followers_.push_back({static_cast<std::uint32_t>(i), &pieceMesh(piece.kind), 200.0f, piece.position,
                          piece.black ? glm::vec2(1.0f, -0.0f) : glm::vec2(-1.0f, 0.0f), hopping ? 60000.0f : 20000.0f,
                          static_cast<std::uint8_t>(piece.carrier ? 0 : 1), 0.0f});
  }
  if (active.pvp || clock.won) {
    takeMembers();
    for (const game::Character* member : members_) {
      if (agents::isDead(member)) continue;
      const std::uint32_t key = (agents::agentId(member) & 0x7FFFFFFu) | kMemberFollowerBit;
      followers_.push_back({key, nullptr, 150.0f, agents::agentPosition(member), {-1.0f, 0.0f}, 20000000.0f, 1, 22.0f});
    }
  }
  for (const Enemy& enemy : enemies) {
    followers_.push_back({static_cast<std::uint32_t>(enemy.id) | kEnemyFollowerBit, &pieceMesh(enemy.kind), 200.0f,
                          enemy.position, {1.0f, -0.0f}, enemy.moveStart ? 200000.0f : 20000.0f,
                          static_cast<std::uint8_t>(enemy.position.z <= -4179.0f ? 1 : 0), 0.0f});
  }
  for (const Capture& capture : captures) {
    if (capture.thrown) continue;
    followers_.push_back({capture.piece, &pieceMesh(capture.kind), 200.0f, capture.position, capture.facing, 20000.0f,
                          1, 0.0f});
  }
  if (const game::Character* boss = agents::npcBySpecies(kBossSpecies); boss != nullptr && !agents::isDead(boss)) {
    followers_.push_back({kBossFollower, nullptr, 300.0f, agents::agentPosition(boss), {-1.0f, 0.0f}, 20000000.0f, 1,
                          45.0f});
  }
  physics->step(dtMs, followers_);
  readTheThrownBodies();
}

glm::vec3 MursaatOverseer::piecePosition(std::size_t piece) const {
  if (physics) {
    if (const std::optional<glm::vec3> body = physics->bodyPosition(static_cast<std::uint32_t>(piece))) return *body;
  }
  return pieces[piece].position;
}

// ---------------------------------------------------------------------------
// Turns and lookups
// ---------------------------------------------------------------------------
bool MursaatOverseer::isPlayersTurn(float t) const {
  const float p = static_cast<float>(active.playersTurnMs);
  const float e = static_cast<float>(active.enemyTurnMs);
  return std::fmod(t, p + e) < p;
}

std::int32_t MursaatOverseer::enemyTurnAt(float t) const {
  const float p = static_cast<float>(active.playersTurnMs);
  const float e = static_cast<float>(active.enemyTurnMs);
  return t < p ? 0 : static_cast<std::int32_t>((t - p) / (p + e)) + 1;
}

std::pair<float, float> MursaatOverseer::turnTimeLeft(float t) const {
  const float p = static_cast<float>(active.playersTurnMs);
  const float e = static_cast<float>(active.enemyTurnMs);
  const float x = std::fmod(t, p + e);
  if (x < p) return {p - x, p};
  return {p + e - x, e};
}

std::optional<std::size_t> MursaatOverseer::ourPiece() const {
  const game::Character* own = agents::ownCharacter();
  if (own == nullptr) return std::nullopt;
  const auto ourId = static_cast<std::int32_t>(agents::agentId(own));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].inPlay && pieces[i].player == ourId) return i;
  }
  return std::nullopt;
}

BoardView MursaatOverseer::boardViewFor(std::size_t index) const {
  BoardView view;
  boardViewFor(index, view);
  return view;
}

void MursaatOverseer::boardViewFor(std::size_t index, BoardView& view) const {
  view.blockers.clear();
  view.capturable.clear();
  view.forbidden.clear();
  const BoardView plain;  // empty lists allocate nothing
  view.pawnDirection = plain.pawnDirection;
  view.pawnStartRank = plain.pawnStartRank;
  view.low = plain.low;
  view.high = plain.high;
  if (!active.pvp) {
    for (const Enemy& enemy : enemies) {
      view.blockers.push_back(enemy.square);
      view.capturable.push_back(enemy.square);
    }
    return;
  }
  const Piece& piece = pieces[index];
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& other = pieces[i];
    if (i == index || !other.inPlay || !other.onTheBoard) continue;
    view.blockers.push_back(other.square);
    (other.black != piece.black ? view.capturable : view.forbidden).push_back(other.square);
  }
  view.pawnDirection = piece.black ? -1 : 1;
  view.pawnStartRank = piece.black ? 8 : 3;
  view.low = 2;
  view.high = 10;
}

void MursaatOverseer::dropIdleSquares(std::vector<Square>& squares) const {
  std::erase_if(squares, [&](const Square& square) {
    const bool enemy = std::any_of(enemies.begin(), enemies.end(), [&](const Enemy& e) { return e.square == square; });
    const bool idle = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
      return p.inPlay && !p.player && p.square == square;
    });
    return !enemy && idle;
  });
}

Area MursaatOverseer::squareArea(Square square) {
  return Area::rectangle(squareCentre(square), {1.0f, 0.0f}, indexWidth(square.rank), indexWidth(square.file));
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------
bool MursaatOverseer::loseLifeLogged(const std::string& message, std::uint32_t id) {
  const bool taken = loseLife(message);
  if (taken && clock.start && !clock.won) {
    arcdps::writeEvent(id, bossAgentId(), agents::agentId(agents::ownCharacter()), 0.0f, 0);
  }
  return taken;
}

bool MursaatOverseer::failRun(const std::string& message, std::uint32_t id) {
  if (!failed && clock.start && !clock.won) {
    arcdps::writeEvent(id, bossAgentId(), agents::agentId(agents::ownCharacter()), 0.0f, 0);
  }
  if (!failed && !clock.won) {
    failed = true;
    log::miss(message);
    onFailed();
  }
  return failed;
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------
void MursaatOverseer::applyGameplaySettings(const nlohmann::json& values) {
  applied = GameplaySettings::read(values);
  edited = applied;
}
nlohmann::json MursaatOverseer::editedGameplaySettings() { return toJson(edited); }
nlohmann::json MursaatOverseer::activeGameplaySettings() { return toJson(active); }
bool MursaatOverseer::editGameplaySettings(bool editable) {
  return mursaat_overseer::editGameplaySettings(edited, editable);
}
void MursaatOverseer::readVisualSettings(const nlohmann::json& object) { visual.read(object); }
void MursaatOverseer::writeVisualSettings(nlohmann::json& object) { visual.write(object); }
void MursaatOverseer::drawVisualSettings() { mursaat_overseer::drawVisualSettings(visual); }

}  // namespace tsn::mursaat_overseer
