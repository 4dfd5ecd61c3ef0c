// The pull and the deal: the boss turning hostile starts the fight, each copy
// reports the square its player stands on in the step "pieces", and the closed
// step gives each piece to the one member who stood on it; standing on none, or
// on a piece another also stood on, ends the run, and so does the fall of the
// players' King. Frames in, lines, combat-log records and the run's end out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/counted_allocations.h"
#include "overseer_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::mursaat_overseer;
using namespace tsn::testing;
using ::testing::Contains;
using nlohmann::json;
using tsn::testing::allocationsSoFar;

// Squares count file and rank from zero, so {5, 1} is logged as f2 and {6, 1} as g2.
constexpr Square kKing{5, 1};
constexpr Square kQueen{6, 1};
// On the board but under no piece, so a living player who stands here at the pull gets the miss.
constexpr Square kEmpty{4, 4};

class PullAndDeal : public OverseerTest {};

// The flags, the clock and the piece list are first put in a used state, so that anything the
// reset leaves untouched fails its own check below.
TEST_F(PullAndDeal, ItsLoadSaysSoAndItsResetStartsAFreshFight) {
  overseer().load();
  EXPECT_THAT(linesSince(), Contains("loaded Mursaat Overseer."));
  overseer().clock.start = std::chrono::steady_clock::now();
  overseer().clock.won = true;
  // The reset fills the current lives from the first number: {4, 2.0f} must give 4 of 4, not 2 of
  // 4.
  overseer().livesInForce = {4, 2.0f};
  overseer().failed = true;
  overseer().dealt = true;
  overseer().kingFallen = true;
  overseer().pieces.clear();
  overseer().reset();
  EXPECT_FALSE(overseer().clock.start.has_value());
  EXPECT_FALSE(overseer().clock.won);
  EXPECT_FALSE(overseer().failed);
  EXPECT_FALSE(overseer().dealt);
  EXPECT_FALSE(overseer().kingFallen);
  EXPECT_EQ(overseer().lives.maxLives, 4);
  EXPECT_FLOAT_EQ(overseer().lives.current, 4.0f);
  // The list was cleared above, so 20 shows that the reset rebuilds it. The assertion also stops
  // the test before index 4 is read from a short list.
  ASSERT_EQ(overseer().pieces.size(), 20u);
  EXPECT_EQ(overseer().pieces[4].kind, PieceKind::King);
  EXPECT_EQ(overseer().pieces[4].square, kKing);
  ASSERT_EQ(overseer().enemies.size(), 10u);
  EXPECT_TRUE(overseer().enemies[0].dormant);
  EXPECT_EQ(squareName(overseer().enemies[4].square), "f11");
}

// The report and the miss are separate outcomes. A player on no piece still reports, with the id
// alone, and is then failed unless dead, while PvP suppresses the report, the line and the clock
// together.
TEST_F(PullAndDeal, ThePullReportsTheSquareWeStandOnAndStandingOnNoPieceEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    glm::vec3 at;
    bool dead;
    bool pvp;
    // A list, because "nothing sent" (PvP, an empty list) must stay distinct from "sent with no
    // square" (one object holding just the id).
    std::vector<json> sent;
    bool misses;
  };
  const Case cases[] = {
      {"on the King", onSquare(kKing), false, false, {{{"id", 7}, {"file", 5}, {"rank", 1}}}, false},
      {"on a pawn", onSquare({10, 2}), false, false, {{{"id", 7}, {"file", 10}, {"rank", 2}}}, false},
      {"on an empty square", onSquare(kEmpty), false, false, {{{"id", 7}}}, true},
      {"off the board", {2642.0f, 2500.0f, -4181.0f}, false, false, {{{"id", 7}}}, true},
      {"dead on an empty square", onSquare(kEmpty), true, false, {{{"id", 7}}}, false},
      {"with PvP in force the boss is not watched", onSquare(kKing), false, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A pull starts the clock and a miss sets the failed flag, so a row that shared a world with
    // the one before it would begin in a fight already running.
    freshWorld();
    if (c.pvp) {
      overseer().applyGameplaySettings({{"pvp", true}});
      // A changed setting is taken up in a frame, so one must pass for PvP to be in force when the
      // boss turns.
      frame();
    }
    view().player().agent.position = {c.at.x, c.at.y, c.at.z};
    if (c.dead) view().player().setState(1);
    // Empties both logs of what the set-up wrote, so the checks below see what the pull itself
    // produced.
    linesSince();
    combatSince();
    pull();
    EXPECT_EQ(sentPieces(), c.sent);
    const std::vector<std::string> lines = linesSince();
    EXPECT_EQ(has(lines, "MO turned hostile: the pull."), !c.pvp);
    EXPECT_EQ(has(lines, "MISS  You must choose a piece"), c.misses);
    EXPECT_EQ(has(lines, "MO: we stood on no piece at the pull."), c.misses);
    EXPECT_EQ(overseer().failed, c.misses);
    const std::vector<std::string> combat = combatSince();
    // Counted instead of searched for, so that a miss recorded twice fails too.
    EXPECT_EQ(std::count(combat.begin(), combat.end(), "event 1717207 900 7"), c.misses ? 1 : 0);
    // The clock starts even when the pull is a miss: failing the player does not undo the pull.
    EXPECT_EQ(overseer().clock.start.has_value(), !c.pvp);
  }
}

