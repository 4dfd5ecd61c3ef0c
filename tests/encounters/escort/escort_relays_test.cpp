// The Escort's relays as its frame takes them from the lobby: lamp lightings
// taken or left out as the rules say, a relay that does not read logged once
// with its name made safe, the start and the win heard once; two copies of the
// squad agreeing on one lamp whichever lighting they hear first; and mutated
// relays, each taken whole or left out with one bounded line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "escort_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::testing;
using nlohmann::json;

using EscortRelays = EscortTest;

// Each row gets a fresh world, because a lamp lit by one row would still be lit for the next and
// hide whether its own relay was taken.
TEST_F(EscortRelays, LampLightingsAreTakenOrLeftOutAsTheRulesSay) {
  struct Row {
    std::string name;
    std::string relay;
    json data;
    bool running;  // held at 10000 ms; else stopped with 10000 ms ticked
    bool taken;
    float from, until;  // lamp 3
    std::string error;  // the one error line, or none
  };
  // Each case is judged against a clock of 10000 ms. A taken lighting ends at its start plus a
  // length kept between 20000 and 30000 ms: 9000 + 25000 is 34000, a length of 10000 is raised so
  // it ends at 29000, and 45000 is cut so it ends at 39000. A lit_ms of -1 means before the start
  // and counts from our own clock, so 10000 + 25000 gives 35000. 15001 lies one millisecond past
  // the 5 s allowed ahead.
  const Row rows[] = {
      {"a lighting of this fight", "lamp 3", {{"lamp", 3}, {"lit_ms", 9000}, {"lit_for_ms", 25000}}, true, true, 9000,
       34000, ""},
      {"before the start, from our own clock", "lamp 3", {{"lamp", 3}, {"lit_ms", -1}, {"lit_for_ms", 25000}}, false,
       true, 10000, 35000, ""},
      {"before the start while ours runs", "lamp 3", {{"lamp", 3}, {"lit_ms", -1}, {"lit_for_ms", 25000}}, true, false,
       0, 0, ""},
      {"of a fight while ours is stopped", "lamp 3", {{"lamp", 3}, {"lit_ms", 0}, {"lit_for_ms", 25000}}, false, false,
       0, 0, ""},
      {"more than 5 s ahead", "lamp 3", {{"lamp", 3}, {"lit_ms", 15001}, {"lit_for_ms", 25000}}, true, false, 0, 0, ""},
      {"lamp 43", "lamp 43", {{"lamp", 43}, {"lit_ms", 9000}, {"lit_for_ms", 25000}}, true, false, 0, 0, ""},
      {"lamp -1", "lamp -1", {{"lamp", -1}, {"lit_ms", 9000}, {"lit_for_ms", 25000}}, true, false, 0, 0, ""},
      {"too short is lengthened", "lamp 3", {{"lamp", 3}, {"lit_ms", 9000}, {"lit_for_ms", 10000}}, true, true, 9000,
       29000, ""},
      {"too long is shortened", "lamp 3", {{"lamp", 3}, {"lit_ms", 9000}, {"lit_for_ms", 45000}}, true, true, 9000,
       39000, ""},
      {"the lamp comes from the data", "lamp 9", {{"lamp", 3}, {"lit_ms", 9000}, {"lit_for_ms", 25000}}, true, true,
       9000, 34000, ""},
      {"not a lamp relay", "lamps 3", {{"lamp", 3}, {"lit_ms", 9000}, {"lit_for_ms", 25000}}, true, false, 0, 0, ""},
      {"a lamp as text", "lamp 3", {{"lamp", "3"}, {"lit_ms", 9000}, {"lit_for_ms", 25000}}, true, false, 0, 0,
       "ERROR  Escort left out a relayed 'lamp 3' that did not read: its \"lamp\" is a string, not a number"},
      {"a name that would forge a line", "lamp 3\nNOTE  forged", json(nullptr), true, false, 0, 0,
       "ERROR  Escort left out a relayed 'lamp 3\\nNOTE  forged' that did not read: it is a null, not an object"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    // With Glenna gone from the world, what happens to the lamp in this frame comes down to the
    // relay.
    world().glennaPresent = false;
    world().publish();
    if (row.running) {
      fightHeldAt(escort(), 10000);
    } else {
      // The stopped clock still needs its ticked time, since a lighting from before the start
      // begins there.
      escort().msTicked = 10000;
    }
    inbox_.relays.push_back({row.relay, row.data});
    // No time passes in this frame, so the relay is judged at exactly 10000 ms and the 5 s limit
    // falls at exactly 15000.
    frame(0);
    // Lamp 3 is looked at in every row. In the row whose relay is named for lamp 9 this shows that
    // the number in the data decides.
    const escort::Lamp& lamp = escort().lamps[3];
    EXPECT_EQ(lamp.lit, row.taken);
    if (row.taken) {
      EXPECT_FLOAT_EQ(lamp.litFrom, row.from);
      EXPECT_FLOAT_EQ(lamp.litUntil, row.until);
    }
    const std::vector<std::string> lines = linesSince();
    if (row.error.empty()) {
      // The message is built only when the expectation fails, and then there is a line, so front()
      // is not called on an empty vector.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      // Comparing the whole vector also fails on a second line, not only on a wrong one.
      EXPECT_EQ(lines, std::vector<std::string>{row.error});
    }
  }
}

TEST_F(EscortRelays, ALongNameIsCutInItsLineAndTheOtherRelaysAreStillTaken) {
  // Glenna stays in this world, so her flags are set to a value that gives no reason to reset, and
  // the held fight keeps running.
  world().glenna.setFlags(0x1);
  fightHeldAt(escort(), 10000);
  // The name is 3007 bytes long and ends in a two-byte UTF-8 character, far past where the line is
  // cut.
  const std::string name = "lamp " + std::string(3000, 'x') + "\xC3\xA9";
  // An array is not an object, so this relay is certain to be logged. It is queued first, so the
  // good one behind it has to survive the failure.
  inbox_.relays.push_back({name, json::array()});
  inbox_.relays.push_back({"lamp 5", {{"lamp", 5}, {"lit_ms", 9000}, {"lit_for_ms", 20000}}});
  frame(0);
  const std::vector<std::string> lines = linesSince();
  ASSERT_EQ(lines.size(), 1u);
  // The limit is well under the length of the name, so it holds only if the name was cut; the dots
  // are the mark of that cut.
  EXPECT_LT(lines[0].size(), 1200u);
  EXPECT_NE(lines[0].find("..."), std::string::npos);
  EXPECT_TRUE(escort().lamps[5].lit);
}

// The steps build on one another: a win before a start, a start, the same start again, then two
// wins in one frame. Each call of linesSince gives only what was logged after the call before it.
TEST_F(EscortRelays, TheStartAndTheWinAreHeardOnlyWhenTheyChangeSomething) {
  world().glennaPresent = false;
  world().publish();
  // A win heard with no fight running must leave the clock as it is, or the start that follows
  // would find a fight already won.
  inbox_.relays.push_back({"escort won", json::object()});
  frame();
  EXPECT_FALSE(escort().clock.won) << "no fight to win";
  inbox_.relays.push_back({"escort start", json::object()});
  frame();
  EXPECT_TRUE(escort().fightStarted());
  std::vector<std::string> lines = linesSince();
  EXPECT_EQ(count(lines, "Escort: heard the fight start"), 1);
  EXPECT_EQ(count(lines, "NOTE  A dense fog is rolling in"), 1);
  EXPECT_TRUE(relaysSentBy(inbox_).empty()) << "a start heard is not told again";

  // The fight is already running, so this second start changes nothing and must not log again.
  inbox_.relays.push_back({"escort start", json::object()});
  frame();
  EXPECT_EQ(count(linesSince(), "Escort: heard the fight start"), 0);

  // Both wins arrive in the same frame. The first ends the fight and the second finds it won, so
  // there is one line.
  inbox_.relays.push_back({"escort won", json::object()});
  inbox_.relays.push_back({"escort won", json::object()});
  frame();
  EXPECT_TRUE(escort().clock.won);
  lines = linesSince();
  EXPECT_EQ(count(lines, "Escort: heard the fight won"), 1);
  // Unlike a start, a win that was heard is told again, but only once however many times it
  // arrives.
  EXPECT_EQ(relaysSentBy(inbox_), std::vector<std::string>{"escort won"});
}

TEST_F(EscortRelays, NotConnectedEverythingStillTakesEffectHere) {
  inbox_.connected = false;
  world().placePlayer(escort().lamps[2].position);
  // Ten frames of 100 ms make exactly the second of standing that lights a lamp; nine would leave
  // it out.
  frames(10, 100);
  EXPECT_TRUE(escort().lamps[2].lit);
  const std::vector<std::string> lines = linesSince();
  // Being unable to send adds no line of its own: the one line for the lighting carries the note.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(", for ourselves alone: not connected to the server"), std::string::npos) << lines[0];
}

// Two copies of the squad, each with its own game and inbox, over one lobby.
class EscortAgreement : public EscortTest {
 public:
  // What belongs to one player: the world its escort reads, the inbox its relays arrive in, and
  // the escort itself. The game and the lobby are shared by both copies and have to be pointed at
  // one of them at a time.
  struct Copy {
    EscortWorld world;
    FakeInbox inbox;
    std::unique_ptr<escort::Escort> escort = std::make_unique<escort::Escort>();
  };
  // Call this before a copy loads, ticks or lights a lamp. Without it the escort would read the
  // other copy's characters and use the other copy's inbox.
  void activate(Copy& copy) {
    game_.characterList = copy.world.list.address();
    lobby_.use(copy.inbox);
  }
  void SetUp() override {
    // The base fixture is set up first, and only then do both inboxes join its lobby, so that what
    // one copy sends reaches the other.
    EscortTest::SetUp();
    for (Copy& copy : copies) lobby_.add(copy.inbox);
  }
  // Each copy as loaded, its lamps out.
  void loadCopies() {
    for (Copy& copy : copies) {
      activate(copy);
      copy.escort->load();
    }
  }
  std::array<Copy, 2> copies;
};

// The first copy lights lamp 3 from 1000 to 26000 and the second from 1500 to 22500. They overlap,
// so the earlier start is kept in both copies, although it also ends later.
TEST_F(EscortAgreement, TwoLightingsOfOneLampCrossingEitherWayLeaveTheEarlier) {
  for (const bool firstTakesFirst : {true, false}) {
    SCOPED_TRACE(firstTakesFirst ? "the first copy hears first" : "the second copy hears first");
    // Loading again on the second pass matters: the lighting kept from the first pass would
    // otherwise satisfy the checks by itself.
    loadCopies();
    const float at[2] = {1000, 1500};
    const float length[2] = {25000, 21000};
    for (int i = 0; i < 2; ++i) {
      activate(copies[i]);
      copies[i].world.glennaPresent = false;
      copies[i].world.publish();
      // Each clock is held at the moment its own copy lights the lamp, so the two copies are half
      // a second apart, well within the 5 s a relay may lie ahead.
      fightHeldAt(*copies[i].escort, at[i]);
      // Both copies light and send before either of them ticks, so each holds its own lighting
      // when the other's arrives.
      copies[i].escort->lightAndRelay(3, at[i], length[i]);
    }
    for (int k = 0; k < 2; ++k) {
      // On the second pass 1 - k turns the order round, so copy 1 ticks before copy 0.
      Copy& copy = copies[firstTakesFirst ? k : 1 - k];
      activate(copy);
      copy.escort->tick(0);
    }
    for (Copy& copy : copies) {
      EXPECT_FLOAT_EQ(copy.escort->lamps[3].litFrom, 1000);
      EXPECT_FLOAT_EQ(copy.escort->lamps[3].litUntil, 26000);
    }
  }
}

TEST_F(EscortAgreement, TheStartAndTheWinGoOncePerCopyAndNeverLoop) {
  loadCopies();
  // With echoing on, a copy that answered each relay with another would keep adding to the lists
  // compared at the end.
  lobby_.echoRelays(true);
  // Only the first copy's game shows Glenna and McLeod near enough.
  copies[1].world.glennaPresent = false;
  // The second copy has neither character in its world, so it can learn of the start and the win
  // only from relays.
  copies[1].world.mcLeodPresent = false;
  copies[1].world.publish();
  // One frame for the whole squad, the first copy before the second, each activated before its
  // tick.
  auto frameAll = [&] {
    for (Copy& copy : copies) {
      activate(copy);
      copy.escort->tick(16);
    }
  };
  // A frame passes before Glenna's flags are set, so the start comes as a change between two
  // frames.
  frameAll();
  copies[0].world.glenna.setFlags(0x1);
  // Five frames leave room for the relay to cross and for any needless answer to come back and be
  // counted.
  for (int i = 0; i < 5; ++i) frameAll();
  EXPECT_TRUE(copies[0].escort->fightStarted());
  EXPECT_TRUE(copies[1].escort->fightStarted());
  copies[0].world.mcLeod.setState(1);
  for (int i = 0; i < 5; ++i) frameAll();
  EXPECT_TRUE(copies[0].escort->clock.won);
  EXPECT_TRUE(copies[1].escort->clock.won);
  // The copy that saw both events told both. The other stayed silent about the start it heard and
  // told the win once.
  EXPECT_EQ(relaysSentBy(copies[0].inbox), (std::vector<std::string>{"escort start", "escort won"}));
  EXPECT_EQ(relaysSentBy(copies[1].inbox), std::vector<std::string>{"escort won"});
  const std::vector<std::string> lines = linesSince();
  // Both copies log to the same place, so a count of two means once in each.
  EXPECT_EQ(count(lines, "NOTE  A dense fog is rolling in"), 2);
  EXPECT_EQ(count(lines, "Escort: the fight is won"), 2);
}

// What a peer might send in place of a lamp or start relay: values of another
// type, keys dropped, huge, negative and fractional numbers, long names, deep
// nesting. Each relay is taken whole within its clamps or left out with one
// bounded line; nothing faults under the sanitizers.
json mutated(std::mt19937& engine) {
  // The engine is passed by reference, so every draw moves the test's one sequence on. Each of the
  // eleven cases is equally likely, and 10 falls to the default.
  switch (std::uniform_int_distribution<int>(0, 10)(engine)) {
    case 0: return json(-1);
    // This is a finite double but far beyond what a float or an int can hold, so it has to be
    // checked or clamped before it is narrowed.
    case 1: return json(1e300);
    case 2: return json(-1e300);
    case 3: return json(std::uniform_real_distribution<double>(-50, 50)(engine));
    case 4: return json(std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(engine));
    case 5: return json(std::string(2000, 'n'));
    case 6: return json(false);
    case 7: return json(nullptr);
    case 8: {
      // Sixty objects, one inside the other. In place of the whole data it has a "lamp" key whose
      // value is no number; in place of one value it is simply the wrong type.
      json deep = json::array();
      for (int i = 0; i < 60; ++i) deep = json::object({{"lamp", deep}});
      return deep;
    }
    // The range covers times before the start, times within reach, times too far ahead, and
    // lengths on both sides of the 20000 to 30000 ms limits.
    case 9: return json(std::uniform_real_distribution<double>(-6000, 40000)(engine));
    // Whole numbers just past both ends of the lamps, which run from 0 to 42.
    default: return json(std::uniform_int_distribution<int>(-2, 45)(engine));
  }
}

TEST_F(EscortRelays, MutatedLampAndStartRelaysAreTakenWholeOrLeftOutWithOneBoundedLine) {
  // The seed is fixed, so a failing round comes up again on the next run with the same library.
  std::mt19937 engine(4747);
  int taken = 0;
  int unreadable = 0;
  world().glennaPresent = false;
  world().publish();
  for (int round = 0; round < 600; ++round) {
    // One round in three has a stopped clock, the others a running one.
    const bool running = round % 3 != 0;
    const float now = 10000;
    if (running) {
      fightHeldAt(escort(), now);
    } else {
      // An earlier round may have left the fight running, so it is reset first and the ticked time
      // is set after that.
      escort().reset();
      escort().msTicked = now;
    }
    std::string name = "lamp 3";
    // Untouched, this relay fits the clock of its round and would be taken, so a relay left out is
    // down to the changes below.
    json data = {{"lamp", 3}, {"lit_ms", running ? 9000 : -1}, {"lit_for_ms", 25000}};
    const int what = std::uniform_int_distribution<int>(0, 9)(engine);
    if (what == 0) name = "escort start";
    // Control characters have to be escaped in the log, which makes the name longer, so this tries
    // the escaping and the cut together.
    if (what == 1) name = "lamp " + std::string(std::uniform_int_distribution<int>(0, 4000)(engine), '\x01');
    if (what == 2) data = mutated(engine);
    for (const char* key : {"lamp", "lit_ms", "lit_for_ms"}) {
      const int how = std::uniform_int_distribution<int>(0, 4)(engine);
      // Data replaced as a whole may not be an object, and erasing by key throws on anything else.
      if (!data.is_object()) break;
      // Of five draws one drops the key, one swaps its value and three leave it, so about a fifth
      // of the relays pass this loop with all three keys intact.
      if (how == 0) data.erase(key);
      if (how == 1) data[key] = mutated(engine);
    }
    // The escort lives on through all rounds. Clearing the lamps makes sure that one found lit was
    // lit by this round's relay.
    for (escort::Lamp& lamp : escort().lamps) lamp.lit = false;
    inbox_.relays.push_back({name, data});
    frame(0);
    const std::vector<std::string> lines = linesSince();
    int lit = 0;
    for (std::size_t i = 0; i < escort().lamps.size(); ++i) {
      const escort::Lamp& lamp = escort().lamps[i];
      if (!lamp.lit) continue;
      ++lit;
      const float length = lamp.litUntil - lamp.litFrom;
      // Half a millisecond is allowed because start and end are floats and their difference can be
      // rounded.
      ASSERT_GE(length, 20000.0f - 0.5f) << data.dump();
      ASSERT_LE(length, 30000.0f + 0.5f) << data.dump();
      ASSERT_GE(lamp.litFrom, 0.0f) << data.dump();
      ASSERT_LE(lamp.litFrom, now + 5000.0f) << data.dump();
      // The start may lie up to 5 s after now, and even then the brightness has to stay between 0
      // and 1.
      const float b = escort().lampBrightness(static_cast<int>(i), now, true);
      ASSERT_TRUE(b >= 0.0f && b <= 1.0f) << data.dump();
    }
    ASSERT_LE(lit, 1);
    taken += lit;
    if (name == "escort start") {
      // A start takes effect whatever its data holds. Its log lines are of another kind, so the
      // checks below are skipped.
      ASSERT_EQ(escort().fightStarted(), true);
      continue;
    }
    // Taken, left out by the rules, or left out with one bounded line.
    ASSERT_LE(lines.size(), 1u);
    if (lines.empty()) continue;
    ++unreadable;
    // A relay that was logged must have had no effect at all.
    ASSERT_EQ(lit, 0);
    // Searching backwards from position 0 can match only at the front, so this asks whether the
    // line begins with the text.
    ASSERT_EQ(lines[0].rfind("ERROR  Escort left out a relayed '", 0), 0u) << lines[0];
    ASSERT_LT(lines[0].size(), 1300u);
    ASSERT_EQ(lines[0].find('\n'), std::string::npos);
  }
  // Both ways out were walked, not only one.
  EXPECT_GT(taken, 0);
  EXPECT_GT(unreadable, 0);
}

}  // namespace
