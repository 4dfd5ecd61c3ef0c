#pragma once
// The Mursaat Overseer, in the Bastion of the Penitent, played as chess on the
// arena floor. The players' side has twenty pieces on ranks 1 and 2, the boss's
// ten dormant ones on rank 10. At the pull every player stands on one of the
// players' pieces; the lobby closes the step "pieces" and every copy gives each
// piece to the one player who stood on it. Standing on none, or on a piece
// another also stood on, ends the run, and so does the fall of the players'
// King. With PvP in force the arena holds an ordinary board for the squad
// instead, and no fight runs.
//
// The pieces are followers of a physics world, steered each frame to where the
// encounter puts them. Everything runs on the render thread, in update.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "encounters/mursaat_overseer/board.h"
#include "encounters/mursaat_overseer/mursaat_overseer_settings.h"
#include "encounters/mursaat_overseer/piece_reports.h"
#include "encounters/mursaat_overseer/plan.h"
#include "encounters/mursaat_overseer/rules.h"
#include "framework/area.h"
#include "framework/encounter.h"
#include "framework/game_event_queue.h"
#include "framework/step_book.h"
#include "game/effect_hook.h"
#include "game/gadgets.h"
#include "game/input_hold.h"
#include "physics/physics.h"

namespace tsn::mursaat_overseer {

inline constexpr std::uint32_t kBossSpecies = 17172;
// The board's centre, round which the player is asked to choose a piece.
inline constexpr float kBoardCentreX = 2642.0f;
inline constexpr float kBoardCentreY = 3985.0f;

// The combat log's mechanics of the fight.
inline constexpr std::uint32_t kPlayersTurnBegins = 1717201;
inline constexpr std::uint32_t kEnemyTurnBegins = 1717202;
inline constexpr std::uint32_t kPlayedPiece = 1717203;
inline constexpr std::uint32_t kUnplayedPiece = 1717204;
inline constexpr std::uint32_t kEnemyPiece = 1717205;
inline constexpr std::uint32_t kPlannedEnemyMove = 1717206;
inline constexpr std::uint32_t kNoPieceChosen = 1717207;
inline constexpr std::uint32_t kIllegalMove = 1717208;
inline constexpr std::uint32_t kSharedSquare = 1717209;
inline constexpr std::uint32_t kPieceKilled = 1717210;
inline constexpr std::uint32_t kPieceCaptured = 1717211;
inline constexpr std::uint32_t kMoveForced = 1717212;
inline constexpr std::uint32_t kMovedInEnemyTurn = 1717213;
inline constexpr std::uint32_t kCheckmate = 1717214;

// One of the players' pieces. Its index in the encounter's list is its identity
// in reports, the combat log and the physics world, for the whole fight.
struct Piece {
  PieceKind kind = PieceKind::Pawn;
  Square square;
  std::int32_t turnPlaced = 0;
  glm::vec3 position{0.0f};
  bool inPlay = true;
  float highlight = 0.0f;  // eases to 1 for the piece this copy's player plays
  std::optional<std::int32_t> player;  // agent id
  glm::vec3 hopStart{0.0f};
  std::optional<float> hopStartTime;  // fight ms
  bool black = false;                 // PvP
  std::optional<std::int32_t> carrier;  // PvP: agent id
  bool onTheBoard = true;             // PvP: the square is valid
};

// A piece taken off the board, thrown once its capturer has landed on it.
struct Capture {
  std::optional<std::uint32_t> capturer;  // follower id
  std::uint32_t piece = 0;                // follower id
  PieceKind kind = PieceKind::Pawn;
  std::uint32_t colour = 0;
  glm::vec3 position{0.0f};
  glm::vec2 facing{-1.0f, 0.0f};
  glm::vec2 direction{1.0f, 0.0f};  // the throw's, before its random turn
  float age = 0.0f;
  bool thrown = false;
  bool several = false;
  std::string message;  // the failure, only for the piece this copy's player plays
};

// A planned enemy move on show.
struct MoveArrow {
  std::int32_t enemyId = 0;
  PieceKind kind = PieceKind::Queen;
  Square from;
  Square to;
  std::optional<float> progress;
  float alpha = 0.0f;
  bool fading = false;
};

struct SpikeBlock {
  std::int32_t state = 0;  // 0 none, 1 marked, 2 up
  float msInState = 0.0f;
  std::int32_t timesUp = 0;
};

// A Protect bubble on the board; also the record that brings it from the
// effect's game thread.
struct ProtectBubble {
  glm::vec3 position{0.0f};
  float msLeft = 0.0f;
};
static_assert(sizeof(ProtectBubble) == 16);

// A piece flung off as a free body of the world, drawn where the world has it.
struct ThrownBody {
  PieceKind kind = PieceKind::Pawn;
  std::uint32_t colour = 0;
  std::uint32_t body = 0;   // the world's id
  std::uint32_t piece = 0;  // follower id
  glm::mat4 transform{1.0f};
  bool gone = false;
};

// A random upward launch: its velocity (inches/s, z down) and spin.
struct Launch {
  glm::vec3 velocity{0.0f};
  glm::vec3 spin{0.0f};
};
// Six draws (tilt, heading, apex height, then the spin's three) of the engine's
// top 24 bits each; through the squad's own sine and cosine, so a launch drawn
// from a shared engine is the same vector on every copy.
Launch launchVelocity(std::mt19937& engine, float gravity);

// The game's gadget words that mark a spike block and raise its spikes.
inline constexpr std::uint64_t kSpikesMarked = 0x1309641u;
inline constexpr std::uint64_t kSpikesUp = 0x4e830c1a9u;
inline constexpr const char* kProtectEffect = "17BC358A51ED2D43BF2ABE8AB642B86B";

// The physics world's names for the bodies the encounter hands it.
inline constexpr std::uint32_t kEnemyFollowerBit = 0x80000000u;
inline constexpr std::uint32_t kMemberFollowerBit = 0x8000000u;
inline constexpr std::uint32_t kBossFollower = 0x10000000u;

// The game reports that a text box has focus: the player is typing.
bool typingInTheGame();

// The first non-player character of the boss's species: its agent id, or 0.
std::uint32_t bossAgentId();
// The pack's mesh of a kind ("CHESS_PAWN" for any value not a kind).
const pack_format::Mesh& pieceMesh(PieceKind kind);
// value + (target - value) (1 - e^(-3 dt / T)).
float approach(float value, float target, float dtMs, float timeConstantMs);

// The board's colours of a side: pieces of black and every enemy, and white.
inline constexpr std::uint32_t kBlackBody = 0xff2c2c4eu;
inline constexpr std::uint32_t kBlackRim = 0xe6ff82c8u;
inline constexpr std::uint32_t kWhiteBody = 0xcdc4e4f0u;
inline constexpr std::uint32_t kWhiteRim = 0xe6ffb46eu;

// The square's rectangle shrunk by the inset on every side, as a ground marking.
void drawSquare(Square square, float inset, const AreaStyle& style);
// The dot on each square the player's piece may move to.
AreaStyle legalMoveStyle();
// A capturing piece's placement at its capture's age: lifted (and, taking one
// piece, leaning into the capture's direction) as it lunges onto its square.
glm::mat4 hopTransform(const glm::vec3& point, glm::vec2 facing, glm::vec2 direction, float ageMs, bool several);

class MursaatOverseer final : public Encounter {
 public:
  MursaatOverseer();
  ~MursaatOverseer() override;

