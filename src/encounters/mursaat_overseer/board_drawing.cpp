// What the chess fight shows in the world: the squares rising in a wave with
// the posts that name them, the legal squares of the player's piece, the
// pieces hopping as they capture and tumbling when thrown, the boss's planned
// and running moves as arrows, the fence of the enemy turn and the turn
// columns at the screen's sides. Nothing here changes the board.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/palette.h"
#include "encounters/mursaat_overseer/mursaat_overseer.h"
#include "framework/lobby_calls.h"
#include "ui/notices.h"

namespace tsn::mursaat_overseer {
namespace {

constexpr float kReach = 120.0f;
constexpr std::uint32_t kSquareColour = 0xc4e4f0u;
constexpr std::uint32_t kPostColour = 0xc8555657u;
constexpr std::uint32_t kPostText = 0xe6c4e4f0u;
constexpr std::uint32_t kHighlightBody = 0xf0ffd7aau;
constexpr std::uint32_t kHighlightRim = 0xffffd278u;
constexpr float kModelScale = 200.0f;
constexpr float kPostScale = 160.0f;
constexpr float kRiseMs = 800.0f;
constexpr float kWaveMs = 2500.0f;
constexpr float kFenceHeight = 150.0f;
constexpr ArrowParams kArrow{40.0f, 110.0f, 70.0f};

std::uint32_t withAlpha(std::uint32_t colour, std::uint32_t alpha) { return (colour & 0x00ffffffu) | (alpha << 24); }
// The factor must lie in 0..1, as a larger one could push the alpha past its byte; the arrow code
// clamps before calling.
std::uint32_t alphaTimes(std::uint32_t colour, float a) {
  return withAlpha(colour, static_cast<std::uint32_t>(std::lround(static_cast<float>(colour >> 24) * a)));
}
// Clamps before rounding, so 0.5 becomes 128 and anything above 1 stays at 255.
std::uint32_t unitAlpha(float a) { return static_cast<std::uint32_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)); }

AreaStyle paletteStyle(palette::Name edge, std::uint32_t fill, float width, std::int32_t word) {
  return applyPalette(AreaStyle{palette::colour(edge), fill, width, word, 0}, 1.0f);
}
AreaStyle legalSquareStyle() {
  const std::uint32_t edge = palette::colour(palette::Name::LegalSquare);
  return paletteStyle(palette::Name::LegalSquare, withAlpha(edge, 0), 14.0f, 2);
}
AreaStyle legalRingStyle() { return paletteStyle(palette::Name::LegalMove, 0, 10.0f, 0); }

// The board's index range: the main board, or the PvP board inside it.
struct Bounds {
  int low;
  int high;
};

// A piece stands lowered into the floor until the board has risen where it is.
glm::vec3 risen(glm::vec3 point, float f, const pack_format::Mesh& mesh, float scale) {
  // Since z points down, adding to it lowers the piece: at f = 0 by its scaled mesh size and 20
  // inches more, at f = 1 not at all.
  point.z += (1.0f - f) * (mesh.scale * scale + 20.0f);
  return point;
}

// Once the wave has passed the board's far corner everything stands full,
// which is what the steady frames of the whole fight ask for.
bool risenEverywhere(float msTicked, bool leaving) { return !leaving && msTicked >= kWaveMs + kRiseMs; }

// The pieces' meshes for one frame, each looked up by name the first time a
// piece of its kind is drawn: a frame draws thirty pieces of six kinds. Only
// the kinds drawn are asked for, so a missing mesh is told of as before.
class FrameMeshes {
 public:
  const pack_format::Mesh& operator()(PieceKind kind) {
    // A negative kind turns into a huge unsigned index, so the single upper bound test below
    // catches it as well.
    const auto index = static_cast<std::size_t>(kind);
    // Any other value draws as a pawn, as pieceMesh gives it.
    const pack_format::Mesh*& found = found_[index < found_.size() ? index : static_cast<std::size_t>(PieceKind::Pawn)];
    // A null entry means the kind has not been asked for yet. The object lives for one call of
    // drawTheModels, so the pointers are not kept from frame to frame.
    if (found == nullptr) found = &pieceMesh(kind);
    return *found;
  }

