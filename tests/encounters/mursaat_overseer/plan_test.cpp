// The boss's plan as the squad shares it, and the boss's turn played from a
// closed "moves" step: what reads and what does not, the moves that stop short
// of a piece in their path, who wakes, the reinforcements and the pieces brought
// back, and a pawn reaching the last rank.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "fixtures/json_mutation.h"
#include "framework/shared_engine.h"
#include "overseer_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::mursaat_overseer;
using namespace tsn::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using nlohmann::json;

// Builds plans as JSON, checks how they read and write, then plays them as the boss's turn and
// inspects the board that results. In the turn tests a plan travels on the first member's report
// through playEnemyTurn, and the outcome is read from the enemies, respawns and captures as well
// as from log lines and notices. The overseer and its log persist between plays within one test,
// so cases clear or drain them where an earlier play could blur the result. Squares count from 0
// in JSON but are named from a1 in the log, so [1,10] is b11.
json enemyJson(int kind, Square square, json to = nullptr, bool dormant = false) {
  return {{"kind", kind}, {"square", {square.file, square.rank}}, {"to", std::move(to)}, {"dormant", dormant}};
}

// The lists are taken as plain JSON and not checked, so a case can put an object or a malformed
// entry where a list of enemies belongs.
json planJson(json enemies, json respawns = json::array(), int reinforced = 0, int lost = 0) {
  return {{"enemies", std::move(enemies)}, {"respawns", std::move(respawns)}, {"reinforced", reinforced},
          {"lost", lost}};
}

