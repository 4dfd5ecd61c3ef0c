// Numbered greens: which green a player stands in, the counts, the verdicts, and
// the headcount badges' layout.
#include "framework/greens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drawing/palette.h"
#include "fixtures/recording_pipelines.h"
#include "framework/area.h"
#include "framework/darkness.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::NumberedGreen;
using tsn::ReportedPlayer;
using namespace tsn::greens;

// Distance is measured in x and y alone, and the edge belongs to the green: (36, 48) lies exactly
// 60 from the centre, while 48.01 makes it about 60.008. Where greens overlap the nearer centre
// wins, and on a tie the lower index.
TEST(GreensTest, WhichGreenAPointStandsIn) {
  const std::vector<NumberedGreen> greens = {
      {{0, 0, -1326}, 60, 1}, {{100, 0, 0}, 60, 1}, {{0, 0, 500}, 60, 2}, {{300, 300, 0}, 60, 1}};
  struct Case {
    const char* name;
    glm::vec3 point;
    std::optional<std::size_t> expected;
  };
  // Greens 0 and 2 share their x and y, so every point in one is equally near both and index 2
  // never comes out. (50, 0) is 50 from greens 0, 1 and 2 alike, and (60, 0) is on the edge of
  // green 0 but only 40 from green 1.
  const Case cases[] = {
      {"the centre", {0, 0, 0}, 0},
      {"on the edge", {36, 48, 0}, 0},
      {"just past the edge", {36, 48.01f, 0}, std::nullopt},
      {"in two: the nearer centre", {60, 0, 0}, 1},
      {"equally near two: the earlier", {50, 0, 0}, 0},
      {"heights play no part", {300, 300, 9000}, 3},
      {"in none", {200, 0, 0}, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(greenAt(row.point, greens), row.expected);
  }
  EXPECT_EQ(greenAt({0, 0, 0}, {}), std::nullopt);
}

// Follows the chain a verdict takes: greenAt gives an index, countPlayers a count per green in the
// greens' order, and judge compares that count with the number the green asks for. The greens here
// ask for 2, 1 and 2.
TEST(GreensTest, CountsAndVerdicts) {
  const std::vector<NumberedGreen> greens = {{{0, 0, 0}, 80, 2}, {{500, 0, 0}, 80, 1}, {{0, 500, 0}, 80, 2}};
  const std::vector<ReportedPlayer> players = {
      {1, {0, 0, 0}, true, false},   {2, {10, 0, 0}, true, false}, {3, {-10, 0, 0}, true, false},  // three in green 0
      {4, {500, 0, 0}, true, false},                                                                 // one in green 1
      {5, {0, 500, 0}, true, false}, {6, {0, 510, 0}, false, false},  // green 2: one alive, one dead
      {7, {900, 900, 0}, true, false},                                 // in none
  };
  // The dead player 6 is left out of the count, so green 2 has 1 of its 2. That player still gets
  // a verdict from where they lie, hence the second NotEnough below.
  const std::vector<int> counts = countPlayers(greens, players);
  EXPECT_THAT(counts, ElementsAre(3, 1, 1));

  std::vector<int> verdicts;
  for (const ReportedPlayer& player : players) verdicts.push_back(judge(greenAt(player.position, greens), greens, counts));
  EXPECT_THAT(verdicts, ElementsAre(TooMany, TooMany, TooMany, Fine, NotEnough, NotEnough, NotInGreen));
  // Neither a missing index nor one past the end may be used to look into the counts; both end as
  // NotInGreen.
  EXPECT_EQ(judge(std::nullopt, greens, std::vector<int>{2, 1, 2}), NotInGreen);  // whatever the counts
  EXPECT_EQ(judge(7, greens, counts), NotInGreen);  // an index the greens do not hold
}

// Verdicts travel as plain ints, so a number that is no verdict must give an empty text, just as
// Fine does.
TEST(GreensTest, VerdictTexts) {
  EXPECT_EQ(verdictText(Fine), "");
  EXPECT_EQ(verdictText(NotInGreen), "You were not in a green.");
  EXPECT_EQ(verdictText(TooMany), "Too many players stood in your green.");
  EXPECT_EQ(verdictText(NotEnough), "Not enough players stood in your green.");
  EXPECT_EQ(verdictText(4), "");
  EXPECT_EQ(verdictText(-1), "");
}

// Badges fill rows of two, and an odd last one sits in the middle of its row. The block is centred
// on the origin: with a spacing of 34 the three badges have rows at -17 and 17. Zero or a negative
// count gives no places.
TEST(GreensTest, HeadcountLayout) {
  using V = glm::vec2;
  EXPECT_THAT(headcountLayout(3, 34), ElementsAre(V(-17, -17), V(17, -17), V(0, 17)));
  EXPECT_THAT(headcountLayout(1, 34), ElementsAre(V(0, 0)));
  EXPECT_THAT(headcountLayout(4, 10), ElementsAre(V(-5, -5), V(5, -5), V(-5, 5), V(5, 5)));
  EXPECT_THAT(headcountLayout(0, 34), IsEmpty());
  EXPECT_THAT(headcountLayout(-3, 34), IsEmpty());
}

class GreenDrawingTest : public tsn::testing::RecordingDrawingTest {
 protected:
  // The dashes switched on below are shared palette state that would otherwise reach later tests,
  // so it goes back before the base fixture is torn down.
  void TearDown() override {
    tsn::palette::resetToDefaults();
    RecordingDrawingTest::TearDown();
  }
  // Clearing first means the result holds the markings of this one call, in the order they were
  // drawn; the checks below rely on that order.
  std::vector<tsn::graphics::GroundMarking> drawn(const NumberedGreen& green, float t) {
    decals_.drawn.clear();
    drawGreen(green, t);
    drawnUntilEnd();
    return decals_.drawn;
  }
};

TEST_F(GreenDrawingTest, TheGreenInTheSafeColourWithItsGrowingRing) {
  const NumberedGreen green{{300, 0, -1326}, 60, 2};
  // The alpha is cut off here because the edge and the fill each put their own, 0xE6 and 0x30,
  // over the same colour.
  const std::uint32_t safe = tsn::palette::defaults::kSafe & 0x00FFFFFFu;

  const auto alone = drawn(green, 0.0f);  // no ring yet
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].edgeColour, 0xE6000000u | safe);
  EXPECT_EQ(alone[0].fillColour, 0x30000000u | safe);
  EXPECT_EQ(alone[0].edgeWidth, 4.0f);
  EXPECT_EQ(alone[0].dashes, 0);
  EXPECT_EQ(alone[0].a, 60.0f);
  EXPECT_EQ(alone[0].reach, tsn::kAreaReach);

  // The ring's radius is t times the green's: 0.0166 x 60 is 0.996 and is left out, while 1/60
  // gives exactly 1 and is drawn. A NaN t leaves the ring out too, but not the green.
  EXPECT_EQ(drawn(green, 0.0166f).size(), 1u);  // a ring under an inch
  const auto ringed = drawn(green, 1.0f / 60.0f);
  ASSERT_EQ(ringed.size(), 2u);
  EXPECT_EQ(ringed[1].a, 1.0f);
  EXPECT_EQ(ringed[1].fillColour, 0u);
  EXPECT_EQ(ringed[1].edgeColour, 0xE6000000u | safe);
  EXPECT_EQ(drawn(green, 0.5f)[1].a, 30.0f);
  EXPECT_EQ(drawn(green, std::numeric_limits<float>::quiet_NaN()).size(), 1u);

  // Dashed outlines: the fill and the dashed edge apart, then the ring, dashed too.
  tsn::palette::accessibility().safeDashes = true;
  const auto dashed = drawn(green, 0.5f);
  ASSERT_EQ(dashed.size(), 3u);
  EXPECT_EQ(dashed[0].dashes, 0);
  EXPECT_EQ(dashed[0].edgeWidth, 0.0f);
  EXPECT_EQ(dashed[1].dashes, 1);
  EXPECT_EQ(dashed[1].fillColour, 0u);
  EXPECT_EQ(dashed[2].dashes, 1);
  EXPECT_EQ(dashed[2].a, 30.0f);
}

