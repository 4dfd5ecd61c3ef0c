// The lobby's messages: each incoming text against a lobby state of the test's
// own (what it changed, the pong it left to send, the line it logged), the
// bytes of outgoing messages, and mutated messages that must never leave the
// state half changed.
#include "server/lobby_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "fixtures/json_mutation.h"
#include "server/lobby.h"

namespace tsn::server {
// What a failed comparison shows of a state.
void PrintTo(const LobbyState& s, std::ostream* out) {
  *out << fmt::format(
      "{{connection {}, members {}, rtt {}, closedBeta {}, refused {} (v {}), generation {}, {} settings, "
      "{} closed steps, {} relays, {} queued, in the wanted lobby {}}}",
      static_cast<int>(s.connection), s.members, s.roundTripMs ? fmt::format("{}", *s.roundTripMs) : "none",
      s.closedBeta, s.refused, s.serverVersion ? fmt::format("{}", *s.serverVersion) : "none",
      s.settingsGeneration, s.commanderSettings.size(), s.closedSteps.size(), s.relays.size(), s.outgoing.size(),
      s.inWantedLobby());
}
}  // namespace tsn::server

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Matcher;
using nlohmann::json;
using tsn::server::AfterReading;
using tsn::server::ClosedStep;
using tsn::server::ConnectionState;
using tsn::server::EncounterSettings;
using tsn::server::Lobby;
using tsn::server::LobbyState;
using tsn::server::readMessage;
using tsn::server::Relayed;
using tsn::server::SharedLobby;
using tsn::server::writeMessage;
using tsn::testing::fakeHost;

// The base state uses this lobby both as wanted and as connected, so messages that belong to one
// lobby are taken unless a row says otherwise.
const Lobby kWanted{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210", 0};
// Differs from kWanted in the first id alone; the second is the same, so that difference is all
// that makes a connection count as one to a lobby no longer wanted.
const Lobby kOld{"00000000000000000000000000000000", "fedcba9876543210fedcba9876543210", 0};

// Connected to the wanted lobby, no "welcome" yet, with what an earlier
// connection left: the commander's settings, an open closed beta, a round-trip
// time, a step and a relay.
LobbyState baseState() {
  // The fields hold values that a message can be seen to change. With the closed beta open, three
  // members and a generation of 5, a welcome's reset shows in every field it touches, and a
  // message that should do nothing cannot pass by writing a default.
  LobbyState s;
  s.running = true;
  s.wanted = kWanted;
  s.connected = kWanted;
  s.connection = ConnectionState::Connected;
  s.members = 3;
  s.closedBeta = true;
  // 12.5 is exact in a float, so the rows where the time must be kept can compare states for plain
  // equality.
  s.roundTripMs = 12.5f;
  // The settings rows use this encounter to see an entry replaced, and encounter 1 to see one
  // added beside it.
  s.commanderSettings[17154] = {"custom", {{"lives", 2}}};
  s.settingsGeneration = 5;
  // One entry already waits in each inbox, so a row that appends also proves that the earlier
  // entry stays in front.
  s.closedSteps = {{"greens", 1, {json::object()}}};
  s.relays = {{"lamp 1", true}};
  return s;
}

// Depth 2 gives "[[1]]" when closed and "[[1" when not, which is no complete JSON. The relay
// object around it adds one level: 63 arrays make a message nested 64 deep, and 64 make one nested
// 65 deep.
std::string nestedArrays(int depth, bool closed) {
  return std::string(static_cast<std::size_t>(depth), '[') + "1" +
         (closed ? std::string(static_cast<std::size_t>(depth), ']') : "");
}

// A relay whose text is exactly that many bytes long, and the text it carries.
constexpr std::string_view kPadHead = R"({"t":"relay","name":"pad","data":")";
constexpr std::string_view kPadTail = R"("})";
// The head is 34 bytes and the tail 2, so 65,536 bytes leave room for 65,500 of 'x'. The count
// must be at least 36, as the unsigned subtraction would otherwise wrap to a huge length.
std::string paddingFor(std::size_t bytes) { return std::string(bytes - kPadHead.size() - kPadTail.size(), 'x'); }
// Builds on the same padding that the expected relay is made from, so a row's text and its effect
// agree on the length by construction.
std::string relayOfLength(std::size_t bytes) {
  return std::string(kPadHead) + paddingFor(bytes) + std::string(kPadTail);
}