// The pull is a change of attitude, not a state. A boss already hostile when first seen gives no
// change, so someone who arrives in mid-fight neither reports nor starts a clock.
TEST_F(PullAndDeal, TheBossMustTurnFromWaitingToHostile) {
  view().boss.setAttitude(1);
  view().player().agent.position = {onSquare(kKing).x, onSquare(kKing).y, -4181.0f};
  frames(3);
  EXPECT_TRUE(sentPieces().empty()) << "hostile all along: no pull seen";
  EXPECT_FALSE(overseer().clock.start);
}

TEST_F(PullAndDeal, TheDealGivesEachPieceToItsOnlyMemberAndWritesTheBoard) {
  view().player().agent.position = {onSquare(kKing).x, onSquare(kKing).y, -4181.0f};
  pull();
  // Must hold before the report is taken by index below.
  ASSERT_EQ(sentPieces().size(), 1u);
  linesSince();
  combatSince();
  // Closes the step with our own report as it was sent, plus one for member 8 on the Queen's
  // square {6, 1}.
  closePieces({sentPieces()[0], {{"id", 8}, {"file", 6}, {"rank", 1}}});

  const std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("MO: 7 plays the King from f2."));
  EXPECT_THAT(lines, Contains("MO: 8 plays the Queen from g2."));
  EXPECT_THAT(lines, Contains("MO pieces dealt from 2 reports."));
  EXPECT_TRUE(overseer().dealt);
  // This is an index into the pieces. The combat log numbers them from one, so the King at index 4
  // is piece 5 in the records.
  EXPECT_EQ(overseer().ourPiece(), std::optional<std::size_t>(4));
  EXPECT_FALSE(overseer().failed);
  EXPECT_EQ(overseer().lastRoll, 0x5EED1234u);

  // Rank 1 then rank 2; kinds by number: Queen 0, Rook 1, Bishop 2, Knight 3, Pawn 4, King 5.
  std::vector<std::string> expected = {
      "area 1717204 0 1 1", "area 1717204 0 3 2", "area 1717204 0 2 3", "area 1717204 0 3 4",
      "area 1717203 7 5 5", "area 1717203 8 0 6", "area 1717204 0 3 7", "area 1717204 0 2 8",
      "area 1717204 0 3 9", "area 1717204 0 1 10"};
  // Pieces 11 to 20 are pawns, kind 4, and nobody stood on them, so they carry player 0 and the
  // record id of unplayed pieces.
  for (int n = 11; n <= 20; ++n) expected.push_back(fmt::format("area 1717204 0 4 {}", n));
  const int enemyKinds[10] = {1, 3, 2, 3, 0, 0, 3, 2, 3, 1};
  for (int i = 0; i < 10; ++i) {
    // The kinds are fixed by the set-up, but the ids are handed out as the enemies are made, so
    // they are read back from the board.
    expected.push_back(fmt::format("area 1717205 900 {} {}", enemyKinds[i], overseer().enemies[static_cast<std::size_t>(i)].id));
  }
  // Compares the whole list, so the order counts as well: the players' pieces by number, then the
  // enemies, with no record besides.
  EXPECT_EQ(combatSince(), expected);
  EXPECT_EQ(overseer().enemies[1].id, overseer().enemies[0].id + 1);
}

// Both reports name {5, 1}. The piece goes to neither member, whichever report comes first, and as
// one of them is ours our run fails with the same miss as standing on no piece.
TEST_F(PullAndDeal, TwoMembersOnOnePieceGetNeitherAndOurRunEnds) {
  view().player().agent.position = {onSquare(kKing).x, onSquare(kKing).y, -4181.0f};
  pull();
  linesSince();
  combatSince();
  closePieces({sentPieces()[0], {{"id", 8}, {"file", 5}, {"rank", 1}}});
  const std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("MO: another player stood on our piece at the pull."));
  EXPECT_THAT(lines, Contains("MISS  You must choose a piece"));
  // The King is left without a player, so its record below carries player 0 instead of 7.
  EXPECT_FALSE(overseer().pieces[4].player);
  EXPECT_TRUE(overseer().failed);
  const std::vector<std::string> combat = combatSince();
  EXPECT_THAT(combat, Contains("area 1717204 0 5 5")) << "the King stays unplayed";
  EXPECT_THAT(combat, Contains("event 1717207 900 7"));
}

