// The PvP board: the set-up, picking pieces up with the interact key and
// setting them down, captures, drops off the board and swaps, a carrier who
// dies, the relays that carry all of it to the squad and those left out, and
// three copies of the squad that end with the same board whatever order the
// relays reach them in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "fixtures/json_mutation.h"
#include "overseer_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::mursaat_overseer;
using namespace tsn::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using nlohmann::json;

// The key number that the copy under test must take as the interact press.
constexpr int kInteract = 14;
// Back piece and pawn alternate by file, so e, the file at place 4, has its pawn at 2 * 4 + 1 = 9.
constexpr std::size_t kE2Pawn = 9;

// Held in a static so that the hooks given to a copy can reach it without a capture. It outlives a
// single test, which is why SetUp clears it.
std::vector<int>& pressed() {
  static std::vector<int> presses;
  return presses;
}
bool& typing() {
  static bool focused = false;
  return focused;
}

// The PvP board set up in a world of Bullet's, presses and typing the test's own.
class PvpBoard : public OverseerWorldTest {
 public:
  // Clears the shared presses and typing first, since an earlier test may have left them set, then
  // runs frames for PvP to take hold and drops the lines that this wrote.
  void SetUp() override {
    OverseerWorldTest::SetUp();
    pressed().clear();
    typing() = false;
    onPvp(overseer());
    frames(3);
    linesSince();
  }
  // Takes the copy as an argument because the hooks belong to one overseer: a fresh world or
  // another member's copy has to be wired again before it sees a press.
  static void onPvp(MursaatOverseer& copy) {
    // The exchange hands the presses over and leaves the list empty, so one press acts in one
    // frame and is not seen again in the next.
    copy.takePresses = [] { return std::exchange(pressed(), {}); };
    copy.typing = [] { return typing(); };
    copy.applyGameplaySettings({{"pvp", true}});
  }
  // A press carries no square: where the player stands decides it. The same call therefore picks a
  // piece up when the hands are empty and sets it down when one is carried.
  void press(Square standing) {
    standOn(standing);
    pressed() = {kInteract};
    frame();
  }
  // Takes the sent relays out of the inbox, so each call returns just those sent since the last.
  std::vector<server::Relayed> relaysSince() { return std::exchange(inbox_.relaysSent, {}); }
  // Plays the part of another member: queues the relay as if it had arrived, then runs the frame
  // in which it is read.
  void relay(const char* name, json data) {
    inbox_.relays.push_back({name, std::move(data)});
    frame();
  }
  // at() throws on an index past the end, so a wrong index fails the test instead of reading stray
  // memory.
  Piece& piece(std::size_t i) { return overseer().pieces.at(i); }
};

// Everything else here addresses pieces by index, so this order is fixed: white 0 to 15, black 16
// to 31, and black's King at 16 + 2 * 4 = 24.
TEST_F(PvpBoard, TheSetUpHoldsWhiteThenBlackBackPieceAndPawnFileByFile) {
  ASSERT_EQ(overseer().pieces.size(), 32u);
  EXPECT_TRUE(overseer().enemies.empty());
  for (std::size_t i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(piece(i).black, i >= 16);
    EXPECT_TRUE(piece(i).inPlay && piece(i).onTheBoard && !piece(i).carrier);
  }
  EXPECT_EQ(piece(kE2Pawn).kind, PieceKind::Pawn);
  EXPECT_EQ(pvpSquareName(piece(kE2Pawn).square), "e2");
  EXPECT_EQ(pvpSquareName(piece(16).square), "a8");
  EXPECT_EQ(piece(24).kind, PieceKind::King);
}

TEST_F(PvpBoard, ThePlayerCarriesAPieceAndSetsItDownWithTheRelaysToTheSquad) {
  press({6, 3});
  EXPECT_THAT(linesSince(), Contains("MO PvP: 7 picks up white's Pawn on e2."));
  EXPECT_THAT(relaysSince(),
              ::testing::ElementsAre(server::Relayed{"mo pick up", {{"piece", 9}, {"player", 7}}}));
  EXPECT_EQ(overseer().carriedPiece(7u), kE2Pawn);
  // Height grows as z falls, so 60 less than the player's z is above the head.
  EXPECT_FLOAT_EQ(piece(kE2Pawn).position.z, view().player().agent.position.z - 60.0f) << "carried above its carrier";

  press({6, 5});
  EXPECT_THAT(linesSince(), Contains("MO PvP: 7 moves white's Pawn from e2 to e4."));
  EXPECT_THAT(relaysSince(),
              ::testing::ElementsAre(server::Relayed{"mo drop", {{"piece", 9}, {"square", {6, 5}}}}));
  EXPECT_EQ(piece(kE2Pawn).square, (Square{6, 5}));
  EXPECT_FALSE(piece(kE2Pawn).carrier);

  // Typing in the chat: the key is text, not a pick-up.
  typing() = true;
  // The pawn is right underfoot on e4 and the hands are empty, so the typing flag alone keeps this
  // press from picking it up.
  press({6, 5});
  EXPECT_FALSE(overseer().carriedPiece(7u));
  EXPECT_TRUE(relaysSince().empty());
}