// Turns badges into readable lines, so that a failed match shows kind, fill and offset together.
std::vector<std::string> shown(const std::vector<HeadcountBadge>& badges) {
  std::vector<std::string> out;
  for (const HeadcountBadge& badge : badges) {
    out.push_back(fmt::format("{}{} ({}, {})", badge.extra ? "extra" : "wanted", badge.filled ? " filled" : "",
                              badge.offset.x, badge.offset.y));
  }
  return out;
}

TEST(GreensTest, HeadcountBadges) {
  EXPECT_THAT(shown(headcountBadges(2, 1)), ElementsAre("wanted filled (-17, 0)", "wanted (17, 0)"));
  // One too many: the extra badge goes below the two, ((1 + 1) / 2 + (2 + 1) / 2) x 17 down.
  EXPECT_THAT(shown(headcountBadges(2, 3)),
              ElementsAre("wanted filled (-17, 0)", "wanted filled (17, 0)", "extra filled (0, 34)"));
  // A negative number on either side empties the whole list, even where the other side is a usable
  // count.
  EXPECT_THAT(headcountBadges(2, -1), IsEmpty());
  EXPECT_THAT(headcountBadges(-2, 5), IsEmpty());

  // Counts come from other players' plans: at most a squad's size of each kind.
  const std::vector<HeadcountBadge> many = headcountBadges(2, 1000);
  // The limit holds for wanted and extra badges separately: 2 wanted plus kMaxBadges extra. The
  // wanted ones come first, so index 1 is the last of them and index 2 the first extra.
  ASSERT_EQ(many.size(), 2u + kMaxBadges);
  EXPECT_TRUE(many[1].filled && !many[1].extra);
  EXPECT_TRUE(many[2].extra && many.back().extra);
  // Nobody is surplus when 1000 stand where 1000 are asked for: the wanted badges stop at the
  // limit, and no extras are made up from the cut.
  EXPECT_EQ(headcountBadges(1000, 1000).size(), static_cast<std::size_t>(kMaxBadges));
}