  const char* name() override;
  std::uint32_t bossSpecies() override;
  const StagingArea* stagingArea() override;
  int availability() override;
  // Its meshes come from its pack, which must be ready before it runs.
  const pack_format::PackFile* dataPack() override;
  bool keepsCombat() override;
  bool hasLeaderboard() override;
  void load() override;
  void unload() override;
  void reset() override;
  float lingerTime() override;
  void update(float dtMs) override;
  void draw(int moment) override;
  void drawOverlay(int moment) override;
  const char* settingsKey() override;
  void readVisualSettings(const nlohmann::json& object) override;
  void writeVisualSettings(nlohmann::json& object) override;
  void drawVisualSettings() override;
  void applyGameplaySettings(const nlohmann::json& values) override;
  nlohmann::json editedGameplaySettings() override;
  nlohmann::json activeGameplaySettings() override;
  bool editGameplaySettings(bool editable) override;
  void onWon() override;
  const char* fallText() override;

  // The pull: the board set up afresh, the clock started, our square reported
  // in the step "pieces".
  void startFight(std::chrono::steady_clock::time_point at);
  // The step "pieces" closed: each piece to the one member who stood on it.
  void dealPieces(const server::ClosedStep& closed);

  // Fight time t in ms, from the turn lengths in force.
  bool isPlayersTurn(float t) const;
  // The number of enemy turns begun by t: 0 in the first players' turn.
  std::int32_t enemyTurnAt(float t) const;
  // (remaining, length) of the turn t falls in.
  std::pair<float, float> turnTimeLeft(float t) const;
  // The first piece in play that our character plays.
  std::optional<std::size_t> ourPiece() const;
  // The run ends: its combat-log record, then the miss and the failure, once.
  // True when the run is failed, now or already.
  bool failRun(const std::string& message, std::uint32_t id);
  // A life, and its combat-log record when one was taken.
  bool loseLifeLogged(const std::string& message, std::uint32_t id);
  BoardView boardViewFor(std::size_t piece) const;
  // The same into a view of the caller's, its lists emptied first: a frame
  // that draws the marks every time keeps their room.
  void boardViewFor(std::size_t piece, BoardView& view) const;
  // Leaves out the squares where no enemy stands but a piece nobody plays does.
  void dropIdleSquares(std::vector<Square>& squares) const;
  // The square's rectangle, its stripes' widths.
  static Area squareArea(Square square);
  // Where the world holds the piece's body, else where it was put.
  glm::vec3 piecePosition(std::size_t piece) const;

