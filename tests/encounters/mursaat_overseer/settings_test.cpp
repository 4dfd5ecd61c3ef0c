// The Overseer's settings: the squad's values read tolerantly and clamped, the
// player's own look kept in settings.json, and the commander's panel, whose
// sliders count as a change only once let go.
#include "encounters/mursaat_overseer/mursaat_overseer_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "encounters/mursaat_overseer/mursaat_overseer.h"
#include "ui/headless_imgui.h"

namespace {

using namespace tsn::mursaat_overseer;
using nlohmann::json;

TEST(OverseerSettings, TheSquadsValuesAreReadTolerantlyAndClamped) {
  struct Case {
    const char* name;
    const char* values;
    GameplaySettings expected;
  };
  // Starts from the defaults, so a case names just the fields it expects to differ, and the
  // comparison of whole settings also proves that the others were left alone.
  const auto with = [](auto change) {
    GameplaySettings settings;
    change(settings);
    return settings;
  };
  // The clamps show in the values: a player's turn runs from 3000 to 60000 ms, and idle turns stop
  // at 100, so 250 becomes 100 while 50 stays. Conversion comes before clamping, as true turns
  // into 1 and is then raised to 3000. It does not work the other way: 0 is not taken for false,
  // and squares_shared keeps its default.
  const Case cases[] = {
      {"empty: the defaults", "{}", GameplaySettings{}},
      {"not an object", "[1, 2]", GameplaySettings{}},
      {"a turn too short", R"({"players_turn_ms": 1000})", with([](auto& s) { s.playersTurnMs = 3000; })},
      {"a turn too long", R"({"players_turn_ms": 90000})", with([](auto& s) { s.playersTurnMs = 60000; })},
      {"a boolean is 1, then clamped", R"({"players_turn_ms": true})", with([](auto& s) { s.playersTurnMs = 3000; })},
      {"a fraction cut", R"({"enemy_turn_ms": 5000.9})", with([](auto& s) { s.enemyTurnMs = 5000; })},
      {"beyond the sliders, within the clamps", R"({"enemy_turn_ms": 3000, "respawn_idle_turns": 50})",
       with([](auto& s) { s.enemyTurnMs = 3000, s.respawnIdleTurns = 50; })},
      {"a number is no boolean", R"({"squares_shared": 0})", GameplaySettings{}},
      {"flags", R"({"squares_shared": false, "move_forced": true, "enemy_turn_move_fails": true, "pvp": true})",
       with([](auto& s) { s.squaresShared = false, s.moveForced = true, s.enemyTurnMoveFails = true, s.pvp = true; })},
      {"none returning below zero", R"({"respawned_per_turn": -3})", with([](auto& s) { s.respawnedPerTurn = 0; })},
      {"idle turns at most 100", R"({"respawn_idle_turns": 250})", with([](auto& s) { s.respawnIdleTurns = 100; })},
      {"a text keeps the default", R"({"respawned_per_turn": "4"})", GameplaySettings{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GameplaySettings::read(json::parse(c.values)), c.expected);
  }
  // Whole objects are compared, so a key added, dropped or renamed fails here as surely as a
  // changed default.
  EXPECT_EQ(toJson(GameplaySettings{}),
            json::parse(R"({"enemy_turn_ms":4000,"enemy_turn_move_fails":false,"move_forced":false,
                           "players_turn_ms":4000,"pvp":false,"respawn_idle_turns":1,"respawned_per_turn":4,
                           "squares_shared":true})"));
}

TEST(OverseerSettings, AppliedValuesReachTheFightAtItsNextReset) {
  MursaatOverseer overseer;
  overseer.applyGameplaySettings({{"players_turn_ms", 7000}});
  // Two sets are kept: the edited one changes at once, while the active one, which the fight runs
  // on, takes it over at the reset. A turn length thus cannot change in the middle of a fight.
  EXPECT_EQ(overseer.editedGameplaySettings()["players_turn_ms"], 7000);
  EXPECT_EQ(overseer.activeGameplaySettings()["players_turn_ms"], 4000);
  overseer.reset();
  EXPECT_EQ(overseer.activeGameplaySettings()["players_turn_ms"], 7000);
  // An empty object puts each value back to its default. It is not merged into the earlier edit,
  // or the 7000 would survive this reset.
  overseer.applyGameplaySettings(json::object());
  overseer.reset();
  EXPECT_EQ(overseer.activeGameplaySettings(), toJson(GameplaySettings{}));
  EXPECT_EQ(overseer.editedGameplaySettings(), toJson(GameplaySettings{}));
}

TEST(OverseerSettings, TheLookIsReadOverWhatIsThereAndClamped) {
  VisualSettings visual;
  // One value of each sort: 500 is cut to 100, -1 is raised to 0, and a text leaves the default of
  // 60 / 255 in place.
  visual.read(json::parse(R"({"turn_column_px": 500, "board_edge_opacity": "high", "board_inner_opacity": -1})"));
  EXPECT_EQ(visual.turnColumnPx, 100);
  EXPECT_FLOAT_EQ(visual.boardEdgeOpacity, 60.0f / 255.0f);
  EXPECT_FLOAT_EQ(visual.boardInnerOpacity, 0.0f);
  // The inner opacity is absent here and has to keep the 0 from the first read. 0.5 and 0 are
  // exact as floats, so the written JSON can be compared without a tolerance.
  visual.read(json::parse(R"({"turn_column_px": 0, "board_edge_opacity": 0.5})"));
  json written = json::object();
  visual.write(written);
  EXPECT_EQ(written, json::parse(R"({"turn_column_px": 0, "board_edge_opacity": 0.5, "board_inner_opacity": 0.0})"));
  VisualSettings back;
  back.read(written);
  EXPECT_EQ(back, visual);
}

TEST(OverseerSettings, APlayerTurnSliderIsOneChangeAtItsRelease) {
  struct Case {
    const char* name;
    bool editable;
    bool pvp;
    int changes;
  };
  const Case cases[] = {
      {"the commander", true, false, 1},
      {"not the commander", false, false, 0},
      {"with PvP on, even for the commander", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::testing::HeadlessImGui imgui;
    GameplaySettings settings;
    settings.pvp = c.pvp;
    ImVec2 origin;
    float width = 0.0f, rowHeight = 0.0f;
    std::vector<bool> changed;
    // Draws the panel once and notes whether it reported a change, one entry a frame. The layout
    // is measured before the panel moves the cursor, so the mouse can be aimed at a row without
    // knowing its widgets.
    const auto frame = [&] {
      imgui.frame([&] {
        origin = ImGui::GetCursorScreenPos();
        width = ImGui::CalcItemWidth();
        rowHeight = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        changed.push_back(editGameplaySettings(settings, c.editable));
      });
    };
    frame();
    // The second row: "Player turn".
    const float y = origin.y + rowHeight * 1.4f;
    ImGuiIO& io = ImGui::GetIO();
    // The pointer gets a frame over the slider before the button goes down, then one frame each
    // for press, drag and release. The release is therefore the fifth frame, entry 4 of the list.
    io.AddMousePosEvent(origin.x + width * 0.1f, y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMousePosEvent(origin.x + width * 0.95f, y);
    frame();
    EXPECT_FALSE(changed.back()) << "dragging is not yet a change";
    io.AddMouseButtonEvent(0, false);
    frame();
    // One frame more, to catch a change reported a second time after the release.
    frame();
    int changes = 0;
    for (bool each : changed) changes += each ? 1 : 0;
    EXPECT_EQ(changes, c.changes);
    if (c.changes > 0) {
      EXPECT_TRUE(changed[4]) << "at the release";
      // The slider was pressed at a tenth of its width and let go at 95 hundredths, so a value
      // this high shows that it followed the drag.
      EXPECT_GT(settings.playersTurnMs, 11000);
    } else {
      // A locked panel must neither report a change nor move the value from its default.
      EXPECT_EQ(settings.playersTurnMs, 4000);
    }
  }
}

}  // namespace
