// The run tracker over scripted frames of an encounter: its fight clock, its
// readings, its win and its leaving, with the lobby, the squad, the difficulty
// and the clock the test's own. What it logs, frame by frame, and what reaches
// the leaderboard.
#include "leaderboard/runs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/fake_encounter.h"
#include "fixtures/fake_host.h"
#include "leaderboard/leaderboard.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using tsn::Reading;
using tsn::leaderboard::RunReport;
using tsn::squad::AccountId;
using Clock = std::chrono::steady_clock;

// step() moves the world's clock by this much and hands the tracker the same figure, so a sum of
// frames comes out as a multiple of 100 ms.
constexpr float kFrameMs = 100.0f;
const std::string kMe = "0000000000000000000000000000000a";
const std::string kLobby = "000000000000000000000000000000c0";

// An encounter whose readings and board the test sets.
class ScriptedEncounter : public tsn::testing::FakeEncounter {
 public:
  // step() overwrites this before an update; nullopt stands for a frame in which the encounter has
  // nothing to read.
  std::optional<Reading> reading{};
  // False here, or custom difficulty in the world, is enough to make a run not for a board.
  bool board = true;
  std::optional<Reading> progress() override { return reading; }
  bool hasLeaderboard() override { return board; }
};

// The lobby, the squad and the difficulty as the tracker sees them.
struct World {
  // step() copies this from the frame, so a test sets it through Frame::joined; a value written
  // here before play() is lost.
  bool joined = true;
  // Empty from the start of a run to its end means a report would have no lobby, which is a reason
  // not to make one.
  std::optional<std::string> wanted = kLobby;
  std::optional<std::string> own = kMe;
  // An empty list is what being outside a squad looks like to the tracker.
  std::vector<AccountId> members;
  std::map<AccountId, std::string> pseudonyms;  // a member without one has none
  bool custom = false;
  std::string group = "Night Owls";
  // Moved by step() alone once SetUp() has set it, so no test depends on real time.
  Clock::time_point now{};
  std::vector<RunReport> reports;
};
// The lambdas of kWorldCalls capture nothing and read this one object when they are called, so a
// test can change the world between two frames. SetUp() replaces it whole, which also empties the
// reports.
World world;

AccountId account(std::uint32_t n) { return AccountId{{n, 0, 0, 0}}; }
// Padded with zeros to 32 hex digits, so 1 gives 31 zeros and a 1.
std::string pseudonymOf(std::uint32_t n) { return fmt::format("{:032x}", n); }

const tsn::runs::detail::Calls kWorldCalls{
    .isJoined = [] { return world.joined; },
    .wantedLobbyInto =
        [](std::optional<std::string>& lobby) {
          // With nothing wanted the caller's lobby stays as it was; false alone tells it so.
          if (!world.wanted) return false;
          // Assigned on a difference alone, so a lobby that stays the same is not copied again on
          // every frame.
          if (lobby != world.wanted) lobby = world.wanted;
          return true;
        },
    .pseudonym =
        [](const AccountId& id) {
          const auto found = world.pseudonyms.find(id);
          return found == world.pseudonyms.end() ? std::nullopt : std::optional<std::string>(found->second);
        },
    .ownPseudonym = [] { return world.own; },
    .memberIdsInInstance = [] { return world.members; },
    .isCustom = [] { return world.custom; },
    .groupName = [] { return world.group; },
    .now = [] { return world.now; },
    .queueReport = [](RunReport report) { world.reports.push_back(std::move(report)); },
};

// Two members in the instance, the second of them us.
void inSquad() {
  // The size of this list is the 2 in kStarted. Account 10 maps to kMe, the same pseudonym
  // world.own starts with, so the squad's list and the own pseudonym agree on who we are.
  world.members = {account(1), account(10)};
  world.pseudonyms = {{account(1), pseudonymOf(1)}, {account(10), kMe}};
}

Reading reading(int phase, float remaining, std::string text = "boss") { return Reading{phase, remaining, text}; }

// One frame as the encounter stands after its own tick.
struct Frame {
  // Cleared gives the fight a default clock, as after a reset; At gives it one started atMs before
  // the frame's time.
  enum Clock { Cleared, At } clock = At;
  int atMs = 0;  // the fight clock's elapsed time
  std::optional<Reading> reading{};
  bool won = false;
  bool leaving = false;
  // Which encounter update() receives: fight_, other_ or a null pointer.
  enum Given { Fight, Other, None } given = Fight;
  bool joined = true;
  bool abandoned = false;  // the frame abandons the run instead of updating
};