TEST_F(PvpBoard, DropsCaptureSwapAndTopple) {
  struct Case {
    const char* name;
    // Index 17 is the black pawn from a7 and 18 the Knight from b8. They are moved onto the target
    // directly, to set up one or two captures.
    std::vector<std::pair<std::size_t, Square>> placed;  // before the drop
    // Each row must give a square, as the loop reads it without asking.
    std::optional<Square> target;
    const char* line;
    std::size_t captures;
    std::optional<std::size_t> carriedAfter;
  };
  const Case cases[] = {
      {"onto a black piece", {{17, {6, 5}}}, Square{6, 5}, "MO PvP: 7 moves white's Pawn from e2 to e4, capturing the Pawn.", 1,
       std::nullopt},
      {"onto two black pieces", {{17, {6, 5}}, {18, {6, 5}}}, Square{6, 5},
       "MO PvP: 7 moves white's Pawn from e2 to e4, capturing the Pawn and the Knight.", 2, std::nullopt},
      {"onto our own piece, which is picked up", {}, Square{5, 3}, "MO PvP: 7 picks up white's Pawn on d2.", 0,
       std::size_t{7}},
      {"off the board", {}, Square{1, 5}, "MO PvP: 7 moves white's Pawn from e2 to out of play.", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    // The fresh world has a new overseer, which knows neither the hooks nor the PvP setting until
    // this call.
    onPvp(overseer());
    frames(3);
    for (const auto& [index, square] : c.placed) piece(index).square = square;
    press({6, 3});
    // Drops the line and the relay of the pick-up, so that what is read after the second press
    // belongs to the drop.
    linesSince();
    (void)relaysSince();
    press(*c.target);
    const std::vector<std::string> lines = linesSince();
    EXPECT_THAT(lines, Contains(c.line));
    EXPECT_EQ(overseer().captures.size(), c.captures);
    for (const Capture& capture : overseer().captures) {
      // Marked on each capture of the same drop: two pieces on e4 give two captures, both with the
      // flag set, while a single one has it clear.
      EXPECT_EQ(capture.several, c.captures >= 2);
      EXPECT_EQ(capture.capturer, kE2Pawn);
      EXPECT_FALSE(piece(capture.piece).inPlay);
    }
    EXPECT_EQ(overseer().carriedPiece(7u), c.carriedAfter);
    // One press does both here: the e2 pawn is set down on d2, and the pawn that stood there,
    // index 2 * 3 + 1 = 7, is taken up in its place.
    if (c.carriedAfter) {
      EXPECT_EQ(piece(kE2Pawn).square, (Square{5, 3})) << "both stood there, ours now carried";
    }
    // File 1 picks out the row off the board: PvP files start at 2, so {1, 5} lies just outside.
    if (c.target->file == 1) {
      EXPECT_FALSE(piece(kE2Pawn).inPlay);
      EXPECT_TRUE(overseer().thrownBodyOf(kE2Pawn)) << "it topples where it stands";
      // A null square in the relay tells the squad that the piece went out of play, where a drop
      // on the board sends the pair.
      EXPECT_EQ(relaysSince().back(), (server::Relayed{"mo drop", {{"piece", 9}, {"square", nullptr}}}));
    }
  }
}

TEST_F(PvpBoard, ACarrierWhoDiesPutsThePieceBack) {
  press({6, 3});
  // Dies on another square than the one the piece came from, so going back to e2 can be told from
  // being dropped on the spot.
  standOn(Square{6, 6});
  frames(2);
  view().player().setState(1);
  frame();
  EXPECT_THAT(linesSince(), Contains("MO PvP: 7 was defeated carrying the Pawn, which goes back."));
  EXPECT_FALSE(piece(kE2Pawn).carrier);
  EXPECT_EQ(piece(kE2Pawn).square, (Square{6, 3}));
  EXPECT_TRUE(piece(kE2Pawn).inPlay);
}

// Two refusals are told apart. Data of the wrong shape or range "did not read", while data that
// reads but points outside the PvP game "names no piece or square". So {12, 3} fails the first way
// and {1, 5}, a square of the larger board, the second.
TEST_F(PvpBoard, RelaysThatNameNothingOrDoNotReadAreLeftOutWhole) {
  struct Case {
    const char* name;
    const char* relay;
    json data;
    const char* line;
  };
  const Case cases[] = {
      {"a square on file 1", "mo drop", {{"piece", 9}, {"square", {1, 5}}},
       R"(MO left out a relayed 'mo drop' naming no piece or square of the board: {"piece":9,"square":[1,5]})"},
      {"a square past the board", "mo drop", {{"piece", 9}, {"square", {12, 3}}},
       "MO left out a relayed 'mo drop' that did not read: "},
      {"piece 32", "mo pick up", {{"piece", 32}, {"player", 5}},
       R"(MO left out a relayed 'mo pick up' naming no piece or square of the board: {"piece":32,"player":5})"},
      {"piece 32 with no player", "mo pick up", {{"piece", 32}},
       R"(MO left out a relayed 'mo pick up' naming no piece or square of the board: {"piece":32})"},
      {"piece -1, which saturating would read as piece 0", "mo drop", {{"piece", -1}, {"square", {4, 4}}},
       "MO left out a relayed 'mo drop' that did not read: "},
      {"a fractional piece", "mo drop", {{"piece", 0.5}, {"square", {4, 4}}},
       "MO left out a relayed 'mo drop' that did not read: "},
      {"a piece past the ids", "mo pick up", {{"piece", 2147483648u}, {"player", 5}},
       "MO left out a relayed 'mo pick up' that did not read: "},
      {"a negative player", "mo pick up", {{"piece", 0}, {"player", -3}},
       "MO left out a relayed 'mo pick up' that did not read: "},
      {"no square", "mo drop", {{"piece", 9}}, "MO left out a relayed 'mo drop' that did not read: "},
      {"not an object", "mo drop", json::array({9, 4}), "MO left out a relayed 'mo drop' that did not read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of the whole board from before the relay, so that a relay applied in part shows up on
    // whichever piece it touched.
    const std::vector<Piece> before = overseer().pieces;
    relay(c.relay, c.data);
    const std::vector<std::string> lines = linesSince();
    // Matches a part of the line, since some rows give just its beginning and the reason for the
    // failure follows.
    EXPECT_THAT(lines, Contains(HasSubstr(c.line)));
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(overseer().pieces[i].square, before[i].square);
      EXPECT_EQ(overseer().pieces[i].carrier, before[i].carrier);
      EXPECT_EQ(overseer().pieces[i].inPlay, before[i].inPlay);
    }
  }
  // A long name is quoted escaped and cut.
  relay("mo drop", {{"piece", "x"}});
  // The temporary string lives until the call returns, and relay runs its frame inside the call,
  // so the pointer is good for as long as it is needed here.
  relay(std::string(5000, 'n').c_str(), {{"piece", 1}});
  for (const std::string& line : linesSince()) EXPECT_LT(line.size(), 2000u);
}

TEST_F(PvpBoard, MutatedRelaysNeverFaultAndAreTakenWholeOrLeftOutWithOneLine) {
  // A fixed seed starts the same sequence on each run, so a round that fails can be met again.
  std::mt19937 engine(0x5EEDu);
  const json seeds[] = {{{"piece", 9}, {"player", 7}}, {{"piece", 9}, {"square", {6, 5}}}, {{"piece", 20}, {"square", nullptr}}};
  for (int round = 0; round < 300; ++round) {
    const json& seed = seeds[round % 3];
    json data = seed;
    mutate(data, engine);
    // Keeps the name in step with the seed: seed 0 has the shape of a pick-up, seeds 1 and 2 that
    // of a drop.
    const char* name = round % 3 == 0 ? "mo pick up" : "mo drop";
    relay(name, data);
    const std::vector<std::string> lines = linesSince();
    const auto leftOut = std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("MO left out a relayed", 0) == 0; });
    // At most one and not exactly one, because a mutation can leave a relay that still reads and
    // is applied.
    EXPECT_LE(leftOut, 1) << data.dump();
    for (const std::string& line : lines) EXPECT_LT(line.size(), 2500u);
  }
}