 private:
  std::array<const pack_format::Mesh*, 6> found_{};
};

}  // namespace

void drawSquare(Square square, float inset, const AreaStyle& style) {
  // The rectangle faces along x, the rank axis, so its length comes from the rank's stripe and its
  // width from the file's. The inset is taken off both sides, hence twice.
  queueArea(Area::rectangle(squareCentre(square), {-1.0f, 0.0f}, indexWidth(square.rank) - 2.0f * inset,
                            indexWidth(square.file) - 2.0f * inset),
            style, kReach);
}

AreaStyle legalMoveStyle() {
  return paletteStyle(palette::Name::LegalMove, palette::colour(palette::Name::LegalMove), 3.0f, 0);
}

// Builds the pose of a capturing piece t milliseconds into its hop. With several set it leaps 150
// inches by 450 ms and is down at 540 ms, without tilting. Otherwise it rises 60 inches leaning
// one way, swings to the other lean between 450 and 540 ms, then settles until 890 ms. The phases
// meet at equal lift and tilt, so changing one end value means changing its neighbour, or the
// piece jumps.
glm::mat4 hopTransform(const glm::vec3& point, glm::vec2 facing, glm::vec2 direction, float t, bool several) {
  float lift = 0.0f;
  float tilt = 0.0f;
  if (several) {
    if (t < 450.0f) {
      const float s = 1.0f - t / 450.0f;
      // Fast at first and slowing to the top: at 225 ms s is 0.5 and the lift 112.5 inches.
      lift = 150.0f * (1.0f - s * s);
    } else if (t < 540.0f) {
      const float s = (t - 450.0f) / 90.0f;
      lift = 150.0f * (1.0f - s * s);
    }
  } else if (t < 450.0f) {
    const float u = smoothstep(t / 450.0f);
    lift = 60.0f * u;
    tilt = -0.6f * u;
  } else if (t < 540.0f) {
    const float s = (t - 450.0f) / 90.0f;
    const float q = s * s;
    lift = 60.0f;
    // The squared weight starts slowly and ends fast, taking the tilt from -0.6 to 0.35 radians.
    tilt = 0.35f * q - 0.6f * (1.0f - q);
  } else {
    const float g = std::min(1.0f, (t - 540.0f) / 350.0f);
    const float u = 1.0f - smoothstep(g);
    lift = 60.0f * u;
    tilt = 0.35f * u;
  }
  glm::mat4 placement = glm::translate(glm::mat4(1.0f), {point.x, point.y, point.z - lift});
  // The horizontal axis at right angles to the direction, so the piece tips along its line of
  // attack. A zero direction leaves no axis to normalise, and the tilt is then skipped.
  const glm::vec3 axis{direction.y, -direction.x, 0.0f};
  if (tilt != 0.0f && glm::length(axis) > 1e-6f) placement = glm::rotate(placement, tilt, glm::normalize(axis));
  // A zero or NaN facing falls back to the low-x direction, the way white pieces are turned.
  if (!(glm::length(facing) > 1e-6f)) facing = {-1.0f, 0.0f};
  return placement * graphics::modelMatrix({0.0f, 0.0f, 0.0f}, facing, kModelScale);
}

// How far the board has risen at a point, from 0 to 1. The wave starts at the high-x, high-y
// corner and crosses to the opposite one in kWaveMs, each point taking kRiseMs to come up. At the
// board's centre a is 0.5, so the rise starts at 1250 ms and is complete at 2050 ms.
float MursaatOverseer::postRise(const glm::vec3& point) const {
  if (risenEverywhere(msTicked, leaving)) return 1.0f;
  // 5241.5 is the board's high-y edge and 5026 twice its size, so a runs from 0 at the first
  // corner to 1 at the last. These numbers must follow the constants in board.h. The clamp covers
  // posts and pieces outside the board.
  const float a = std::clamp((5241.5f - point.y + 3898.5f - point.x) / 5026.0f, 0.0f, 1.0f);
  const float rise = std::clamp((msTicked - kWaveMs * a) / kRiseMs, 0.0f, 1.0f);
  // Leaving uses 1 - a, so the wave runs back: the corner that rose last sinks first.
  const float sink = leaving ? std::clamp((msLeaving - kWaveMs * (1.0f - a)) / kRiseMs, 0.0f, 1.0f) : 0.0f;
  // Both parts are eased, and the lower one wins, so a board told to leave while still rising does
  // not jump up to full height first.
  return std::min(rise * rise * (3.0f - 2.0f * rise), 1.0f - sink * sink * (3.0f - 2.0f * sink));
}

