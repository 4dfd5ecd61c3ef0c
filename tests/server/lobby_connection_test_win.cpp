// The lobby connection over WinHTTP against our lobby server on loopback, beside
// it through serve.py (which passes the ports in the environment), with the test
// CA trusted in the Wine prefix: what the server saw, what its answers become in
// the log and the state, certificates WinHTTP refuses, and stop while receiving.
#include <winsock2.h>
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/version.h"
#include "fixtures/fake_host.h"
#include "fixtures/patience.h"
#include "fixtures/servers/control_socket_win.h"
#include "server/lobby_connection.h"
#include "server/lobby_protocol.h"

namespace {

using nlohmann::json;
using tsn::server::ConnectionState;
using tsn::server::Lobby;
using tsn::server::LobbyConnection;
using tsn::server::ServerEntry;
using tsn::testing::eventually;
using tsn::testing::fakeHost;

// A loopback port that nothing listens on: bound, then let go.
std::uint16_t unusedPort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(s);
  return ntohs(address.sin_port);
}

// The US-West server's control socket, with what its status says of the connections.
class Control : public tsn::testing::ControlSocket {
 public:
  Control() : ControlSocket("TSN_LOBBY_CONTROL_PORTS") {}
  json connections() { return (*this)({{"cmd", "status"}})["connections"]; }
  std::size_t joined() {
    std::size_t count = 0;
    for (const json& c : connections()) count += c.value("joined", false) ? 1 : 0;
    return count;
  }
};

struct Winsock {
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

const Lobby kOwn{"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", 0};
const Lobby kSquad{"ff5a1e4d7b6b2db48f468cc33b65aee1", "0123456789abcdef0123456789abcdef", 0};

int pins = 0;
void countPin() { ++pins; }

class LobbyConnectionWire : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    control_({{"cmd", "reset"}});
    port_ = static_cast<std::uint16_t>(tsn::testing::firstPort("TSN_LOBBY_PORTS"));
    pins = 0;
  }
  void TearDown() override {
    if (connection_) {
      EXPECT_TRUE(connection_->stop()) << "a thread did not end";
    }
    connection_.reset();
    control_({{"cmd", "reset"}});
    tsn::log::end();
  }

  void start(std::uint16_t port) {
    table_[0] = {"US-West", "localhost", port, true};
    table_[1] = table_[0];
    transport_ = tsn::server::systemTransport();
    connection_.emplace(tsn::server::ConnectionSetup{lobby_, *transport_, tsn::server::systemTiming(), table_,
                                                     tsn::versionText(), &countPin});
    ASSERT_TRUE(connection_->start());
  }
  void want(const std::optional<Lobby>& lobby) {
    {
      std::lock_guard lock(lobby_.mutex);
      lobby_.state.wanted = lobby;
    }
    lobby_.changed.notify_all();
  }
  ConnectionState state() {
    std::lock_guard lock(lobby_.mutex);
    return lobby_.state.connection;
  }
  // The first line the lobby connection logged that matches, once there is one.
  std::optional<std::string> line(const std::string& pattern) {
    const std::regex wanted(pattern);
    std::optional<std::string> found;
    eventually(
        [&] {
          for (const std::string& text : fakeHost().texts()) {
            if (std::regex_search(text, wanted)) found = text;
          }
          return found.has_value();
        },
        std::chrono::milliseconds(20));
    return found;
  }
  bool joined() {
    return eventually([&] { return state() == ConnectionState::Joined; }, std::chrono::milliseconds(20));
  }

  Winsock winsock_;
  Control control_;
  std::uint16_t port_ = 0;
  ServerEntry table_[2]{};
  tsn::server::SharedLobby lobby_;
  std::unique_ptr<tsn::server::Transport> transport_;
  std::optional<LobbyConnection> connection_;
};

TEST_F(LobbyConnectionWire, TheServerSawTheJoinAndTheUserAgent) {
  ASSERT_NO_FATAL_FAILURE(start(port_));
  want(kSquad);
  ASSERT_TRUE(joined());
  ASSERT_TRUE(line("^server: joined, 1 running the addon$"));
  const json seen = control_.connections().back();
  EXPECT_EQ(seen["join"], tsn::server::writeMessage(tsn::server::joinMessage(kSquad, tsn::versionText())));
  EXPECT_EQ(seen["user_agent"], "Tessarine/" + tsn::versionText());
  EXPECT_EQ(seen["path"], "/ws");
}

TEST_F(LobbyConnectionWire, APingIsAnsweredAndItsRoundTripShown) {
  ASSERT_NO_FATAL_FAILURE(start(port_));
  want(kOwn);
  ASSERT_TRUE(joined());
  control_({{"cmd", "ping"}, {"ms", 200}});
  // The server's second ping carries the time its first one's pong took.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(lobby_.mutex);
    return lobby_.state.roundTripMs.has_value();
  }));
  EXPECT_TRUE(control_.connections().back()["rtt"].is_number());
}