  // The squad's plan of a closed step: its first plan, when that reads.
  std::optional<Plan> readPlan(const server::ClosedStep& closed) const;
  // The boss's turn from a closed "moves": x the fight ms at which the enemy
  // turn began, t its number from 1. Every copy given the same step ends with
  // the same board.
  void playEnemyTurn(const server::ClosedStep& closed, float x, std::int32_t t);
  // A pawn on the last rank becomes a Queen.
  void promotePawn(std::size_t index);
  // The closed "moves" of players' turn k: the squad's pieces placed, then the turn.
  void takeMoves(const server::ClosedStep& closed, float x, std::int32_t k);
  // True, with the enemy's capture under way, when a report stands on its square.
  bool captureEnemyAt(const Enemy& enemy, const std::vector<PieceReport>& reports, std::int32_t readyTurn);
  // A new piece of the boss's rising out of the floor; its square joins `taken`.
  void bringInEnemy(PieceKind kind, Square square, std::vector<Square>& taken);
  void addCapture(std::optional<std::uint32_t> capturer, std::uint32_t piece, PieceKind kind, std::uint32_t colour,
                  glm::vec3 position, glm::vec2 facing, bool several, std::string message);
  // The follower released and a free body of its mesh flung in its place.
  void throwPiece(std::uint32_t follower, PieceKind kind, std::uint32_t colour, glm::vec3 fallback, glm::vec2 facing,
                  glm::vec3 velocity, glm::vec3 spin);
  // The game's Protect effect (on a game thread): only queued. Never suppresses it.
  bool takeProtectBubble(const EffectEvent& effect);
  // The 16 blocks' states as the game's gadgets show them now.
  std::array<std::int32_t, 16> spikeStates();

  // The fight clock in ms, 0 before the pull.
  float fightMs() const;

  // 0..1: how far the board has risen at that point, in a wave along its
  // diagonal after load, and sunk back the other way while it is left.
  float postRise(const glm::vec3& point) const;
  // One label post of the post mesh facing the board, with its text.
  void drawPost(const pack_format::Mesh& mesh, const glm::vec3& point, glm::vec2 facing, const char* text);
  // One piece of that follower id and its kind's mesh, hopping while its capture plays.
  void drawPieceModel(std::uint32_t follower, const pack_format::Mesh& mesh, const glm::vec3& point, glm::vec2 facing,
                      std::uint32_t body, std::uint32_t rim);

