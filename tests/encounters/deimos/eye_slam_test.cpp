// The Eye's slam: the statues' lift over time; a due slam starts at its due time
// however late the frame, its lines step 5000 ms on and its fronts 6200 ms on;
// the lines from the arena's centre; what a line holds (the bearer never
// counted) and where two lines cross; the fronts against our character: a wave
// passes over a jump and is dodged, a wall yields only to the two protecting
// effects; the slam's end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "deimos_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

class DeimosSlamTest : public DeimosTest {
 public:
  // A slam started now, its lines' results known.
  void slamWith(const LineCounts& results) {
    deimos().slam.start(deimos().fightMs());
    deimos().slam.setResults(results);
  }
};

TEST(DeimosSlam, TheStatuesRiseHoldFallAndBounce) {
  EyeSlam slam;
  slam.start(1000.0f);
  struct Case {
    float t;
    float lift;
  };
  const Case cases[] = {{0.0f, 0.0f},    {2500.0f, 100.0f}, {5000.0f, 200.0f}, {5899.9f, 350.0f},
                        {6200.0f, 0.0f}, {6300.0f, 12.0f},  {6400.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(slam.statueLift(1000.0f + c.t), c.lift, 0.01f);
  }
  EXPECT_TRUE(slam.statuesRaised(7199.0f));
  EXPECT_FALSE(slam.statuesRaised(7200.0f));
  EXPECT_FALSE(slam.linesDue(5999.0f));
  EXPECT_TRUE(slam.linesDue(6000.0f));
  EXPECT_FALSE(slam.linesDue(6100.0f)) << "once a slam";
  EXPECT_NEAR(EyeSlam::lastsMs(), 6200.0f + 2307.5f + 500.0f, 0.1f);
  slam.advance(1000.0f + EyeSlam::lastsMs() - 1.0f);
  EXPECT_TRUE(slam.active);
  slam.advance(1000.0f + EyeSlam::lastsMs());
  EXPECT_FALSE(slam.active);
  EXPECT_EQ(slam.statueLift(2500.0f), 0.0f) << "no lift once over";
}

TEST(DeimosSlam, TheLinesFromTheArenasCentreAndWhatTheyHold) {
  const SlamLines lines = slamLines({kArena.x, kArena.y});
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Area& line = lines[static_cast<std::size_t>(i)];
    EXPECT_NEAR(line.a * 2.0f, 1050.0f, 0.01f);
    EXPECT_EQ(line.b * 2.0f, 60.0f);
    EXPECT_NEAR(distance2d(line.position, kArena), 575.0f, 0.01f);
  }
  // Points on the west line, 300 out from the centre.
  const glm::vec2 west = lines[0].direction;
  const auto onWest = [&](float across) {
    const glm::vec2 at = glm::vec2{kArena.x, kArena.y} + west * 300.0f + glm::vec2{-west.y, west.x} * across;
    return glm::vec3{at.x, at.y, kArenaFloorZ};
  };
  struct Case {
    const char* name;
    std::vector<ReportedPlayer> players;
    int count;
    int result;
  };
  const Case cases[] = {
      {"nobody, a wall", {}, 0, Wall},
      {"the bearer alone, a wall", {{5, onWest(0.0f), true}}, 0, Wall},
      {"one, a wave", {{5, onWest(0.0f), true}, {6, onWest(20.0f), true}}, 1, Wave},
      {"two, a fizzle", {{6, onWest(20.0f), true}, {7, onWest(-29.0f), true}}, 2, Fizzle},
      {"the dead and those beside it not counted", {{6, onWest(0.0f), false}, {7, onWest(31.0f), true}}, 0, Wall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineCounts counts = countPlayersOnLines(lines, c.players, 5);
    EXPECT_EQ(counts[0], c.count);
    EXPECT_EQ(lineResult(counts[0]), c.result);
    EXPECT_EQ(counts[1] + counts[2] + counts[3], 0);
  }
  EXPECT_EQ(frontRange(0, Fizzle), 300.0f);
  EXPECT_NEAR(frontRange(0, Wall), 1199.375f + 1100.0f, 0.01f);

  // From the south-west the north and east lines cross near their start: the
  // nearer axis wins.
  const glm::vec2 corner{-9500.0f, 1900.0f};
  const SlamLines crossing = slamLines(corner);
  const auto at = [&](double degrees) {
    const double r = degrees * 3.14159265358979 / 180.0;
    return corner + 60.0f * glm::vec2{static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))};
  };
  EXPECT_EQ(lineAt(at(40.0), crossing), 2);
  EXPECT_EQ(lineAt(at(50.0), crossing), 1);
  EXPECT_EQ(lineAt(corner, crossing), std::nullopt) << "the lines start 50 out";
}

