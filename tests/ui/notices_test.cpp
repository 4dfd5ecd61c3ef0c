// On-screen notices as the drawing calls receive them, on a clock of the test's
// own, and their settings and options.
#include "ui/notices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "drawing/fonts.h"
#include "fixtures/fake_host.h"
#include "ui/headless_imgui.h"

namespace {

namespace notices = tsn::notices;
using notices::Kind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Packed with alpha in the top byte, then blue, green and red: kOrange is red FF, green AA, blue
// 1E. The fade test relies on this when it splits alpha off with a shift by 24.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kOrange = 0xFF1EAAFFu, kRed = 0xFF232DEBu;

struct DrawnText {
  glm::vec2 at;
  std::string text;
  std::uint32_t colour;
  float size;
  int family;
};

// A bar is placed by the middle of its top edge, not by a corner, so a box at x 100 that is 10
// wide is recorded at x 105.
struct DrawnBar {
  glm::vec2 topCentre;
  glm::vec2 size;
  tsn::graphics::ScreenStyle style;
  float fraction;
};

// Filled by the lambdas in kRecording, which capture nothing and so reach these by name. Both keep
// the order of the drawing calls, and the tests index into them by that order.
std::vector<DrawnText> texts;
std::vector<DrawnBar> bars;
// The size the notices are told the screen has. A test may shrink it, so SetUp puts it back.
glm::vec2 screen{1280.0f, 720.0f};
// Moves only through advance and is not set back between tests, so a test may count on time passed
// but not on an absolute moment.
notices::Clock::time_point testNow{};

// Stands in for the real drawing calls. The line height stays the real function, so the positions
// the tests expect come from the same measure the notices use.
const notices::detail::Drawing kRecording{
    [] { return screen; },
    &tsn::fonts::lineHeight,
    [](glm::vec2 at, const char* text, std::uint32_t colour, float size, int family) {
      texts.push_back({at, text, colour, size, family});
    },
    [](glm::vec2 topCentre, glm::vec2 size, const tsn::graphics::ScreenStyle& style, float fraction) {
      bars.push_back({topCentre, size, style, fraction});
    }};

void advance(float seconds) {
  testNow += std::chrono::duration_cast<notices::Clock::duration>(std::chrono::duration<float>(seconds));
}

std::vector<std::string> drawnTexts() {
  std::vector<std::string> out;
  for (const DrawnText& t : texts) out.push_back(t.text);
  return out;
}

// The notices, their settings and the recordings outlive a single test, so SetUp brings each of
// them to a known state after putting the recording calls and the test's clock in place.
class NoticesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    notices::detail::useDrawing(&kRecording);
    notices::detail::useClock([] { return testNow; });
    notices::clear();
    notices::settings() = {};
    screen = {1280.0f, 720.0f};
    // With no notice left this draws nothing; it empties the recordings that the previous test
    // filled.
    drawFrame();
  }
  void TearDown() override {
    notices::clear();
    notices::detail::useDrawing(nullptr);
    notices::detail::useClock(nullptr);
    tsn::log::end();
  }

  // Clears before it draws, so the recordings hold one frame and the sizes checked are not sums
  // over several.
  static void drawFrame() {
    texts.clear();
    bars.clear();
    notices::draw();
  }
};

// The list has room for four. The fifth push costs "one" its place, and the rest are drawn newest
// first.
TEST_F(NoticesTest, AFifthPushDropsTheOldestOfFour) {
  for (const char* text : {"one", "two", "three", "four", "five"}) notices::push(Kind::Note, text, 5.0f);
  drawFrame();
  EXPECT_THAT(drawnTexts(), ElementsAre("five", "four", "three", "two"));
}