TEST(PlanJson, AWrittenPlanReadsBackAndItsNumbersAreClampedOrItDoesNotReadAtAll) {
  Plan plan;
  plan.enemies.push_back({PieceKind::Rook, {1, 10}, Square{1, 4}, std::nullopt, {}, 7, false});
  plan.enemies.push_back({PieceKind::Knight, {3, 10}, std::nullopt, std::nullopt, {}, 8, true});
  plan.respawns.push_back({2, 5});
  plan.reinforced = 2;
  plan.lost = 3;
  const json written = planToJson(plan);
  // The exact text pins down the format the squad's members exchange. The keys come out in
  // alphabetical order because the JSON library sorts an object's keys, whatever order they were
  // set in.
  EXPECT_EQ(written.dump(),
            R"({"enemies":[{"dormant":false,"kind":1,"square":[1,10],"to":[1,4]},)"
            R"({"dormant":true,"kind":3,"square":[3,10],"to":null}],"lost":3,"reinforced":2,)"
            R"("respawns":[{"kind":2,"ready":5}]})");
  const PlanRead back = planFromJson(written);
  ASSERT_TRUE(back.plan) << back.why;
  ASSERT_EQ(back.plan->enemies.size(), 2u);
  EXPECT_EQ(back.plan->enemies[0].to, (Square{1, 4}));
  // Ids are not written into the plan, so the 7 set above is lost and the enemy reads back with 0.
  // The position is not written either and is rebuilt from the centre of the square.
  EXPECT_EQ(back.plan->enemies[0].id, 0);
  EXPECT_EQ(back.plan->enemies[1].position, squareCentre({3, 10}));
  EXPECT_EQ(back.plan->respawns, plan.respawns);

  json tooMany = json::array();
  // The squares are all different and on the board, running from a1 to e6, so only the count of 65
  // can make this plan fail. Dropping the last entry below gives 64, the largest list that reads.
  for (int i = 0; i < 65; ++i) tooMany.push_back(enemyJson(0, {i % 12, i / 12}));
  json manyRespawns = json::array();
  for (int i = 0; i < 65; ++i) manyRespawns.push_back({{"kind", 0}, {"ready", 1}});
  json sixtyFour = tooMany;
  sixtyFour.erase(sixtyFour.size() - 1);
  struct Case {
    const char* name;
    json plan;
    bool reads;
    int kind, ready, reinforced, lost;
  };
  const double huge = 1e300;
  // A number out of range is clamped, while a wrong type, a missing key, a square off the board or
  // too long a list refuses the whole plan. Kinds clamp to 0 to 3, and the wave counts to at most
  // 9 with lost never below reinforced: 15 and 2 become 9 and 9. Unlike a report's id, which takes
  // a boolean as a number, dormant does not take a number as a boolean.
  const Case cases[] = {
      {"\"kind\" 1e300 is a Knight", planJson({enemyJson(0, {0, 0})}), true, 3, 0, 0, 0},
      {"\"ready\" 1e300 is the greatest turn", planJson(json::array(), {{{"kind", 0}, {"ready", huge}}}), true, 0,
       std::numeric_limits<std::int32_t>::max(), 0, 0},
      {"\"ready\" 3.9 is 3", planJson(json::array(), {{{"kind", -4}, {"ready", 3.9}}}), true, 0, 3, 0, 0},
      {"\"lost\" 12 beside 7 reinforced is 9", planJson(json::array(), json::array(), 7, 12), true, 0, 0, 7, 9},
      {"\"lost\" below \"reinforced\" is raised to it", planJson(json::array(), json::array(), 15, 2), true, 0, 0, 9, 9},
      {"64 enemies read", planJson(sixtyFour), true, 0, 0, 0, 0},
      {"\"dormant\" 0", planJson({{{"kind", 0}, {"square", {0, 0}}, {"to", nullptr}, {"dormant", 0}}}), false, 0, 0, 0, 0},
      {"\"kind\" \"Queen\"", planJson({{{"kind", "Queen"}, {"square", {0, 0}}, {"to", nullptr}, {"dormant", false}}}),
       false, 0, 0, 0, 0},
      {"65 enemies", planJson(tooMany), false, 0, 0, 0, 0},
      {"65 respawns", planJson(json::array(), manyRespawns), false, 0, 0, 0, 0},
      {"a square off the board", planJson({enemyJson(0, {0, 12})}), false, 0, 0, 0, 0},
      {"a target off the board", planJson({enemyJson(0, {0, 0}, {3, -1})}), false, 0, 0, 0, 0},
      {"no \"to\"", planJson({{{"kind", 0}, {"square", {0, 0}}, {"dormant", false}}}), false, 0, 0, 0, 0},
      {"no \"lost\"", json{{"enemies", json::array()}, {"respawns", json::array()}, {"reinforced", 0}}, false, 0, 0, 0, 0},
      {"\"enemies\" an object", planJson(json::object()), false, 0, 0, 0, 0},
      {"a string", json("plan"), false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json value = c.plan;
    // enemyJson takes the kind as an int, which cannot hold 1e300, so the value is put in
    // afterwards.
    if (std::string(c.name).starts_with("\"kind\" 1e300")) value["enemies"][0]["kind"] = huge;
    const PlanRead read = planFromJson(value);
    EXPECT_EQ(read.plan.has_value(), c.reads) << read.why;
    if (!read.plan) {
      EXPECT_FALSE(read.why.empty());
      EXPECT_LT(read.why.size(), 200u);
      continue;
    }
    if (!read.plan->enemies.empty()) {
      EXPECT_EQ(static_cast<int>(read.plan->enemies[0].kind), c.kind);
    }
    // The expected kind serves both lists, since a case that reads fills at most one of them.
    if (!read.plan->respawns.empty()) {
      EXPECT_EQ(read.plan->respawns[0].kind, c.kind);
      EXPECT_EQ(read.plan->respawns[0].ready, c.ready);
    }
    EXPECT_EQ(read.plan->reinforced, c.reinforced);
    EXPECT_EQ(read.plan->lost, c.lost);
  }
}

TEST(PlanJson, AMoveIsDescribedWithItsSquaresOrOffTheBoard) {
  EXPECT_EQ(describeMove(PieceKind::Knight, {1, 10}, std::nullopt), "Knight from b11 to off the board");
  EXPECT_EQ(describeMove(PieceKind::King, {5, 1}, Square{5, 2}), "King from f2 to f3");
}

// The planner over a board of the test's own: no players' pieces unless a case
// puts some there.
class Planner : public OverseerTest {
 public:
  // The base has to run first because it creates and loads the overseer; clearing afterwards
  // removes whatever loading placed on the board.
  void SetUp() override {
    OverseerTest::SetUp();
    overseer().pieces.clear();
    overseer().enemies.clear();
  }
  // Without reports, a single one from player 7 with no square carries the plan, so the turn sees
  // no player's piece anywhere. With reports, the plan is attached to the first and the others
  // stay as given.
  void play(json plan, std::vector<json> reports = {}, std::int32_t t = 2, std::uint32_t roll = 0xABCD0001u) {
    if (reports.empty()) reports.push_back({{"id", 7}});
    reports.front()["plan"] = std::move(plan);
    overseer().playEnemyTurn({"moves", roll, std::move(reports)}, 4000.0f, t);
  }
  // The pointer leads into the overseer's own list and must not be kept across another play.
  const Enemy* enemyOn(Square square) const {
    for (const Enemy& enemy : overseer_->enemies) {
      if (enemy.square == square) return &enemy;
    }
    return nullptr;
  }
};

TEST_F(Planner, AMoveStopsAtThePieceThatCameIntoItsPathOrShortOfItOrStays) {
  struct Case {
    const char* name;
    json others;
    std::optional<Square> to;
    const char* line;
  };
  // Knights jump, so their moves are never cut and they hold their targets.
  const json onB8 = enemyJson(3, {0, 5}, {1, 7});
  const json onB9 = enemyJson(3, {2, 6}, {1, 8});
  const json onB10 = enemyJson(3, {3, 8}, {1, 9});
  // The Rook wants to go from b11 down to b5, but a player's piece is reported on b8. Its first
  // choice is b8 itself. Each Knight added takes one more square, pushing the Rook back to b9,
  // then b10, until it has nowhere to go and stays.
  const Case cases[] = {
      {"the piece's square", json::array(), Square{1, 7}, "MO's Rook stops short of b5 on b8."},
      {"the square before it", {onB8}, Square{1, 8}, "MO's Rook stops short of b5 on b9."},
      {"two before it", {onB8, onB9}, Square{1, 9}, "MO's Rook stops short of b5 on b10."},
      {"all taken", {onB8, onB9, onB10}, std::nullopt, "MO's Rook stops short of b5, staying."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overseer().enemies.clear();
    json enemies = {enemyJson(1, {1, 10}, {1, 4})};
    for (const json& other : c.others) enemies.push_back(other);
    linesSince();
    play(planJson(enemies), {{{"id", 7}, {"file", 1}, {"rank", 7}}});
    const std::vector<std::string> lines = linesSince();
    EXPECT_THAT(lines, Contains(c.line));
    // The Rook is still found on b11 because the turn only records its move; its square has not
    // changed yet. A start time goes with the move, so a Rook that stays must have neither.
    const Enemy* rook = enemyOn({1, 10});
    ASSERT_NE(rook, nullptr);
    EXPECT_EQ(rook->to, c.to);
    EXPECT_EQ(rook->moveStart.has_value(), c.to.has_value());
    for (const Enemy& enemy : overseer().enemies) {
      if (enemy.kind == PieceKind::Knight) {
        EXPECT_TRUE(enemy.to.has_value());
      }
    }
  }
}

TEST_F(Planner, AReportOnAnEnemysSquareCapturesItAndItWaitsToComeBack) {
  // This leftover entry must be gone afterwards: the plan's list replaces the local one and is not
  // merged with it.
  overseer().respawns = {{3, 99}};
  // Player 7 stands on the Rook's square and player 8 on that of a Bishop still dormant, which
  // does not protect it. Played as turn 1, both captured pieces join the waiting list ready on
  // turn 3, behind the Queen the plan already had.
  play(planJson({enemyJson(1, {4, 6}), enemyJson(2, {8, 8}, nullptr, true)}, {{{"kind", 0}, {"ready", 9}}}),
       {{{"id", 7}, {"file", 4}, {"rank", 6}}, {{"id", 8}, {"file", 8}, {"rank", 8}}}, 1);
  EXPECT_TRUE(overseer().enemies.empty());
  EXPECT_EQ(overseer().respawns, (std::vector<Respawn>{{0, 9}, {1, 3}, {2, 3}}));
  EXPECT_THAT(overseerNotices(), Contains("note You captured the Rook"));
  EXPECT_THAT(linesSince(), Contains("MO: 8 captured the Bishop on i9."));
  ASSERT_EQ(overseer().captures.size(), 2u);
  EXPECT_EQ(overseer().captures[0].capturer, std::nullopt);
  EXPECT_FLOAT_EQ(overseer().captures[0].age, 540.0f);
}

TEST_F(Planner, TheFirstTurnWakesTheWingsAndOneInnerKnightAndTheSecondWakesAll) {
  // A roll whose wake draw is 0 and one whose draw is 1.
  std::uint32_t rolls[2] = {0, 0};
  // Tries rolls from 1 upward until each of the two draws has been seen. Starting at 1 lets 0 in
  // the table mean that no roll was found yet. The engine must be seeded for the same use as the
  // waking draw in the turn, or the rolls found would not select the cases below.
  for (std::uint32_t roll = 1, found = 0; found < 2; ++roll) {
    std::mt19937 engine = sharedEngine(EngineUse{1}, roll);
    const std::uint32_t d = drawBelow(engine, 2);
    if (rolls[d] == 0) {
      rolls[d] = roll;
      ++found;
    }
  }
  struct Case {
    const char* name;
    std::int32_t t;
    std::uint32_t roll;
    std::vector<int> awake;  // files
  };
  // Files 1, 2, 9 and 10 wake on the first turn whatever the roll; the draw only decides between
  // file 4 and file 7.
  const Case cases[] = {
      {"turn 1, draw 0", 1, rolls[0], {1, 2, 4, 9, 10}},
      {"turn 1, draw 1", 1, rolls[1], {1, 2, 7, 9, 10}},
      {"turn 2", 2, rolls[0], {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json enemies = json::array();
    // All ten are Rooks, so the result shows that waking depends on the file an enemy stands on,
    // not on its kind.
    for (int file = 1; file <= 10; ++file) enemies.push_back(enemyJson(1, {file, 10}, nullptr, true));
    play(planJson(enemies), {}, c.t, c.roll);
    std::vector<int> awake;
    for (const Enemy& enemy : overseer().enemies) {
      if (!enemy.dormant) awake.push_back(enemy.square.file);
    }
    EXPECT_EQ(awake, c.awake);
  }
  EXPECT_THAT(linesSince(), Contains("MO's Rook on b11 wakes."));
}

TEST_F(Planner, TheWavesDueComeInFromBothSidesAndAReadyPieceComesBackPastOneNotReady) {
  linesSince();
  // Lost is clamped from 12 to 9, and with 7 already brought in two waves are due. Each wave puts
  // a Queen on both the a and l files, which makes four. The Queen ready on turn 9 keeps waiting,
  // yet does not hold up the Bishop behind it that is ready now, so five enemies stand on the
  // board.
  play(planJson(json::array(), {{{"kind", 0}, {"ready", 9}}, {{"kind", 2}, {"ready", 1}}}, 7, 12), {}, 1);
  const std::vector<std::string> lines = linesSince();
  for (const char* line : {"MO brings in a Queen on a3.", "MO brings in a Queen on l3.", "MO brings in a Queen on a2.",
                           "MO brings in a Queen on l2."}) {
    EXPECT_THAT(lines, Contains(line));
  }
  EXPECT_EQ(overseer().reinforced, 9);
  EXPECT_EQ(overseer().respawns, (std::vector<Respawn>{{0, 9}}));
  // Only the last rank is required of the returning Bishop; its file is left open.
  const bool broughtBack = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("MO brings back a Bishop on ") && line.ends_with("12.");
  });
  EXPECT_TRUE(broughtBack);
  ASSERT_EQ(overseer().enemies.size(), 5u);
  // A piece brought in starts 400 above the centre of its square.
  EXPECT_EQ(overseer().enemies[0].position.z, squareCentre({0, 2}).z + 400.0f);

  // With none allowed back per turn, a Bishop that is ready must stay on the waiting list. The
  // board is cleared again after the reset so that nothing it sets up takes part.
  overseer().applyGameplaySettings({{"respawned_per_turn", 0}});
  overseer().reset();
  overseer().pieces.clear();
  overseer().enemies.clear();
  play(planJson(json::array(), {{{"kind", 2}, {"ready", 1}}}), {}, 1);
  EXPECT_EQ(overseer().respawns.size(), 1u);
}

TEST_F(Planner, APlanThatDoesNotReadLeavesTheBoardAsItWasAndKeepsTheRoll) {
  overseer().enemies.push_back({PieceKind::Rook, {1, 10}, std::nullopt, std::nullopt, {}, 41, true});
  // The number given for dormant makes the plan fail. Turn 2 would wake every enemy, so the Rook
  // still being dormant shows that the turn did not go on with the old board. The roll is kept all
  // the same.
  play(planJson({{{"kind", 0}, {"square", {0, 0}}, {"to", nullptr}, {"dormant", 0}}}), {}, 2, 0x1234u);
  EXPECT_EQ(overseer().lastRoll, 0x1234u);
  ASSERT_EQ(overseer().enemies.size(), 1u);
  EXPECT_EQ(overseer().enemies[0].id, 41);
  EXPECT_TRUE(overseer().enemies[0].dormant);
  const std::vector<std::string> errors = fakeHost().texts();
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
    return line.find("MO left out a plan of step 'moves' that did not read: ") != std::string::npos;
  }));
}