// Fields not named in the initializer keep their defaults: joined, not won, not leaving, and
// fight_ as the encounter given.
Frame at(int ms, std::optional<Reading> r = std::nullopt) { return Frame{.atMs = ms, .reading = std::move(r)}; }
Frame wonAt(int ms, std::optional<Reading> r = std::nullopt) {
  return Frame{.atMs = ms, .reading = std::move(r), .won = true};
}
Frame cleared() { return Frame{.clock = Frame::Cleared}; }

// The tracker is reached through free functions and its run outlives a fixture object, so both
// ends of a test make it forget. The tests that loop over a table call SetUp() and TearDown()
// themselves around a case.
class RunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    world = World{};
    // An hour past the clock's zero leaves room to date a fight back: one 62500 ms old still has a
    // start after zero.
    world.now = Clock::time_point{} + std::chrono::hours(1);
    tsn::runs::detail::useCalls(kWorldCalls);
    tsn::runs::detail::forget();
    // Set again field by field because a table's cases share one fixture object, and what one case
    // changed, such as board, would reach the next.
    fight_.clock = tsn::FightClock{};
    fight_.reading.reset();
    fight_.board = true;
    fight_.leaving = false;
    fight_.label = "Cairn the Indomitable";
    // Comes back as the report's encounter.
    fight_.species = 17194;
    other_.label = "Mursaat Overseer";
  }
  void TearDown() override {
    tsn::runs::detail::forget();
    // Takes the test's calls away again, so the tracker no longer reads world through them.
    tsn::runs::detail::useCalls({});
    tsn::log::end();
  }

  // Drives the frames; the tracker's lines, each behind its frame's number.
  std::vector<std::string> play(const std::vector<Frame>& frames) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Emptied before the step, so what the host holds afterwards was logged by this frame.
      tsn::testing::fakeHost().lines.clear();
      step(frames[i]);
      for (const std::string& text : tsn::testing::fakeHost().texts()) {
        // Other parts log through the same host; the prefix picks out the tracker's lines. The
        // number is the index within this call, so a second play() counts from 0 again.
        if (text.starts_with("run: ")) lines.push_back(fmt::format("{} {}", i, text));
      }
    }
    return lines;
  }

  void step(const Frame& frame) {
    // Time moves first, because the clock's start below is reckoned back from the new now.
    world.now += std::chrono::milliseconds(static_cast<int>(kFrameMs));
    world.joined = frame.joined;
    if (frame.clock == Frame::Cleared) {
      fight_.clock = tsn::FightClock{};
    } else {
      // The start is dated back from now, so atMs is exactly the elapsed time the tracker finds,
      // whatever the frames before it were. A test may jump from 0 to 1000 in one frame, or script
      // a restart by letting it fall, as from 4000 to 200.
      fight_.clock.start = world.now - std::chrono::milliseconds(frame.atMs);
    }
    // Written on every frame from the frame's own fields, so a win or a leaving does not carry
    // over unless the next frame repeats it.
    fight_.clock.won = frame.won;
    fight_.reading = frame.reading;
    fight_.leaving = frame.leaving;
    if (frame.abandoned) {
      // Stands in for this frame's update; doing both would let the tracker see the fight again in
      // the same frame.
      tsn::runs::abandon();
      return;
    }
    tsn::Encounter* given = frame.given == Frame::Fight ? &fight_ : frame.given == Frame::Other ? &other_ : nullptr;
    tsn::runs::update(given, kFrameMs);
  }

  ScriptedEncounter fight_;
  // The encounter switched to. step() does not script its clock or reading, so it brings no fight
  // of its own.
  ScriptedEncounter other_;
};

// The start line for inSquad()'s two members with a board to report to; cases with another squad
// or no board spell out their own.
const char* const kStarted = "run: Cairn the Indomitable started, for its board, 2 in the squad's instance";

struct RunCase {
  const char* name;
  // Runs after the fixture's SetUp(), so it changes a fresh world. A plain function pointer takes
  // both squadFight and the lambdas, which capture nothing.
  void (*setUp)(ScriptedEncounter& fight);
  std::vector<Frame> frames;
  // The whole of what the tracker logs, in order; an empty list demands silence.
  std::vector<std::string> lines;
  std::optional<bool> reportedKilled;  // none: nothing reported
};