TEST_F(NoticesTest, TheNewestStandsOnTopAtTheSettingsPlaceOneLineApart) {
  notices::push(Kind::Note, "white", 5.0f);
  notices::push(Kind::Warning, "orange", 5.0f);
  notices::push(Kind::Miss, "red", 5.0f);
  drawFrame();
  ASSERT_EQ(texts.size(), 3u);
  // 40 is the default font size, and 0.5 and 0.28 are the default place as shares of the screen.
  // On 720 pixels the first row stands at 201.6, and each further row one line height lower.
  const float line = tsn::fonts::lineHeight(40.0f);
  const std::uint32_t colours[] = {kRed, kOrange, kWhite};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].text);
    EXPECT_FLOAT_EQ(texts[i].at.x, 0.5f * 1280.0f);
    EXPECT_FLOAT_EQ(texts[i].at.y, 0.28f * 720.0f + static_cast<float>(i) * line);
    EXPECT_EQ(texts[i].colour, colours[i]);
    EXPECT_EQ(texts[i].size, 40.0f);
    EXPECT_EQ(texts[i].family, 1);
  }
  EXPECT_THAT(bars, IsEmpty());
}

// With 5 seconds to show, 0.3 are left at 4.7. The row calls that halfway, so the fade takes the
// last 0.6 seconds. Half of 255 is 127.5, which is cut to 127. At 4.3 the fade has not begun.
TEST_F(NoticesTest, ANoticeIsOpaqueUntilItsLastMomentsThenFadesAndGoes) {
  struct Case {
    const char* name;
    float at;
    int alpha;  // -1: gone
  };
  const Case cases[] = {{"well before the end", 4.3f, 255}, {"halfway through the fade", 4.7f, 127},
                        {"past its seconds", 5.1f, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the notice of the row before, which may still be showing. The clock needs no
    // rewinding, since each push counts from the current testNow.
    notices::clear();
    notices::push(Kind::Note, "fading", 5.0f);
    advance(c.at);
    drawFrame();
    if (c.alpha < 0) {
      EXPECT_THAT(texts, IsEmpty());
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].colour >> 24, static_cast<std::uint32_t>(c.alpha));
      // Fading touches the alpha alone; the white beneath it must stay as it was.
      EXPECT_EQ(texts[0].colour & 0x00FFFFFFu, 0x00FFFFFFu);
    }
  }
}

// Time is taken from the clock and not from the frames drawn, so both five-second notices are over
// at the first draw after six seconds.
TEST_F(NoticesTest, NoticesExpireWhileTheLastMomentIsNotDrawn) {
  // The map is open: nothing draws the notices for six seconds.
  notices::push(Kind::Note, "while the map was open", 5.0f);
  notices::push(Kind::Miss, "this one too", 5.0f);
  advance(6.0f);
  drawFrame();
  EXPECT_THAT(texts, IsEmpty());
}

TEST_F(NoticesTest, AHeldNoticeShowsItsSecondsAndItsBarsOnlyWithATotal) {
  const float size = 40.0f;
  const float line = tsn::fonts::lineHeight(size);
  const glm::vec2 top{0.5f * 1280.0f, 0.28f * 720.0f};
  {
    SCOPED_TRACE("total 0");
    // Countdown takes milliseconds, the time left first and then the total: 1500 left is written
    // as 1.5 after the text. A total of 0 gives no share to show, hence no bars.
    notices::hold(Kind::Warning, "Your move", notices::Countdown{1500.0f, 0.0f}, true);
    drawFrame();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Your move  1.5");
    EXPECT_EQ(texts[0].colour, kOrange);
    EXPECT_EQ(texts[0].at, top);
    EXPECT_THAT(bars, IsEmpty());
  }
  {
    SCOPED_TRACE("total 3000");
    // Only one notice is held at a time. This one takes the place of the one above, which is why
    // two texts are expected further down and not three.
    notices::hold(Kind::Warning, "Your move", notices::Countdown{1500.0f, 3000.0f}, true);
    notices::push(Kind::Note, "below the bars", 5.0f);
    drawFrame();
    ASSERT_EQ(bars.size(), 2u);
    // The dark backing comes first, so the coloured bar lies over it. It is 246 by 12.4 against
    // 240 by 6.4 and starts 3 pixels higher, which leaves a 3 pixel rim on every side.
    EXPECT_EQ(bars[0].topCentre, glm::vec2(top.x, top.y + line + 1.0f));
    EXPECT_EQ(bars[0].size, glm::vec2(size * 6.0f + 6.0f, size * 0.16f + 6.0f));
    EXPECT_EQ(bars[0].style.fillColour, 0xAA000000u);
    EXPECT_EQ(bars[0].style.outlineWidth, 0.0f);
    EXPECT_EQ(bars[0].fraction, 1.0f);
    EXPECT_EQ(bars[1].topCentre, glm::vec2(top.x, top.y + line + 4.0f));
    EXPECT_EQ(bars[1].size, glm::vec2(size * 6.0f, size * 0.16f));
    EXPECT_EQ(bars[1].style.fillColour, kOrange);
    EXPECT_EQ(bars[1].style.outlineColour, kOrange);
    EXPECT_EQ(bars[1].style.outlineWidth, 2.0f);
    // 1500 of 3000 milliseconds are left, so half the bar is filled; the backing above is always
    // full.
    EXPECT_FLOAT_EQ(bars[1].fraction, 0.5f);
    // The list starts below the held notice and its bars.
    ASSERT_EQ(texts.size(), 2u);
    // The coloured bar begins 4 below the text line and is 6.4 high; half the font size, 20,
    // follows as a gap. The list therefore starts at the top plus one line plus 30.4.
    EXPECT_FLOAT_EQ(texts[1].at.y, top.y + line + size * 0.16f + 4.0f + size * 0.5f);
  }
  // Takes away the held notice alone. The pushed one is still within its seconds, because the
  // clock has not moved.
  notices::release();
  drawFrame();
  EXPECT_THAT(drawnTexts(), ElementsAre("below the bars"));
}

