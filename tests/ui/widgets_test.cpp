// The shared widgets under headless Dear ImGui: sections whose open state is
// kept and saved, and the text field's limits.
#include "ui/widgets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/headless_imgui.h"

namespace {

namespace ui = tsn::ui;
using Json = nlohmann::json;
using tsn::testing::HeadlessImGui;

// Reads the states the way a save would, through the JSON the widgets write, so the tests compare
// what would be stored and not some inner state.
Json savedSections() {
  Json member = Json::object();
  ui::writeOpenSections(member);
  return member["open_sections"];
}

// An open section leaves a tree node on ImGui's stack that needs its TreePop; a closed one must
// not be popped.
void drawTwoSections(bool& firstOpen, bool& secondOpen) {
  firstOpen = ui::section("first", "", "First", ui::textColour());
  if (firstOpen) ImGui::TreePop();
  secondOpen = ui::section("second", "", "Second", ui::textColour());
  if (secondOpen) ImGui::TreePop();
}

// Section states live outside the fixture, while each test gets a fresh ImGui context. Reading an
// empty object forgets the states, both before and after a test.
class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::readOpenSections(Json{{"open_sections", Json::object()}}); }
  void TearDown() override { SetUp(); }
  HeadlessImGui imgui_;
  bool first_ = false, second_ = false;
};

TEST_F(SectionTest, ASectionNeverSeenOpensAndIsSavedOpen) {
  imgui_.frame([&] { drawTwoSections(first_, second_); });
  EXPECT_TRUE(first_);
  EXPECT_TRUE(second_);
  EXPECT_EQ(savedSections(), Json::parse(R"({"first": true, "second": true})"));
}

TEST_F(SectionTest, ANodeClosedByTheUserIsSavedClosedAndStaysClosed) {
  imgui_.frame([&] { drawTwoSections(first_, second_); });
  // The click is only requested here. The next frame carries it out, and the one after shows that
  // the section stays closed without further input.
  ImGui::ActivateItemByID(ImGui::FindWindowByName("Options")->GetID("second"));
  imgui_.frame([&] { drawTwoSections(first_, second_); });
  imgui_.frame([&] { drawTwoSections(first_, second_); });
  EXPECT_TRUE(first_);
  EXPECT_FALSE(second_);
  EXPECT_EQ(savedSections(), Json::parse(R"({"first": true, "second": false})"));
}

// "gone" is never drawn, yet it is written back as it was read. "second" has no saved state and so
// opens like a new section.
TEST_F(SectionTest, SavedStatesAreReadBackAndKeptForIdsNotDrawn) {
  ui::readOpenSections(Json::parse(R"({"open_sections": {"first": false, "gone": false}})"));
  imgui_.frame([&] { drawTwoSections(first_, second_); });
  EXPECT_FALSE(first_);
  EXPECT_TRUE(second_);
  EXPECT_EQ(savedSections(), Json::parse(R"({"first": false, "gone": false, "second": true})"));
}

struct MalformedCase {
  const char* name;
  const char* ui;
};

// Reading is all or nothing: in the fourth row "first" is a proper boolean, but the 1 beside it
// makes the whole object be refused.
const MalformedCase kMalformed[] = {
    {"no open_sections", R"({})"},
    {"open_sections an array", R"({"open_sections": [["first", true]]})"},
    {"open_sections a number", R"({"open_sections": 3})"},
    {"a value that is no boolean", R"({"open_sections": {"first": true, "second": 1}})"},
    {"a nested object", R"({"open_sections": {"first": {"open": true}}})"},
    {"ui itself an array", R"([])"},
};

TEST_F(SectionTest, AValueThatDoesNotConvertKeepsTheStatesAsTheyWere) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.name);
    // Sets the starting state anew for each row. "first" is missing from the expected result, so a
    // half-taken read would show.
    ui::readOpenSections(Json::parse(R"({"open_sections": {"kept": false}})"));
    ui::readOpenSections(Json::parse(c.ui));
    EXPECT_EQ(savedSections(), Json::parse(R"({"kept": false})"));
  }
}

// ---------------------------------------------------------------------------
// The text field
// ---------------------------------------------------------------------------
constexpr const char* kField = "Name";

// The lead byte tells a letter's length: 0xC3 shifted right by 5 is 6, which means two bytes. A
// stray continuation byte gives 0 and fails, as does a letter running past the end.
bool validUtf8WithoutReplacement(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                               : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // These three bytes are U+FFFD, the character put in place of broken text. It is valid UTF-8,
    // so it needs a check of its own.
    if (text.compare(i, length, "\xEF\xBF\xBD") == 0) return false;
    i += length;
  }
  return true;
}