TEST_F(PullAndDeal, ACloseWithoutUsOrWithoutALobbyChecksNothing) {
  view().player().agent.position = {onSquare(kKing).x, onSquare(kKing).y, -4181.0f};
  pull();
  linesSince();
  // One good report from another member and one entry that is not an object. The bad entry is left
  // out with an error and the deal goes on, yet the closing line still counts it: 2 reports.
  closePieces({{{"id", 8}, {"file", 6}, {"rank", 1}}, "not a report"});
  std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("MO pieces closed without our report, so we are not checked"));
  EXPECT_THAT(lines, Contains("ERROR  MO left out a report of step 'pieces' that did not read: it is not an object"));
  EXPECT_THAT(lines, Contains("MO pieces dealt from 2 reports."));
  // With no report of ours in the closed step there is nothing to judge us by, so it must not
  // count as standing on no piece.
  EXPECT_FALSE(overseer().failed);

  freshWorld();
  inbox_.connected = false;
  view().player().agent.position = {onSquare(kKing).x, onSquare(kKing).y, -4181.0f};
  pull();
  // Runs long past the pull, so that a deal made late, after some wait for the lobby, would show.
  frames(250);
  EXPECT_TRUE(sentPieces().empty());
  EXPECT_FALSE(overseer().dealt) << "without a lobby nothing is dealt";
  EXPECT_FALSE(overseer().failed);
  // Searching backwards from position 0 can match just at the start of the line, so npos means
  // that the line is no area record.
  for (const std::string& line : combatSince()) EXPECT_EQ(line.rfind("area", 0), std::string::npos) << line;
}

TEST_F(PullAndDeal, ThePlayerOfTheKingDiesAndCheckmateEndsTheRun) {
  view().player().agent.position = {onSquare(kKing).x, onSquare(kKing).y, -4181.0f};
  pull();
  closePieces({sentPieces()[0]});
  // Lets the dealt piece come into play and take up its player's position before the death.
  frames(3);
  EXPECT_TRUE(overseer().pieces[4].inPlay);
  EXPECT_NEAR(overseer().pieces[4].position.x, onSquare(kKing).x, 1e-3f) << "the piece follows its player";
  linesSince();
  combatSince();
  view().player().setState(1);
  frame();
  EXPECT_FALSE(overseer().pieces[4].inPlay);
  const std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("MO: the King has fallen."));
  EXPECT_THAT(lines, Contains("MISS  Checkmate"));
  EXPECT_TRUE(overseer().failed);
  EXPECT_TRUE(overseer().kingFallen);
  // The fallen piece's record, numbered 5, comes before the event that fails the player, and
  // nothing else is written.
  EXPECT_EQ(combatSince(), (std::vector<std::string>{"point 1717203 5", "event 1717214 900 7"}));
  // The player is still dead in these frames. The fall must be acted on once, not again for as
  // long as the death lasts.
  frames(3);
  EXPECT_FALSE(has(linesSince(), "MISS  Checkmate")) << "once";
}