// A time left that runs from 1000 down to 996 does not make a new notice, so five calls give one
// line. The last call keeps the words but changes the kind and drops the countdown, and it is
// logged again.
TEST_F(NoticesTest, HoldingTheSameTextEachFrameLogsOnce) {
  tsn::testing::fakeHost().lines.clear();
  for (int frame = 0; frame < 5; ++frame) {
    notices::hold(Kind::Note, "Hold the line", notices::Countdown{1000.0f - frame, 1000.0f}, false);
  }
  notices::hold(Kind::Miss, "Hold the line", std::nullopt, false);
  EXPECT_THAT(tsn::testing::fakeHost().texts(),
              ElementsAre("held for the player: Hold the line", "held for the player: Hold the line"));
}

// A length that is not a number counts as five seconds: at 4.0 the notice is still fully opaque,
// and at 5.1 it is gone.
TEST_F(NoticesTest, NaNSecondsShowForFiveAndATinyScreenDrawsNothing) {
  notices::push(Kind::Note, "no seconds", std::numeric_limits<float>::quiet_NaN());
  advance(4.0f);
  drawFrame();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].colour, kWhite);
  advance(1.1f);
  drawFrame();
  EXPECT_THAT(texts, IsEmpty());

  notices::push(Kind::Note, "on no screen", 5.0f);
  notices::hold(Kind::Note, "held on no screen", std::nullopt, false);
  // One side below a pixel is enough, be it the width or the height, and it silences the pushed
  // and the held notice alike.
  for (const glm::vec2 tiny : {glm::vec2(0.5f, 720.0f), glm::vec2(1280.0f, 0.0f)}) {
    screen = tiny;
    drawFrame();
    EXPECT_THAT(texts, IsEmpty());
  }
}

// The box runs from y 200 to 280. A quarter is 20 high and so starts at 260, with its bottom still
// at 280. Values over the maximum fill the box exactly, while a maximum of 0 or a negative value
// draws nothing.
TEST_F(NoticesTest, TheProgressBarRisesFromTheBottomOfItsBox) {
  struct Case {
    const char* name;
    float value, maximum;
    float fraction;  // 0: nothing drawn
  };
  const Case cases[] = {{"a quarter", 1.0f, 4.0f, 0.25f},
                        {"over the maximum", 9.0f, 4.0f, 1.0f},
                        {"no maximum", 1.0f, 0.0f, 0.0f},
                        {"below zero", -1.0f, 4.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bar is drawn directly and not through drawFrame, so the recording has to be emptied
    // here.
    bars.clear();
    notices::drawProgressBar(Kind::Miss, c.value, c.maximum, {100.0f, 200.0f}, {10.0f, 80.0f});
    if (c.fraction == 0.0f) {
      EXPECT_THAT(bars, IsEmpty());
      continue;
    }
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].topCentre, glm::vec2(105.0f, 280.0f - 80.0f * c.fraction));
    EXPECT_EQ(bars[0].size, glm::vec2(10.0f, 80.0f * c.fraction));
    EXPECT_EQ(bars[0].style.fillColour, kRed);
    EXPECT_EQ(bars[0].style.outlineWidth, 0.0f);
  }
}