void squadFight(ScriptedEncounter&) { inSquad(); }

// Where several reasons against a report hold at once, one is logged, in this order: not for a
// board, outside a squad, no reading improved on the first, no lobby. A fight left midway logs its
// own reason and no line for an end.
TEST_F(RunsTest, FramesOfAFightEndInAReportOrTheFirstReasonAgainstIt) {
  // In the first case frame 1 brings 0.6 in the same phase, which becomes the best without a line.
  // Frame 2 has a cleared clock with no time to read, so the run ends at 1000 ms, the last elapsed
  // time seen.
  const std::vector<RunCase> cases = {
      {"a reset fight whose best beat its first is reported as ended",
       squadFight,
       {at(0, reading(0, 1.0f)), at(1000, reading(0, 0.6f)), cleared()},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 1.0000, boss",
        "2 run: ended at 1000 ms, best phase 0, remaining 0.6000, boss, first phase 0, remaining 1.0000, boss"},
       false},
      {"a reset fight whose readings only rose within the phase keeps its first as the best",
       squadFight,
       {at(0, reading(0, 0.8f)), at(500, reading(0, 0.9f)), at(1000, reading(0, 0.95f)), cleared()},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 0.8000, boss",
        "3 run: ended at 1000 ms, best phase 0, remaining 0.8000, boss, first phase 0, remaining 0.8000, boss",
        "3 run: not reported: no reading improved on the first"},
       std::nullopt},
      {"a higher phase always replaces the best, with a line, however much remains",
       squadFight,
       {at(0, reading(0, 0.2f)), at(1500, reading(1, 0.9f, "second")), at(2000, reading(1, 0.95f)), cleared()},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 0.2000, boss",
        "1 run: into phase 1 at 1500 ms, phase 1, remaining 0.9000, second",
        "3 run: ended at 2000 ms, best phase 1, remaining 0.9000, second, first phase 0, remaining 0.2000, boss"},
       false},
      {"a kill whose best equals its first is reported as killed",
       squadFight,
       {at(0, reading(0, 0.5f)), at(1000, reading(0, 0.5f)), wonAt(2000, reading(0, 0.5f)),
        wonAt(2100, reading(0, 0.5f)), cleared()},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 0.5000, boss",
        "2 run: killed at 2000 ms, best phase 0, remaining 0.5000, boss, first phase 0, remaining 0.5000, boss"},
       true},
      {"a kill without any reading is not reported",
       squadFight,
       {at(0), wonAt(3000)},
       {fmt::format("0 {}", kStarted), "1 run: killed at 3000 ms, best none, first none",
        "1 run: not reported: no reading improved on the first"},
       std::nullopt},
      {"a kill outside a squad is not reported",
       [](ScriptedEncounter&) {},
       {at(0, reading(0, 1.0f)), wonAt(3000, reading(0, 0.0f))},
       {"0 run: Cairn the Indomitable started, for its board, 0 in the squad's instance",
        "0 run: first reading, phase 0, remaining 1.0000, boss",
        "1 run: killed at 3000 ms, best phase 0, remaining 0.0000, boss, first phase 0, remaining 1.0000, boss",
        "1 run: not reported: outside a squad"},
       std::nullopt},
      {"a kill without the own pseudonym has no lobby",
       [](ScriptedEncounter&) {
         inSquad();
         // The squad still has its two members, so being outside a squad does not hide the reason
         // under test.
         world.own.reset();
       },
       {at(0, reading(0, 1.0f)), wonAt(3000, reading(0, 0.0f))},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 1.0000, boss",
        "1 run: killed at 3000 ms, best phase 0, remaining 0.0000, boss, first phase 0, remaining 1.0000, boss",
        "1 run: not reported: no lobby"},
       std::nullopt},
      {"a kill while no lobby was ever wanted has no lobby",
       [](ScriptedEncounter&) {
         inSquad();
         // Unset before the first frame, since a lobby wanted at some point of the run would be
         // remembered for the report.
         world.wanted.reset();
       },
       {at(0, reading(0, 1.0f)), wonAt(3000, reading(0, 0.0f))},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 1.0000, boss",
        "1 run: killed at 3000 ms, best phase 0, remaining 0.0000, boss, first phase 0, remaining 1.0000, boss",
        "1 run: not reported: no lobby"},
       std::nullopt},
      {"under custom difficulty the kill is followed and logged, not for a board",
       [](ScriptedEncounter&) {
         inSquad();
         world.custom = true;
       },
       {at(0, reading(0, 1.0f)), wonAt(3000, reading(0, 0.0f))},
       {"0 run: Cairn the Indomitable started, not for a board, 2 in the squad's instance",
        "0 run: first reading, phase 0, remaining 1.0000, boss",
        "1 run: killed at 3000 ms, best phase 0, remaining 0.0000, boss, first phase 0, remaining 1.0000, boss",
        "1 run: not reported: not for a board"},
       std::nullopt},
      {"not for a board comes before every other reason",
       [](ScriptedEncounter& fight) {
         // All four reasons hold here: no board, no members, no reading, and neither pseudonym nor
         // lobby.
         fight.board = false;
         world.own.reset();
         world.wanted.reset();
       },
       {at(0), cleared()},
       {"0 run: Cairn the Indomitable started, not for a board, 0 in the squad's instance",
        "1 run: ended at 0 ms, best none, first none", "1 run: not reported: not for a board"},
       std::nullopt},
      {"outside a squad comes before no improvement and no lobby",
       [](ScriptedEncounter&) { world.own.reset(); },
       {at(0), cleared()},
       {"0 run: Cairn the Indomitable started, for its board, 0 in the squad's instance",
        "1 run: ended at 0 ms, best none, first none", "1 run: not reported: outside a squad"},
       std::nullopt},
      {"no improvement comes before no lobby",
       [](ScriptedEncounter&) {
         // In a squad and with a board, so the two reasons left are the missing lobby and the
         // single reading, which cannot beat itself. A kill would not need the improvement.
         inSquad();
         world.wanted.reset();
       },
       {at(0, reading(0, 0.5f)), cleared()},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 0.5000, boss",
        "1 run: ended at 0 ms, best phase 0, remaining 0.5000, boss, first phase 0, remaining 0.5000, boss",
        "1 run: not reported: no reading improved on the first"},
       std::nullopt},
      {"leaving the encounter mid-fight reports nothing",
       squadFight,
       {at(0, reading(0, 1.0f)), at(1000, reading(0, 0.5f)), Frame{.clock = Frame::Cleared, .leaving = true}},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 1.0000, boss",
        "2 run: not reported: left during the fight"},
       std::nullopt},
      {"switching to another encounter mid-fight reports nothing",
       squadFight,
       {at(0, reading(0, 1.0f)), at(1000, reading(0, 0.5f)), Frame{.atMs = 1100, .given = Frame::Other}},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 1.0000, boss",
        "2 run: not reported: left during the fight"},
       std::nullopt},
      {"no encounter mid-fight reports nothing",
       squadFight,
       {at(0, reading(0, 1.0f)), Frame{.given = Frame::None}},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 1.0000, boss",
        "1 run: not reported: left during the fight"},
       std::nullopt},
      {"a fight abandoned while the player was away reports nothing",
       squadFight,
       {at(0, reading(0, 1.0f)), at(1000, reading(0, 0.5f)), Frame{.abandoned = true}, cleared()},
       {fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 1.0000, boss",
        "2 run: not reported: left during the fight"},
       std::nullopt},
      {"a clock that is won when first seen starts no run",
       squadFight,
       {wonAt(1000, reading(0, 0.0f)), wonAt(1100, reading(0, 0.0f)), cleared()},
       {},
       std::nullopt},
      {"a fight that only begins leaving starts no run",
       squadFight,
       {Frame{.atMs = 0, .leaving = true}},
       {},
       std::nullopt},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework runs this once per test, not per case. The first case is set up twice and the
    // last torn down twice, which both functions must bear.
    SetUp();
    c.setUp(fight_);
    EXPECT_THAT(play(c.frames), ElementsAreArray(c.lines));
    if (c.reportedKilled) {
      // Stops the test when the count is wrong, since the next line indexes the first report.
      ASSERT_EQ(world.reports.size(), 1u);
      EXPECT_EQ(world.reports[0].killed, *c.reportedKilled);
    } else {
      EXPECT_THAT(world.reports, IsEmpty());
    }
    // Holds for the cases that never start a run as well as for those that end one.
    EXPECT_FALSE(tsn::runs::isFollowing());
    TearDown();
  }
}

