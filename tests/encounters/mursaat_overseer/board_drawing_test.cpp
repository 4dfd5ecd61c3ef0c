// What the chess fight draws, through pipelines that record instead of
// drawing: the squares rising in a wave and sinking back, in the board's
// colours and the user's opacities; our piece's square and its legal marks in
// the players' turn, the fence in the enemy's; the posts round the board; the
// boss's moves as dashed arrows that turn solid; the turn columns at the
// screen's sides; and the hop of a capturing piece.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "board_drawing_fixture.h"
#include "fixtures/counted_allocations.h"

namespace {

using namespace tsn;
using namespace tsn::mursaat_overseer;
using namespace tsn::testing;
using graphics::GroundMarking;

// The lambdas in kBars capture nothing, so they cannot reach a fixture and write to these static
// vectors instead. One call pushes once to each of the three, so index i in all of them is the
// same bar.
std::vector<glm::vec2>& barsDrawn() {
  static std::vector<glm::vec2> bars;
  return bars;
}
std::vector<glm::vec2>& barPlaces() {
  static std::vector<glm::vec2> places;
  return places;
}
std::vector<std::uint32_t>& barColours() {
  static std::vector<std::uint32_t> colours;
  return colours;
}
// Gives a fixed 1280 x 720 size and drops the text, recording only the bars. The place pushed is a
// bar's top centre, not its corner, so a check against a screen edge has to allow for half the
// width.
const notices::detail::Drawing kBars{
    [] { return glm::vec2(1280.0f, 720.0f); },
    [](float size) { return size; },
    [](glm::vec2, const char*, std::uint32_t, float, int) {},
    [](glm::vec2 topCentre, glm::vec2 size, const graphics::ScreenStyle& style, float) {
      barPlaces().push_back(topCentre);
      barsDrawn().push_back(size);
      barColours().push_back(style.fillColour);
    }};

// The recorded bars live outside the fixture and outlast a test, so SetUp clears them before it
// puts kBars in. TearDown takes kBars out before the base class tears down the rest.
class BoardDrawing : public OverseerDrawingTest {
 public:
  void SetUp() override {
    OverseerDrawingTest::SetUp();
    barsDrawn().clear();
    barPlaces().clear();
    barColours().clear();
    notices::detail::useDrawing(&kBars);
  }
  void TearDown() override {
    notices::detail::useDrawing(nullptr);
    OverseerDrawingTest::TearDown();
  }
  // Clears the recorder first, as counts would otherwise add up over calls, and returns a copy, so
  // a later draw does not change what a test already holds.
  std::vector<GroundMarking> ground() {
    recording_.decals.drawn.clear();
    overseer().draw(0);
    graphics::endMoment();
    return recording_.decals.drawn;
  }
  std::vector<std::string> models() {
    drawingEvents().clear();
    recording_.shapes.drawn.clear();
    overseer().draw(1);
    graphics::endMoment();
    return drawingEvents();
  }
  // Draws the same moment as models() but keeps its ground markings, which is where the arrows end
  // up. The drawnMembers count is not cleared here, so a caller that reads it sets it to 0 first.
  std::vector<GroundMarking> arrowMarkings() {
    recording_.decals.drawn.clear();
    overseer().draw(1);
    graphics::endMoment();
    return recording_.decals.drawn;
  }
  // The instances drawn of the mesh of that scale.
  static int instancesOf(const std::vector<std::string>& events, float scale) {
    int count = 0;
    // The space at the end keeps scale 1 from matching "model 1.4 ". An event that starts with
    // "model 2 " and holds "+48" adds 48. Without a plus sign, npos + 1 wraps to 0 and stoi throws
    // on the word "model".
    const std::string prefix = fmt::format("model {} ", scale);
    for (const std::string& e : events) {
      if (e.rfind(prefix, 0) != 0) continue;
      count += std::stoi(e.substr(e.find('+') + 1));
    }
    return count;
  }
  static int allInstances(const std::vector<std::string>& events) {
    int count = 0;
    for (const std::string& e : events) {
      if (e.rfind("model ", 0) == 0) count += std::stoi(e.substr(e.find('+') + 1));
    }
    return count;
  }
  // Returns the first match within half a unit in x and y, with the height ignored, or null. The
  // pointer goes into the caller's vector, which therefore has to outlive it.
  static const GroundMarking* at(const std::vector<GroundMarking>& markings, glm::vec3 point, int kind) {
    for (const GroundMarking& m : markings) {
      if (m.kind == kind && std::abs(m.position[0] - point.x) < 0.5f && std::abs(m.position[1] - point.y) < 0.5f) {
        return &m;
      }
    }
    return nullptr;
  }
  // The legal-square outline, 20 inside the square.
  static const GroundMarking* outlineAt(const std::vector<GroundMarking>& markings, Square square) {
    const glm::vec3 c = squareCentre(square);
    for (const GroundMarking& m : markings) {
      // The field a is half the width: on a 222 stripe the outline gives (222 - 40) / 2 = 91.
      // Colour and profile are compared too, since the board's own square has the same centre.
      if (m.kind == Area::Rectangle && m.edgeColour == palette::colour(palette::Name::LegalSquare) &&
          std::abs(m.position[0] - c.x) < 0.5f && std::abs(m.position[1] - c.y) < 0.5f &&
          m.edgeProfile == 2 && std::abs(m.a - (indexWidth(square.rank) - 40.0f) / 2.0f) < 0.5f) {
        return &m;
      }
    }
    return nullptr;
  }
  static std::vector<const GroundMarking*> circles(const std::vector<GroundMarking>& markings, float radius) {
    std::vector<const GroundMarking*> found;
    for (const GroundMarking& m : markings) {
      if (m.kind == Area::Circle && m.a == radius) found.push_back(&m);
    }
    return found;
  }
  static int squares(const std::vector<GroundMarking>& markings) {
    return static_cast<int>(std::count_if(markings.begin(), markings.end(), [](const GroundMarking& m) {
      // The mask drops the alpha, so a square counts whatever its opacity, even at zero if it was
      // still handed over.
      return m.kind == Area::Rectangle && (m.edgeColour & 0xffffffu) == 0xc4e4f0u;
    }));
  }
  void useDisplay(float width, float height) {
    graphics::setScreenSources(width, height, 0.0f);
    // A failed ASSERT leaves only this helper; the test that called it goes on, already marked as
    // failed.
    ASSERT_TRUE(graphics::updateCamera(&link_));
  }
};

// The wave starts at l1 ({11, 0}) and ends at a12 ({0, 11}). After 1000 ms of rising it has
// reached l1 but not a12; after 1000 ms of leaving, a12 is already gone while l1 still stands.
TEST_F(BoardDrawing, TheSquaresRiseInAWaveFromTheCornerAndSinkTheOtherWay) {
  const Square nearCorner{11, 0};
  const Square farCorner{0, 11};
  struct Case {
    const char* name;
    float ticked;
    std::optional<float> leaving;
    bool nearShows;
    bool farShows;
    int count;
  };
  // A count of -1 is left unchecked, for a board only partly drawn. The whole board draws 72
  // squares, half of 12 x 12. The leaving cases are set 10000 ms after load, when the rise is long
  // over.
  const Case cases[] = {
      {"1000 ms after load", 1000.0f, std::nullopt, true, false, -1},
      {"3300 ms after load", 3300.0f, std::nullopt, true, true, 72},
      {"1000 ms into leaving", 10000.0f, 1000.0f, true, false, -1},
      {"3300 ms into leaving", 10000.0f, 3300.0f, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overseer().msTicked = c.ticked;
    overseer().leaving = c.leaving.has_value();
    overseer().msLeaving = c.leaving.value_or(0.0f);
    const std::vector<GroundMarking> drawn = ground();
    const GroundMarking* near = at(drawn, squareCentre(nearCorner), Area::Rectangle);
    EXPECT_EQ(near != nullptr, c.nearShows);
    if (near != nullptr) {
      EXPECT_EQ(near->edgeColour >> 24, 60u) << "at full strength";
    }
    EXPECT_EQ(at(drawn, squareCentre(farCorner), Area::Rectangle) != nullptr, c.farShows);
    if (c.count >= 0) {
      EXPECT_EQ(squares(drawn), c.count);
    }
  }
  // The other colour is the arena floor's: no square of an even sum.
  const std::vector<GroundMarking> drawn = ground();
  EXPECT_EQ(at(drawn, squareCentre({0, 0}), Area::Rectangle), nullptr);
  EXPECT_EQ(at(drawn, squareCentre({11, 11}), Area::Rectangle), nullptr);
}

TEST_F(BoardDrawing, TheSquaresTakeTheUsersOpacitiesWhileTheLegalMarksStay) {
  ourKingOnF3(1000.0f);
  const std::vector<GroundMarking> shown = ground();
  // b1 lies outside f3 and the eight squares round it, so no legal mark shares its centre.
  const GroundMarking* square = at(shown, squareCentre({1, 0}), Area::Rectangle);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->edgeColour, 0x3cc4e4f0u);
  EXPECT_EQ(square->fillColour, 0x0dc4e4f0u);
  EXPECT_FLOAT_EQ(square->edgeWidth, 36.8f) << "a fifth of the 184 stripe beside it";
  EXPECT_EQ(square->edgeProfile, 2);
  EXPECT_EQ(square->reach, 120.0f);
  EXPECT_EQ(squares(shown), 72);

  overseer().visual.boardEdgeOpacity = 0.0f;
  overseer().visual.boardInnerOpacity = 0.0f;
  const std::vector<GroundMarking> hidden = ground();
  // As squares() ignores the alpha, 0 here means that no marking was handed over at all, not that
  // the squares were drawn transparent.
  EXPECT_EQ(squares(hidden), 0);
  EXPECT_EQ(circles(hidden, 18.0f).size(), 8u);
  EXPECT_NE(outlineAt(hidden, {5, 2}), nullptr) << "our square's outline";
}

TEST_F(BoardDrawing, OurPieceShowsItsMovesInOurTurnAndAFenceInTheEnemys) {
  struct Case {
    const char* name;
    float t;
    bool enemyOnG4;
    std::size_t dots;
    std::size_t rings;
    long walls;
  };
  // The King on f3 has 8 moves. With a rook on g4 one of them becomes a capture, which leaves 7
  // dots and 1 ring. At 5000 ms the turn is the enemy's: dots and rings go and 4 walls stand.
  const Case cases[] = {
      {"the players' turn", 1000.0f, false, 8, 0, 0},
      {"an enemy on g4", 1000.0f, true, 7, 1, 0},
      {"the enemy turn", 5000.0f, false, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    ourKingOnF3(c.t);
    if (c.enemyOnG4) {
      overseer().enemies.push_back({PieceKind::Rook, {6, 3}, std::nullopt, std::nullopt, squareCentre({6, 3}), 3, false});
    }
    const std::vector<GroundMarking> drawn = ground();
    const std::vector<const GroundMarking*> dots = circles(drawn, 18.0f);
    EXPECT_EQ(dots.size(), c.dots);
    for (const GroundMarking* dot : dots) {
      EXPECT_EQ(dot->fillColour, palette::colour(palette::Name::LegalMove));
      EXPECT_EQ(dot->edgeWidth, 3.0f);
    }
    const std::vector<const GroundMarking*> rings = circles(drawn, 70.0f);
    EXPECT_EQ(rings.size(), c.rings);
    if (!rings.empty()) {
      EXPECT_EQ(rings[0]->fillColour, 0u);
      EXPECT_NEAR(rings[0]->position[0], squareCentre({6, 3}).x, 0.5f);
    }
    EXPECT_NE(outlineAt(drawn, {5, 2}), nullptr) << "our square's outline, in any turn";

    const std::vector<std::string> events = models();
    EXPECT_EQ(std::count(events.begin(), events.end(), "shapes 6"), c.walls) << "a wall of two triangles each";
    const std::vector<graphics::ShapeVertex>& wall = recording_.shapes.drawn;
    if (c.walls > 0) {
      // Up is towards negative z, so the smallest z is the top of the wall, 150 above the board.
      const auto top = std::min_element(wall.begin(), wall.end(), [](const auto& a, const auto& b) {
        return a.position[2] < b.position[2];
      });
      EXPECT_FLOAT_EQ(top->position[2], kBoardZ - 150.0f);
      EXPECT_EQ(wall.front().colour, palette::colour(palette::Name::LegalWall));
    }
  }
}

TEST_F(BoardDrawing, PostsNameTheFilesAndRanksOfTheBoardInForce) {
  struct Case {
    const char* name;
    bool pvp;
    int posts;
  };
  // Each of the four sides has a post for every file or rank: 4 x 12 = 48, and 4 x 8 = 32 on the
  // PvP board. The 32 squares expected there are half of 8 x 8.
  const Case cases[] = {{"the main board", false, 48}, {"the PvP board", true, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overseer().applyGameplaySettings({{"pvp", c.pvp}});
    frame();
    risen();
    const std::vector<std::string> drawn = models();
    EXPECT_EQ(instancesOf(drawn, kPostScale), c.posts);
    const std::vector<GroundMarking> board = ground();
    EXPECT_EQ(squares(board), c.pvp ? 32 : 72);
    if (c.pvp) {
      // {1, 2} has an odd sum, so the main board would colour it. It is missing here only because
      // the PvP board's first file is 2.
      EXPECT_EQ(at(board, squareCentre({1, 2}), Area::Rectangle), nullptr) << "outside the inner board";
      EXPECT_NE(at(board, squareCentre({2, 3}), Area::Rectangle), nullptr);
    }
  }
}

TEST_F(BoardDrawing, APlannedMoveIsDashedAndARunningOneASolidArrowTurningToTheMovesColour) {
  const std::uint32_t planned = palette::colour(palette::Name::EnemyMovePlanned);
  const std::uint32_t running = palette::colour(palette::Name::EnemyMove);
  struct Case {
    const char* name;
    PieceKind kind;
    Square to;
    std::optional<float> progress;
    std::uint32_t fill;
    bool bends;
  };
  // A move without progress is planned and dashed. With progress it is solid, even at 0.0, where
  // it still has the planned colour; 0.5 gives the even mix of the two colours. Only the knight's
  // path bends, and so only it needs a ring sector.
  const Case cases[] = {
      {"planned", PieceKind::Rook, {4, 6}, std::nullopt, planned, false},
      {"started", PieceKind::Rook, {4, 6}, 0.0f, planned, false},
      {"half way into its colour", PieceKind::Rook, {4, 6}, 0.5f, palette::mixColours(planned, running, 0.5f), false},
      {"a knight's", PieceKind::Knight, {5, 8}, std::nullopt, planned, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overseer().arrows = {{1, c.kind, {4, 10}, c.to, c.progress, 1.0f, false}};
    recording_.decals.drawnMembers = 0;
    const std::vector<GroundMarking> drawn = arrowMarkings();
    ASSERT_FALSE(drawn.empty());
    if (!c.progress) {
      EXPECT_GT(drawn.size(), 3u) << "dashes";
      for (const GroundMarking& m : drawn) EXPECT_EQ(m.fillColour, c.fill);
    } else {
      EXPECT_EQ(drawn.size(), 1u) << "one union";
      EXPECT_EQ(drawn[0].fillColour, c.fill);
      EXPECT_GT(recording_.decals.drawnMembers, 1u);
    }
    for (const GroundMarking& m : drawn) EXPECT_EQ(m.edgeColour, running);
    const bool sector = std::any_of(drawn.begin(), drawn.end(), [](const auto& m) { return m.kind == Area::RingSector; });
    EXPECT_EQ(sector, c.bends);
  }
  overseer().arrows = {{1, PieceKind::Rook, {4, 10}, {4, 6}, std::nullopt, 0.5f, false}};
  for (const GroundMarking& m : arrowMarkings()) {
    EXPECT_EQ(m.fillColour >> 24, static_cast<std::uint32_t>(std::lround((planned >> 24) * 0.5f))) << "fading";
  }
}

TEST_F(BoardDrawing, TurnColumnsStandAtBothSidesInTheTurnsKindWhileTheFightRuns) {
  struct Case {
    const char* name;
    float displayWidth;
    std::optional<float> t;
    bool won;
    int px;
    std::uint32_t colour;  // 0: no columns
  };
  const std::uint32_t note = notices::colour(notices::Kind::Note);
  const std::uint32_t warning = notices::colour(notices::Kind::Warning);
  const Case cases[] = {
      {"the players' turn", 1280.0f, 1000.0f, false, 6, note},
      {"at a smaller interface", 640.0f, 1000.0f, false, 6, note},
      {"the enemy turn", 1280.0f, 5000.0f, false, 6, warning},
      {"0 px", 1280.0f, 1000.0f, false, 0, 0},
      {"before the pull", 1280.0f, std::nullopt, false, 6, 0},
      {"after the win", 1280.0f, 1000.0f, true, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useDisplay(c.displayWidth, c.displayWidth * 720.0f / 1280.0f);
    // The clock is made new before fightAt() sets its start; the other way round the start would
    // be lost. With no t it stays unstarted, which is the state before the pull.
    overseer().clock = {};
    if (c.t) fightAt(*c.t);
    overseer().clock.won = c.won;
    overseer().visual.turnColumnPx = c.px;
    barsDrawn().clear();
    barPlaces().clear();
    barColours().clear();
    overseer().draw(4);
    if (c.colour == 0) {
      EXPECT_TRUE(barsDrawn().empty());
      continue;
    }
    ASSERT_EQ(barsDrawn().size(), 2u);
    const float scale = graphics::uiScale();
    const glm::vec2 screen = graphics::screenSize();
    for (int i = 0; i < 2; ++i) {
      // Bars are sized in interface units, so the width times the scale has to come to 6 pixels at
      // either display size.
      EXPECT_FLOAT_EQ(barsDrawn()[i].x * scale, 6.0f);
      EXPECT_EQ(barColours()[i], c.colour);
    }
    // The places are top centres, so a column flush with the left edge is centred half its width
    // in, and the right one the same distance back from screen.x.
    EXPECT_FLOAT_EQ(barPlaces()[0].x, barsDrawn()[0].x / 2.0f) << "at the left edge";
    EXPECT_FLOAT_EQ(barPlaces()[1].x, screen.x - barsDrawn()[1].x / 2.0f) << "at the right edge";
  }
}

// Every frame redraws the whole board, so once the room it keeps has grown a
// frame must not go to the allocator: not for our marks in either turn, nor for
// each carried piece's marks on the PvP board.
TEST_F(BoardDrawing, ASteadyBoardFrameAllocatesNothing) {
  struct Case {
    const char* name;
    bool pvp;
    float t;
  };
  const Case cases[] = {
      {"the players' turn", false, 1000.0f},
      {"the enemy turn", false, 5000.0f},
      {"the PvP board with carried pieces", true, 1000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    if (c.pvp) {
      overseer().applyGameplaySettings({{"pvp", true}});
      frame();
      risen();
      overseer().pickUp(9, 7);
      overseer().pickUp(25, 8);
    } else {
      ourKingOnF3(c.t);
      overseer().arrows = {{1, PieceKind::Knight, {4, 10}, {5, 8}, std::nullopt, 1.0f, false},
                           {2, PieceKind::Rook, {1, 10}, {1, 6}, 0.5f, 1.0f, false}};
    }
    // Clearing a vector keeps its capacity, so once grown the recorders ask for no memory either
    // and do not spoil the count. Moments 0, 1 and 4 are the ground, the models with the arrows,
    // and the turn columns.
    const auto drawFrame = [&] {
      recording_.decals.drawn.clear();
      recording_.shapes.drawn.clear();
      recording_.text.screenVertices.clear();
      recording_.text.screenColours.clear();
      drawingEvents().clear();
      barsDrawn().clear();
      barPlaces().clear();
      barColours().clear();
      for (int moment : {0, 1, 4}) {
        overseer().draw(moment);
        graphics::endMoment();
      }
    };
    drawFrame();
    drawFrame();
    // ground() returns a copy and so allocates; it has to stay ahead of the first reading of the
    // count.
    const std::vector<GroundMarking> board = ground();
    ASSERT_GT(squares(board), 0);
    // In the PvP case t never reaches the clock; it only turns this check on.
    if (c.t < 4000.0f) {
      ASSERT_FALSE(circles(board, 18.0f).empty()) << "legal marks drawn";
    }
    const long before = allocationsSoFar();
    for (int i = 0; i < 5; ++i) drawFrame();
    EXPECT_EQ(allocationsSoFar(), before);
  }
}

class BoardWithoutPawns : public BoardDrawing {
 public:
  // Set in the constructor because the base SetUp() reads it when it adds the meshes, and
  // googletest builds the fixture before it calls SetUp().
  BoardWithoutPawns() { withPawns_ = false; }
};

TEST_F(BoardWithoutPawns, APieceWithoutItsMeshDrawsNothingWhileTheRestDraws) {
  frame();
  risen();
  const std::vector<std::string> drawn = models();
  EXPECT_EQ(instancesOf(drawn, kPawnScale), 0);
  const auto others = std::count_if(overseer().pieces.begin(), overseer().pieces.end(),
                                    [](const Piece& p) { return p.inPlay && p.kind != PieceKind::Pawn; });
  EXPECT_GT(others, 0);
  // The total is 48 posts, our pieces in play that are not pawns, and the enemies. Every enemy is
  // counted, so this holds only while none of them is a pawn.
  EXPECT_EQ(allInstances(drawn), 48 + static_cast<int>(others) + static_cast<int>(overseer().enemies.size()));
  EXPECT_EQ(squares(ground()), 72);
}

TEST(CaptureHop, OnePieceLeansAndLungesWhileSeveralHopStraightUp) {
  struct Case {
    const char* name;
    bool several;
    float age;
    float lift;
    float tilt;
  };
  // A lone piece is tipped back by 0.6 at 450 ms, forward by 0.35 at 540 ms, and is down at 890
  // ms. Several are down at 540 ms; at 225 ms, half the time to the top, they are already at 112.5
  // of 150, so the rise slows as it goes.
  const Case cases[] = {
      {"one, at the start", false, 0.0f, 0.0f, 0.0f},     {"one, leaning back", false, 450.0f, 60.0f, -0.6f},
      {"one, lunging", false, 540.0f, 60.0f, 0.35f},      {"one, landed", false, 890.0f, 0.0f, 0.0f},
      {"several, at the start", true, 0.0f, 0.0f, 0.0f},  {"several, rising", true, 225.0f, 112.5f, 0.0f},
      {"several, at the top", true, 450.0f, 150.0f, 0.0f}, {"several, landed", true, 540.0f, 0.0f, 0.0f},
  };
  const glm::vec3 point{1000.0f, 2000.0f, -4181.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Facing and capturing along +x: the tilt turns the model about y.
    const glm::mat4 m = hopTransform(point, {1.0f, 0.0f}, {1.0f, 0.0f}, c.age, c.several);
    EXPECT_NEAR(m[3].x, point.x, 1e-3f);
    EXPECT_NEAR(m[3].z, point.z - c.lift, 1e-3f);
    // The third column divided by the scale of 200 is a unit axis. Untilted it is (0, 0, 1) and
    // atan2 gives 0; at a tilt of -0.6 it is about (0.565, 0, 0.825).
    const glm::vec3 up = glm::vec3(m[2]) / 200.0f;
    EXPECT_NEAR(std::atan2(-up.x, up.z), c.tilt, 1e-4f) << "tilt about the capture's horizontal axis";
    EXPECT_NEAR(glm::length(glm::vec3(m[0])), 200.0f, 1e-2f);
  }
}

}  // namespace