// A font size goes to the nearest one on offer: 45 to 40 and 47 to 52. 46 is six away from both
// and goes to the smaller. Places are held between 0 and 1, and a value of the wrong type leaves
// the setting alone.
TEST_F(NoticesTest, StoredSettingsAreHeldToTheirRangesAndSizes) {
  struct Case {
    const char* name;
    const char* json;
    notices::Settings expected;
  };
  const Case cases[] = {
      {"45 px", R"({"font_size": 45})", {0.5f, 0.28f, 40.0f}},
      {"47 px", R"({"font_size": 47})", {0.5f, 0.28f, 52.0f}},
      {"46 px, between two", R"({"font_size": 46})", {0.5f, 0.28f, 40.0f}},
      {"x past the edge", R"({"x": 2, "y": -1})", {1.0f, 0.0f, 40.0f}},
      {"x as a text", R"({"x": "0.3"})", {0.5f, 0.28f, 40.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Members a row leaves out keep their present value, so each row must start from the defaults.
    notices::settings() = {};
    notices::readSettings(nlohmann::json::parse(c.json));
    EXPECT_EQ(notices::settings().x, c.expected.x);
    EXPECT_EQ(notices::settings().y, c.expected.y);
    EXPECT_EQ(notices::settings().fontSize, c.expected.fontSize);
  }
  // 0.25 and 0.75 are exact in binary and 64 comes back unchanged, so the round trip can be
  // compared for equality.
  notices::settings() = {0.25f, 0.75f, 64.0f};
  nlohmann::json written = nlohmann::json::object();
  notices::writeSettings(written);
  // Forgets the values, so that what is compared below can only come from the JSON.
  notices::settings() = {};
  notices::readSettings(written);
  EXPECT_EQ(notices::settings().x, 0.25f);
  EXPECT_EQ(notices::settings().y, 0.75f);
  EXPECT_EQ(notices::settings().fontSize, 64.0f);
}

TEST_F(NoticesTest, TheTestButtonsRaiseANoticeOfTheirKind) {
  tsn::log::setNoticeSink(notices::logSink());
  tsn::testing::HeadlessImGui imgui;
  const auto drawOptions = [] {
    // The section's id must enclose the buttons here, because idIn hashes the section's name first
    // and then the label.
    ImGui::PushID("visual_shared");
    notices::drawOptions();
    ImGui::PopID();
  };
  // Creates the window, which idIn looks up and dereferences.
  imgui.frame(drawOptions);
  for (const char* button : {"Test notice", "Test warning", "Test failure"}) {
    // The request takes effect in the next frame, so each button gets a frame of its own.
    ImGui::ActivateItemByID(tsn::testing::HeadlessImGui::idIn("visual_shared", button));
    imgui.frame(drawOptions);
  }
  // Taken out before the checks, since a failing ASSERT leaves the test at once and the sink would
  // stay in place for later tests.
  tsn::log::setNoticeSink({});
  drawFrame();
  // Newest first, so the buttons appear in the reverse of the order they were pressed.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "This is how a failure looks.");
  EXPECT_EQ(texts[0].colour, kRed);
  EXPECT_EQ(texts[1].text, "This is how a warning looks.");
  EXPECT_EQ(texts[1].colour, kOrange);
  EXPECT_EQ(texts[2].text, "This is how a notice looks.");
  EXPECT_EQ(texts[2].colour, kWhite);
}

}  // namespace