// GoogleTest makes a new fixture object for each test, so the lobby starts empty every time, while
// the fake host is shared by the whole process and has to be reset by hand.
class LobbyProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the log begins, so that lines from an earlier test are not counted in
    // this one.
    tsn::testing::resetFakeHost();
    tsn::log::begin();
  }
  void TearDown() override { tsn::log::end(); }

  // The tests here read and write its state without taking the mutex, because they start no other
  // thread that uses it.
  SharedLobby lobby_;
};

// One message and all that it may do. A row states the complete outcome: a null effect means the
// state must stay equal, no pong means none may be left to send, and an empty list of lines means
// that nothing may be logged.
struct ReaderRow {
  const char* name;
  std::string text;
  std::function<void(LobbyState&)> effect;  // on the base state; none: unchanged
  std::optional<std::string> pong;          // its bytes
  // Matched in order and in number, so an extra line fails the row as much as a missing one.
  std::vector<std::string> lines;           // each line holds the text
  bool otherLobby = false;                  // the open connection is to a lobby no longer wanted
  bool welcomed = false;
  // Runs before the state is copied for the comparison, so what it changes counts as the starting
  // point and not as an effect of the message.
  std::function<void(LobbyState&)> given = nullptr;  // what differs from the base state before the message
};

// Runs the table row by row against a fresh base state and compares the entire state afterwards,
// so a message that fails on its last key must not have stored its earlier ones.
TEST_F(LobbyProtocolTest, EachMessageTakesItsWholeEffectOrNone) {
  const std::string didNotRead = "server: a '";
  // Number rows sit on the edges: 9223372036854775808 is one past a signed 64-bit integer,
  // 2147483648 one past a signed 32-bit one. A roll of 4294967295.9 is cut to 4294967295 and still
  // fits in 32 bits, while 4294967296 does not. Known kinds with a bad field log why they did not
  // read; unknown kinds, broken JSON, and texts too long or too deep are dropped without a line.
  const std::vector<ReaderRow> rows = {
      // ping
      {"a ping with a null rtt is answered and keeps the time",
       R"({"t":"ping","n":5,"rtt":null})", nullptr, R"({"n":5,"t":"pong"})", {}},
      {"a ping without rtt is not answered", R"({"t":"ping","n":5})", nullptr, std::nullopt,
       {"server: a 'ping' message did not read: key 'rtt' not found"}},
      {"a fraction of n is cut off", R"({"t":"ping","n":5.9,"rtt":40})",
       [](LobbyState& s) { s.roundTripMs = 40.0f; }, R"({"n":5,"t":"pong"})", {}},
      {"a negative n is cut toward zero", R"({"t":"ping","n":-5.9,"rtt":null})", nullptr, R"({"n":-5,"t":"pong"})",
       {}},
      {"n as a boolean", R"({"t":"ping","n":true,"rtt":null})", nullptr, R"({"n":1,"t":"pong"})", {}},
      {"the smallest n", R"({"t":"ping","n":-9223372036854775808,"rtt":null})", nullptr,
       R"({"n":-9223372036854775808,"t":"pong"})", {}},
      {"n past the largest", R"({"t":"ping","n":9223372036854775808,"rtt":null})", nullptr, std::nullopt,
       {"server: a 'ping' message did not read: 'n'"}},
      {"n as a text", R"({"t":"ping","n":"5","rtt":null})", nullptr, std::nullopt,
       {"server: a 'ping' message did not read: 'n': type must be number, but is string"}},
      {"a negative rtt keeps the time", R"({"t":"ping","n":1,"rtt":-3})", nullptr, R"({"n":1,"t":"pong"})", {}},
      {"an rtt past a float keeps the time", R"({"t":"ping","n":1,"rtt":1e300})", nullptr, R"({"n":1,"t":"pong"})",
       {}},
      {"an rtt as a boolean does not read", R"({"t":"ping","n":1,"rtt":true})", nullptr, std::nullopt,
       {"server: a 'ping' message did not read: 'rtt'"}},
      {"a ping counts in any lobby", R"({"t":"ping","n":2,"rtt":7.25})", [](LobbyState& s) { s.roundTripMs = 7.25f; },
       R"({"n":2,"t":"pong"})", {}, true},
      // welcome and presence
      {"a welcome joins and empties the commander's settings", R"({"t":"welcome","v":9,"members":4})",
       [](LobbyState& s) {
         // The settings and the closed beta left by an earlier connection must go, since they were
         // told to that connection. Emptying the settings counts as a change of them, so the
         // generation goes from 5 to 6.
         s.connection = ConnectionState::Joined;
         s.members = 4;
         s.commanderSettings.clear();
         s.settingsGeneration = 6;
         s.closedBeta = false;
       },
       std::nullopt, {"server: joined, 4 running the addon"}, false, true},
      {"a second welcome of the connection empties them again", R"({"t":"welcome","v":9,"members":2})",
       [](LobbyState& s) {
         // The connection field is missing here because the row's starting state is already
         // joined. The rest of the reset happens again, with the generation moving on from 5 to 6
         // as in the first welcome.
         s.members = 2;
         s.commanderSettings.clear();
         s.settingsGeneration = 6;
         s.closedBeta = false;
       },
       std::nullopt, {"server: joined, 2 running the addon"}, false, true,
       [](LobbyState& s) { s.connection = ConnectionState::Joined; }},
      {"a welcome without v does not read", R"({"t":"welcome","members":4})", nullptr, std::nullopt,
       {"server: a 'welcome' message did not read: key 'v' not found"}},
      {"members past a 32-bit integer", R"({"t":"welcome","v":9,"members":2147483648})", nullptr, std::nullopt,
       {"server: a 'welcome' message did not read: 'members'"}},
      {"presence", R"({"t":"presence","members":7})", [](LobbyState& s) { s.members = 7; }, std::nullopt, {}},
      {"presence counts in any lobby", R"({"t":"presence","members":1})", [](LobbyState& s) { s.members = 1; },
       std::nullopt, {}, true},
      // closed
      {"a closed step reaches the inbox", R"({"t":"closed","step":"chains","roll":4294967295,"reports":[{"a":1},2]})",
       [](LobbyState& s) { s.closedSteps.push_back({"chains", 4294967295u, {json{{"a", 1}}, 2}}); }, std::nullopt, {}},
      {"a roll's fraction is cut off", R"({"t":"closed","step":"s","roll":4294967295.9,"reports":[]})",
       [](LobbyState& s) { s.closedSteps.push_back({"s", 4294967295u, {}}); }, std::nullopt, {}},
      {"a roll of -1", R"({"t":"closed","step":"s","roll":-1,"reports":[]})", nullptr, std::nullopt,
       {"server: a 'closed' message did not read: 'roll'"}},
      {"a roll of 2^32", R"({"t":"closed","step":"s","roll":4294967296,"reports":[]})", nullptr, std::nullopt,
       {"server: a 'closed' message did not read: 'roll'"}},
      {"a roll of 1e300", R"({"t":"closed","step":"s","roll":1e300,"reports":[]})", nullptr, std::nullopt,
       {"server: a 'closed' message did not read: 'roll'"}},
      {"reports that are no array", R"({"t":"closed","step":"s","roll":1,"reports":{}})", nullptr, std::nullopt,
       {"server: a 'closed' message did not read: 'reports': type must be array, but is object"}},
      {"a step that is no text", R"({"t":"closed","step":3,"roll":1,"reports":[]})", nullptr, std::nullopt,
       {"server: a 'closed' message did not read: 'step'"}},
      {"a closed step for a lobby no longer wanted", R"({"t":"closed","step":"s","roll":1,"reports":[]})", nullptr,
       std::nullopt, {}, true},
      // relay
      {"a relay reaches the inbox", R"({"t":"relay","name":"escort start","data":null})",
       [](LobbyState& s) { s.relays.push_back({"escort start", nullptr}); }, std::nullopt, {}},
      {"a relay for a lobby no longer wanted", R"({"t":"relay","name":"x","data":1})", nullptr, std::nullopt, {},
       true},
      {"a relay without data", R"({"t":"relay","name":"x"})", nullptr, std::nullopt,
       {"server: a 'relay' message did not read: key 'data' not found"}},
      {"a relay nested 64 deep", R"({"t":"relay","name":"x","data":)" + nestedArrays(63, true) + "}",
       [](LobbyState& s) { s.relays.push_back({"x", json::parse(nestedArrays(63, true))}); }, std::nullopt, {}},
      {"a relay nested 65 deep", R"({"t":"relay","name":"x","data":)" + nestedArrays(64, true) + "}", nullptr,
       std::nullopt, {}},
      {"a relay nesting 40,000 arrays", R"({"t":"relay","name":"x","data":)" + nestedArrays(40000, false), nullptr,
       std::nullopt, {}},
      {"a message of 65,536 bytes", relayOfLength(65536),
       [](LobbyState& s) { s.relays.push_back({"pad", paddingFor(65536)}); }, std::nullopt, {}},
      {"a message of 65,537 bytes", relayOfLength(65537), nullptr, std::nullopt, {}},
      // settings
      {"the commander's settings", R"({"t":"settings","encounter":17154,"difficulty":"tsn","values":{}})",
       [](LobbyState& s) {
         // Replaces the "custom" entry that the base state holds for the same encounter, so the
         // map keeps one entry. The empty values are stored as an empty object, which does not
         // compare equal to a null.
         s.commanderSettings[17154] = {"tsn", json::object()};
         s.settingsGeneration = 6;
       },
       std::nullopt, {"server: the commander set tsn settings for encounter 17154"}},
      {"a difficulty holding a line break", R"({"t":"settings","encounter":1,"difficulty":"a\nWARN  b","values":1})",
       [](LobbyState& s) {
         // The state keeps the real line break that the JSON escape stands for. Only the log line
         // shows it escaped, as a backslash and an 'n', so the server's text cannot start a log
         // line of its own.
         s.commanderSettings[1] = {"a\nWARN  b", 1};
         s.settingsGeneration = 6;
       },
       std::nullopt, {"server: the commander set a\\nWARN  b settings for encounter 1"}},
      {"an encounter past 32 bits", R"({"t":"settings","encounter":-1,"difficulty":"tsn","values":{}})", nullptr,
       std::nullopt, {"server: a 'settings' message did not read: 'encounter'"}},
      {"settings for a lobby no longer wanted", R"({"t":"settings","encounter":1,"difficulty":"tsn","values":{}})",
       nullptr, std::nullopt, {}, true},
      // closed_beta
      {"the closed beta closes", R"({"t":"closed_beta","open":false})", [](LobbyState& s) { s.closedBeta = false; },
       std::nullopt, {"server: the closed beta is closed in this lobby"}},
      {"the closed beta stays open", R"({"t":"closed_beta","open":true})", nullptr, std::nullopt,
       {"server: the closed beta is open in this lobby"}},
      {"open as 1 does not read", R"({"t":"closed_beta","open":1})", nullptr, std::nullopt,
       {"server: a 'closed_beta' message did not read: 'open': type must be boolean, but is number"}},
      {"the closed beta of a lobby no longer wanted", R"({"t":"closed_beta","open":false})", nullptr, std::nullopt,
       {}, true},
      // error
      {"a refusal by a newer server", R"({"t":"error","code":"version","reason":"x","v":9})",
       [](LobbyState& s) {
         s.refused = true;
         s.serverVersion = 9;
       },
       std::nullopt, {"Error: not connecting to the server: this addon is older than the server, update it"}},
      {"a refusal by an older server", R"({"t":"error","code":"version","reason":"x","v":8})",
       [](LobbyState& s) {
         s.refused = true;
         s.serverVersion = 8;
       },
       std::nullopt, {"Error: not connecting to the server: the server is older than this addon, and needs updating"}},
      {"a refusal without v, in any lobby", R"({"t":"error","code":"version","reason":"x"})",
       [](LobbyState& s) { s.refused = true; }, std::nullopt,
       {"Error: not connecting to the server: the server and this addon are different versions"}, true},
      {"another case of version is no refusal", R"({"t":"error","code":"Version","reason":"x"})", nullptr,
       std::nullopt, {"server: x"}},
      {"a v that is no number", R"({"t":"error","code":"version","reason":"x","v":"9"})", nullptr, std::nullopt,
       {"server: a 'error' message did not read: 'v'"}},
      {"a reason holding a line break is one escaped line",
       R"({"t":"error","code":"busy","reason":"full\nERROR  forged"})", nullptr, std::nullopt,
       {"server: full\\nERROR  forged"}},
      // what is not a message
      {"t as a number", R"({"t":5,"n":1,"rtt":null})", nullptr, std::nullopt, {}},
      {"t as an array", R"({"t":[],"n":1,"rtt":null})", nullptr, std::nullopt, {}},
      {"no t", R"({"n":1,"rtt":null})", nullptr, std::nullopt, {}},
      {"a kind this build does not know", R"({"t":"hello"})", nullptr, std::nullopt, {}},
      {"text that is not JSON", R"({"t":"ping",)", nullptr, std::nullopt, {}},
      {"JSON that is not an object", R"(["ping"])", nullptr, std::nullopt, {}},
  };
  // All rows share one test and one fixture object, so whatever SetUp would give each test has to
  // be restored inside the loop.
  for (const ReaderRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this the lines of earlier rows would still be in the host and the exact match of
    // lines below would fail.
    tsn::testing::resetFakeHost();
    LobbyState before = baseState();
    // Only the connected side changes. The message then comes over a connection to a lobby that is
    // no longer wanted, where pings, presence and version refusals still count but steps, relays,
    // settings and the closed beta do not.
    if (row.otherLobby) before.connected = kOld;
    if (row.given) row.given(before);
    lobby_.state = before;
    const AfterReading reading = readMessage(row.text, lobby_);

    // Starts from the same copy the reader was given, so the effect names only the fields that
    // should differ and every other field is checked for staying as it was.
    LobbyState expected = before;
    if (row.effect) row.effect(expected);
    EXPECT_EQ(lobby_.state, expected);
    // Compared as written bytes, so the pong's key order and number format are checked too.
    // Wrapping in an optional makes a missing pong equal only to a row that expects none.
    EXPECT_EQ(reading.pong ? std::optional(writeMessage(*reading.pong)) : std::nullopt, row.pong);
    EXPECT_EQ(reading.welcomed, row.welcomed);
    // Each expected text becomes a substring matcher, because a line can go on with detail that
    // the row leaves out, such as the JSON library's own wording after the name of the key.
    std::vector<Matcher<std::string>> lines;
    for (const std::string& line : row.lines) lines.push_back(HasSubstr(line));
    EXPECT_THAT(fakeHost().texts(), ElementsAreArray(lines));
  }
}

