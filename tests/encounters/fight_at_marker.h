#pragma once
// One of this build's fights alone in the registry, the player a few steps from
// its own marker with the system on, the squad's lobby joined and the packs
// fake: what the marker panel's status row says while the fight's pack comes
// along, frame by frame over the fake game and the recording pipelines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "framework/encounter.h"
#include "framework/fake_packs.h"
#include "framework/registry.h"
#include "framework/squad_lobby.h"
#include "framework/staging.h"
#include "game/game_records.h"
#include "packs/packs.h"

namespace tsn::testing {

// The status row as the panel draws it: green once nothing stands in the way,
// orange while something does.
inline constexpr std::uint32_t kReadyGreen = 0xEB78DC5A;
inline constexpr std::uint32_t kWaitingOrange = 0xEB5AAAEB;
inline constexpr const char* kJoinedLine = "4/10 connected to US-West, 38 ms";

struct StatusRow {
  std::string text;
  std::uint32_t colour = 0;
  bool operator==(const StatusRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StatusRow& row) {
  return out << '"' << row.text << "\" in " << std::hex << row.colour << std::dec;
}

class FightAtMarkerTest : public RecordingDrawingTest {
 protected:
  void SetUp() override {
    RecordingDrawingTest::SetUp();
    game_.characterList = list_.address();
    list_.own = &own_;
    list_.publish();
    lobby_.state.joined = true;
    lobby_.state.statusLine = kJoinedLine;
  }
  void TearDown() override {
    tsn::staging::forget();
    tsn::encounters::destroy();
    RecordingDrawingTest::TearDown();
  }

  // The fight, alone in the registry, and the player 500 from its marker on its
  // map (close enough for the whole panel), the system on.
  Encounter& stage(std::unique_ptr<Encounter> fight) {
    const StagingArea area = *fight->stagingArea();
    fakeHost().setMapId(area.mapId);
    tsn::encounters::create(fakeHost().mumble.data(), {});
    Encounter& kept = *fight;
    tsn::encounters::add(std::move(fight));
    own_.agent.position = {area.markerX, area.markerY - 500.0f, area.markerZ};
    tsn::staging::setEnabled(true);
    return kept;
  }

  // A second of frames, then the row above the stand line.
  std::optional<StatusRow> statusRowAfterASecond() {
    for (float t = 0.0f; t < 1000.0f; t += 50.0f) {
      tsn::staging::update(50.0f);
      tsn::staging::panelLines();
    }
    const auto lines = tsn::staging::panelLines();
    if (lines.size() < 2) return std::nullopt;
    const tsn::staging::PanelLine& row = lines[lines.size() - 2];
    return StatusRow{row.text, row.colour};
  }

  // The row for each way the fight's pack comes along, asked of that pack alone.
  void expectTheStatusRowFollowsThePack(const char* pack) {
    struct Case {
      const char* name;
      int state;
      const char* status;  // the packs' line for it
      StatusRow row;
    };
    const Case cases[] = {
        {"being read from the cache", tsn::packs::Reading, "Preparing the encounter",
         {"Preparing the encounter", kWaitingOrange}},
        {"downloading", tsn::packs::Downloading, "Downloading the encounter, 40%",
         {"Downloading the encounter, 40%", kWaitingOrange}},
        {"the download failed", tsn::packs::WaitingToRetry, "Could not download the encounter, trying again in 15 s",
         {"Could not download the encounter, trying again in 15 s", kWaitingOrange}},
        {"ready: the lobby's line, nothing in the way", tsn::packs::Ready, "", {kJoinedLine, kReadyGreen}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      packs_.set(pack, c.state, c.status);
      packs_.statusAsked.clear();
      EXPECT_EQ(statusRowAfterASecond(), c.row);
      EXPECT_FALSE(packs_.statusAsked.empty());
      EXPECT_THAT(packs_.statusAsked, ::testing::Each(std::string(pack)));
    }
  }

  FakeSquadLobby lobby_;
  FakePacks packs_;  // after the lobby: its packs' calls over the lobby's
  FakeGame game_;
  FakeCharacterList list_;
  FakeCharacter own_{1};
};

}  // namespace tsn::testing