void MursaatOverseer::drawPost(const pack_format::Mesh& mesh, const glm::vec3& point, glm::vec2 facing,
                               const char* text) {
  const float k = postRise(point);
  // The model's origin lies 90 inches below the point even when fully risen, and further down by
  // the scaled mesh size and 20 inches while k is 0.
  const glm::vec3 at{point.x, point.y, point.z + 90.0f + (1.0f - k) * (kPostScale * mesh.scale + 20.0f)};
  graphics::drawModelFacing(mesh, at, facing, kPostScale, kPostColour, 0);
  // Placed relative to the lowered post, not the floor point, so the text rises and sinks with it.
  const glm::vec3 label{at.x + 7.0888f * facing.x, at.y + 7.0888f * facing.y, at.z - 130.70432f};
  // The two directions are unit vectors at right angles. The second points up and back from the
  // facing, which lays the text on a slope.
  graphics::drawWorldText(label, {-facing.y, facing.x, 0.0f},
                          {-0.784093f * facing.x, -0.784093f * facing.y, -0.620643f}, text, kPostText, 94.0f, 1);
}

void MursaatOverseer::drawPieceModel(std::uint32_t follower, const pack_format::Mesh& mesh, const glm::vec3& point,
                                     glm::vec2 facing, std::uint32_t body, std::uint32_t rim) {
  // A follower that is the capturer in a running capture is posed by that capture's age; the first
  // match wins and ends the search. Anything else stands plainly at its point.
  for (const Capture& capture : captures) {
    if (capture.capturer && *capture.capturer == follower) {
      graphics::drawModel(mesh, hopTransform(point, facing, capture.direction, capture.age, capture.several), body,
                          rim, 0);
      return;
    }
  }
  graphics::drawModelFacing(mesh, point, facing, kModelScale, body, rim);
}

void MursaatOverseer::draw(int moment) {
  if (moment == 0) {
    drawTheGround();
  } else if (moment == 1) {
    drawTheModels();
  } else if (moment == 4) {
    drawTheTurnColumns();
  }
}

void MursaatOverseer::drawLegalMarks(std::size_t index, bool dropIdle) {
  const Piece& piece = pieces[index];
  // view_ and targets_ are members used as buffers, refilled on each call. Their contents hold for
  // one piece at a time, so read them before marking the next one.
  boardViewFor(index, view_);
  const BoardView& view = view_;
  legalTargets(piece.kind, piece.square, view, targets_);
  if (dropIdle) dropIdleSquares(targets_);
  const AreaStyle ring = legalRingStyle();
  const AreaStyle dot = legalMoveStyle();
  for (const Square& target : targets_) {
    // A target holding something to capture gets a wide ring of radius 70, a plain move a small
    // dot of radius 18.
    const bool capture = std::find(view.capturable.begin(), view.capturable.end(), target) != view.capturable.end();
    queueArea(Area::circle(squareCentre(target), capture ? 70.0f : 18.0f), capture ? ring : dot, kReach);
  }
}