  // The PvP board. Every copy applies the same pick-ups and drops alike.
  // Of two players picking one piece up, the lower agent id keeps it.
  void pickUp(std::size_t piece, std::uint32_t player);
  void pickUpAndRelay(std::size_t piece);
  // No square: off the board.
  void dropPiece(std::size_t piece, std::optional<Square> square);
  void dropAndRelay(std::size_t piece, std::optional<Square> square);
  void sendPvpRelay(const char* name, const nlohmann::json& data);
  std::optional<std::size_t> carriedPiece(std::optional<std::uint32_t> carrier) const;
  std::optional<std::size_t> thrownBodyOf(std::size_t piece) const;
  std::optional<std::size_t> sameSidePieceOn(std::size_t piece, std::optional<Square> square) const;

  // Seam: the steady clock the pull reads.
  using Now = std::chrono::steady_clock::time_point (*)();
  Now now = &std::chrono::steady_clock::now;
  using RegisterEffect = std::uint32_t (*)(std::string_view guid, effect_hook::EffectCallback callback);
  RegisterEffect registerEffect = &effect_hook::registerEffectCallback;
  using GadgetSnapshots = void (*)(std::vector<gadgets::GadgetSnapshot>&);
  GadgetSnapshots gadgetSnapshots = &gadgets::snapshots;
  using TakePresses = std::vector<int> (*)();
  TakePresses takePresses = &input_hold::takePresses;
  using Typing = bool (*)();
  Typing typing = &typingInTheGame;

  GameplaySettings applied;
  GameplaySettings edited;
  GameplaySettings active;
  VisualSettings visual;
  std::optional<std::int32_t> bossAttitude;
  std::int32_t playersTurnsBegun = 0;
  std::int32_t enemyTurnsBegun = 0;
  std::int32_t reinforced = 0;
  std::optional<std::int32_t> enemyTurnDistance;
  bool kingFallen = false;
  StepBook stepBook{"MO"};
  std::uint32_t lastRoll = 0;
  SpikeBlock spikeBlocks[16] = {};
  std::vector<ProtectBubble> bubbles;
  GameEventQueue<ProtectBubble, 16> bubbleQueue{"Mursaat Overseer"};
  std::vector<Piece> pieces;
  bool dealt = false;
  std::vector<Enemy> enemies;
  std::int32_t nextEnemyId = 1;
  std::vector<Respawn> respawns;
  std::vector<MoveArrow> arrows;
  std::vector<Capture> captures;
  std::optional<Physics> physics;
  std::vector<ThrownBody> thrownBodies;
  std::mt19937 engine;  // this copy's own: nothing the squad agrees on is drawn from it

 private:
  void setUpMainBoard();
  void setUpPvpBoard();
  void watchThePull();
  void movePiecesBeforeTheDeal(float dtMs);
  void movePiecesOnTheMainBoard(float dtMs);
  void pieceDiesWithItsPlayer(std::size_t index);
  void holdTheChooseNotice();
  void checkTheKing();
  void stepThePhysics(float dtMs);
  void runTheTurnClock();
  void checkEnemyTurnMoves();
  void moveTheEnemies(float dtMs);
  void captureWhereTheEnemyLands(const Enemy& enemy, const std::string& move);
  void updateTheArrows(float dtMs);
  void beginPlayersTurn();
  void beginEnemyTurn();
  void checkOurMove(std::int32_t k, nlohmann::json& report);
  void advanceTheCaptures(float dtMs);
  void raiseTheSpikes(float dtMs);
  void ageTheBubbles(float dtMs);
  void readTheThrownBodies();
  void playThePvpBoard(const std::vector<server::Relayed>& relays, const std::vector<int>& presses);
  void readPvpRelay(const server::Relayed& relay);
  void pressInteract();
  void moveThePvpPieces();
  void drawTheGround();
  void drawLegalMarks(std::size_t piece, bool dropIdle);
  void drawTheModels();
  void drawTheTurnColumns();
  // The squad's members the game shows, or our own character alone without a squad.
  void takeMembers();
  // The player character of that agent id, or null.
  const game::Character* playerCharacter(std::uint32_t agentId) const;

  std::vector<Physics::Follower> followers_;  // room kept across frames
  std::vector<const game::Character*> members_;
  std::vector<gadgets::GadgetSnapshot> gadgets_;  // room kept across frames
  bool holdingInput_ = false;                     // the enemy turn's hold applied
  std::vector<Square> targets_;                   // drawing's room kept across frames
  BoardView view_;
  std::vector<Area> arrowAreas_;
};

}  // namespace tsn::mursaat_overseer
