// The pieces as bodies of the physics world once they leave the board: the
// captures flung past the board's edge after their capturer lands, the pieces
// that die with their players, the spikes that the game raises on the board's
// 3 × 3 blocks and the Protect bubbles that save pieces from them.
//
// What the squad must see alike (the spikes' throws and kicks) draws from the
// closed step's shared engine with a use number per body, block and rising, and
// its angles go through the squad's own sine and cosine. The captures draw from
// this copy's own engine: they only have to look right.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "encounters/mursaat_overseer/mursaat_overseer.h"
#include "framework/agreed_maths.h"
#include "framework/arcdps.h"
#include "framework/shared_engine.h"
#include "game/agents.h"

namespace tsn::mursaat_overseer {
namespace {

// World z grows downwards: a launch has a negative z velocity, and a height above the board is
// kBoardZ - z. The apex and flight sums below assume bodies fall at this rate.
constexpr float kGravity = 1300.0f;
// Both times count from addCapture. The record outlives its throw by 350 ms, until kCaptureGoneMs.
constexpr float kCaptureThrowMs = 540.0f;
constexpr float kCaptureGoneMs = 890.0f;
constexpr float kBoardLowX = kBoardHighX - kBoardSize;
constexpr float kBoardHighY = kBoardLowY + kBoardSize;
// Squared, so that the bubble test compares squared distances and needs no root.
constexpr float kBubbleReach2 = 180.0f * 180.0f;
constexpr float kKickHeight = 150.0f;
constexpr float kDefaultBubbleMs = 6000.0f;
constexpr std::uint32_t kThrownColour = 0xcdc4e4f0u;
constexpr double kPi = 3.14159265358979323846;

// The engine's top 24 bits as a fraction in [0, 1): the same in every build.
double unitDraw(std::mt19937& engine) { return static_cast<double>(engine() >> 8) / 16777216.0; }

std::uint32_t pieceNumber(std::size_t index) { return static_cast<std::uint32_t>(index + 1); }

}  // namespace

// Takes six draws in a fixed order: tilt, heading, apex, then the three spins. Copies that start
// from the same shared engine get the same launch only while that order and count stay as they
// are.
Launch launchVelocity(std::mt19937& engine, float gravity) {
  // The root spreads the tilts evenly over the cone's disc; a plain draw would crowd them around
  // the vertical.
  const double tilt = 0.3 * std::sqrt(unitDraw(engine));
  const double heading = 2.0 * kPi * unitDraw(engine);
  const double apex = 300.0 + 300.0 * unitDraw(engine);
  const double cosTilt = agreed::cos(tilt);
  const double sinTilt = agreed::sin(tilt);
  // Dividing by cosTilt leaves the vertical part at sqrt(2 g apex) whatever the tilt, so the rise
  // stays between 300 and 600. For an apex of 300 that is sqrt(780000), about 883.
  const double speed = std::sqrt(2.0 * static_cast<double>(gravity) * apex) / cosTilt;
  Launch launch;
  launch.velocity = {static_cast<float>(agreed::cos(heading) * sinTilt * speed),
                     static_cast<float>(agreed::sin(heading) * sinTilt * speed),
                     static_cast<float>(-cosTilt * speed)};
  for (int axis = 0; axis < 3; ++axis) launch.spin[axis] = static_cast<float>(12.0 * unitDraw(engine) - 6.0);
  return launch;
}

void MursaatOverseer::throwPiece(std::uint32_t follower, PieceKind kind, std::uint32_t colour, glm::vec3 fallback,
                                 glm::vec2 facing, glm::vec3 velocity, glm::vec3 spin) {
  if (!physics) return;
  // Read before the follower is released, so that the throw starts where the body was last; the
  // fallback serves when it has no body position.
  const glm::vec3 start = physics->bodyPosition(follower).value_or(fallback);
  physics->releaseFollower(follower);
  const std::optional<std::uint32_t> body = physics->throwMesh(pieceMesh(kind), 200.0f, start, facing, velocity, spin);
  // The identity transform is a placeholder until readTheThrownBodies fetches the real one. If no
  // body was made nothing is listed, though the follower is already released.
  if (body) thrownBodies.push_back({kind, colour, *body, follower, glm::mat4(1.0f), false});
}

void MursaatOverseer::pieceDiesWithItsPlayer(std::size_t index) {
  Piece& piece = pieces[index];
  const glm::vec3 at = piecePosition(index);
  const std::optional<Square> under = squareAt(at);
  // On risen spikes it is flung up; anywhere else it topples where it stands.
  Launch launch{{0.0f, 0.0f, 0.0f}, {-0.0f, -2.0f, 0.0f}};
  // State 2 means risen. On a block that is only marked (state 1) the piece still topples.
  if (under && spikeBlocks[squareBlock(*under)].state == 2) launch = launchVelocity(engine, kGravity);
  // Once out of play, the piece is skipped by raiseTheSpikes and cannot be thrown a second time.
  piece.inPlay = false;
  arcdps::writePoint(kPlayedPiece, pieceNumber(index), at, 0, 0, 0.0f);
  throwPiece(static_cast<std::uint32_t>(index), piece.kind, kThrownColour, piece.position, {-1.0f, 0.0f},
             launch.velocity, launch.spin);
}

// Only records the capture and fixes its direction; advanceTheCaptures throws it later. Position
// and facing are kept because the piece's body may have no position by then.
void MursaatOverseer::addCapture(std::optional<std::uint32_t> capturer, std::uint32_t piece, PieceKind kind,
                                 std::uint32_t colour, glm::vec3 position, glm::vec2 facing, bool several,
                                 std::string message) {
  Capture capture;
  capture.capturer = capturer;
  capture.piece = piece;
  capture.kind = kind;
  capture.colour = colour;
  capture.position = position;
  capture.facing = facing;
  // Away from the capturer; without one, towards the nearest edge.
  bool away = false;
  if (capturer && physics) {
    if (const std::optional<glm::vec3> by = physics->bodyPosition(*capturer)) {
      const glm::vec3 from = physics->bodyPosition(piece).value_or(position);
      const glm::vec2 v{from.x - by->x, from.y - by->y};
      const float length = std::sqrt(v.x * v.x + v.y * v.y);
      // Two bodies within a unit of each other give no usable direction, and dividing by a length
      // near 0 would blow up, so the edge rule below decides.
      if (length > 1.0f) {
        capture.direction = v / length;
        away = true;
      }
    }
  }
  if (!away) {
    // Same order as towards: high x, low x, low y, high y. Distances of 50, 900, 300 and 650 pick
    // index 0, so the piece goes towards +x; on a tie the earlier entry wins.
    const float edges[4] = {kBoardHighX - position.x, position.x - kBoardLowX, position.y - kBoardLowY,
                            kBoardHighY - position.y};
    const glm::vec2 towards[4] = {{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}};
    int nearest = 0;
    for (int i = 1; i < 4; ++i) {
      if (edges[i] < edges[nearest]) nearest = i;
    }
    capture.direction = towards[nearest];
  }
  // A piece nobody took is thrown in the next frame.
  capture.age = capturer ? 0.0f : kCaptureThrowMs;
  capture.several = several;
  capture.message = std::move(message);
  captures.push_back(std::move(capture));
}

// Throws each capture once, when its age reaches kCaptureThrowMs. The throw comes before the
// erase, so a long frame loses nothing: a step of 400 ms from age 500 to 900 throws the piece and
// drops the record in the same call.
void MursaatOverseer::advanceTheCaptures(float dtMs) {
  for (Capture& capture : captures) {
    capture.age += dtMs;
    if (capture.thrown || capture.age < kCaptureThrowMs) continue;
    // The run fails at the moment of the throw, not when the capture is recorded. An empty message
    // means this capture fails nothing.
    if (!capture.message.empty()) failRun(capture.message, kPieceCaptured);
    // Turns the direction by up to a quarter radian, about 14 degrees, either way; (o, m) remains
    // a unit vector.
    const double turn = -0.25 + 0.5 * unitDraw(engine);
    const double c = agreed::cos(turn);
    const double s = agreed::sin(turn);
    const auto o = static_cast<float>(capture.direction.x * c - capture.direction.y * s);
    const auto m = static_cast<float>(capture.direction.y * c + capture.direction.x * s);
    const glm::vec3 p =
        physics ? physics->bodyPosition(capture.piece).value_or(capture.position) : capture.position;
    constexpr float kNever = std::numeric_limits<float>::infinity();
    // Distance along the path to the x edge it is heading for. A zero component never reaches that
    // edge, so infinity leaves the choice to the other axis.
    const float tx = o > 0.0f ? (kBoardHighX - p.x) / o : o < 0.0f ? (kBoardLowX - p.x) / o : kNever;
    const float ty = m > 0.0f ? (kBoardHighY - p.y) / m : m < 0.0f ? (kBoardLowY - p.y) / m : kNever;
    // The nearer crossing is where the path leaves the board. With o = 0.6 and 300 to go in x, tx
    // is 500; with m = 0.8 and 200 to go in y, ty is 250, so 250 counts. A piece already outside
    // gives 0, not a negative distance.
    const float toEdge = std::max(0.0f, std::min(tx, ty));
    const auto apex = static_cast<float>(250.0 + 200.0 * unitDraw(engine));
    const float vz = std::sqrt(2.0f * kGravity * apex);
    // Time up and back down to the starting height. An apex of 250 gives vz of about 806 and a
    // flight of about 1.24 s.
    const float flight = 2.0f * vz / kGravity;
    const auto overshoot = static_cast<float>(200.0 + 400.0 * unitDraw(engine));
    // Sets the ground speed so that the piece is 200 to 600 past the edge when it is back at its
    // starting height: (250 + 200) / 1.24 is about 363 per second.
    const float ground = (toEdge + overshoot) / flight;
    const auto w = static_cast<float>(10.0 * (0.6 + 0.4 * unitDraw(engine)));
    // The spin axis (-m, o, 0) is level and at right angles to the path, so the piece tumbles
    // along its line of flight.
    throwPiece(capture.piece, capture.kind, capture.colour, capture.position, capture.facing,
               {o * ground, m * ground, -vz}, {-m * w, o * w, 0.0f});
    capture.thrown = true;
  }
  std::erase_if(captures, [](const Capture& capture) { return capture.thrown && capture.age >= kCaptureGoneMs; });
}

// Refreshes the positions that raiseTheSpikes uses for its kicks and drops bodies the physics
// world no longer has. Erasing shifts the later indices, and those indices go into the kicks' use
// numbers.
void MursaatOverseer::readTheThrownBodies() {
  if (!physics) return;
  for (ThrownBody& thrown : thrownBodies) {
    if (const std::optional<glm::mat4> transform = physics->bodyTransform(thrown.body)) {
      thrown.transform = *transform;
    } else {
      thrown.gone = true;
    }
  }
  std::erase_if(thrownBodies, [](const ThrownBody& thrown) { return thrown.gone; });
}

// ---------------------------------------------------------------------------
// Spikes and bubbles
// ---------------------------------------------------------------------------
std::array<std::int32_t, 16> MursaatOverseer::spikeStates() {
  // One entry per block: 0 for neither, 1 for marked, 2 for up. When gadgets on the same block
  // differ, the last one in either state decides.
  std::array<std::int32_t, 16> states{};
  gadgetSnapshots(gadgets_);
  for (const gadgets::GadgetSnapshot& gadget : gadgets_) {
    const std::optional<Square> under = squareAt(gadget.position);
    if (!under) continue;
    if (gadget.movementState == kSpikesMarked) states[squareBlock(*under)] = 1;
    if (gadget.movementState == kSpikesUp) states[squareBlock(*under)] = 2;
  }
  return states;
}

// Acts on changes of state, not on states: a block that stays up throws and kicks only in the
// frame it rises. That frame judges the pieces first, then the bodies already thrown.
void MursaatOverseer::raiseTheSpikes(float dtMs) {
  const std::array<std::int32_t, 16> states = spikeStates();
  bool marked[16] = {};
  bool anyMarked = false;
  for (int i = 0; i < 16; ++i) {
    SpikeBlock& block = spikeBlocks[i];
    const std::int32_t n = states[i];
    if (n == block.state) {
      block.msInState += dtMs;
      continue;
    }
    marked[i] = n == 1;
    anyMarked = anyMarked || marked[i];
    block.state = n;
    block.msInState = 0.0f;
    if (n != 2) continue;
    ++block.timesUp;
    const auto rising = static_cast<std::uint32_t>(block.timesUp);
    const auto blockIndex = static_cast<std::uint32_t>(i);
    const std::optional<std::size_t> ours = ourPiece();
    for (std::size_t index = 0; index < pieces.size(); ++index) {
      Piece& piece = pieces[index];
      const bool isOurs = ours == index;
      // Another player's piece is left alone here; only our own and those without a player are
      // judged.
      if (!piece.inPlay || (!isOurs && piece.player)) continue;
      // Our piece counts where it really is, which may be off its square; an unplayed one counts
      // at its square's centre.
      const glm::vec3 p = isOurs ? piecePosition(index) : squareCentre(piece.square);
      const std::optional<Square> under = squareAt(p);
      if (!under || squareBlock(*under) != i) continue;
      const bool saved = std::any_of(bubbles.begin(), bubbles.end(), [&](const ProtectBubble& bubble) {
        const float dx = bubble.position.x - p.x;
        const float dy = bubble.position.y - p.y;
        // Flat distance, height ignored, the rim included: dx = 108 and dy = 144 give 11664 +
        // 20736 = 32400, exactly the limit, and the piece is saved.
        return dx * dx + dy * dy <= kBubbleReach2;
      });
      if (saved) {
        if (isOurs) log::debugFormat("MO: a Protect bubble saves our piece from the spikes on {}.", squareName(*under));
        continue;
      }
      if (isOurs) {
        log::debugFormat("MO: the spikes catch our piece on {}.", squareName(*under));
        loseLifeLogged("Your piece was killed", kPieceKilled);
        // Read after the life is taken: while the run has not failed, our piece stays in play and
        // is not thrown.
        if (!failed) continue;
      }
      // From the low end: 4 bits holding 2, 4 bits of block, 12 bits of rising, then the piece
      // index. Index 3, rising 2, block 5 gives (196608 + 32 + 5) * 16 + 2 = 3146322. A rising of
      // 4096 or more would run into the index.
      const auto use = static_cast<EngineUse>(((static_cast<std::uint32_t>(index) * 65536u + rising * 16u + blockIndex) * 16u) | 2u);
      std::mt19937 shared = sharedEngine(use, lastRoll);
      const Launch launch = launchVelocity(shared, kGravity);
      piece.inPlay = false;
      arcdps::writePoint(piece.player ? kPlayedPiece : kUnplayedPiece, pieceNumber(index), p, 0, 0, 0.0f);
      throwPiece(static_cast<std::uint32_t>(index), piece.kind, kThrownColour, piece.position, {-1.0f, 0.0f},
                 launch.velocity, launch.spin);
    }
    for (std::size_t j = 0; j < thrownBodies.size() && physics; ++j) {
      const glm::vec3 at{thrownBodies[j].transform[3]};
      const std::optional<Square> under = squareAt(at);
      if (!under || squareBlock(*under) != i || kBoardZ - at.z > kKickHeight) continue;
      // Laid out like the throw's number with 65536 added, which equals 256 more risings. Body 0,
      // rising 2, block 5 gives 66130, where piece 0's throw has 594; the two stay apart while a
      // block rises fewer than 256 times.
      const auto use = static_cast<EngineUse>(((rising + 4096u * static_cast<std::uint32_t>(j)) * 16u + blockIndex) * 16u + 65538u);
      std::mt19937 shared = sharedEngine(use, lastRoll);
      const Launch launch = launchVelocity(shared, kGravity);
      physics->kick(thrownBodies[j].body, launch.velocity, launch.spin);
    }
  }
  if (!anyMarked) return;
  std::string blocks;
  // Highest row first, so the text reads like the board. Block 5 alone gives
  // "..../..../.X../....".
  for (int row = 3; row >= 0; --row) {
    if (row != 3) blocks += '/';
    for (int column = 0; column < 4; ++column) blocks += marked[row * 4 + column] ? 'X' : '.';
  }
  log::debugFormat("MO spikes marked {}s into the fight: {}", static_cast<int>(fightMs() / 1000.0f), blocks);
}

// Looks for a place on the ground first, then at the target, then at the source. The effect counts
// as handled even when no place is found.
bool MursaatOverseer::takeProtectBubble(const EffectEvent& effect) {
  std::optional<glm::vec3> place;
  bool onTheGround = false;
  if (const auto placed = effect_hook::groundPosition(effect.groundPlacement)) {
    place = glm::vec3{(*placed)[0], (*placed)[1], (*placed)[2]};
    onTheGround = true;
  } else if (effect.target != nullptr) {
    place = agents::positionOf(effect.target);
  } else if (effect.source != nullptr) {
    place = agents::positionOf(effect.source);
  }
  if (!place) {
    log::error("MO Protect bubble with no place");
    return true;
  }
  // A duration below 1 becomes the default; the log line still shows the raw value.
  const float ms = effect.valueC >= 1 ? static_cast<float>(effect.valueC) : kDefaultBubbleMs;
  bubbleQueue.push({*place, ms});
  const std::optional<Square> under = squareAt(*place);
  log::debugFormat("MO: a Protect bubble {} for {} ms{}.", onTheGround ? "on the ground" : "on an agent",
                   effect.valueC, under ? " on " + squareName(*under) : std::string(" off the board"));
  return true;
}

// A bubble ends when its time reaches 0, so one with 10 ms left is gone after a 16 ms step and
// saves nothing from spikes judged afterwards.
void MursaatOverseer::ageTheBubbles(float dtMs) {
  for (ProtectBubble& bubble : bubbles) bubble.msLeft -= dtMs;
  std::erase_if(bubbles, [](const ProtectBubble& bubble) { return bubble.msLeft <= 0.0f; });
}

}  // namespace tsn::mursaat_overseer