TEST_F(Planner, AnEnemyPlansTowardsThePlayersAndAnEnemyWithNothingToSeekHasNoMove) {
  // With no player's piece on the board or in the reports there is nothing to seek, so even a Rook
  // with open lines gets no target.
  play(planJson({enemyJson(1, {0, 11})}));
  EXPECT_THAT(linesSince(), Contains("MO's Rook on a12 has no move."));
  EXPECT_FALSE(overseer().enemies[0].to.has_value());

  // The Bishop on g9 and the player's piece on g4 stand on squares of different colours, so it can
  // never land there. The test therefore asks only for a target closer than the five ranks between
  // them.
  play(planJson({enemyJson(2, {6, 8})}), {{{"id", 7}, {"file", 6}, {"rank", 3}}});
  const Enemy* bishop = enemyOn({6, 8});
  ASSERT_NE(bishop, nullptr);
  ASSERT_TRUE(bishop->to.has_value());
  // A target without a start time is a plan for later; the move has not begun.
  EXPECT_FALSE(bishop->moveStart.has_value());
  EXPECT_LT(squareDistance2(*bishop->to, {6, 3}), squareDistance2({6, 8}, {6, 3}));
  EXPECT_THAT(linesSince(), Contains(HasSubstr("MO's Bishop on g9 plans ")));
}

