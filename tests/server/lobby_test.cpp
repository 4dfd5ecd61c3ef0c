// Which lobby the player should be in, over the fake game's squad, and what the
// services give there; the connection's part (connecting, the server's
// messages) is played by the test on the shared state and through the reader.
// The "Server" section of the options runs under headless Dear ImGui.
#include "server/lobby.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "core/log.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/fake_host.h"
#include "game/game_records.h"
#include "server/lobby_protocol.h"
#include "ui/headless_imgui.h"
#include "ui/widgets.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;
using tsn::server::ConnectionState;
using tsn::server::EncounterSettings;
using tsn::server::Lobby;
using tsn::server::LobbyState;
using tsn::squad::AccountId;
using tsn::testing::fakeHost;
using tsn::testing::FakeMember;

namespace server = tsn::server;

// Plays the server's connection by hand around the lobby code, so no socket is needed. The fixture
// sets up a squad over the fake game, updateLobby turns it into the wanted lobby, and the helpers
// write the shared state or feed message text to the reader, after which the tests look at the
// status line, the send results and the queue. The order matters: updateLobby must run before
// connect or join, because those copy the wanted lobby into the connected one. The state is shared
// by the whole process, so each test resets it at both ends. The options tests draw the section on
// top of the same state and read its text back.
const AccountId kOwn{{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}};  // bytes 00 01 ... 0f
const AccountId kCommander{{9, 0, 0, 0}};

// Goes straight to hashAccount and not through a replacement set with useHashAccount, so expected
// values stay correct, and call counts undisturbed, while a test has its own hash in place.
// value() throws if the hash fails, which fails the test at once.
std::string hashOf(const AccountId& account) { return server::hashAccount(account).value(); }

// The lobby's state under its lock, for what the connection would do.
template <typename Change>
void withState(Change change) {
  // The change runs with the mutex held, so it should touch only the state it is given; calling
  // stateNow from inside it would lock the same mutex again.
  std::lock_guard lock(server::sharedLobby().mutex);
  change(server::sharedLobby().state);
}
LobbyState stateNow() {
  // Gives a copy, so the caller can compare its fields after the lock is released, but two calls
  // may show two different moments.
  std::lock_guard lock(server::sharedLobby().mutex);
  return server::sharedLobby().state;
}

// The connection's part: a message from the server, read as the connection thread reads it.
void fromServer(const std::string& text) { server::readMessage(text, server::sharedLobby()); }

// Holds the fake account, squad and panel the lobby code reads through the game's addresses. The
// members are declared before the tests' code runs and live as long as the test, so the pointers
// handed out in SetUp stay valid until TearDown has reset the lobby.
class LobbyTest : public ::testing::Test {
 protected:
  LobbyTest() {
    panel_.add(&own_);
    panel_.add(&commander_);
  }
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    resetLobby();
    // The fake objects are published by address after the host is reset, and tests change them in
    // place afterwards; the next updateLobby reads what they hold then.
    game_.accountContext = account_.address();
    game_.squadObject = squad_.address();
    account_.own = &own_;
    account_.panel = &panel_;
    // A 1 here puts the player in the squad's instance. The row for another instance writes 0 to
    // the same place and gets no lobby.
    own_.put<std::uint32_t>(0x144, 1);
    panel_.commander = nullptr;
    squad_.setInSquad(false);
  }
  void TearDown() override {
    resetLobby();
    tsn::log::end();
  }
  // Clears three things that outlive a test: the shared state, the replaced hash function (null
  // brings back the real one) and the remembered membership. If the membership stayed, a later
  // test could be given hashes worked out from an earlier test's accounts.
  static void resetLobby() {
    withState([](LobbyState& s) { s = {}; });
    server::detail::useHashAccount(nullptr);
    server::detail::resetMembership();
  }

  // A null commander means a squad whose commander is not known, which is not the same as being
  // alone: alone the player gets a lobby of their own, here none.
  void inSquadCommandedBy(FakeMember* commander) {
    squad_.setInSquad(true);
    panel_.commander = commander;
  }
  // The connection thread has upgraded to the wanted lobby and sent its join.
  void connect() {
    // Connected must equal wanted for messages to be taken in and for sends to go out, so the
    // wanted lobby is copied whole, server included. Without an earlier updateLobby there is
    // nothing to copy.
    withState([](LobbyState& s) {
      s.connected = s.wanted;
      s.connection = ConnectionState::Connected;
    });
  }
  void join(int members = 1) {
    connect();
    // The welcome is what moves the state from connected to joined. The doubled braces are fmt's
    // way to write a single one, so with 5 members the text ends in "members":5}.
    fromServer(fmt::format(R"({{"t":"welcome","v":9,"members":{}}})", members));
  }
  std::vector<std::string> queued() const {
    std::vector<std::string> bytes;
    // The loop runs over a member of the returned copy, which keeps that copy alive until the loop
    // ends. The lock is already free while the messages are written, and the real queue is not
    // drained, so calling this twice gives the same list.
    for (const json& message : stateNow().outgoing) bytes.push_back(server::writeMessage(message));
    return bytes;
  }

  tsn::testing::FakeGame game_;
  tsn::testing::FakeAccountContext account_;
  tsn::testing::FakeSquad squad_;
  FakeMember own_{kOwn, true};
  FakeMember commander_{kCommander, true};
  tsn::testing::FakePanel panel_;
};