// A long reason must be cut without splitting a character. The code is "busy" and not "version",
// so the reason itself is what gets logged.
TEST_F(LobbyProtocolTest, AServerTextIsCutForItsLogLine) {
  lobby_.state = baseState();
  // The letters fill bytes 1 to 1020, and the two-byte characters fill 1021 to 1022 and 1023 to
  // 1024, so the 'b's begin just past 1,024 bytes. It is all valid UTF-8, which dump() needs, as
  // it throws on anything else by default.
  const std::string reason = std::string(1020, 'a') + "\xC3\xA9\xC3\xA9" + std::string(3000, 'b');
  readMessage(json{{"t", "error"}, {"code", "busy"}, {"reason", reason}}.dump(), lobby_);
  // Stops the test here when there is no line, since the next statement takes the first one.
  ASSERT_EQ(fakeHost().texts().size(), 1u);
  const std::string line = fakeHost().texts()[0];
  // The prefix is 8 bytes, so the bound is 8 + 1024 + 3 = 1035 bytes, the last three being for
  // whatever marks the cut.
  EXPECT_LE(line.size(), std::string("server: ").size() + 1024 + 3);
  // Asks for the first two-byte character whole. The second may be there or not, so a cut slightly
  // before the limit passes as well.
  EXPECT_THAT(line, HasSubstr(std::string(1020, 'a') + "\xC3\xA9"));
  // The prefix has no 'b' in it, so a single one would have to come from beyond the limit.
  EXPECT_THAT(line, ::testing::Not(HasSubstr("b")));
}

