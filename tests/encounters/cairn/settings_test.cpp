// Cairn's settings: the commander's timers and numerals as the squad's values
// give them, kept in range; the editor that sends one change per drag; and the
// player's own choice of numerals, which the squad's settings may overrule.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "encounters/cairn/cairn.h"
#include "ui/headless_imgui.h"

namespace {

using namespace tsn::cairn;
using nlohmann::json;

// Every case first applies a green timer of 8000 and Arabic allowed, then its own values. That way
// a missing or unusable value is seen to go back to the default and not to what was set before:
// "{}" must give 5920, not 8000, and a 1 for the boolean must give false, not the earlier true. A
// number out of range is pulled to the nearest bound instead, so 1000 becomes 3500, and true, read
// as 1, ends at 3500 too.
TEST(CairnSettings, TheSquadsValuesAreReadTolerantlyAndClamped) {
  struct Case {
    const char* name;
    const char* values;
    int green;
    int chain;
    bool arabicAllowed;
  };
  const Case cases[] = {
      {"nothing given: the defaults", "{}", 5920, 5000, false},
      {"too short a green timer", R"({"custom_green_trigger_ms": 1000})", 3500, 5000, false},
      {"too long a green timer", R"({"custom_green_trigger_ms": 70000})", 60000, 5000, false},
      {"a boolean is a number of 1", R"({"custom_green_trigger_ms": true})", 3500, 5000, false},
      {"a text keeps the default", R"({"custom_green_trigger_ms": "x"})", 5920, 5000, false},
      {"the chain timer", R"({"chain_trigger_ms": 9000})", 5920, 9000, false},
      {"too long a chain timer", R"({"chain_trigger_ms": 1e12})", 5920, 60000, false},
      {"Arabic allowed", R"({"arabic_numerals_allowed": true})", 5920, 5000, true},
      {"a number is no boolean", R"({"arabic_numerals_allowed": 1})", 5920, 5000, false},
      {"not an object", "[1, 2]", 5920, 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cairn cairn;
    cairn.applyGameplaySettings(json{{"custom_green_trigger_ms", 8000}, {"arabic_numerals_allowed", true}});
    cairn.applyGameplaySettings(json::parse(c.values));
    // The whole object is compared, so a missing key or an extra one fails the case as surely as a
    // wrong value.
    const json expected = {{"arabic_numerals_allowed", c.arabicAllowed},
                           {"chain_trigger_ms", c.chain},
                           {"custom_green_trigger_ms", c.green}};
    EXPECT_EQ(cairn.editedGameplaySettings(), expected);
    // A fight keeps what it started with until its reset.
    EXPECT_EQ(cairn.activeGameplaySettings(), settingsToJson(Settings{}));
    // The reset is what carries the edited values over to the active ones; before it, two applies
    // have left the active settings at their defaults.
    cairn.reset();
    EXPECT_EQ(cairn.activeGameplaySettings(), expected);
  }
}

// The steps build on one another: true is set first so that the text "yes" has something to spoil,
// and false is set last so that the write must put out a false and not leave the key away. The key
// "other" has to survive, because the object being written to also holds what others put there.
TEST(CairnSettings, TheNumeralsChoiceIsReadAndWrittenInTheEncountersObject) {
  Cairn cairn;
  cairn.readVisualSettings(json{{"arabic_numerals", true}});
  EXPECT_TRUE(cairn.arabicNumerals);
  cairn.readVisualSettings(json{{"arabic_numerals", "yes"}});
  EXPECT_TRUE(cairn.arabicNumerals) << "a value of another kind leaves it";
  cairn.readVisualSettings(json{{"arabic_numerals", false}});
  json object = {{"other", 1}};
  cairn.writeVisualSettings(object);
  EXPECT_EQ(object, (json{{"arabic_numerals", false}, {"other", 1}}));
}

// The settings drawn frame by frame in a window of their own.
class CairnSettingsPanelTest : public ::testing::Test {
 protected:
  // Runs the draw inside a frame and keeps what a test needs for aiming the mouse: where the first
  // item starts, how wide a slider is, and the last item drawn. The last item is copied within the
  // frame, since ImGui overwrites that record with the next item.
  template <class Draw>
  void frame(Draw draw) {
    imgui_.frame([&] {
      origin_ = ImGui::GetCursorScreenPos();
      width_ = ImGui::CalcItemWidth();
      draw();
      lastItem_ = GImGui->LastItemData;
    });
  }
  // The mouse pressed at one place, dragged to another, then let go, a frame
  // each: what each frame returned.
  template <class Draw>
  std::vector<bool> drag(Draw draw, ImVec2 from, ImVec2 to) {
    // The result has five entries: 0 the mouse arriving, 1 the press, 2 the move, 3 the release, 4
    // a quiet frame that shows whether a change is told twice. The mouse arrives a frame before
    // the press so that the item is already hovered when the button goes down. With from and to
    // the same, this is a plain click.
    std::vector<bool> changed;
    auto step = [&] { frame([&] { changed.push_back(draw()); }); };
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(from.x, from.y);
    step();
    io.AddMouseButtonEvent(0, true);
    step();
    io.AddMousePosEvent(to.x, to.y);
    step();
    io.AddMouseButtonEvent(0, false);
    step();
    step();
    return changed;
  }

  tsn::testing::HeadlessImGui imgui_;
  ImVec2 origin_;
  float width_ = 0.0f;
  ImGuiLastItemData lastItem_;
};

// The sliders end at 12000, although values from the squad are taken up to 60000. The expected
// numbers are lower bounds, because where exactly a drag to 95% lands depends on the grab's width
// and on rounding.
TEST_F(CairnSettingsPanelTest, ATimerSliderDraggedIsOneChangeAtItsRelease) {
  struct Case {
    const char* name;
    int row;  // 0 the green timer, 1 the chain timer
    bool editable;
    int green;  // after, at least
    int chain;
  };
  const Case cases[] = {
      {"the green timer", 0, true, 11000, 5000},
      {"the chain timer", 1, true, 5920, 11000},
      {"not the commander", 0, false, 5920, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cairn cairn;
    cairn.applyGameplaySettings(json::object());
    const auto edit = [&] { return cairn.editGameplaySettings(c.editable); };
    // One frame is drawn before any aiming, since origin_ and width_ are not known until then.
    frame(edit);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFrameHeight() + style.ItemSpacing.y;
    // Down past one line of text, then whole rows, then half a row to the middle of the slider.
    // With a text line of 13, a frame height of 19 and a spacing of 4, row 0 is aimed at 13 + 4 +
    // 9.5 = 26.5 below the origin and row 1 at 49.5.
    const float y = origin_.y + ImGui::GetTextLineHeight() + style.ItemSpacing.y + row * static_cast<float>(c.row) +
                    ImGui::GetFrameHeight() * 0.5f;
    const std::vector<bool> changed = drag(edit, {origin_.x + width_ * 0.1f, y}, {origin_.x + width_ * 0.95f, y});

    const std::vector<bool> once = {false, false, false, true, false};
    EXPECT_EQ(changed, c.editable ? once : std::vector<bool>(5, false)) << "one change, at the release";
    const json edited = cairn.editedGameplaySettings();
    EXPECT_GE(edited["custom_green_trigger_ms"].get<int>(), c.green);
    EXPECT_GE(edited["chain_trigger_ms"].get<int>(), c.chain);
    EXPECT_LE(edited["custom_green_trigger_ms"].get<int>(), 12000);
    EXPECT_LE(edited["chain_trigger_ms"].get<int>(), 12000);
    if (!c.editable) {
      EXPECT_EQ(edited, settingsToJson(Settings{}));
    }
  }
}

TEST_F(CairnSettingsPanelTest, TheCommandersCheckboxAllowsArabicNumerals) {
  Cairn cairn;
  cairn.applyGameplaySettings(json::object());
  const auto edit = [&] { return cairn.editGameplaySettings(true); };
  frame(edit);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The checkbox is the third row, below the two sliders, hence the two rows skipped. A row added
  // above it in the editor moves it away from this point.
  const float y = origin_.y + ImGui::GetTextLineHeight() + style.ItemSpacing.y +
                  (ImGui::GetFrameHeight() + style.ItemSpacing.y) * 2.0f + ImGui::GetFrameHeight() * 0.5f;
  const ImVec2 box{origin_.x + ImGui::GetFrameHeight() * 0.5f, y};
  const std::vector<bool> changed = drag(edit, box, box);
  EXPECT_EQ(changed, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(cairn.editedGameplaySettings()["arabic_numerals_allowed"], true);
  EXPECT_EQ(cairn.activeGameplaySettings()["arabic_numerals_allowed"], false) << "applied once the squad has it";
}

// The cases apply the squad's values without a reset, so the permission counts at once here and
// does not wait for the next fight as the active settings do. The player's own choice is kept
// apart from it: disallowed, it is shown as Roman but stays stored.
TEST_F(CairnSettingsPanelTest, ArabicNumeralsAreChosenOnlyWhileTheSquadAllowsThem) {
  struct Case {
    const char* name;
    bool allowed;
    bool chosen;
    const char* click;  // "Roman" or "Arabic"
    bool shownArabic;   // before the click
    bool chosenAfter;
  };
  const Case cases[] = {
      {"chosen but not allowed: shown as Roman, kept", false, true, "Roman", false, true},
      {"not allowed: a click on Arabic is taken by nothing", false, false, "Arabic", false, false},
      {"allowed: Arabic is chosen", true, false, "Arabic", false, true},
      {"allowed and chosen: back to Roman", true, true, "Roman", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cairn cairn;
    cairn.applyGameplaySettings(json{{"arabic_numerals_allowed", c.allowed}});
    cairn.arabicNumerals = c.chosen;
    // drag() collects a bool from whatever it draws; this drawing has none to give, so a fixed
    // false stands in and the outcome is read from arabicNumerals.
    const auto choose = [&] {
      cairn.drawVisualSettings();
      return false;
    };
    // Off every button, so that none is drawn hovered in the check mark's hue.
    ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    frame(choose);
    // The last item is the Arabic button: disabled with the block, and the
    // selected button's dot drawn left of it for Roman.
    EXPECT_EQ((lastItem_.InFlags & ImGuiItemFlags_Disabled) != 0, !c.allowed);
    const ImRect arabic = lastItem_.Rect;
    // The alpha is masked out here and in the loop, because a disabled block is drawn fainter and
    // its dot would otherwise not match the check mark's colour.
    const ImU32 mark = ImGui::GetColorU32(ImGuiCol_CheckMark) & IM_COL32(255, 255, 255, 0);
    const ImDrawList* list = ImGui::FindWindowByName("Options")->DrawList;
    int left = 0, right = 0;
    for (const ImDrawVert& vertex : list->VtxBuffer) {
      // The window's own grip shares the hue; only the buttons' row counts.
      if ((vertex.col & IM_COL32(255, 255, 255, 0)) != mark || vertex.pos.y < arabic.Min.y ||
          vertex.pos.y > arabic.Max.y) {
        continue;
      }
      (vertex.pos.x < arabic.Min.x ? left : right) += 1;
    }
    // The dot must be found on the side shown and be absent from the other, so two dots or none
    // fail as well.
    EXPECT_GT(c.shownArabic ? right : left, 0);
    EXPECT_EQ(c.shownArabic ? left : right, 0);

    const float frameHeight = ImGui::GetFrameHeight();
    // The Roman button is found by walking left from Arabic's edge: the gap between items, the
    // label, the gap inside the button, then half the round mark. With Arabic at 100, gaps of 8
    // and 4, a label of 35 and a frame height of 19, that is 100 - 8 - 35 - 4 - 9.5 = 43.5. A
    // changed label or order has to be followed here.
    const ImVec2 at = std::string(c.click) == "Arabic"
                          ? ImVec2{arabic.Min.x + frameHeight * 0.5f, arabic.GetCenter().y}
                          : ImVec2{arabic.Min.x - ImGui::GetStyle().ItemSpacing.x - ImGui::CalcTextSize("Roman").x -
                                       ImGui::GetStyle().ItemInnerSpacing.x - frameHeight * 0.5f,
                                   arabic.GetCenter().y};
    drag(choose, at, at);
    EXPECT_EQ(cairn.arabicNumerals, c.chosenAfter);
  }
}

}  // namespace