// Three copies of the squad, each with its own view and inbox, over the fake lobby.
struct Copy {
  OverseerView view;
  FakeInbox inbox;
  std::unique_ptr<MursaatOverseer> overseer = std::make_unique<MursaatOverseer>();
  explicit Copy(std::uint32_t self) {
    // Puts the copy's own member first, then the other two in turn: copy 1 lists 102, 103, 101. So
    // copies[i] is member 101 + i.
    for (std::uint32_t k = 0; k < 3; ++k) view.add(101 + (self + k) % 3, {2642.0f, 2500.0f + 30.0f * static_cast<float>(k), -4181.0f});
    view.publish();
  }
};

class PvpAgreement : public PvpBoard {
 public:
  // The game's pointers and the lobby's inbox are shared by the copies, so this must come before
  // anything is called on a copy's overseer, or it would act with another member's view and
  // relays.
  void activate(Copy& copy) {
    game_.characterList = copy.view.list.address();
    game_.squadObject = copy.view.squad.address();
    lobby_.use(copy.inbox);
  }
  // Ticks the copies one after another. The order matters because a copy ticked later can already
  // find what an earlier one sent; reversed, three copies run 2, 1, 0.
  void frameAll(std::deque<Copy>& copies, bool reversed) {
    for (std::size_t n = 0; n < copies.size(); ++n) {
      Copy& copy = copies[reversed ? copies.size() - 1 - n : n];
      activate(copy);
      copy.overseer->tick(16.0f);
    }
  }
  // Points the game and the lobby back at the fixture's own view and inbox before the base class
  // tears down with them.
  void TearDown() override {
    game_.characterList = view().list.address();
    game_.squadObject = view().squad.address();
    lobby_.use(inbox_);
    PvpBoard::TearDown();
  }
  std::deque<std::deque<Copy>> rounds_;  // known to the lobby to the end
};