void MursaatOverseer::drawTheGround() {
  // The high bound is exclusive: the PvP board covers indices 2 to 9 of the main grid.
  const Bounds bounds = active.pvp ? Bounds{2, 10} : Bounds{0, kBoardSquares};
  // Risen alike, as the whole board is once the wave has passed, squares share their alphas.
  const bool allRisen = risenEverywhere(msTicked, leaving);
  // No drawn square has a negative rise, so the first one always computes its alphas. Later
  // squares reuse them until the rise changes.
  float alphasRise = -1.0f;
  std::uint32_t edge = 0;
  std::uint32_t fill = 0;
  for (int rank = bounds.low; rank < bounds.high; ++rank) {
    for (int file = bounds.low; file < bounds.high; ++file) {
      // Half the squares are drawn, those with an odd sum of rank and file, which gives the
      // chequered look.
      if ((rank + file) % 2 == 0) continue;
      const Square square{file, rank};
      const float f = allRisen ? 1.0f : postRise(squareCentre(square));
      if (!(f > 0.0f)) continue;
      if (f != alphasRise) {
        alphasRise = f;
        edge = unitAlpha(f * visual.boardEdgeOpacity);
        fill = unitAlpha(f * visual.boardInnerOpacity);
      }
      if (edge == 0 && fill == 0) continue;  // shows nothing, so asks the decals for nothing
      // The edge is a fifth of the square's narrower side, 36.8 inches where a 184 inch stripe is
      // involved.
      const AreaStyle style{withAlpha(kSquareColour, edge), withAlpha(kSquareColour, fill),
                            0.2f * std::min(indexWidth(file), indexWidth(rank)), 2, 0};
      drawSquare(square, 0.0f, style);
    }
  }
  const AreaStyle outline = legalSquareStyle();
  if (const std::optional<std::size_t> ours = ourPiece()) {
    drawSquare(pieces[*ours].square, 20.0f, outline);
    // Idle squares are dropped from the player's own marks unless the squares are shared. The
    // carriers' marks below keep them and do not wait for the turn.
    if (isPlayersTurn(fightMs())) drawLegalMarks(*ours, !active.squaresShared);
  }
  if (!active.pvp) return;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (!piece.inPlay || !piece.carrier || !piece.onTheBoard) continue;
    drawSquare(piece.square, 20.0f, outline);
    drawLegalMarks(i, false);
  }
}

