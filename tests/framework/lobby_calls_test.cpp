// The lobby and the packs as the framework reaches them: a lobby never joined,
// and packs never asked for, until the spine (or a test) installs their calls.
#include "framework/lobby_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "framework/fake_lobby.h"
#include "framework/fake_packs.h"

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
  // No pack is read, so every item is its kind's empty one, drawn as nothing.
  EXPECT_EQ(lobby.packs.mesh("board").vertices, nullptr);
  EXPECT_EQ(lobby.packs.mesh("board").indexCount, 0u);
  EXPECT_EQ(lobby.packs.splats("sparks").count, 0u);
  EXPECT_EQ(lobby.packs.skin("eye").triangleCount, 0u);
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

// The fights' tests lean on the fake packs as on the real ones: an item is
// found by its name among its own kind while its pack is ready, and otherwise
// is the kind's empty item, with one error line a name whatever the kind.
TEST_F(LobbyCallsTest, TheFakePacksFindItemsOfReadyPacksAndReportEachMissingNameOnce) {
  tsn::testing::resetFakeHost();
  tsn::log::begin();
  tsn::testing::FakePacks packs;
  const tsn::pack_format::Mesh& board = packs.addMesh("mursaat_overseer", "board", 1200.0f);
  packs.addSplats("deimos", "sparks", 4);
  packs.addSkin("deimos", "eye", 3, 2, 1);
  packs.set("mursaat_overseer", 4);
  packs.set("deimos", 2, "Downloading the encounter, 40%");

  const LobbyCalls& calls = lobbyCalls();
  EXPECT_EQ(&calls.packs.mesh("board"), &board) << "the same record every frame";
  ASSERT_EQ(board.indexCount, 3u);
  std::int16_t x = 0;
  std::memcpy(&x, board.vertices + board.indices[1] * board.stride, sizeof x);
  EXPECT_FLOAT_EQ(x * board.scale / 32767.0f, 1200.0f) << "a corner at the mesh's scale, in inches";
  EXPECT_EQ(calls.packs.need(tsn::pack_format::PackFile{"deimos", "", 0}), 2);
  EXPECT_EQ(calls.packs.statusText(tsn::pack_format::PackFile{"deimos", "", 0}), "Downloading the encounter, 40%");

  EXPECT_EQ(calls.packs.skin("board").vertexCount, 0u) << "a mesh's name is no skin";
  EXPECT_EQ(calls.packs.splats("board").splats, nullptr);
  EXPECT_EQ(calls.packs.splats("sparks").count, 0u) << "its pack is still downloading";
  EXPECT_EQ(calls.packs.skin("eye").triangleCount, 0u);
  EXPECT_EQ(calls.packs.mesh("ghost").indices, nullptr) << "in no pack";
  packs.set("deimos", 4);
  EXPECT_EQ(calls.packs.splats("sparks").count, 4u) << "found once ready";
  EXPECT_EQ(calls.packs.skin("eye").outlineCount, 1u);

  std::vector<std::string> errors;
  for (const std::string& line : tsn::testing::fakeHost().texts()) {
    const std::size_t at = line.find("No pack read holds ");
    if (at != std::string::npos) errors.push_back(line.substr(at));
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"No pack read holds board, which is drawn as nothing",
                                              "No pack read holds sparks, which is drawn as nothing",
                                              "No pack read holds eye, which is drawn as nothing",
                                              "No pack read holds ghost, which is drawn as nothing"}));
}

}  // namespace