TEST_F(PvpAgreement, EveryCopyEndsWithTheSameBoardWhateverTheOrderOfTheRelays) {
  struct Case {
    const char* name;
    bool echo;
    bool reversed;
  };
  const Case cases[] = {{"echo off", false, false}, {"echo on", true, false}, {"echo on, the other order", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lobby_.echoRelays(c.echo);
    // A deque does not move its elements when it grows at the end, so this reference and the inbox
    // addresses given to the lobby stay good as rounds and copies are added.
    std::deque<Copy>& copies = rounds_.emplace_back();
    for (std::uint32_t i = 0; i < 3; ++i) copies.emplace_back(i);
    for (Copy& copy : copies) {
      lobby_.add(copy.inbox);
      activate(copy);
      onPvp(*copy.overseer);
      copy.overseer->load();
    }
    frameAll(copies, false);
    // Members 103 and 102 both pick up e2's pawn in the same frame.
    activate(copies[2]);
    // Both pick-ups are made before a frame runs, so each of the two copies takes its own member
    // for the carrier until the relays cross.
    copies[2].overseer->pickUpAndRelay(kE2Pawn);
    activate(copies[1]);
    copies[1].overseer->pickUpAndRelay(kE2Pawn);
    frameAll(copies, c.reversed);
    frameAll(copies, c.reversed);
    // 103 picked the pawn up first in its own copy and must still give way: the three copies
    // settle on 102 in either order.
    for (const Copy& copy : copies) EXPECT_EQ(copy.overseer->pieces[kE2Pawn].carrier, 102);
    // The carrier sets it down on d7's black pawn: a capture everywhere.
    activate(copies[1]);
    // {5, 8} is d7, whose pawn has index 16 + 2 * 3 + 1 = 23, the piece checked as taken below.
    copies[1].overseer->dropAndRelay(kE2Pawn, Square{5, 8});
    activate(copies[0]);
    // Member 101 takes up c8's piece, index 16 + 2 * 2, before hearing of the capture, so two
    // unrelated relays cross.
    copies[0].overseer->pickUpAndRelay(20);
    frameAll(copies, c.reversed);
    frameAll(copies, c.reversed);
    for (std::size_t i = 1; i < copies.size(); ++i) EXPECT_EQ(shownPvpBoard(*copies[i].overseer), shownPvpBoard(*copies[0].overseer));
    // Equal boards could also mean that no relay had any effect, so the capture and the new
    // carrier are checked by themselves.
    EXPECT_FALSE(copies[0].overseer->pieces[23].inPlay) << "d7's pawn taken";
    EXPECT_EQ(copies[0].overseer->pieces[20].carrier, 101);
    for (Copy& copy : copies) {
      activate(copy);
      // This resets the pointer and so destroys the overseer; it does not start a fresh fight. Its
      // own view and inbox are made active first, so it goes down with those and not a
      // neighbour's.
      copy.overseer.reset();
    }
  }
}

}  // namespace