TEST_F(Planner, OurPawnOnTheLastRankBecomesAQueen) {
  overseer().pieces.push_back({});
  overseer().pieces[0].square = {3, 11};
  overseer().pieces[0].player = 7;
  overseer().promotePawn(0);
  EXPECT_EQ(overseer().pieces[0].kind, PieceKind::Queen);
  EXPECT_THAT(overseerNotices(), Contains("note Your pawn became a Queen"));
  EXPECT_THAT(combatSince(), Contains("area 1717203 7 0 1"));
  overseer().pieces.push_back({});
  // Rank 10 is one short of the last rank, 11, so this piece must remain the Pawn it is by
  // default.
  overseer().pieces[1].square = {4, 10};
  overseer().promotePawn(1);
  EXPECT_EQ(overseer().pieces[1].kind, PieceKind::Pawn);
}

// Mutated plans and "moves" reports (kinds swapped, keys dropped, huge and
// fractional numbers, oversized arrays, deep nesting) played as the boss's turn:
// no fault, and each plan reads whole within its clamps or fails with one short
// line.
TEST_F(Planner, MutatedPlansAndReportsNeverFault) {
  std::mt19937 engine(49);
  json base = planJson({enemyJson(1, {1, 10}, {1, 4}), enemyJson(3, {2, 10}, nullptr, true), enemyJson(0, {5, 9})},
                       {{{"kind", 2}, {"ready", 3}}}, 1, 2);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    json plan = base;
    for (int k = 0; k < 3; ++k) tsn::testing::mutate(plan, engine);
    // Setting a key below would throw on an array or a plain value, so a plan mutated into one of
    // those becomes an empty object, which still does not read.
    if (!plan.is_object()) plan = json::object();
    if (round % 50 == 0) plan["enemies"] = json::array({tsn::testing::nested(200, round % 100 == 0)});
    // Seventy entries exceed the limit of 64, and mutation alone would hardly produce such a list.
    if (round % 50 == 25) plan["respawns"] = json(std::vector<json>(70, {{"kind", 1}, {"ready", 2}}));
    const PlanRead read = planFromJson(plan);
    if (read.plan) {
      EXPECT_LE(read.plan->enemies.size(), kMaxPlanPieces);
      EXPECT_LE(read.plan->respawns.size(), kMaxPlanPieces);
      EXPECT_GE(read.plan->reinforced, 0);
      EXPECT_LE(read.plan->lost, 9);
      EXPECT_GE(read.plan->lost, read.plan->reinforced);
      for (const Enemy& enemy : read.plan->enemies) {
        EXPECT_GE(static_cast<int>(enemy.kind), 0);
        EXPECT_LE(static_cast<int>(enemy.kind), 3);
      }
    } else {
      EXPECT_FALSE(read.why.empty());
      EXPECT_LT(read.why.size(), 200u) << read.why;
    }
    json report = {{"id", 7}, {"file", 5}, {"rank", 9}};
    tsn::testing::mutate(report, engine);
    // A plan that fails leaves the board alone, so without this the enemies of an earlier round
    // would remain and be counted in this one.
    overseer().enemies.clear();
    overseer().respawns.clear();
    linesSince();
    // The plan rides on a report that stays whole, beside the mutated one.
    play(plan, {{{"id", 8}, {"file", 1}, {"rank", 7}}, report}, 1 + round % 3, static_cast<std::uint32_t>(round));
    for (const std::string& line : linesSince()) EXPECT_LT(line.size(), 1200u);
    // The 18 are the most reinforcements one turn can add: nine waves, from reinforced 0 to lost
    // 9, with two Queens each.
    EXPECT_LE(overseer().enemies.size(), kMaxPlanPieces + 18);
  }
}

}  // namespace