TEST_F(RunsTest, AKillsReportCarriesTheRunWithTheOwnPseudonymOnceInItsRoster) {
  struct Case {
    const char* name;
    bool listedOwn;  // the squad's list gives our own account too
    std::vector<std::string> roster;
  };
  // Accounts 1 and 2 enter at the start, the repeated 1 is dropped and 7 has no pseudonym to
  // enter. Account 3 is added at the kill, and 1 stays though it has gone. Listed, we stand where
  // first seen, before 3; not listed, we are put at the end.
  const std::vector<Case> cases = {
      {"the squad's list gives us", true, {pseudonymOf(1), pseudonymOf(2), kMe, pseudonymOf(3)}},
      {"the squad's list leaves us out", false, {pseudonymOf(1), pseudonymOf(2), pseudonymOf(3), kMe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // At the start: two members, one of them seen twice, one without a pseudonym.
    world.members = {account(1), account(2), account(1), account(7)};
    // Account 3 has its pseudonym from the start but is not in the instance until the kill's
    // frame.
    world.pseudonyms = {{account(1), pseudonymOf(1)}, {account(2), pseudonymOf(2)}, {account(3), pseudonymOf(3)}};
    if (c.listedOwn) {
      world.members.push_back(account(10));
      world.pseudonyms[account(10)] = kMe;
    }
    tsn::leaderboard::setName("Kit");
    play({at(0, reading(0, 1.0f, "100.0%")), at(10000, reading(1, 0.75f, "75.0%"))});
    // One who joined the instance during the fight, the first one gone.
    world.members = {account(3), account(2)};
    if (c.listedOwn) world.members.push_back(account(10));
    world.wanted = "another lobby";
    // The duration is the fight clock's 62500 ms, not the 300 ms that the three frames take.
    play({wonAt(62500, reading(1, 0.0f, "0.0%"))});

    ASSERT_EQ(world.reports.size(), 1u);
    const RunReport& report = world.reports[0];
    EXPECT_EQ(report.v, 1);
    EXPECT_EQ(report.encounter, 17194u);
    EXPECT_EQ(report.lobby, "another lobby") << "the last lobby wanted during the run";
    EXPECT_EQ(report.me, kMe);
    EXPECT_EQ(report.roster, c.roster);
    EXPECT_EQ(report.name, "Kit");
    EXPECT_EQ(report.group, "Night Owls");
    EXPECT_EQ(report.addon, "") << "stamped by the leaderboard";
    EXPECT_TRUE(report.killed);
    EXPECT_EQ(report.durationMs, 62500);
    EXPECT_EQ(report.agoMs, 0);
    // Phase 1 with 0.0 remaining came with the winning frame itself and beats the 0.75 before it,
    // so that frame's reading is taken in before the report is made.
    EXPECT_EQ(report.phase, 1);
    EXPECT_EQ(report.remaining, 0.0f);
    EXPECT_EQ(report.text, "0.0%");
    EXPECT_EQ(report.disconnectedMs, 0);
    TearDown();
  }
}

TEST_F(RunsTest, AClockRestartedWithinOneFrameFinishesOneRunAndStartsTheNextInThatFrame) {
  inSquad();
  // The elapsed time falls from 4000 to 200 with no cleared frame between. Frame 2 therefore logs
  // the old run's end, with the old run's time and best, before the new run's start. Frame 3
  // improves within the phase and logs nothing.
  EXPECT_THAT(play({at(0, reading(0, 1.0f)), at(4000, reading(0, 0.4f)), at(200, reading(0, 1.0f)),
                    at(300, reading(0, 0.9f))}),
              ElementsAre(fmt::format("0 {}", kStarted), "0 run: first reading, phase 0, remaining 1.0000, boss",
                          "2 run: ended at 4000 ms, best phase 0, remaining 0.4000, boss, first phase 0, "
                          "remaining 1.0000, boss",
                          fmt::format("2 {}", kStarted), "2 run: first reading, phase 0, remaining 1.0000, boss"));
  ASSERT_EQ(world.reports.size(), 1u);
  EXPECT_EQ(world.reports[0].durationMs, 4000);
  EXPECT_EQ(world.reports[0].remaining, 0.4f);
  EXPECT_TRUE(tsn::runs::isFollowing());

  // Wins the second run, which shows that the one begun in the restart's frame was followed to its
  // end.
  play({wonAt(5000, reading(0, 0.0f))});
  ASSERT_EQ(world.reports.size(), 2u);
  EXPECT_EQ(world.reports[1].durationMs, 5000);
  EXPECT_TRUE(world.reports[1].killed);
}

TEST_F(RunsTest, TheTimeNotJoinedIsTheSumOfTheRunsFramesAwayFromTheLobby) {
  inSquad();
  std::vector<Frame> frames;
  for (int i = 0; i < 40; ++i) {
    Frame frame = at(i * 100, reading(0, 1.0f - 0.01f * static_cast<float>(i)));
    // Away in frames 1, 2, 5, 6 and so on to 37 and 38, so the time has to be added up over many
    // short gaps.
    frame.joined = i % 4 == 1 || i % 4 == 2 ? false : true;  // 20 frames of 40
    frames.push_back(frame);
  }
  Frame kill = wonAt(4000, reading(0, 0.0f));
  kill.joined = false;  // the kill's frame still counts
  frames.push_back(kill);
  Frame after = cleared();
  after.joined = false;  // after the run: not counted
  frames.push_back(after);
  play(frames);
  ASSERT_EQ(world.reports.size(), 1u);
  // 20 frames away during the fight and the kill's make 21, or 2100 ms; counting the cleared frame
  // would give 2200.
  EXPECT_EQ(world.reports[0].disconnectedMs, 21 * static_cast<int>(kFrameMs));
}

TEST_F(RunsTest, AReadingsTextStopsAt95BytesNeverInsideACharacter) {
  struct Case {
    const char* name;
    std::optional<Reading> reading;
    std::string text;
  };
  // 28 bytes, which leaves 67 of the 95 for the reading's own text. With 66 letters before it, the
  // two bytes of "ë" in UTF-8 would end at 96, so the text stops at 94.
  const std::string prefix = "phase 12, remaining 0.1250, ";
  const std::vector<Case> cases = {
      {"none", std::nullopt, "none"},
      {"short", reading(12, 0.125f, "72.5%"), prefix + "72.5%"},
      {"long", reading(12, 0.125f, std::string(200, 'x')), prefix + std::string(95 - prefix.size(), 'x')},
      // One byte short of room for the last "ë": the cut goes back before it.
      {"a character across the limit", reading(12, 0.125f, std::string(95 - prefix.size() - 1, 'x') + "ë"),
       prefix + std::string(95 - prefix.size() - 1, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tsn::runs::readingText(c.reading), c.text);
  }
}

TEST_F(RunsTest, BetterIsAHigherPhaseOrLessRemainingInTheSame) {
  EXPECT_TRUE(tsn::runs::isBetter(reading(1, 0.9f), reading(0, 0.1f)));
  EXPECT_TRUE(tsn::runs::isBetter(reading(1, 0.2f), reading(1, 0.3f)));
  // Equal is not better, which is why a fight that never beats its first reading counts as no
  // improvement.
  EXPECT_FALSE(tsn::runs::isBetter(reading(1, 0.3f), reading(1, 0.3f)));
  EXPECT_FALSE(tsn::runs::isBetter(reading(1, 0.4f), reading(1, 0.3f)));
  // The phase decides first: nothing remaining in phase 0 still loses to a full phase 1.
  EXPECT_FALSE(tsn::runs::isBetter(reading(0, 0.0f), reading(1, 1.0f)));
}

TEST_F(RunsTest, SteadyFramesOfAFollowedRunAllocateNothing) {
  inSquad();
  // The run's first frame logs and stores its first reading, so it is played before the count
  // begins.
  play({at(0, reading(2, 1.0f, "Escort 100%"))});
  ASSERT_TRUE(tsn::runs::isFollowing());
  const long before = tsn::testing::allocationsSoFar();
  for (int i = 1; i <= 1000; ++i) {
    // step() rather than play(), whose vector and formatted lines would allocate on their own.
    // Remaining falls from 0.9995 to 0.5, so every frame replaces the best, the busiest a steady
    // frame gets. The texts are short enough for the inline buffer of common std::string
    // implementations.
    step(at(i * 16, reading(2, 1.0f - 0.0005f * static_cast<float>(i), "Escort 50%")));
    tsn::leaderboard::update(16.0f);
  }
  EXPECT_EQ(tsn::testing::allocationsSoFar() - before, 0);
  // Had the run ended on the way, the count above would say nothing about followed frames.
  EXPECT_TRUE(tsn::runs::isFollowing());
}

}  // namespace