// The rows run in one world and build on each other: a hold is logged when it begins, so a row
// expects the line just when the row before left nothing held.
TEST_F(PullAndDeal, ChooseYourPieceIsHeldNearTheBoardOffThePieces) {
  struct Step {
    const char* name;
    glm::vec3 at;
    bool inCombat;
    bool holds;  // a fresh hold is logged
  };
  // The centre lies on no piece, and the distances in the last two rows are measured from it.
  const glm::vec3 centre{kBoardCentreX, kBoardCentreY, -4181.0f};
  const Step steps[] = {
      {"at the board's centre, an empty square", centre, false, true},
      {"still there: held already", centre, false, false},
      {"onto the King: released", onSquare(kKing), false, false},
      {"back off the pieces", centre, false, true},
      {"in combat: released", centre, true, false},
      {"out of combat again", centre, false, true},
      {"1701 away: released", centre + glm::vec3(1701.0f, 0.0f, 0.0f), false, false},
      {"1700 away", centre + glm::vec3(0.0f, 1700.0f, 0.0f), false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    view().player().agent.position = {step.at.x, step.at.y, step.at.z};
    view().player().setInCombat(step.inCombat);
    frame();
    // False covers both "still held" and "released". The row that follows tells them apart, since
    // a new line there proves that the hold had ended.
    EXPECT_EQ(has(linesSince(), "held for the player: Choose your piece"), step.holds);
  }
}

// The time since the pull is taken round a cycle of both turns, the players' first. With 4000 and
// 4000, 3999 is theirs, 4000 is the enemy's and 8000 begins the cycle again.
TEST_F(PullAndDeal, TurnsAlternateByTheLengthsInForce) {
  overseer().applyGameplaySettings({{"players_turn_ms", 4000}, {"enemy_turn_ms", 4000}});
  overseer().reset();
  EXPECT_TRUE(overseer().isPlayersTurn(3999.0f));
  EXPECT_FALSE(overseer().isPlayersTurn(4000.0f));
  EXPECT_TRUE(overseer().isPlayersTurn(8000.0f));
  // The pair is the time left and the length of the turn now running. At 5000 the enemy's turn
  // ends at 8000, which leaves 3000 of 4000.
  EXPECT_EQ(overseer().turnTimeLeft(1000.0f), std::make_pair(3000.0f, 4000.0f));
  EXPECT_EQ(overseer().turnTimeLeft(5000.0f), std::make_pair(3000.0f, 4000.0f));
  overseer().applyGameplaySettings({{"players_turn_ms", 6000}, {"enemy_turn_ms", 3000}});
  EXPECT_FALSE(overseer().isPlayersTurn(4000.0f)) << "a change waits for the next reset";
  overseer().reset();
  // With 6000 and 3000 in force the same 4000 now falls in the players' turn, and at 7000 the
  // enemy has 9000 - 7000 = 2000 of 3000 left.
  EXPECT_TRUE(overseer().isPlayersTurn(4000.0f));
  EXPECT_EQ(overseer().turnTimeLeft(7000.0f), std::make_pair(2000.0f, 3000.0f));
}

TEST_F(PullAndDeal, PvpChangedWhileNoFightRunsResetsTheBoardAtOnce) {
  EXPECT_EQ(overseer().pieces.size(), 20u);
  EXPECT_EQ(overseer().enemies.size(), 10u);
  overseer().applyGameplaySettings({{"pvp", true}});
  frame();
  EXPECT_THAT(linesSince(), Contains("MO: PvP turned on."));
  ASSERT_EQ(overseer().pieces.size(), 32u);
  EXPECT_TRUE(overseer().enemies.empty());
  EXPECT_TRUE(overseer().keepsCombat());
  // White's back rook on a1 and its pawn on a2, black's from index 16.
  EXPECT_EQ(overseer().pieces[0].kind, PieceKind::Rook);
  EXPECT_EQ(pvpSquareName(overseer().pieces[0].square), "a1");
  EXPECT_EQ(overseer().pieces[1].kind, PieceKind::Pawn);
  EXPECT_EQ(pvpSquareName(overseer().pieces[1].square), "a2");
  // Back piece and pawn alternate file by file, so a file's back piece is at twice its place: e is
  // place 4, index 8.
  EXPECT_EQ(overseer().pieces[8].kind, PieceKind::King);
  EXPECT_EQ(pvpSquareName(overseer().pieces[8].square), "e1");
  EXPECT_TRUE(overseer().pieces[16].black);
  EXPECT_EQ(pvpSquareName(overseer().pieces[16].square), "a8");
  EXPECT_EQ(pvpSquareName(overseer().pieces[17].square), "a7");
  // A PvP view: the other pieces block, the other colour may be taken.
  const BoardView view = overseer().boardViewFor(1);
  // The PvP board starts at {2, 2}, its a1, so the pawn on a2 is at {2, 3} and may go one or two
  // ranks up.
  EXPECT_EQ(legalTargets(PieceKind::Pawn, overseer().pieces[1].square, view),
            (std::vector<Square>{{2, 4}, {2, 5}}));
  // An empty object puts PvP back to its default, off, and the next frame brings back the 20
  // pieces with no reset called here.
  overseer().applyGameplaySettings(json::object());
  frame();
  EXPECT_THAT(linesSince(), Contains("MO: PvP turned off."));
  EXPECT_EQ(overseer().pieces.size(), 20u);
}

TEST_F(PullAndDeal, ALoadedIdleFrameBeforeThePullAllocatesNothing) {
  // The player alone, out of a squad, walking the board before the pull.
  view().squad.setInSquad(false);
  view().player().agent.position = {onSquare(kEmpty).x, onSquare(kEmpty).y, -4181.0f};
  // The first frames may allocate while things settle, so they run before the count is read.
  // Nothing else that allocates, such as reading the log, may stand between the two readings.
  frames(5);
  const long before = allocationsSoFar();
  for (int i = 0; i < 50; ++i) {
    // Moves the player a little every frame, so that the frames measured are not ones where
    // nothing has changed.
    view().player().agent.position.x += 1.0f;
    frame();
  }
  for (int moment = 0; moment < 6; ++moment) overseer().draw(moment);
  EXPECT_EQ(allocationsSoFar(), before);
}

}  // namespace