TEST_F(LobbyTest, PseudonymsHashTheAccountIdAsTheGameHoldsIt) {
  // The all-zero id hashes the same in any byte order, so it pins the hash alone; the second id
  // has sixteen different bytes and would give another result if the words were read in another
  // order.
  EXPECT_EQ(hashOf(AccountId{}), "641a36fc11afdcc6be8ecc6230a15444");
  EXPECT_EQ(hashOf(kOwn), "ff5a1e4d7b6b2db48f468cc33b65aee1");
  EXPECT_EQ(server::pseudonym(kOwn), hashOf(kOwn));
}

// Each row sets up one squad situation and expects either a lobby or a reason in the status line.
// The lobby's id is the hash of the commander's account, or of the player's own when alone or
// commanding, and the second hash is always the player's own.
TEST_F(LobbyTest, TheSquadDecidesTheWantedLobbyOrWhyThereIsNone) {
  using Hash = std::optional<std::string> (*)(const AccountId&);
  struct Row {
    const char* name;
    std::function<void()> squad;
    bool wanted;
    std::optional<AccountId> lobbyAccount;  // none: no lobby
    const char* status;
    // Null leaves the real hash in place; only the last row puts in one that fails.
    Hash hash = nullptr;
  };
  // An empty optional is how a hash function reports failure.
  const Hash failing = [](const AccountId&) { return std::optional<std::string>(); };
  const std::vector<Row> rows = {
      {"no lobby wanted", [] {}, false, std::nullopt, "Not connected, ready"},
      {"alone, with a known account", [] {}, true, kOwn, "Connecting to US-West"},
      {"alone, the account not shown yet", [this] { account_.own = nullptr; }, true, std::nullopt,
       "The squad has no commander"},
      {"in a squad with its commander", [this] { inSquadCommandedBy(&commander_); }, true, kCommander,
       "Connecting to US-West"},
      {"commanding the squad", [this] { inSquadCommandedBy(&own_); }, true, kOwn,
       "Connecting to US-West"},
      {"in a squad whose commander is not known", [this] { inSquadCommandedBy(nullptr); }, true,
       std::nullopt, "The squad has no commander"},
      {"in a squad, in another instance",
       [this] {
         inSquadCommandedBy(&commander_);
         own_.put<std::uint32_t>(0x144, 0);
       },
       true, std::nullopt, "Not in the squad's instance"},
      {"hashing fails", [this] { inSquadCommandedBy(&commander_); }, true, std::nullopt,
       "The accounts could not be hashed", failing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The fixture is set up once per test and not per row, so it is torn down and set up again
    // here. Otherwise the cleared own account, the 0 for the instance or the failing hash would
    // carry over into the next row.
    TearDown();
    SetUp();
    // The hash has to be in place before updateLobby, which is where the accounts are hashed.
    server::detail::useHashAccount(row.hash);
    row.squad();
    server::updateLobby(row.wanted);

    const std::optional<Lobby> wanted = stateNow().wanted;
    if (row.lobbyAccount) {
      // The last field is the server's place in the table, 0 for US-West. For the row alone, both
      // hashes are that of kOwn.
      EXPECT_EQ(wanted, (Lobby{hashOf(*row.lobbyAccount), hashOf(kOwn), 0}));
      EXPECT_EQ(server::wantedLobby(), hashOf(*row.lobbyAccount));
    } else {
      EXPECT_FALSE(wanted);
      EXPECT_FALSE(server::wantedLobby());
    }
    EXPECT_EQ(server::statusLine(), row.status);
    // updateLobby only says which lobby is wanted; moving the connection on is the connection
    // thread's work, which nobody plays in this test.
    EXPECT_EQ(stateNow().connection, ConnectionState::Idle) << "no connection made";
    // Nothing goes out, and nothing is said, before a welcome.
    EXPECT_FALSE(server::sendReport("greens", json::object()));
    EXPECT_FALSE(server::sendRelay("escort start", json::object()));
    EXPECT_THAT(queued(), IsEmpty());
    EXPECT_THAT(fakeHost().texts(), IsEmpty());
  }
}

TEST_F(LobbyTest, AloneAndJoinedThePlayerCommandsAndSendsWhatTheCommanderSends) {
  server::updateLobby(true);
  // With nobody else's squad to be in, the lobby is named after the player, and equal ids are what
  // make the player its commander. The role still waits for the welcome, as the next check shows.
  ASSERT_EQ(stateNow().wanted->lobbyId, stateNow().wanted->ownId);
  EXPECT_FALSE(server::isCommander());
  join();
  EXPECT_TRUE(server::isJoined());
  EXPECT_TRUE(server::isCommander());
  EXPECT_EQ(server::statusLine(), "1/1 connected to US-West");

  const std::uint32_t generation = server::settingsGeneration();
  server::setSettings(17154, EncounterSettings{"custom", json{{"lives", 3}}});
  // The generation goes up by exactly one for a change that took effect, so a reader can keep the
  // last number it saw and compare.
  EXPECT_EQ(server::settingsGeneration(), generation + 1);
  EXPECT_EQ(server::commanderSettings(17154), (EncounterSettings{"custom", json{{"lives", 3}}}));
  EXPECT_TRUE(server::sendReport("greens", json{{"by", {7}}}));
  EXPECT_TRUE(server::sendRelay("escort won", nullptr));
  // The messages stand in the order they were sent, and the keys in alphabetical order because the
  // json type sorts them, so whole strings can be compared.
  EXPECT_THAT(queued(), ElementsAre(R"({"difficulty":"custom","encounter":17154,"t":"settings","values":{"lives":3}})",
                                    R"({"data":{"by":[7]},"step":"greens","t":"report"})",
                                    R"({"data":null,"name":"escort won","t":"relay"})"));
  // Joining and setting write a line each; the report and the relay write none.
  EXPECT_THAT(fakeHost().texts(), ElementsAre("server: joined, 1 running the addon",
                                              "server: set custom settings for encounter 17154"));
}

TEST_F(LobbyTest, ANonCommandersSettingsQueueNothingAndSayNothing) {
  inSquadCommandedBy(&commander_);
  server::updateLobby(true);
  join(5);
  // Joining has already written its own line, so the texts are cleared here to leave only what
  // setSettings might add.
  tsn::testing::resetFakeHost();
  EXPECT_FALSE(server::isCommander());
  const std::uint32_t generation = server::settingsGeneration();
  server::setSettings(17154, EncounterSettings{"custom", json::object()});
  EXPECT_THAT(queued(), IsEmpty());
  // An unchanged generation matters as much as the empty queue: a raised one would tell readers
  // that settings had changed when none had.
  EXPECT_EQ(server::settingsGeneration(), generation);
  EXPECT_FALSE(server::commanderSettings(17154));
  EXPECT_THAT(fakeHost().texts(), IsEmpty());
}

TEST_F(LobbyTest, SendsGiveFalseUntilTheWelcomeAndOutsideTheWantedLobby) {
  server::updateLobby(true);
  // Connected but not yet welcomed: the lobbies match, so only the missing welcome can be what
  // makes the sends give false.
  connect();
  EXPECT_FALSE(server::sendReport("greens", json::object()));
  EXPECT_FALSE(server::sendRelay("mo drop", json::object()));
  EXPECT_FALSE(server::closedBetaOpen());
  join();
  fromServer(R"({"t":"closed_beta","open":true})");
  EXPECT_TRUE(server::closedBetaOpen());
  EXPECT_TRUE(server::sendRelay("mo drop", json::object()));

  // The player joins a squad: the open connection is to a lobby no longer wanted.
  inSquadCommandedBy(&commander_);
  server::updateLobby(true);
  // isJoined looks at the connection's state alone, while the role, the closed beta and the sends
  // also need the connected lobby to be the wanted one. Code that must act only in the right lobby
  // cannot rely on isJoined.
  EXPECT_TRUE(server::isJoined()) << "whatever the lobby";
  EXPECT_FALSE(server::isCommander());
  EXPECT_FALSE(server::closedBetaOpen());
  EXPECT_FALSE(server::sendReport("greens", json::object()));
  // The one message is the relay sent before the squad changed; the refused report was not queued
  // for later.
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(LobbyTest, ChoosingTheOtherServerIsAnotherLobbyAndEmptiesTheInboxes) {
  server::updateLobby(true);
  join();
  fromServer(R"({"t":"settings","encounter":17154,"difficulty":"custom","values":{"lives":1}})");
  fromServer(R"({"t":"closed","step":"greens","roll":7,"reports":[]})");
  fromServer(R"({"t":"relay","name":"lamp 2","data":2})");
  // Makes sure the inbox really held something, so that finding it empty further down means it was
  // emptied.
  ASSERT_EQ(stateNow().closedSteps.size(), 1u);
  const std::string lobbyId = stateNow().wanted->lobbyId;

  server::readSettings(json{{"name", "EU-Germany"}});
  server::updateLobby(true);
  // Both ids stay the same and only the server goes from 0 to 1, yet that is enough to count as
  // another lobby.
  EXPECT_EQ(stateNow().wanted, (Lobby{lobbyId, lobbyId, 1}));
  EXPECT_THAT(server::takeClosedSteps(), IsEmpty());
  EXPECT_THAT(server::takeRelays(), IsEmpty());
  // What the old connection still brings is dropped.
  fromServer(R"({"t":"closed","step":"greens","roll":8,"reports":[]})");
  fromServer(R"({"t":"relay","name":"lamp 3","data":3})");
  EXPECT_THAT(server::takeClosedSteps(), IsEmpty());
  EXPECT_THAT(server::takeRelays(), IsEmpty());
  // The old lobby's settings stand until the new lobby's welcome.
  EXPECT_TRUE(server::commanderSettings(17154));
  // Plays the connection thread once the old socket is gone. Until then the state still names the
  // old lobby as connected, and the status line takes the server's name from there.
  withState([](LobbyState& s) {
    s.connected.reset();
    s.connection = ConnectionState::Idle;
  });
  EXPECT_EQ(server::statusLine(), "Connecting to EU-Germany");
  join();
  // The new welcome clears the old commander's settings, so a lobby whose commander has set
  // nothing does not run on the previous one's values.
  EXPECT_FALSE(server::commanderSettings(17154));
  EXPECT_EQ(server::statusLine(), "1/1 connected to EU-Germany");
}

TEST_F(LobbyTest, TheInboxesKeepThe64Newest) {
  server::updateLobby(true);
  join();
  // One message more than fits: rolls 0 to 64 arrive, 0 is pushed out by the last, and 1 to 64
  // remain in order of arrival.
  for (int i = 0; i < 65; ++i) {
    fromServer(fmt::format(R"({{"t":"closed","step":"s","roll":{},"reports":[]}})", i));
    fromServer(fmt::format(R"({{"t":"relay","name":"r","data":{}}})", i));
  }
  const std::vector<tsn::server::ClosedStep> steps = server::takeClosedSteps();
  const std::vector<tsn::server::Relayed> relays = server::takeRelays();
  ASSERT_EQ(steps.size(), 64u);
  ASSERT_EQ(relays.size(), 64u);
  EXPECT_EQ(steps.front().roll, 1u) << "the first one that arrived is missing";
  EXPECT_EQ(steps.back().roll, 64u);
  EXPECT_EQ(relays.front().data, 1);
  EXPECT_EQ(relays.back().data, 64);
  // Taking hands over the whole inbox and leaves it empty, so nothing is handled twice.
  EXPECT_THAT(server::takeClosedSteps(), IsEmpty());
  EXPECT_THAT(server::takeRelays(), IsEmpty());
}

TEST_F(LobbyTest, TheStatusLineFollowsTheConnection) {
  // Ten members are published, which gives the 10 in "4/10"; the 4 comes from the members in the
  // lobby's state. The ids start at 1 so that none is the all-zero account.
  for (std::uint32_t i = 0; i < 10; ++i) squad_.add(AccountId{{i + 1, 0, 0, 0}}, 1);
  squad_.publish(10);
  squad_.setInSquad(true);
  struct Row {
    const char* name;
    std::function<void(LobbyState&)> state;
    const char* line;
  };
  const Lobby here{"a", "b", 0};
  const std::vector<Row> rows = {
      {"joined, the time rounded up from a half",
       [&](LobbyState& s) {
         s.connection = ConnectionState::Joined;
         s.members = 4;
         s.roundTripMs = 37.5f;
       },
       "4/10 connected to US-West, 38 ms"},
      {"halves away from zero", [&](LobbyState& s) {
         // Together with the row above this tells the roundings apart: rounding halves to even
         // would give 38 for 37.5 as well, but 36 for 36.5 where 37 is wanted.
         s.connection = ConnectionState::Joined;
         s.members = 4;
         s.roundTripMs = 36.5f;
       },
       "4/10 connected to US-West, 37 ms"},
      {"joined, no time yet", [&](LobbyState& s) {
         s.connection = ConnectionState::Joined;
         s.members = 4;
       },
       "4/10 connected to US-West"},
      {"retrying", [&](LobbyState& s) { s.connection = ConnectionState::Retrying; },
       "US-West cannot be reached, retrying"},
      {"refused by a newer server", [&](LobbyState& s) {
         s.connection = ConnectionState::Refused;
         s.serverVersion = 9;
       },
       "This addon is older than the server, update it"},
      {"refused, no version said", [&](LobbyState& s) { s.connection = ConnectionState::Refused; },
       "The server and this addon are different versions"},
      {"connecting", [&](LobbyState& s) { s.connection = ConnectionState::Connecting; }, "Connecting to US-West"},
      {"connected to the other server's lobby, named by it", [&](LobbyState& s) {
         s.connection = ConnectionState::Connected;
         s.connected = Lobby{"a", "b", 1};
       },
       "Connecting to EU-Germany"},
      {"idle, a lobby wanted", [&](LobbyState& s) { s.connection = ConnectionState::Idle; }, "Connecting to US-West"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from a cleared state with connected equal to wanted, so a time or a server
    // version from one row cannot show up in the next row's line.
    withState([&](LobbyState& s) {
      s = {};
      s.wanted = here;
      s.connected = here;
      row.state(s);
    });
    EXPECT_EQ(server::statusLine(), row.line);
  }
}

TEST_F(LobbyTest, ARefusalStandsUntilTheWantedLobbyChanges) {
  server::updateLobby(true);
  connect();
  fromServer(R"({"t":"error","code":"version","reason":"old","v":10})");
  // The server closes the socket; the connection thread finds the refusal.
  withState([](LobbyState& s) {
    s.connected.reset();
    s.connection = ConnectionState::Refused;
  });
  EXPECT_EQ(server::statusLine(), "This addon is older than the server, update it");
  server::updateLobby(true);
  // Asking for the same lobby again, as happens every frame, must not wipe the refusal, or the
  // reason would be gone from the status line one frame later.
  EXPECT_TRUE(stateNow().refused) << "the same lobby";

  server::readSettings(json{{"name", "EU-Germany"}});
  server::updateLobby(true);
  // One copy for the three checks, so they all describe the same moment.
  const LobbyState after = stateNow();
  EXPECT_FALSE(after.refused);
  EXPECT_FALSE(after.serverVersion);
  EXPECT_EQ(after.connection, ConnectionState::Idle);
  EXPECT_EQ(server::statusLine(), "Connecting to EU-Germany");
}

namespace hashing {
// Counted outside any object because the hash is replaced through a plain function pointer, which
// cannot carry a counter along.
int calls = 0;
std::optional<std::string> counted(const AccountId& account) {
  ++calls;
  return server::hashAccount(account);
}
}  // namespace hashing

// The lobby is updated every frame of the game, so unchanged accounts must cost neither a hash nor
// an allocation.
TEST_F(LobbyTest, FramesWithTheSameAccountsHashOnceEachAndAllocateNothing) {
  hashing::calls = 0;
  server::detail::useHashAccount(&hashing::counted);
  inSquadCommandedBy(&commander_);
  server::updateLobby(true);
  // One for the commander and one for the player's own account.
  EXPECT_EQ(hashing::calls, 2);
  // The run tracker keeps its own copy of the wanted lobby, checked each frame.
  std::optional<std::string> kept;
  // Filled once before the counting starts: the 32 characters may need an allocation the first
  // time, and later calls can write into the same string.
  EXPECT_TRUE(server::wantedLobbyInto(kept));
  const long before = tsn::testing::allocationsSoFar();
  // There are no checks inside the loop, since whatever they allocated would be counted too.
  for (int frame = 1; frame < 1000; ++frame) {
    server::updateLobby(true);
    server::wantedLobbyInto(kept);
  }
  EXPECT_EQ(tsn::testing::allocationsSoFar() - before, 0);
  EXPECT_EQ(hashing::calls, 2);
  EXPECT_EQ(kept, hashOf(kCommander));

  // A new commander is hashed once; the own account is not hashed again.
  inSquadCommandedBy(&own_);
  server::updateLobby(true);
  // The own account was hashed before, yet as the new commander it is hashed again: the two roles
  // are remembered apart, so the count goes from 2 to 3.
  EXPECT_EQ(hashing::calls, 3);
  EXPECT_EQ(server::ownPseudonym(), hashOf(kOwn));
  EXPECT_EQ(hashing::calls, 3);
}

// The rows build on each other and must stay in this order: a name that is not known leaves the
// choice of the row before. That is why US-West is chosen just ahead of the last row, where
// "eu-germany" would otherwise seem to have been accepted.
TEST_F(LobbyTest, TheServerSettingKeepsTheChoiceForWhatItDoesNotKnow) {
  struct Row {
    const char* name;
    json object;
    const char* chosen;
  };
  const Row rows[] = {
      {"the other server", {{"name", "EU-Germany"}}, "EU-Germany"},
      {"a name of no server", {{"name", "Mars"}}, "EU-Germany"},
      {"a name that is no text", {{"name", 1}}, "EU-Germany"},
      {"no name", json::object(), "EU-Germany"},
      {"the first server", {{"name", "US-West"}}, "US-West"},
      {"another case", {{"name", "eu-germany"}}, "US-West"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server::readSettings(row.object);
    // A new object each time, so a name left from the row before cannot hide that nothing was
    // written.
    json written = json::object();
    server::writeSettings(written);
    EXPECT_EQ(written, (json{{"name", row.chosen}}));
  }
}

// ---------------------------------------------------------------------------
// The options section
// ---------------------------------------------------------------------------

class LobbyOptionsTest : public LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    // Which sections are open is kept outside the fixture, so it is read from an empty object
    // before and after each test.
    tsn::ui::readOpenSections(json{{"open_sections", json::object()}});
    // Dear ImGui takes a plain function pointer here, so the lambda cannot capture the fixture and
    // hands the text over through the static shown().
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { shown() = text; };
  }
  void TearDown() override {
    tsn::ui::readOpenSections(json{{"open_sections", json::object()}});
    LobbyTest::TearDown();
  }
  // A frame of the section; what it showed is Dear ImGui's log of its texts,
  // which ends with the first window or popup to end.
  void frame() {
    // With nothing logged the clipboard function is not called, and the text of the frame before
    // would pass for this one's.
    shown().clear();
    imgui_.frame([] {
      // Depth 0 keeps logging from opening tree nodes by itself, so the text holds only what the
      // player would see.
      ImGui::LogToClipboard(0);
      server::drawOptions();
      ImGui::LogFinish();
    });
  }
  static std::string& shown() {
    static std::string text;
    return text;
  }
  // Whether the section's window drew anything in the colour.
  static bool drewInColour(ImU32 colour) {
    // Needs a frame drawn first, since the window exists only after that. The colour must match
    // exactly, alpha included.
    const ImDrawList* list = ImGui::FindWindowByName("Options")->DrawList;
    for (const ImDrawVert& vertex : list->VtxBuffer) {
      if (vertex.col == colour) return true;
    }
    return false;
  }

  tsn::testing::HeadlessImGui imgui_;
};

TEST_F(LobbyOptionsTest, TheIconAndItsColourFollowTheConnection) {
  struct Row {
    const char* name;
    ConnectionState state;
    bool wanted;
    const char* icon;
    std::optional<ImU32> colour;  // none: the style's text colour
  };
  const Row rows[] = {
      {"joined", ConnectionState::Joined, true, "\xEF\x87\xAB", IM_COL32(77, 255, 77, 255)},
      {"retrying", ConnectionState::Retrying, true, "\xEF\x81\xB1", IM_COL32(255, 128, 128, 255)},
      {"refused", ConnectionState::Refused, true, "\xEF\x81\xB1", IM_COL32(255, 128, 128, 255)},
      {"connecting", ConnectionState::Connecting, true, "\xEF\x87\x8E", IM_COL32(255, 255, 128, 255)},
      {"connected", ConnectionState::Connected, true, "\xEF\x87\x8E", IM_COL32(255, 255, 128, 255)},
      {"idle, a lobby wanted", ConnectionState::Idle, true, "\xEF\x87\x8E", IM_COL32(255, 255, 128, 255)},
      {"idle, none wanted", ConnectionState::Idle, false, "\xEF\x84\xA7", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    withState([&](LobbyState& s) {
      s = {};
      if (row.wanted) s.wanted = Lobby{"0123456789abcdef0123456789abcdef", "b", 0};
      s.connection = row.state;
    });
    frame();
    EXPECT_THAT(shown(), ::testing::HasSubstr(std::string(row.icon) + " Server")) << shown();
    // The row without a colour is not checked, because ordinary text uses the style's colour too
    // and finding it would prove nothing about the icon.
    if (row.colour) {
      EXPECT_TRUE(drewInColour(*row.colour));
    }
    EXPECT_THAT(shown(), ::testing::HasSubstr(server::statusLine()));
  }
}

TEST_F(LobbyOptionsTest, TheComboListsBothServersAndChoosingOneChangesTheWantedLobby) {
  server::updateLobby(true);
  ASSERT_EQ(stateNow().wanted->server, 0u);
  // The first frame creates the window and its items, which the activation below refers to.
  frame();
  EXPECT_THAT(shown(), ::testing::HasSubstr("Connecting to US-West"));

  // The activation is only noted here and takes effect in the next frame, so each one is followed
  // by frame().
  ImGui::ActivateItemByID(tsn::testing::HeadlessImGui::idIn("server", "##Server"));
  frame();
  // The name Dear ImGui gives to the popup of a combo that is not inside another one.
  ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(popup, nullptr) << shown();
  // The preview, then the list in the table's order.
  const std::size_t preview = shown().find("US-West");
  // Looks past the preview for the list's own entry. Were the preview missing, npos + 1 would wrap
  // to 0 and the search would fail again, so the check on first covers both.
  const std::size_t first = shown().find("US-West", preview + 1);
  const std::size_t second = shown().find("EU-Germany");
  ASSERT_NE(first, std::string::npos) << shown();
  ASSERT_NE(second, std::string::npos) << shown();
  EXPECT_LT(first, second) << shown();

  ImGui::ActivateItemByID(popup->GetID("EU-Germany"));
  frame();
  EXPECT_THAT(fakeHost().texts(), ElementsAre("server: chose EU-Germany"));
  EXPECT_EQ(server::serverName(), "EU-Germany");
  // The wanted lobby is looked at after another update, as the next frame of the game would make
  // it.
  server::updateLobby(true);
  EXPECT_EQ(stateNow().wanted->server, 1u);
  frame();
  EXPECT_THAT(shown(), ::testing::HasSubstr("Connecting to EU-Germany"));
}

}  // namespace
