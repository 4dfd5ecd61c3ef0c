// The leaderboard window: the rows and texts a board shows, pure; the window and
// the options section under headless Dear ImGui, over the client's state as its
// answers would set it and a table of the window's calls that records them;
// and boards of strange runs, and boards the client read from mutated answers,
// drawn through the window in both views.
#include "leaderboard/leaderboard_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "fixtures/json_mutation.h"
#include "framework/registry.h"
#include "leaderboard/board_encounter.h"
#include "ui/headless_imgui.h"
#include "ui/widgets.h"

namespace {

namespace lb = tsn::leaderboard;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using tsn::testing::BoardEncounter;

// Member 0's pseudonym in the simulated squad; the site keeps its first 8 digits.
const std::string kOwn = "ff5a1e4d7b6b2db48f468cc33b65aee1";
// SetUp registers its encounters under these ids, Cairn first, so Cairn is what the window falls
// back to when the chosen id is registered to none.
constexpr std::uint32_t kCairn = 17194;
constexpr std::uint32_t kOverseer = 17172;
constexpr std::uint32_t kGolem = 16199;

lb::BoardPlayer player(const char* id, const char* name, bool bestProgress = false, bool fastestKill = false) {
  return {id, name, bestProgress, fastestKill};
}

// Without a duration the run is a kill that the fastest kills leave out. No log is set here, so a
// test that needs a link assigns one afterwards.
lb::BoardRun kill(const char* id, std::int64_t endedMs, std::optional<int> durationMs,
                  std::vector<lb::BoardPlayer> players = {}) {
  lb::BoardRun run;
  run.id = id;
  run.endedMs = endedMs;
  run.group = "Group of " + std::string(id);
  run.killed = true;
  run.durationMs = durationMs;
  run.text = "Kill";
  run.players = std::move(players);
  return run;
}

// The run keeps the 300000 ms that kill gives it, so a view that looked at the duration alone
// would take it for a timed kill; the killed flag has to keep it out.
lb::BoardRun unfinished(const char* id, std::int64_t endedMs, const char* text) {
  lb::BoardRun run = kill(id, endedMs, 300000);
  run.killed = false;
  run.text = text;
  return run;
}

// Rows are indices into board.runs, not runs. at() throws for an index past the end, so a bad row
// fails the test instead of reading foreign memory.
std::vector<std::string> idsOf(const lb::Board& board, const std::vector<std::size_t>& rows) {
  std::vector<std::string> ids;
  for (std::size_t row : rows) ids.push_back(board.runs.at(row).id);
  return ids;
}

// ---------------------------------------------------------------------------
// Rows and texts
// ---------------------------------------------------------------------------

TEST(BoardRowsTest, DurationsAndDatesReadAsThePlayerExpects) {
  // The shown text is computed while the table below is built; the loop after it just compares.
  struct Case {
    const char* name;
    std::string shown;
    const char* expected;
  };
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // 245123 ms is 4 whole minutes (240000) and 5123 ms over, hence 4:05.123. The dates need
  // division that rounds down: -1 ms belongs to the day before 1970, while rounding towards zero
  // would give 1 January. At each end of the shown years the last accepted millisecond stands
  // beside the first refused one, which gives an empty text.
  const Case cases[] = {
      {"minutes and seconds", lb::durationText(245123), "4:05.123"},
      {"just under a minute", lb::durationText(59999), "0:59.999"},
      {"an hour stays in minutes", lb::durationText(3600000), "60:00.000"},
      {"no time at all", lb::durationText(0), "0:00.000"},
      {"the first day", lb::dateText(0), "1 January 1970"},
      {"a day in 2026", lb::dateText(1772668800000), "5 March 2026"},
      {"the last ms of that day", lb::dateText(1772668800000 + 86399999), "5 March 2026"},
      {"one ms before 1970 is its last day", lb::dateText(-1), "31 December 1969"},
      {"a leap day", lb::dateText(951782400000), "29 February 2000"},
      {"1900 has no leap day", lb::dateText(-2203891200000), "1 March 1900"},
      {"the first day of year 1", lb::dateText(-62135596800000), "1 January 1"},
      {"the last ms of 9999", lb::dateText(253402300799999), "31 December 9999"},
      {"year 10000 is not shown", lb::dateText(253402300800000), ""},
      {"year 0 is not shown", lb::dateText(-62135596800001), ""},
      {"10^18 ms is not shown", lb::dateText(1'000'000'000'000'000'000), ""},
      {"the least time", lb::dateText(kMin), ""},
      {"the greatest time", lb::dateText(kMax), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected) << c.name;
}

TEST(BoardRowsTest, EachViewHasItsRowsAndCells) {
  lb::Board board;
  board.encounter = static_cast<int>(kCairn);
  // The runs are sorted neither by end nor by duration, so a view that sorted when it should not
  // would show. The tied kills stand with the later end first: a stable sort by duration alone
  // would leave them in the wrong order.
  board.runs = {
      unfinished("progress", 1000, "Phase 3, 12%"),
      kill("slow", 5000, 300000),
      kill("no duration", 2000, std::nullopt),
      kill("tie, later", 9000, 245123),
      kill("tie, earlier", 8000, 245123),
      kill("fastest", 7000, 59999),
  };
  // The bests are the texts of the column that differs by view: the run's own text for the world's
  // first, its duration for the fastest kills.
  struct Case {
    const char* name;
    lb::View view;
    std::vector<std::string> ids;
    std::vector<std::string> bests;
  };
  const Case cases[] = {
      {"world's first keeps the site's order, unfinished runs and kills without a time too", lb::View::WorldsFirst,
       {"progress", "slow", "no duration", "tie, later", "tie, earlier", "fastest"},
       {"Phase 3, 12%", "Kill", "Kill", "Kill", "Kill", "Kill"}},
      {"fastest kills: timed kills only, the fastest first, a tie by its end", lb::View::FastestKills,
       {"fastest", "tie, earlier", "tie, later", "slow"},
       {"0:59.999", "4:05.123", "4:05.123", "5:00.000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ids are needed beside the texts: both tied kills read 4:05.123, so the texts alone could
    // not tell which comes first.
    EXPECT_THAT(idsOf(board, lb::rowsForView(board, c.view)), ElementsAreArray(c.ids));
    const std::vector<lb::BoardRow> rows = lb::boardRows(board, c.view);
    std::vector<std::string> bests, ranks;
    for (const lb::BoardRow& row : rows) {
      bests.push_back(row.best);
      ranks.push_back(row.rank);
    }
    EXPECT_THAT(bests, ElementsAreArray(c.bests));
    // Ranks count the rows of the view, not the runs of the board: the last fastest kill is ranked
    // 4 although the board holds six runs.
    EXPECT_EQ(ranks.front(), "1");
    EXPECT_EQ(ranks.back(), std::to_string(c.ids.size()));
  }
  EXPECT_EQ(lb::boardRows(board, lb::View::WorldsFirst)[0].date, "1 January 1970");

  const lb::Board empty;
  EXPECT_THAT(lb::rowsForView(empty, lb::View::WorldsFirst), IsEmpty());
  EXPECT_THAT(lb::rowsForView(empty, lb::View::FastestKills), IsEmpty());
}

TEST(BoardRowsTest, ARunIsOwnWhenThePseudonymBeginsWithOneOfItsPlayersIds) {
  struct Case {
    const char* name;
    std::vector<lb::BoardPlayer> players;
    std::optional<std::string> me;
    bool own;
  };
  // The id has to be a prefix of the pseudonym, not the other way round: 8 digits match the 32 of
  // kOwn, while kOwn with one digit more does not. An empty id is a prefix of every text, so it
  // needs a rule of its own, or a nameless player would make any run the player's.
  const Case cases[] = {
      {"the site's first 8 digits of the pseudonym", {player("0123abcd", "Other"), player("ff5a1e4d", "Me")}, kOwn, true},
      {"the whole pseudonym", {player(kOwn.c_str(), "Me")}, kOwn, true},
      {"an empty player id is no one's", {player("", "Nameless")}, kOwn, false},
      {"an id longer than the pseudonym", {player((kOwn + "0").c_str(), "Me?")}, kOwn, false},
      {"other players only", {player("0123abcd", "Other")}, kOwn, false},
      {"no pseudonym known", {player("ff5a1e4d", "Me")}, std::nullopt, false},
      {"no players", {}, kOwn, false},
  };
  for (const Case& c : cases) {
    lb::BoardRun run = kill("run", 0, 1000, c.players);
    EXPECT_EQ(lb::isOwnRun(run, c.me), c.own) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

struct Recorded {
  // These three lists hold what the window asked for, in the order of its calls.
  std::vector<std::uint32_t> fetches;
  std::vector<lb::LogEdit> edits;
  std::vector<std::string> opened;
  // From here on the fields are answers, not records: a test sets them before a frame and the
  // window reads them through its calls.
  bool commander = false;
  std::optional<std::string> me;
  bool following = false;
};
// The lambdas of kRecording capture nothing, so they reach the record through this one object. It
// lives as long as the process, which is why SetUp assigns a fresh one for each test.
Recorded& recorded() {
  static Recorded r;
  return r;
}

// No call here changes the client's state: a fetch is noted but brings no board, and a sent edit
// gets no answer. A test supplies both itself through lb::testing, and so decides in which frame
// they arrive.
const lb::WindowCalls kRecording{
    .fetchBoard = [](std::uint32_t id) { recorded().fetches.push_back(id); },
    .sendLogEdit = [](const lb::LogEdit& edit) { recorded().edits.push_back(edit); },
    .openLog = [](const std::string& link) { recorded().opened.push_back(link); },
    .isCommander = [] { return recorded().commander; },
    .ownPseudonym = [] { return recorded().me; },
    .isFollowing = [] { return recorded().following; },
};

// The run ids double as the row names that onRow takes. All three runs end on 5 March 2026, and
// both kills have a time: 200000 ms for theirs, 245123 ms for mine.
lb::Board cairnBoard() {
  lb::Board board;
  board.encounter = static_cast<int>(kCairn);
  lb::BoardRun mine = kill("mine", 1772668800000, 245123, {player("ff5a1e4d", "Me", true, true)});
  mine.log = "https://log.example/old";
  lb::BoardRun mineUnlogged = unfinished("mine, no log", 1772668800000, "Phase 2, 40%");
  // The player comes second here, so a check of the first player alone would miss that the run is
  // the player's own.
  mineUnlogged.players = {player("0123abcd", "Friend"), player("ff5a1e4d", "Me")};
  lb::BoardRun theirs = kill("theirs", 1772668800000, 200000, {player("", "Nameless"), player("89abcdef", "Them")});
  theirs.log = "https://log.example/theirs";
  board.runs = {theirs, mine, mineUnlogged};
  return board;
}

// Dear ImGui hashes a top-level window's name into its id, so the tests can compute ids without
// having drawn a frame. The text must equal the window's title exactly, or presses reach nothing.
ImGuiID windowId() { return ImHashStr("Tessarine: leaderboard"); }
ImGuiID inWindow(const char* label) { return ImHashStr(label, 0, windowId()); }
// An item on a run's row of the table.
ImGuiID onRow(const std::string& run, const char* label) {
  // The hashes are nested as the id stack nests them: window, table, run id, label. The run id is
  // passed with its length, so one with a zero byte inside is hashed whole. Runs that share an id
  // share their item ids too.
  const ImGuiID table = ImHashStr("runs", 0, windowId());
  return ImHashStr(label, 0, ImHashStr(run.data(), run.size(), table));
}
// The editor is a popup, a window of its own, so its ids start from its own name and not from the
// leaderboard's window.
ImGuiID inEditor(const char* label) { return ImHashStr(label, 0, ImHashStr("Edit log")); }
// The table's own scrolling child of the window.
ImGuiWindow* tableWindow() {
  // Dear ImGui appends an id to a child window's name, so the beginning is compared. The result is
  // null when no table has been drawn yet, which callers must check.
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(window->Name).starts_with("Tessarine: leaderboard/runs")) return window;
  }
  return nullptr;
}
bool editorShown() {
  // Dear ImGui keeps a window's record after it closes, so finding the popup is not enough; Active
  // says it was drawn in the latest frame.
  const ImGuiWindow* popup = ImGui::FindWindowByName("Edit log");
  return popup != nullptr && popup->Active;
}

// The window's state, the client's board and the encounter registry live outside the fixture, so
// SetUp puts each back to a known start. A test then changes that state, draws with frame or
// press, and reads the outcome from shown() and recorded().
class LeaderboardWindowTest : public ::testing::Test {
 protected:
  LeaderboardWindowTest() {
    // The member imgui_ is built before this body runs, so there is a context to configure. The
    // callback is a plain function pointer and cannot capture the fixture, so shown() is static.
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { shown() = text; };
  }
  void SetUp() override {
    recorded() = Recorded{};
    lb::useWindowCalls(&kRecording);
    lb::testing::resetWindow();
    lb::windowSettings() = lb::WindowSettings{};
    lb::setName("");
    lb::setGroup("");
    lb::testing::setBoard(lb::Board{}, lb::BoardState::None);
    // Taking the results empties the queue, so a result an earlier test left behind cannot open
    // the window in this one.
    lb::takeResults();
    lb::testing::setLogEditResult(std::nullopt);
    lb::testing::setLogEditInFlight(false);
    // Reading the mark also clears it. This comes after setName and setGroup, so a change they may
    // have marked is not counted as the test's own.
    lb::takeSettingsChanged();
    // The order matters: registered() takes its index from it, and the first board encounter is
    // the fallback. The golem is the one without a board.
    tsn::encounters::add(std::make_unique<BoardEncounter>("Cairn", kCairn, true));
    tsn::encounters::add(std::make_unique<BoardEncounter>("Mursaat Overseer", kOverseer, true, 2));
    tsn::encounters::add(std::make_unique<BoardEncounter>("Kitty Golem", kGolem, false));
  }
  void TearDown() override {
    // The registry outlives the fixture; without this the next SetUp would add its three
    // encounters to the old ones.
    tsn::encounters::destroy();
    lb::useWindowCalls(nullptr);
    lb::testing::resetWindow();
    tsn::ui::readOpenSections(nlohmann::json{{"open_sections", nlohmann::json::object()}});
  }

  // A frame of the window; what it showed is Dear ImGui's log of its texts,
  // which ends with the first window or popup to end. While it logs, Dear
  // ImGui's clipper hands out every row.
  void frame(tsn::Encounter* current = nullptr) {
    // Cleared first, so that a test sees the texts of this frame and none from earlier ones.
    shown().clear();
    imgui_.frame([&] {
      // The depth of 0 keeps logging from opening tree nodes by itself. With logging off the text
      // stays empty, LogFinish has nothing to do, and the clipper hands out just the rows in
      // sight.
      if (logging_) ImGui::LogToClipboard(0);
      lb::drawWindow(current);
      ImGui::LogFinish();
    });
  }
  // The activation is queued and takes effect in the next frame, the one drawn here. An id that no
  // item has does nothing, which is how the tests show that a button is absent. What a press
  // changes may be drawn a frame later, so many callers draw another.
  void press(ImGuiID id, tsn::Encounter* current = nullptr) {
    ImGui::ActivateItemByID(id);
    frame(current);
  }
  // The window open, its first fetch answered with the board.
  void openOn(lb::Board board) {
    // The window must be drawn open before the board arrives: that first frame settles the
    // encounter and makes the one fetch that later counts start from.
    lb::windowSettings().shown = true;
    frame();
    lb::testing::setBoard(std::move(board), lb::BoardState::Ready);
    frame();
  }
  static std::string& shown() {
    static std::string text;
    return text;
  }
  // The registry owns the encounter, so the pointer is good until TearDown destroys them all.
  tsn::Encounter* registered(std::size_t index) { return tsn::encounters::list()[index]; }

  tsn::testing::HeadlessImGui imgui_;
  bool logging_ = true;
};

TEST_F(LeaderboardWindowTest, OpeningFetchesOnceAndRefreshOnceMore) {
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_THAT(recorded().fetches, IsEmpty()) << "a closed window fetches nothing";

  lb::windowSettings().shown = true;
  frame();
  EXPECT_THAT(recorded().fetches, ElementsAre(kCairn)) << "the first board encounter, chosen id 0 being none";
  EXPECT_THAT(shown(), HasSubstr("Fetching the board."));
  // The recorded fetch leaves the board state at None, so nothing in the client tells the window a
  // request is under way. It has to remember by itself that it asked, or it would fetch once a
  // frame.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(recorded().fetches.size(), 1u);

  lb::testing::setBoard(cairnBoard(), lb::BoardState::Ready);
  frame();
  EXPECT_THAT(shown(), HasSubstr("Phase 2, 40%"));
  press(inWindow("Refresh"));
  EXPECT_THAT(recorded().fetches, ElementsAre(kCairn, kCairn));

  // The failed state comes with a full board, so the message has to replace the rows and not
  // merely fill an empty table.
  lb::testing::setBoard(cairnBoard(), lb::BoardState::Failed);
  frame();
  EXPECT_THAT(shown(), HasSubstr("The leaderboard cannot be reached."));
  EXPECT_THAT(shown(), Not(HasSubstr("Phase 2, 40%")));
}

TEST_F(LeaderboardWindowTest, TheWindowFollowsTheEncounterThePlayerComesTo) {
  tsn::Encounter* cairn = registered(0);
  tsn::Encounter* overseer = registered(1);
  tsn::Encounter* golem = registered(2);
  // The steps run on one window without a reset, so each starts from the encounter and the choice
  // the last one left.
  struct Step {
    const char* name;
    tsn::Encounter* at;
    std::uint32_t chosenBefore;  // 0: as the last step left it
    std::uint32_t chosen;
  };
  // The window reacts to a change of encounter, not to being at one. In the third step the player
  // is still at Cairn, so the Overseer chosen by hand stays; after the golem, Cairn counts as a
  // new arrival and is chosen again.
  const Step steps[] = {
      {"at no encounter, the choice stays", nullptr, kOverseer, kOverseer},
      {"coming to Cairn chooses it", cairn, 0, kCairn},
      {"staying there, another choice is kept", cairn, kOverseer, kOverseer},
      {"an encounter without a board leaves the choice alone", golem, 0, kOverseer},
      {"back at Cairn", cairn, 0, kCairn},
      {"leaving it leaves the choice alone", nullptr, 0, kCairn},
      {"coming to the Overseer", overseer, 0, kOverseer},
  };
  lb::windowSettings().shown = true;
  for (const Step& step : steps) {
    if (step.chosenBefore != 0) lb::windowSettings().encounter = step.chosenBefore;
    frame(step.at);
    EXPECT_EQ(lb::windowSettings().encounter, step.chosen) << step.name;
    // A step that changes nothing adds no fetch, so the last one recorded still has to be for the
    // chosen encounter.
    EXPECT_EQ(recorded().fetches.back(), step.chosen) << step.name;
  }
}

TEST_F(LeaderboardWindowTest, AChosenEncounterNoLongerRegisteredIsReplacedByTheFirst) {
  lb::windowSettings().encounter = 99999;
  lb::windowSettings().shown = true;
  frame();
  EXPECT_EQ(lb::windowSettings().encounter, kCairn);
  EXPECT_THAT(recorded().fetches, ElementsAre(kCairn));
}

TEST_F(LeaderboardWindowTest, APersonalBestOpensTheWindowOnItsBoardWithTheBanner) {
  struct Case {
    const char* name;
    bool openOnBest;
    bool following;
    bool personalBest;
    bool opens;
    bool banner;
  };
  const Case cases[] = {
      {"a personal best", true, false, true, true, true},
      {"a run counted, no personal best", true, false, false, false, false},
      {"the setting off", false, false, true, false, false},
      {"a new run already followed", true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test, so each gets a fresh start by hand. TearDown goes first because
    // the framework has already called SetUp, and it will call TearDown once more at the end.
    TearDown();
    SetUp();
    lb::windowSettings().openOnPersonalBest = c.openOnBest;
    recorded().following = c.following;
    // This frame lets the window see whether a run is followed before the result arrives. In the
    // last case the run is therefore already under way, not one that starts after the banner.
    frame();
    lb::testing::addResult({kOverseer, "run-1", true,
                            c.personalBest ? std::optional<std::string>("4:05.123") : std::nullopt});
    // The window is closed up to here, so results must be taken up even in frames that show
    // nothing.
    frame();
    EXPECT_EQ(lb::windowSettings().shown, c.opens);
    EXPECT_EQ(lb::takeSettingsChanged(), c.opens);
    // The encounter stays 0 when the window stays closed: the fallback to the first encounter
    // waits until it is open.
    EXPECT_EQ(lb::windowSettings().encounter, c.opens ? kOverseer : 0u);
    EXPECT_EQ(shown().find("New personal best!") != std::string::npos, c.banner) << shown();
    // Opening the window and receiving a result are each a reason to fetch, yet together they make
    // one request.
    EXPECT_EQ(recorded().fetches, c.opens ? std::vector<std::uint32_t>{kOverseer} : std::vector<std::uint32_t>{});
  }
}

TEST_F(LeaderboardWindowTest, TheBannerGoesWhenARunStartsOrTheWindowCloses) {
  frame();
  lb::testing::addResult({kCairn, "run-1", true, "4:05.123"});
  frame();
  ASSERT_THAT(shown(), HasSubstr("New personal best!"));
  recorded().following = true;
  frame();
  EXPECT_THAT(shown(), Not(HasSubstr("New personal best!")));
  // The next result would get no banner while a run is followed, so the flag goes back first.
  recorded().following = false;

  lb::testing::addResult({kCairn, "run-2", true, "4:00.000"});
  frame();
  ASSERT_THAT(shown(), HasSubstr("New personal best!"));
  // Opening on the personal best has set the mark; it is cleared so that the check below sees what
  // closing did.
  lb::takeSettingsChanged();
  // This is the id Dear ImGui gives the close button in a window's title bar.
  press(inWindow("#CLOSE"));
  EXPECT_FALSE(lb::windowSettings().shown);
  EXPECT_TRUE(lb::takeSettingsChanged()) << "so that \"window_shown\" false is saved";
  lb::windowSettings().shown = true;
  frame();
  EXPECT_THAT(shown(), Not(HasSubstr("New personal best!")));
}

TEST_F(LeaderboardWindowTest, EachResultAndADoneEditFetchTheBoardAgain) {
  openOn(cairnBoard());
  ASSERT_EQ(recorded().fetches.size(), 1u);
  // This result carries no personal best, so it is the counted run itself that causes the fetch.
  lb::testing::addResult({kCairn, "run-1", false, std::nullopt});
  frame();
  EXPECT_EQ(recorded().fetches.size(), 2u) << "a counted run may change the board";
  lb::testing::setLogEditResult(lb::LogEditResult{false, "Refused."});
  frame();
  EXPECT_EQ(recorded().fetches.size(), 2u) << "a refused edit changed nothing";
  lb::testing::setLogEditResult(lb::LogEditResult{true, ""});
  frame();
  EXPECT_EQ(recorded().fetches.size(), 3u);
}

TEST_F(LeaderboardWindowTest, ThePlayersOwnRowsOfferEditAndTheEditorSendsTheNewLink) {
  recorded().me = kOwn;
  openOn(cairnBoard());
  // The row of others has no Edit item, so this press finds nothing to activate.
  press(onRow("theirs", "Edit"));
  EXPECT_FALSE(lb::testing::openEditor()) << "a row of others, its empty player id no one's";
  press(onRow("theirs", "Log"));
  EXPECT_THAT(recorded().opened, ElementsAre("https://log.example/theirs"));

  press(onRow("mine", "Edit"));
  // The button is pressed in one frame and the popup it opens is drawn by the next.
  frame();
  EXPECT_TRUE(editorShown());
  ASSERT_TRUE(lb::testing::openEditor());
  EXPECT_EQ(lb::testing::openEditor()->log, "https://log.example/old");
  press(inEditor("Cancel"));
  frame();
  EXPECT_FALSE(lb::testing::openEditor());
  EXPECT_FALSE(editorShown());

  press(onRow("mine, no log", "Edit"));
  frame();
  // The popup appears first and its field takes the focus after that, so it needs one frame more
  // than the check of the editor above.
  frame();
  EXPECT_EQ(ImGui::GetActiveID(), inEditor("##log")) << "the field takes the keyboard";
  ImGui::GetIO().AddInputCharactersUTF8("https://log.example/1");
  frame();
  press(inEditor("Submit"));
  ASSERT_EQ(recorded().edits.size(), 1u);
  // Compared as one object, so a failure prints all three fields together. The edit carries the
  // whole pseudonym, not the 8 digits the board knows the player by.
  EXPECT_EQ(nlohmann::json({{"run", recorded().edits[0].run},
                            {"me", recorded().edits[0].me},
                            {"log", recorded().edits[0].log}}),
            nlohmann::json({{"run", "mine, no log"}, {"me", kOwn}, {"log", "https://log.example/1"}}));

  // The site refuses: its answer shows, and the editor stays for another try.
  lb::testing::setLogEditInFlight(true);
  press(inEditor("Submit"));
  EXPECT_EQ(recorded().edits.size(), 1u) << "no second edit while one is in flight";
  lb::testing::setLogEditInFlight(false);
  lb::testing::setLogEditResult(lb::LogEditResult{false, "Only the run's players may edit its log."});
  frame();
  EXPECT_THAT(shown(), HasSubstr("Only the run's players may edit its log."));
  EXPECT_TRUE(editorShown());

  // An answer of ok closes the editor and fetches the board again.
  const std::size_t fetches = recorded().fetches.size();
  // The same editor submits again without being reopened, so a refusal must leave it with its run
  // and its text.
  press(inEditor("Submit"));
  EXPECT_EQ(recorded().edits.size(), 2u);
  lb::testing::setLogEditResult(lb::LogEditResult{true, ""});
  frame();
  frame();
  EXPECT_FALSE(lb::testing::openEditor());
  EXPECT_FALSE(editorShown());
  EXPECT_EQ(recorded().fetches.size(), fetches + 1);
}

TEST_F(LeaderboardWindowTest, TheViewsAndTheChoiceShowWhatTheyShould) {
  openOn(cairnBoard());
  EXPECT_THAT(shown(), HasSubstr("Phase 2, 40%"));
  EXPECT_THAT(shown(), HasSubstr("5 March 2026"));
  EXPECT_THAT(shown(), Not(HasSubstr("Open beta")));
  press(inWindow("Fastest kills"));
  // The view changes with the press, and this frame draws the table for it.
  frame();
  EXPECT_THAT(shown(), HasSubstr("3:20.000"));
  EXPECT_THAT(shown(), HasSubstr("4:05.123"));
  EXPECT_THAT(shown(), Not(HasSubstr("Phase 2, 40%")));

  // The view is still the fastest kills. The one run left has a duration but is no kill, so the
  // table is empty although the board is not, and the message differs from that of a board without
  // runs.
  lb::Board noKills = cairnBoard();
  noKills.runs.resize(0);
  noKills.runs.push_back(unfinished("progress", 0, "Phase 1, 90%"));
  lb::testing::setBoard(noKills, lb::BoardState::Ready);
  frame();
  EXPECT_THAT(shown(), HasSubstr("No kills yet."));
  press(inWindow("World's first"));
  frame();
  EXPECT_THAT(shown(), HasSubstr("Phase 1, 90%"));
  lb::testing::setBoard(lb::Board{static_cast<int>(kCairn), {}}, lb::BoardState::Ready);
  frame();
  EXPECT_THAT(shown(), HasSubstr("No runs yet."));

  // The other board encounter, from the combo: its board is fetched, with the warning.
  lb::takeSettingsChanged();
  press(inWindow("##Encounter"));
  // Dear ImGui names a combo's popup by its nesting depth, so the first level is 00 whichever
  // combo opened it. The entry's id is then taken from the popup, as it is not an item of the
  // leaderboard's window.
  ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(popup, nullptr);
  press(popup->GetID("Mursaat Overseer"));
  EXPECT_EQ(lb::windowSettings().encounter, kOverseer);
  EXPECT_TRUE(lb::takeSettingsChanged());
  // The choice is made during the press; the fetch and the texts for the new encounter are checked
  // after another frame.
  frame();
  EXPECT_EQ(recorded().fetches.back(), kOverseer);
  EXPECT_THAT(shown(), HasSubstr("Open beta - leaderboard may reset if balance changes."));
  EXPECT_THAT(shown(), HasSubstr("Fetching the board.")) << "Cairn's board is not the Overseer's";
}

// The options section reads and writes the same settings as the window, so the tests reuse its
// reset and its recorder and differ in what they draw.
class LeaderboardOptionsTest : public LeaderboardWindowTest {
 protected:
  void options() {
    shown().clear();
    imgui_.frame([] {
      ImGui::LogToClipboard(0);
      lb::drawOptions();
      ImGui::LogFinish();
    });
  }
  static ImGuiID inSection(const char* label) { return tsn::testing::HeadlessImGui::idIn("leaderboards", label); }
  // Moves the mouse down the window until the item is hovered (disabled or not),
  // then whether the tooltip said the text.
  bool tooltipOver(ImGuiID item, const char* text) {
    const ImGuiWindow* window = ImGui::FindWindowByName("Options");
    // The steps of 4 pixels are finer than a line of text is high, so no item in the 200 pixels
    // searched is stepped over.
    for (float y = window->Pos.y; y < window->Pos.y + 200.0f; y += 4.0f) {
      ImGui::GetIO().AddMousePosEvent(window->Pos.x + 40.0f, y);
      options();
      // The hover is looked up in this frame and the one before, so it is found whichever of the
      // two holds it when the frame has ended.
      if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == item ||
          ImGui::GetCurrentContext()->HoveredId == item) {
        // The tooltip's text is read from a further frame, with the mouse at rest on the item.
        options();
        return shown().find(text) != std::string::npos;
      }
    }
    return false;
  }
};

TEST_F(LeaderboardOptionsTest, OpenShowsTheWindowAndMarksTheSettingsChanged) {
  options();
  // Merely drawing the section must not mark the settings, or they would count as changed in each
  // frame.
  EXPECT_FALSE(lb::takeSettingsChanged());
  ImGui::ActivateItemByID(inSection("Open"));
  options();
  EXPECT_TRUE(lb::windowSettings().shown);
  EXPECT_TRUE(lb::takeSettingsChanged());
}

TEST_F(LeaderboardOptionsTest, OnlyTheCommanderEditsTheGroupOthersSeeTheLobbysLabel) {
  lb::setGroup("");
  options();
  EXPECT_THAT(shown(), HasSubstr("{ Unnamed group } Your group name"));
  // A disabled field does not take the activation, so the characters typed next have nowhere to go
  // and the group stays empty.
  ImGui::ActivateItemByID(inSection("Your group name"));
  options();
  ImGui::GetIO().AddInputCharactersUTF8("Mine");
  options();
  EXPECT_EQ(lb::group(), "") << "disabled for one who does not command";
  // Ends any active item, so that nothing typed above carries over into the commander's half of
  // the test.
  ImGui::ClearActiveID();
  options();
  EXPECT_THAT(shown(), HasSubstr("{ Unnamed group } Your group name"));
  EXPECT_TRUE(tooltipOver(inSection("Your group name"), "Only commander can edit this."))
      << "the tooltip says why, disabled as it is";

  recorded().commander = true;
  lb::setGroup("Raiders");
  lb::takeSettingsChanged();
  options();
  ImGui::ActivateItemByID(inSection("Your group name"));
  options();
  // Without the keyboard in this field the keys below would go elsewhere and the length check
  // would mean nothing, so the test stops here.
  ASSERT_EQ(ImGui::GetActiveID(), inSection("Your group name"));
  // End puts the caret behind "Raiders" and drops a selection, so the characters add to the name
  // instead of replacing it. The key goes down and up in separate frames, so that each is seen.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_End, true);
  options();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_End, false);
  options();
  // 7 bytes are there and 22 are typed, 29 in all; the check below wants exactly kMaxNameBytes of
  // them kept.
  ImGui::GetIO().AddInputCharactersUTF8(" of the Lost Precipice");
  options();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  options();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  options();
  EXPECT_EQ(lb::group().size(), lb::kMaxNameBytes) << lb::group();
  EXPECT_TRUE(lb::takeSettingsChanged());

  lb::takeSettingsChanged();
  // The setting starts on by default, so one activation of the checkbox turns it off.
  ImGui::ActivateItemByID(inSection("Open leaderboard on personal best"));
  options();
  EXPECT_FALSE(lb::windowSettings().openOnPersonalBest);
  EXPECT_TRUE(lb::takeSettingsChanged());
}

// ---------------------------------------------------------------------------
// Strange boards
// ---------------------------------------------------------------------------

// A board of runs whose every field is at or past a bound: long texts, bytes
// that are not UTF-8, huge and negative numbers, missing durations, empty ids,
// players by the thousand; and a board of 30,000 runs.
lb::Board strangeBoard(std::mt19937& engine) {
  const std::string longText(5000, 'w');
  // The text with a zero byte is given its length, or it would end at "a". "%s%n%d" does harm if
  // it is ever used as a format instead of an argument. The player's own ids are among the texts
  // so that some runs become the player's and some rows carry the id the test presses.
  const std::string texts[] = {"", longText, "\xFF\xFE\xC3", "%s%n%d", std::string("a\0b", 3), "ff5a1e4d", kOwn};
  const std::int64_t times[] = {0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                1'000'000'000'000'000'000, 253402300800000};
  const std::optional<int> durations[] = {std::nullopt, 0, -1, std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max(), 245123};
  const auto pick = [&](const auto& values) { return values[engine() % std::size(values)]; };

  lb::Board board;
  // One board in four belongs to no encounter the window can have chosen, so its runs must not be
  // taken for Cairn's.
  board.encounter = engine() % 4 == 0 ? -1 : static_cast<int>(kCairn);
  // One board in eight has 30,000 runs; the others have 0 to 39, so an empty board can occur too.
  const std::size_t count = engine() % 8 == 0 ? 30000 : engine() % 40;
  board.runs.resize(count);
  for (lb::BoardRun& run : board.runs) {
    run.id = pick(texts);
    run.endedMs = pick(times);
    run.group = pick(texts);
    run.killed = engine() % 2 == 0;
    run.durationMs = pick(durations);
    run.phase = static_cast<int>(engine());
    run.remaining = engine() % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : -1e30f;
    run.text = pick(texts);
    if (engine() % 2 == 0) run.log = pick(texts);
    // The crowd of 5,000 players is kept to small boards. On 30,000 runs, one in twenty would mean
    // 1,500 such crowds, or 7.5 million players.
    const std::size_t players = count < 100 && engine() % 20 == 0 ? 5000 : engine() % 4;
    for (std::size_t i = 0; i < players; ++i) run.players.push_back({pick(texts), pick(texts), true, false});
  }
  return board;
}

// Nothing is compared here: the test passes when every round is drawn without a crash or a failed
// assertion. The window is not reset between rounds, so each board meets the view and scroll
// position the last one left.
TEST_F(LeaderboardWindowTest, StrangeBoardsAreDrawnInBothViews) {
  // A fixed seed makes the same boards on each run, so the round named in a failure can be
  // repeated.
  std::mt19937 engine(44);
  // Logging would make the clipper hand out every row. Without it the boards go through the
  // clipped path that a player's frames take.
  logging_ = false;
  recorded().me = kOwn;
  lb::windowSettings().shown = true;
  lb::windowSettings().encounter = kCairn;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    lb::testing::setBoard(strangeBoard(engine), lb::BoardState::Ready);
    for (const char* view : {"World's first", "Fastest kills"}) {
      press(inWindow(view));
      frame();
      // The first own row's editor, and the window scrolled through.
      press(onRow(kOwn, "Edit"));
      // The target lies far past the end and Dear ImGui limits it to the last row, so the bottom
      // of the table is drawn whatever its length.
      if (ImGuiWindow* table = tableWindow()) ImGui::SetScrollY(table, 1e9f);
      frame();
      // Closes the editor if the press above opened one, so the next view does not start behind a
      // popup; otherwise it does nothing.
      press(inEditor("Cancel"));
    }
  }
}

// The boards the client reads from mutated answers (the site's fixture board,
// its values changed, keys dropped, texts and numbers at their bounds), each
// one that reads drawn through the window in both views.
TEST_F(LeaderboardWindowTest, BoardsReadFromMutatedAnswersAreDrawnInBothViews) {
  std::ifstream file(TSN_BOARD_FIXTURE);
  // Parsing without exceptions turns a missing or broken file into a value that is no object, so
  // the check below stops the test and names the path.
  const nlohmann::json fixture = nlohmann::json::parse(file, nullptr, false);
  ASSERT_TRUE(fixture.is_object()) << TSN_BOARD_FIXTURE;
  std::mt19937 engine(4417194);
  logging_ = false;
  recorded().me = kOwn;
  lb::windowSettings().shown = true;
  lb::windowSettings().encounter = kCairn;
  int drawn = 0;
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    nlohmann::json board = fixture;
    // The bound is drawn anew before each pass. The first pass runs whatever is drawn and a fifth
    // cannot, so a board gets 1 to 4 mutations: one with probability 1/4, four with 3/32.
    for (int m = 0; m < 1 + static_cast<int>(engine() % 4); ++m) tsn::testing::mutate(board, engine);
    std::string reason;
    // A mutated text may not be UTF-8, and dump throws on that by default; replacing the bad bytes
    // lets the answer reach readBoard.
    std::optional<lb::Board> read =
        lb::readBoard(board.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), reason);
    // A refused answer is a proper outcome and there is nothing to draw, so it is left out of the
    // count.
    if (!read) continue;
    ++drawn;
    // Drawn as the chosen board, whatever its encounter became.
    read->encounter = static_cast<int>(kCairn);
    lb::testing::setBoard(std::move(*read), lb::BoardState::Ready);
    for (const char* view : {"World's first", "Fastest kills"}) {
      press(inWindow(view));
      frame();
      // Mutations may have removed this run, its id or the player from it; then there is no such
      // button and both presses just draw a frame.
      press(onRow("run-kit", "Edit"));
      press(inEditor("Cancel"));
    }
  }
  // Guards against a loop that draws next to nothing: if readBoard refused nearly all of the 400
  // answers, the test would otherwise pass without having tried the window.
  EXPECT_GT(drawn, 40) << "most mutations still read";
}

}  // namespace