void MursaatOverseer::drawTheModels() {
  const Bounds bounds = active.pvp ? Bounds{2, 10} : Bounds{0, kBoardSquares};
  // The posts stand 12 inches outside the outermost stripes: at offset -12 on the main board, and
  // at 394 on the PvP board, whose first stripe starts at 406.
  const float nearEdge = indexCentre(bounds.low) - indexWidth(bounds.low) / 2.0f - 12.0f;
  const float farEdge = indexCentre(bounds.high - 1) + indexWidth(bounds.high - 1) / 2.0f + 12.0f;
  // Found by name once for the frame's posts.
  const pack_format::Mesh& post = lobbyCalls().packs.mesh("POST");
  for (int i = bounds.low; i < bounds.high; ++i) {
    // Counted from the low bound, so the PvP board's labels start again at a and 1.
    const char letter[2] = {static_cast<char>('a' + (i - bounds.low)), '\0'};
    char number[4] = {};
    // to_chars writes no terminator. The array is zeroed and its last byte kept out of reach, so
    // the text stays terminated.
    std::to_chars(number, number + 3, i - bounds.low + 1);
    const float centre = indexCentre(i);
    // boardPoint takes the rank offset first, so letters line the two rank edges and numbers the
    // two file edges. Each post faces inwards across the board.
    drawPost(post, boardPoint(nearEdge, centre), {-1.0f, 0.0f}, letter);
    drawPost(post, boardPoint(farEdge, centre), {1.0f, 0.0f}, letter);
    drawPost(post, boardPoint(centre, nearEdge), {0.0f, 1.0f}, number);
    drawPost(post, boardPoint(centre, farEdge), {0.0f, -1.0f}, number);
  }

  FrameMeshes meshOf;

  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (!piece.inPlay) continue;
    const std::uint32_t body = palette::mixColours(piece.black ? kBlackBody : kWhiteBody, kHighlightBody, piece.highlight);
    const std::uint32_t rim = palette::mixColours(piece.black ? kBlackRim : kWhiteRim, kHighlightRim, piece.highlight);
    const glm::vec3 at = piecePosition(i);
    const pack_format::Mesh& mesh = meshOf(piece.kind);
    // The rise is taken at the piece's present position rather than its square, so a moving piece
    // follows the floor beneath it.
    drawPieceModel(static_cast<std::uint32_t>(i), mesh, risen(at, postRise(at), mesh, kModelScale),
                   piece.black ? glm::vec2(1.0f, 0.0f) : glm::vec2(-1.0f, 0.0f), body, rim);
  }
  for (const ThrownBody& thrown : thrownBodies) {
    graphics::drawModel(meshOf(thrown.kind), thrown.transform, thrown.colour, 0, 0);
  }
  for (const Capture& capture : captures) {
    // A captured piece is drawn here until it is marked thrown. It uses the physics body's
    // position when there is one, else the position stored with the capture.
    if (capture.thrown) continue;
    std::optional<glm::vec3> body = physics ? physics->bodyPosition(capture.piece) : std::nullopt;
    graphics::drawModelFacing(meshOf(capture.kind), body.value_or(capture.position), capture.facing, kModelScale,
                              capture.colour, 0);
  }

  const AreaStyle planned = paletteStyle(palette::Name::EnemyMove, palette::colour(palette::Name::EnemyMovePlanned),
                                         10.0f, 0);
  const AreaStyle running = paletteStyle(palette::Name::EnemyMove, palette::colour(palette::Name::EnemyMove), 10.0f, 0);
  for (const MoveArrow& arrow : arrows) {
    const float a = std::clamp(arrow.alpha, 0.0f, 1.0f);
    AreaStyle style = planned;
    style.edge = alphaTimes(planned.edge, a);
    // An arrow without progress is a planned move: it keeps the planned fill and is drawn as
    // dashes. With progress it is one joined arrow whose fill shifts towards the running colour, a
    // quarter of the way at 0.25.
    style.fill = alphaTimes(palette::mixColours(planned.fill, running.fill, arrow.progress.value_or(0.0f)), a);
    drawPathArrows(pathOfMove(arrow.kind, arrow.from, arrow.to), kArrow, style, !arrow.progress, arrowAreas_);
  }

  for (const Enemy& enemy : enemies) {
    // The extra bit separates enemy ids from piece indices, which share the follower numbering in
    // the physics lookup and in the capture search.
    const std::uint32_t follower = static_cast<std::uint32_t>(enemy.id) | kEnemyFollowerBit;
    std::optional<glm::vec3> body = physics ? physics->bodyPosition(follower) : std::nullopt;
    const glm::vec3 at = body.value_or(enemy.position);
    const pack_format::Mesh& mesh = meshOf(enemy.kind);
    drawPieceModel(follower, mesh, risen(at, postRise(at), mesh, kModelScale), {1.0f, 0.0f}, kBlackBody, kBlackRim);
  }

  const std::optional<std::size_t> ours = ourPiece();
  // The fence is drawn outside the player's turn, so anything added below this return would also
  // vanish during it.
  if (!ours || isPlayersTurn(fightMs())) return;
  const Square square = pieces[*ours].square;
  const glm::vec3 c = squareCentre(square);
  const float hr = indexWidth(square.rank) / 2.0f;
  const float hf = indexWidth(square.file) / 2.0f;
  // Corners are listed in order around the square, x spanning the rank's width and y the file's;
  // the modulo in the loop joins the last to the first.
  const glm::vec3 corners[4] = {{c.x - hr, c.y - hf, c.z}, {c.x + hr, c.y - hf, c.z}, {c.x + hr, c.y + hf, c.z},
                                {c.x - hr, c.y + hf, c.z}};
  const std::uint32_t wall = palette::colour(palette::Name::LegalWall);
  for (int i = 0; i < 4; ++i) {
    graphics::drawWallSegment(corners[i], corners[(i + 1) % 4], kFenceHeight, wall, withAlpha(wall, 0));
  }
}

void MursaatOverseer::drawTheTurnColumns() {
  if (!clock.start || clock.won || visual.turnColumnPx <= 0) return;
  const float scale = graphics::uiScale();
  // Rejects a zero, negative or NaN scale before it is used as a divisor.
  if (!(scale > 0.0f)) return;
  const auto [remaining, length] = turnTimeLeft(fightMs());
  const notices::Kind kind = isPlayersTurn(fightMs()) ? notices::Kind::Note : notices::Kind::Warning;
  const glm::vec2 screen = graphics::screenSize();
  // The setting is in pixels and is divided by the interface scale: 24 pixels at a scale of 1.5
  // make a width of 16.
  const glm::vec2 size{static_cast<float>(visual.turnColumnPx) / scale, screen.y};
  notices::drawProgressBar(kind, remaining, length, {0.0f, 0.0f}, size);
  notices::drawProgressBar(kind, remaining, length, {screen.x - size.x, 0.0f}, size);
}

}  // namespace tsn::mursaat_overseer