// The badges reach the screen as discs: how many vertices of each fill colour
// a call sends, against one disc of that fill alone.
class HeadcountDrawingTest : public tsn::testing::RecordingDrawingTest {
 protected:
  // Counts the vertices of one colour only, so a zero here does not prove that nothing was drawn.
  std::size_t verticesOf(std::uint32_t colour, int required, int present) {
    text_.screenVertices.clear();
    drawHeadcount({500, 0, 0}, required, present);
    drawnUntilEnd();
    std::size_t n = 0;
    for (const tsn::graphics::ScreenVertex& v : text_.screenVertices) n += v.colour == colour;
    return n;
  }
};

TEST_F(HeadcountDrawingTest, OneDiscPerBadgeInItsColourAndNothingForANegativeCount) {
  const std::uint32_t wanted = (tsn::palette::colour(tsn::palette::Headcount) & 0x00FFFFFFu) | 0xF0000000u;
  const std::uint32_t extra = (tsn::palette::colour(tsn::palette::Danger) & 0x00FFFFFFu) | 0xF0000000u;
  const std::size_t disc = verticesOf(wanted, 1, 0);
  // With a disc of no vertices the products below would compare 0 with 0 and pass without a badge
  // drawn.
  ASSERT_GT(disc, 0u);
  EXPECT_EQ(verticesOf(extra, 1, 0), 0u);
  EXPECT_EQ(verticesOf(wanted, 2, 1000), 2 * disc);
  EXPECT_EQ(verticesOf(extra, 2, 1000), kMaxBadges * disc);
  EXPECT_EQ(verticesOf(wanted, 2, -1), 0u);
  // Drawn again without the colour filter, to show that no vertex of any colour is sent.
  text_.screenVertices.clear();
  drawHeadcount({500, 0, 0}, 2, -1);
  drawnUntilEnd();
  EXPECT_TRUE(text_.screenVertices.empty());
}

TEST_F(HeadcountDrawingTest, TheDarknessTintCoversTheScreenInBlackAtItsLevel) {
  // The level is held between 0 and 1 and its alpha cut, not rounded: 0.5 x 255 = 127.5 gives 127,
  // 3 gives 255 and -1 gives 0.
  const std::pair<float, std::uint32_t> rows[] = {{0.5f, 127}, {3.0f, 255}, {-1.0f, 0}};
  for (const auto& [level, alpha] : rows) {
    SCOPED_TRACE(level);
    text_.screenVertices.clear();
    tsn::Darkness::drawTint(level);
    drawnUntilEnd();
    // A tint with no alpha left is no draw at all.
    EXPECT_EQ(text_.screenVertices.empty(), alpha == 0);
    // This loop passes on an empty list, so the check above is what proves that the visible levels
    // draw at all.
    for (const tsn::graphics::ScreenVertex& v : text_.screenVertices) EXPECT_EQ(v.colour, alpha << 24);
  }
}

}  // namespace