TEST_F(DeimosSlamTest, ADueSlamStartsAtItsDueTimeAndItsLinesStepDecidesTheFronts) {
  pulledInTheMainFight();
  clockBack(22150.0f - deimos().fightMs());
  deimos().slamDue = true;
  deimos().slamTimeMs = 22120.0f;
  frame();
  EXPECT_FALSE(deimos().slamDue);
  ASSERT_TRUE(deimos().slam.active);
  EXPECT_EQ(deimos().slam.startMs, 22120.0f);
  EXPECT_THAT(linesSince(), Contains("Deimos: the Eye's slam, borne by 0"));
  arcdps::flush();
  hitsSeen().clear();

  clockBack(27000.0f - deimos().fightMs());
  frame(1.0f);
  EXPECT_TRUE(inbox_.sent.empty() || inbox_.sent.back().first != "eye slam lines");
  clockBack(200.0f);
  frame(1.0f);
  ASSERT_FALSE(inbox_.sent.empty());
  EXPECT_EQ(inbox_.sent.back().first, "eye slam lines");
  EXPECT_EQ(inbox_.sent.back().second["plan"], 0);

  // The player (7) stands on the east line, 300 east of the centre.
  inbox_.closed.push_back(closedStep("eye slam lines", {reportOf(7, {kArena.x + 300.0f, kArena.y})}));
  frame(1.0f);
  const std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("Deimos: the slam's west line held 0, a wall"));
  EXPECT_THAT(lines, Contains("Deimos: the slam's east line held 1, a wave"));
  EXPECT_EQ(deimos().slam.results, (LineCounts{Wall, Wall, Wave, Wall}));
}

TEST_F(DeimosSlamTest, TheFrontsAgainstOurCharacter) {
  struct Case {
    const char* name;
    int result;
    std::uint8_t movement;  // 4 jumping
    std::uint32_t effect;   // 0 none
    bool dodging;
    std::vector<std::string> hits;
    const char* floating;
  };
  const Case cases[] = {
      {"a wall", Wall, 0, 0, false, {"1715415 900 7 result 0"}, "Stunned!"},
      {"a wall over a jump", Wall, 4, 0, false, {"1715415 900 7 result 0"}, "Stunned!"},
      {"a wall under a protecting effect", Wall, 0, 10243, false, {}, "Evaded!"},
      {"a wall over a dodge", Wall, 0, 0, true, {"1715415 900 7 result 0"}, "Stunned!"},
      {"a wave", Wave, 0, 0, false, {"1715414 900 7 result 0"}, "Stunned!"},
      {"a wave over a jump", Wave, 4, 0, false, {}, ""},
      {"a fizzle over a fall", Fizzle, 5, 0, false, {}, ""},
      {"a wave over a dodge", Wave, 0, 0, true, {}, "Evaded!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    // 10 from the west statue: reached in the first frame past 6200 ms.
    view().player().agent.position = {-9601.0f, 3119.0f, -4010.0f};
    view().player().agent.setMovementByte(c.movement);
    if (c.effect != 0) view().ownEffects.add(c.effect, 0, 1);
    if (c.dodging) view().ownActions.use(0, 108);
    view().publish();
    pulledInTheMainFight();
    slamWith({c.result, Wall, Wall, Wall});
    clockBack(6000.0f);
    frame(16.0f);
    EXPECT_THAT(hitsSince(), IsEmpty()) << "before the fronts leave";
    clockBack(300.0f);
    frame(250.0f);
    EXPECT_EQ(hitsSince(), c.hits);
    EXPECT_EQ(deimos().lives.floatingText, c.floating);
    if (!c.hits.empty()) {
      EXPECT_THAT(linesSince(), Contains(fmt::format("MISS  Hit by {}.", frontName(c.result))));
    }
    frame(16.0f);
    EXPECT_THAT(hitsSince(), IsEmpty()) << "a front passes once";
  }
}

}  // namespace
