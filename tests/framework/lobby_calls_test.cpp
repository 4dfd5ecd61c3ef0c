// The lobby as the framework reaches it: a lobby never joined until the spine (or
// a test) installs its calls.
#include "framework/lobby_calls.h"

#include <gtest/gtest.h>

#include "framework/fake_lobby.h"

namespace {

using tsn::LobbyCalls;
using tsn::lobbyCalls;
using tsn::setLobbyCalls;

const tsn::pack_format::PackFile kPack{"pack", "", 0};

class LobbyCallsTest : public ::testing::Test {
 protected:
  void TearDown() override { setLobbyCalls({}); }
};

TEST_F(LobbyCallsTest, WithNoneInstalledEveryCallAnswersAsALobbyNotJoined) {
  setLobbyCalls({});
  const LobbyCalls& lobby = lobbyCalls();
  EXPECT_FALSE(lobby.isJoined());
  EXPECT_FALSE(lobby.closedBetaOpen());
  EXPECT_FALSE(lobby.isCommander());
  EXPECT_EQ(lobby.statusLine(), "");
  EXPECT_EQ(lobby.settingsGeneration(), 0u);
  EXPECT_FALSE(lobby.commanderSettings(17154).has_value());
  lobby.setSettings(17154, {"custom", nlohmann::json::object()});
  EXPECT_FALSE(lobby.commanderSettings(17154).has_value());
  EXPECT_FALSE(lobby.sendReport("greens", nlohmann::json::object()));
  EXPECT_TRUE(lobby.takeClosedSteps().empty());
  EXPECT_FALSE(lobby.sendRelay("escort start", nlohmann::json::object()));
  EXPECT_TRUE(lobby.takeRelays().empty());
  EXPECT_EQ(lobby.packs.statusText(kPack), "");
  EXPECT_EQ(lobby.packs.need(kPack), 0);
}

TEST_F(LobbyCallsTest, ATestsOwnCallsAnswerAndTheRestStayNotJoined) {
  static std::vector<std::string> sent;
  sent.clear();
  setLobbyCalls({
      .isJoined = [] { return true; },
      .settingsGeneration = [] { return 7u; },
      .sendReport = [](const std::string& step, const nlohmann::json&) {
        sent.push_back(step);
        return true;
      },
      .takeClosedSteps = [] {
        return std::vector<tsn::server::ClosedStep>{{"greens", 42, {nlohmann::json::object()}}};
      },
      .packs = {.need = [](const tsn::pack_format::PackFile&) { return 4; }},
  });
  const LobbyCalls& lobby = lobbyCalls();
  EXPECT_TRUE(lobby.isJoined());
  EXPECT_EQ(lobby.settingsGeneration(), 7u);
  EXPECT_TRUE(lobby.sendReport("greens", nlohmann::json::object()));
  EXPECT_EQ(sent, std::vector<std::string>{"greens"});
  const auto closed = lobby.takeClosedSteps();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].roll, 42u);
  EXPECT_EQ(lobby.packs.need(kPack), 4);
  // Left out, so still a lobby not joined.
  EXPECT_FALSE(lobby.closedBetaOpen());
  EXPECT_EQ(lobby.packs.statusText(kPack), "");
}

// The encounters' tests lean on the fake lobby's relays: a relay reaches every
// other copy that is connected, and its sender only while the lobby echoes.
TEST_F(LobbyCallsTest, AFakeLobbysRelayReachesTheOtherConnectedCopies) {
  using tsn::testing::FakeInbox;
  FakeInbox sender, other, away;
  away.connected = false;
  tsn::testing::FakeLobby lobby(sender);
  lobby.add(other);
  lobby.add(away);
  EXPECT_TRUE(lobbyCalls().sendRelay("lamp 3", 3));
  EXPECT_EQ(other.relays, (std::vector<tsn::server::Relayed>{{"lamp 3", 3}}));
  EXPECT_TRUE(sender.relays.empty());
  EXPECT_TRUE(away.relays.empty());

  lobby.echoRelays(true);
  EXPECT_TRUE(lobbyCalls().sendRelay("escort won", nullptr));
  EXPECT_EQ(sender.relays, (std::vector<tsn::server::Relayed>{{"escort won", nullptr}}));
  EXPECT_EQ(sender.relaysSent.size(), 2u);

  lobby.use(other);
  EXPECT_EQ(lobbyCalls().takeRelays().size(), 2u);
  EXPECT_TRUE(other.relays.empty());
  lobby.use(away);
  EXPECT_FALSE(lobbyCalls().sendRelay("mo drop", 1)) << "not joined";
}

}  // namespace