struct AnswerRow {
  const char* name;
  json command;  // to the control socket first
  const char* line;
  bool joinsFirst;  // the command is for an open connection
};

class ServerAnswers : public LobbyConnectionWire, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(ServerAnswers, EndTheAttemptAsTheLogSays) {
  const AnswerRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(port_));
  if (!row.joinsFirst) control_(row.command);
  want(kOwn);
  if (row.joinsFirst) {
    ASSERT_TRUE(joined());
    control_({{"cmd", "ping"}, {"ms", 0}});
    control_(row.command);
  }
  EXPECT_TRUE(line(row.line)) << "no line like " << row.line;
  if (!row.joinsFirst) {
    EXPECT_EQ(control_.joined(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerAnswers,
    ::testing::Values(
        AnswerRow{"TooLongInFragments", {{"cmd", "send"}, {"pad_to", 65537}, {"fragments", 3}},
                  "^server: a message from the server was too long; trying again$", true},
        AnswerRow{"CloseFrame", {{"cmd", "close"}, {"code", 1000}}, "^server: closed by the server; trying again$",
                  true},
        AnswerRow{"Http200", {{"cmd", "next"}, {"upgrade", "200"}, {"count", 100}},
                  "^server: the server answered HTTP 200; trying again$", false},
        AnswerRow{"DroppedMidHandshake", {{"cmd", "next"}, {"upgrade", "drop"}, {"count", 100}},
                  "^server: reaching the server failed, error [1-9][0-9]*; trying again$", false},
        AnswerRow{"SelfSigned", {{"cmd", "cert"}, {"name", "self_signed"}},
                  "^server: reaching the server failed, error [1-9][0-9]*; trying again$", false},
        AnswerRow{"AnotherName", {{"cmd", "cert"}, {"name", "other_name"}},
                  "^server: reaching the server failed, error [1-9][0-9]*; trying again$", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LobbyConnectionWire, NoListenerFailsWithACode) {
  ASSERT_NO_FATAL_FAILURE(start(unusedPort()));
  want(kOwn);
  EXPECT_TRUE(line("^server: [a-z ]+ failed, error [1-9][0-9]*; trying again$"));
}

TEST_F(LobbyConnectionWire, ALobbyChangeWhileJoinedLeavesAndJoinsTheNewOneAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start(port_));
  want(kOwn);
  ASSERT_TRUE(joined());
  want(kSquad);
  ASSERT_TRUE(line("^server: left$"));
  EXPECT_TRUE(eventually([&] {
    const json connections = control_.connections();
    return connections.size() == 2 && connections.back().value("joined", false) &&
           connections.back()["lobby"] == kSquad.lobbyId;
  }));
  EXPECT_TRUE(joined());
  for (const std::string& text : fakeHost().texts()) EXPECT_EQ(text.find("trying again"), std::string::npos) << text;
}

// Stop closes the socket under the blocked receive, whose end both threads then see.
TEST_F(LobbyConnectionWire, StopWhileReceivingEndsBothThreads) {
  ASSERT_NO_FATAL_FAILURE(start(port_));
  want(kOwn);
  ASSERT_TRUE(joined());
  control_({{"cmd", "ping"}, {"ms", 0}});
  EXPECT_TRUE(connection_->stop());
  connection_.reset();
  EXPECT_EQ(state(), ConnectionState::Idle);
  for (const std::string& text : fakeHost().texts()) EXPECT_EQ(text.find("trying again"), std::string::npos) << text;
}

// Under Wine, closing the request and connection handles from stop's thread
// does not end WinHTTP's wait for the answer to the upgrade, which the server
// holds back (nor does the session's receive timeout bound it): stop leaves the
// thread running after its 2 s, with the module pinned, and says so. The TCP
// connection's end is what ends the wait.
TEST_F(LobbyConnectionWire, StopWhileTheUpgradeWaitsForItsAnswerLeavesTheThreadRunning) {
  control_({{"cmd", "next"}, {"upgrade", "101"}, {"delay_ms", 600000}});
  ASSERT_NO_FATAL_FAILURE(start(port_));
  want(kOwn);
  ASSERT_TRUE(eventually([&] {
    const json connections = control_.connections();
    return !connections.empty() && connections.back()["path"].is_string();
  }, std::chrono::milliseconds(20)));
  EXPECT_EQ(state(), ConnectionState::Connecting);
  EXPECT_FALSE(connection_->stop());
  EXPECT_EQ(pins, 1);
  EXPECT_TRUE(line("^ERROR  server connection: its connection thread is still inside a network call after 2 s"));
  control_({{"cmd", "reset"}});
  connection_.reset();  // waits for the thread, which the dropped connection ends
  for (const std::string& text : fakeHost().texts()) EXPECT_EQ(text.find("trying again"), std::string::npos) << text;
}

}  // namespace