// ---------------------------------------------------------------------------
// The writer
// ---------------------------------------------------------------------------

TEST(LobbyWriterTest, MessagesAreCompactWithTheirKeysInByteOrder) {
  // The words are written so that their bytes in little-endian order run 00, 01, 02 up to 0f:
  // 0x03020100 is stored as 00 01 02 03.
  const tsn::squad::AccountId account{{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}};
  const std::optional<std::string> id = tsn::server::hashAccount(account);
  // The hash can come back empty, and the first row dereferences it, so the test must end here in
  // that case.
  ASSERT_TRUE(id);
  struct Row {
    const char* name;
    json message;
    std::string bytes;
  };
  // The expected bytes are spelled out and not parsed back, because parsing would hide differences
  // in spacing and key order. The JSON library keeps object keys sorted, so "data" comes before
  // "step" and "t" whatever order the message was built in. The byte 0xFF is not valid UTF-8 and
  // becomes EF BF BD, the replacement character.
  const Row rows[] = {
      {"the join of account 00 01 ... 0f outside a squad", tsn::server::joinMessage({*id, *id, 0}, "0.30"),
       R"({"addon":"0.30","lobby":"ff5a1e4d7b6b2db48f468cc33b65aee1","me":"ff5a1e4d7b6b2db48f468cc33b65aee1","t":"join","v":9})"},
      {"a pong", tsn::server::pongMessage(17), R"({"n":17,"t":"pong"})"},
      {"a report with UTF-8 as it is and a lone 0xFF replaced",
       tsn::server::reportMessage("greens", json{{"by", {7}}, {"who", "Zo\xC3\xAB"}, {"bad", "a\xFF"}}),
       "{\"data\":{\"bad\":\"a\xEF\xBF\xBD\",\"by\":[7],\"who\":\"Zo\xC3\xAB\"},\"step\":\"greens\",\"t\":\"report\"}"},
      {"a relay", tsn::server::relayMessage("mo drop", json{{"y", 2}, {"x", 1.5}}),
       R"({"data":{"x":1.5,"y":2},"name":"mo drop","t":"relay"})"},
      {"the commander's settings",
       tsn::server::settingsMessage(17154, EncounterSettings{"custom", json{{"lives", 3}}}),
       R"({"difficulty":"custom","encounter":17154,"t":"settings","values":{"lives":3}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(writeMessage(row.message), row.bytes);
  }
}

// ---------------------------------------------------------------------------
// Mutated messages
// ---------------------------------------------------------------------------

std::uint32_t mutationSeed() {
  // Read as a decimal number. A text that is no number gives 0, which is still a fixed seed and so
  // a repeatable run.
  if (const char* given = std::getenv("TSN_LOBBY_SEED")) return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  return std::random_device{}();
}

// An inbox after one arrival: what it held, the oldest dropped when it was
// full, and one entry more.
template <typename Entry>
void expectOneAppended(const std::vector<Entry>& before, const std::vector<Entry>& after) {
  // The range below ends one before after.end(), which needs at least one entry. A failed ASSERT
  // leaves only this helper, not the test that called it.
  ASSERT_FALSE(after.empty());
  // With the limit at 64, an inbox of 3 must grow to 4, while a full one of 64 must stay at 64.
  ASSERT_EQ(after.size(), std::min(before.size() + 1, tsn::server::kInboxLimit));
  // Compares all but the newest entry with the tail of the old inbox. Going from 3 to 4 compares
  // all three old entries; staying at 64 compares 63, starting at the second old entry, so only
  // the oldest may be gone.
  EXPECT_TRUE(std::equal(after.begin(), after.end() - 1, before.end() - static_cast<std::ptrdiff_t>(after.size() - 1)));
}

// The state after a message that changed it must be that message's whole
// effect: only its kind's fields changed, and each of them as the kind says.
void expectWholeEffect(const LobbyState& before, const LobbyState& after, const std::string& kind) {
  // Each branch puts the fields its kind may change back to their old values in this copy, then
  // checks their new values in the original. Whatever still differs at the end was changed without
  // right. A new field of the state is covered without an edit here, as long as the state's
  // equality compares it.
  LobbyState rest = after;
  if (kind == "ping") {
    rest.roundTripMs = before.roundTripMs;
    // A ping whose rtt is null or unusable changes nothing and is not brought here, so a changed
    // state means that a time was stored. The ASSERT guards the dereferences that follow.
    ASSERT_TRUE(after.roundTripMs);
    EXPECT_GE(*after.roundTripMs, 0.0f);
    EXPECT_TRUE(std::isfinite(*after.roundTripMs));
  } else if (kind == "welcome") {
    // Five fields belong to a welcome. The generation must rise by exactly one even when there
    // were no settings to empty.
    rest.connection = before.connection;
    rest.members = before.members;
    rest.commanderSettings = before.commanderSettings;
    rest.settingsGeneration = before.settingsGeneration;
    rest.closedBeta = before.closedBeta;
    EXPECT_EQ(after.connection, ConnectionState::Joined);
    EXPECT_TRUE(after.commanderSettings.empty());
    EXPECT_EQ(after.settingsGeneration, before.settingsGeneration + 1);
    EXPECT_FALSE(after.closedBeta);
  } else if (kind == "presence") {
    rest.members = before.members;
  } else if (kind == "closed") {
    rest.closedSteps = before.closedSteps;
    expectOneAppended(before.closedSteps, after.closedSteps);
  } else if (kind == "relay") {
    rest.relays = before.relays;
    expectOneAppended(before.relays, after.relays);
  } else if (kind == "settings") {
    rest.commanderSettings = before.commanderSettings;
    rest.settingsGeneration = before.settingsGeneration;
    // Counts each settings message, also one that repeats what is already stored. The generation
    // is then the only thing that changed.
    EXPECT_EQ(after.settingsGeneration, before.settingsGeneration + 1);
    // Counts entries that are new or differ from the old ones. One message names one encounter, so
    // the count is 1, or 0 when the same settings arrive again.
    int changed = 0;
    for (const auto& [id, settings] : after.commanderSettings) {
      const auto found = before.commanderSettings.find(id);
      changed += found == before.commanderSettings.end() || !(found->second == settings);
    }
    EXPECT_LE(changed, 1);
    // Settings are added or replaced and never taken away by this kind, so the map may not shrink.
    EXPECT_GE(after.commanderSettings.size(), before.commanderSettings.size());
  } else if (kind == "closed_beta") {
    rest.closedBeta = before.closedBeta;
  } else if (kind == "error") {
    // Only a version refusal changes the state; other codes just log their reason. A state changed
    // by an error must therefore be a refused one.
    rest.refused = before.refused;
    rest.serverVersion = before.serverVersion;
    EXPECT_TRUE(after.refused);
  }
  // A kind with no branch above leaves the copy as it was after the message and fails here,
  // because this function is called only when the state did change.
  EXPECT_EQ(rest, before) << "a '" << kind << "' message changed what it does not touch";
}

// Feeds 3,000 damaged messages into one state that lives on between them, so that each lands on
// what the earlier ones left. The exact outcome of a damaged text is not known beforehand, so the
// test checks rules that must hold for any text.
TEST_F(LobbyProtocolTest, MutatedMessagesLeaveTheStateWholeAndTheirLinesBounded) {
  // Valid messages to damage, covering every kind the reader takes, with an error both as a
  // version refusal and as a plain reason.
  const std::vector<std::string> fixtures = {
      R"({"t":"ping","n":5,"rtt":31.5})",
      R"({"t":"welcome","v":9,"members":4})",
      R"({"t":"presence","members":7})",
      R"({"t":"closed","step":"greens","roll":123456,"reports":[{"by":[7],"players":[{"id":7,"x":1.5,"y":-2,"alive":true}]}]})",
      R"({"t":"settings","encounter":17154,"difficulty":"custom","values":{"lives":3,"timing":{"a":1}}})",
      R"({"t":"relay","name":"mo pick up","data":{"piece":3,"square":[1,2]}})",
      R"({"t":"closed_beta","open":true})",
      R"({"t":"error","code":"version","reason":"too old","v":10})",
      R"({"t":"error","code":"busy","reason":"the lobby is full"})",
  };
  const std::uint32_t seed = mutationSeed();
  SCOPED_TRACE(fmt::format("seed {} (TSN_LOBBY_SEED={} repeats it)", seed, seed));
  // The standard fixes this engine's output for a given seed, and every choice below draws from
  // it, so the seed in the trace brings back the same texts. Adding or moving a draw changes every
  // text after it.
  std::mt19937 engine(seed);
  int applied = 0, dropped = 0;
  // Stops at the first failure, because later rounds would start from the state that the faulty
  // message left.
  for (int i = 0; i < 3000 && !HasFailure(); ++i) {
    // Afresh now and then, so that the inboxes hold a few and a full 64 by turns.
    if (i % 200 == 0) lobby_.state = baseState();
    std::string text = fixtures[engine() % fixtures.size()];
    // About a third of the texts are damaged as raw bytes, which often breaks the JSON itself. The
    // others are changed as parsed values and stay valid JSON, so they get past the parser to the
    // checks on keys and types.
    if (engine() % 3 == 0) {
      tsn::testing::mutateBytes(text, engine);
    } else {
      json message = json::parse(text);
      // The draw is 0, 1 or 2, giving one to three changes; it is made once, before the loop
      // starts.
      for (int times = 1 + static_cast<int>(engine() % 3); times > 0; --times) tsn::testing::mutate(message, engine);
      // The replacing handler keeps dump() from throwing should a changed string no longer be
      // valid UTF-8.
      text = message.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    // Now and then the lobby changes under the connection, or the connection catches up.
    if (engine() % 50 == 0) lobby_.state.connected = lobby_.state.inWantedLobby() ? kOld : kWanted;

    // Clears only the lines, so that the checks below see what this one text logged.
    fakeHost().lines.clear();
    // Has to be a copy taken before the read, as the name for the state afterwards is a reference
    // to the live object.
    const LobbyState before = lobby_.state;
    const AfterReading reading = readMessage(text, lobby_);
    const LobbyState& after = lobby_.state;
    SCOPED_TRACE(text.substr(0, 300));
    // Goes by the state alone. A valid message without effect, such as a ping with a null rtt or a
    // presence with the same count, is counted as dropped too.
    ++(after == before ? dropped : applied);
    if (!(after == before)) {
      // Parses without exceptions, so broken JSON yields a discarded value, which is no object and
      // fails the next check. A text that changed the state must have been an object with a text
      // under "t".
      const json parsed = json::parse(text, nullptr, false);
      ASSERT_TRUE(parsed.is_object() && parsed.contains("t") && parsed["t"].is_string());
      expectWholeEffect(before, after, parsed["t"].get<std::string>());
    }
    // Outside the branch for a changed state, since a ping can be answered without storing a time.
    if (reading.pong) {
      // Whatever number the damaged ping carried, a fraction or a boolean included, the answer
      // must hold an integer.
      EXPECT_TRUE((*reading.pong)["n"].is_number_integer());
      EXPECT_EQ((*reading.pong)["t"], "pong");
    }
    for (const std::string& line : fakeHost().texts()) {
      // Server text can be up to 65,536 bytes long, so this holds only if every text put into a
      // line is cut first.
      EXPECT_LT(line.size(), 1126u) << line.substr(0, 200);
      // A raw line break would let a message from the server pass for two lines of the log.
      EXPECT_EQ(line.find('\n'), std::string::npos) << line.substr(0, 200);
    }
    // The inboxes and the map stay in their bounds whatever comes.
    EXPECT_LE(after.closedSteps.size(), tsn::server::kInboxLimit);
    EXPECT_LE(after.relays.size(), tsn::server::kInboxLimit);
  }
  // Both ways out were taken often: the loop is no run of dropped texts.
  EXPECT_GT(applied, 300);
  // At least a tenth of the 3,000 rounds must go each way. When the loop stopped early these two
  // can fail as well, and the failure before them is the one to look at.
  EXPECT_GT(dropped, 300);
}

}  // namespace