class InputTextTest : public ::testing::Test {
 protected:
  void draw(std::string& text, std::size_t maximum) {
    // inputText stands left of the || so that it runs every frame; the other way round, the field
    // would no longer be drawn once changed_ was true.
    imgui_.frame([&] { changed_ = ui::inputText(kField, text, maximum) || changed_; });
  }
  // Gives the field the keyboard with its cursor at the end of the text.
  void focusAtEnd(std::string& text, std::size_t maximum) {
    // The first frame creates the window whose id is needed. The activation, the key press and the
    // release then get one frame each.
    draw(text, maximum);
    ImGui::ActivateItemByID(ImGui::FindWindowByName("Options")->GetID(kField));
    draw(text, maximum);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, true);
    draw(text, maximum);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, false);
    draw(text, maximum);
  }
  // Only queues the characters; the field receives them in the next draw.
  void type(const char* utf8) { ImGui::GetIO().AddInputCharactersUTF8(utf8); }

  HeadlessImGui imgui_;
  bool changed_ = false;
};

struct TypedCase {
  const char* name;
  std::string typed;
  std::size_t maximum;
  std::size_t bytesKept;
};

// Limits count bytes. With letters of two bytes, 24 holds twelve of them, but 23 holds only
// eleven, which is 22 bytes. In the last row the field's own 512 is lower than the limit of 1000.
const TypedCase kTyped[] = {
    {"30 letters, at most 24", std::string(30, 'a'), 24, 24},
    {"30 two-byte letters, at most 24", [] {
       std::string s;
       for (int i = 0; i < 30; ++i) s += "\xC3\xA9";
       return s;
     }(), 24, 24},
    {"30 two-byte letters, at most 23: whole letters only", [] {
       std::string s;
       for (int i = 0; i < 30; ++i) s += "\xC3\xA9";
       return s;
     }(), 23, 22},
    {"600 letters, at most 1000: the field's own 512", std::string(600, 'b'), 1000, 512},
};

TEST_F(InputTextTest, TypingStopsAtTheMaximum) {
  for (const TypedCase& c : kTyped) {
    SCOPED_TRACE(c.name);
    std::string text;
    // draw never sets this back to false, so each row has to.
    changed_ = false;
    focusAtEnd(text, c.maximum);
    type(c.typed.c_str());
    draw(text, c.maximum);
    EXPECT_TRUE(changed_);
    EXPECT_EQ(text.size(), c.bytesKept);
    EXPECT_TRUE(validUtf8WithoutReplacement(text));
    // All rows share one field id. An active field goes on editing its own buffer, so it is let go
    // and drawn once before the next row brings a new string.
    ImGui::ClearActiveID();
    draw(text, c.maximum);
  }
}

// The text is 601 bytes. The field shows "a" and 255 letters, 511 bytes in all, since the next
// letter would end at 513. The typed "x" fills byte 512, and the letters that were not shown are
// lost with that edit.
TEST_F(InputTextTest, ALongAccentedTextIsShownAndEditedWholeLettersOnly) {
  // One byte, then 300 two-byte letters: a cut at 512 bytes would split one.
  std::string original = "a";
  for (int i = 0; i < 300; ++i) original += "\xC3\xA9";
  std::string text = original;

  draw(text, 600);
  EXPECT_FALSE(changed_);
  EXPECT_EQ(text, original) << "drawing alone changes nothing";

  focusAtEnd(text, 600);
  type("x");
  draw(text, 600);
  EXPECT_TRUE(changed_);
  EXPECT_EQ(text.size(), 512u);
  EXPECT_EQ(text, original.substr(0, 511) + "x");
  EXPECT_TRUE(validUtf8WithoutReplacement(text));
}

// Both values are read inside the block, as ending it restores them. The pass with false comes
// second, so it also shows that nothing of the dimming is left over. The begin and end calls are
// paired in either case.
TEST(Disabled, ABlockDisablesItsWidgetsAndDimsThemOnlyWhenAsked) {
  HeadlessImGui imgui;
  float alpha = 0.0f;
  bool disabled = false;
  for (bool ask : {true, false}) {
    SCOPED_TRACE(ask);
    imgui.frame([&] {
      ui::beginDisabled(ask);
      alpha = ImGui::GetStyle().Alpha;
      disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
      ui::endDisabled();
    });
    EXPECT_EQ(disabled, ask);
    EXPECT_FLOAT_EQ(alpha, ask ? 0.5f : 1.0f);
  }
}

}  // namespace
