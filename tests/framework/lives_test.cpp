// The lives model and its row: losses, protection, regeneration and their
// events; the icons each life draws, read through a recording icon function;
// the flash and the floating text as the quad renderer receives them; the
// squad's lives settings and their sliders under headless Dear ImGui.
#include "framework/lives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "drawing/palette.h"
#include "fixtures/recording_pipelines.h"
#include "ui/headless_imgui.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::LifeEvent;
using tsn::Lives;
using tsn::LivesSettings;
using tsn::graphics::ScreenStyle;
using Json = nlohmann::json;

constexpr std::uint32_t kLife = 0xFF6E3CFFu;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One call of the row's icon function, with its arguments as they came.
struct Icon {
  glm::vec2 centre;
  float size;
  ScreenStyle style;
  float fill;
};
// Shared by the whole file because recordIcon is a free function with no object of its own. It
// keeps growing across drawRow calls, so a test that looks at one row by index clears it first.
std::vector<Icon> icons;

void recordIcon(glm::vec2 centre, float size, const ScreenStyle& style, float fill) {
  icons.push_back({centre, size, style, fill});
}

// A row drawn into the recording icon function.
Lives recordedLives(int maxLives, float perMinute = 0.0f) {
  Lives lives{LivesSettings{maxLives, perMinute}};
  lives.drawIcon = &recordIcon;
  return lives;
}

class LivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    icons.clear();
    tsn::palette::resetToDefaults();
  }
  void TearDown() override { tsn::palette::resetToDefaults(); }
};

// The icon indices of the losses or of the gains, in the order the events were added.
std::vector<int> indicesOf(const std::vector<LifeEvent>& events, bool gained) {
  std::vector<int> out;
  for (const LifeEvent& event : events) {
    if (event.gained == gained) out.push_back(event.index);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

TEST_F(LivesTest, AHitCostsOneLifeAndTheProtectionAbsorbsTheNext) {
  // Time passes only through update. The hit at 3 lives marks icon 2 and starts 2000 ms of
  // protection, of which 1 ms is left after update(1999), enough to refuse the second hit.
  Lives lives{LivesSettings{3, 0}};
  ASSERT_TRUE(lives.loseOne());
  EXPECT_FLOAT_EQ(lives.current, 2.0f);
  EXPECT_FLOAT_EQ(lives.protectionLeft, 2000.0f);
  EXPECT_THAT(indicesOf(lives.events, false), ElementsAre(2));

  lives.update(1999.0f);
  EXPECT_FALSE(lives.loseOne()) << "a second hit within 2000 ms";
  EXPECT_FLOAT_EQ(lives.current, 2.0f);
  EXPECT_THAT(lives.events, IsEmpty()) << "the loss's own event is gone at 500 ms, and none was added";

  lives.update(1.0f);
  lives.protectFor(500.0f);
  EXPECT_FALSE(lives.loseOne()) << "a protection of the encounter's own";
  // The longer of the running and the new protection stays; adding them or taking the newest would
  // give 600 or 100 here.
  lives.protectFor(100.0f);
  EXPECT_FLOAT_EQ(lives.protectionLeft, 500.0f) << "a shorter one does not cut it";
  lives.update(500.0f);
  EXPECT_TRUE(lives.loseOne());
}

// An icon is marked when it stops or starts being a whole life, not whenever its fill moves. From
// 2.5 to 1.5 the count of whole lives falls from 2 to 1, so icon 1 is marked, though icon 2
// empties as well.
TEST_F(LivesTest, LossesAndRegenerationMarkTheIconsTheyChange) {
  struct Case {
    const char* name;
    float maxLives, perMinute, current;
    float regenerateMs;  // 0: a loss instead
    float expected;
    std::vector<int> lost, gained;
  };
  // Regeneration adds perMinute x ms / 60000: 6 a minute over 2000 ms is 0.2, which takes 1.9 past
  // 2 and completes icon 1. At 60 a minute 3000 ms adds 3 lives, and 0.5 to 3.5 completes icons 0,
  // 1 and 2, each with its own event.
  const Case cases[] = {
      {"a loss from 2.5 marks icon 1", 3, 0, 2.5f, 0, 1.5f, {1}, {}},
      {"a loss from exactly 1 marks icon 0", 3, 0, 1.0f, 0, 0.0f, {0}, {}},
      {"regeneration from 1.9 to 2.1 marks icon 1", 3, 6, 1.9f, 2000, 2.1f, {}, {1}},
      {"regeneration never passes the maximum", 3, 60, 2.5f, 60000, 3.0f, {}, {2}},
      {"regeneration over several lives marks each", 5, 60, 0.5f, 3000, 3.5f, {}, {0, 1, 2}},
      {"a full row regenerates nothing", 3, 60, 3.0f, 1000, 3.0f, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lives lives{LivesSettings{static_cast<int>(c.maxLives), c.perMinute}};
    lives.current = c.current;
    if (c.regenerateMs > 0.0f) {
      lives.regenerate(c.regenerateMs);
    } else {
      EXPECT_TRUE(lives.loseOne());
    }
    // Sums such as 1.9 + 0.2 are not exact in floats, so a small difference is allowed.
    EXPECT_NEAR(lives.current, c.expected, 1e-5f);
    EXPECT_EQ(indicesOf(lives.events, false), c.lost);
    EXPECT_EQ(indicesOf(lives.events, true), c.gained);
  }
}

// A hit needs a whole life to take. At 0.9 it is refused and the fraction stays, so the lives
// cannot fall below zero.
TEST_F(LivesTest, WithLessThanOneWholeLifeNothingMoreIsTaken) {
  Lives lives{LivesSettings{3, 0}};
  lives.current = 0.9f;
  EXPECT_FALSE(lives.loseOne());
  EXPECT_FLOAT_EQ(lives.current, 0.9f);
  EXPECT_THAT(lives.events, IsEmpty());
}

TEST_F(LivesTest, AFloatingTextShownOverAnotherReplacesItAndStartsItsTimeAgain) {
  Lives lives{LivesSettings{3, 0}};
  lives.showFloatingText("Blocked!", 0xFFFFFFFFu, 1000.0f);
  lives.update(800.0f);
  lives.showFloatingText("Evaded!", 0xFF00FF00u, 1000.0f);
  EXPECT_EQ(lives.floatingText, "Evaded!");
  EXPECT_FLOAT_EQ(lives.floatingAge, 0.0f);
  // Had the first text's 800 ms carried over, the second would have ended long before this. It
  // lasts up to 999 ms and ends on reaching 1000, when its string is emptied too.
  lives.update(999.0f);
  EXPECT_TRUE(lives.floatingShown);
  lives.update(1.0f);
  EXPECT_FALSE(lives.floatingShown);
  EXPECT_EQ(lives.floatingText, "");
}

TEST_F(LivesTest, ResetEndsTheProtectionTheEventsAndTheText) {
  Lives lives{LivesSettings{3, 0}};
  lives.loseOne();
  lives.showFloatingText("Stunned!", 0xFFFFFFFFu, 1000.0f);
  lives.reset();
  EXPECT_FLOAT_EQ(lives.protectionLeft, 0.0f);
  // 300 ms is where the flash and the shake have both run out, so a reset row counts as long past
  // its last loss. A 0 here would start both at once.
  EXPECT_FLOAT_EQ(lives.sinceLossMs, 300.0f);
  EXPECT_THAT(lives.events, IsEmpty());
  EXPECT_FALSE(lives.floatingShown);
  EXPECT_FLOAT_EQ(lives.current, 2.0f) << "reset leaves the lives to refill";
  lives.refill();
  EXPECT_FLOAT_EQ(lives.current, 3.0f);
}

// With n lives the width is n icons and n - 1 gaps of 0.27 of an icon: 3.54 x 52 = 184.08 for
// three. A single life has no row, so its size is zero.
TEST_F(LivesTest, TheRowIsSizedOnlyFromTwoLives) {
  EXPECT_EQ(Lives(LivesSettings{1, 0}).rowSize(52.0f), glm::vec2(0.0f, 0.0f));
  const glm::vec2 three = Lives(LivesSettings{3, 0}).rowSize(52.0f);
  EXPECT_NEAR(three.x, (3 + 0.27f * 2) * 52.0f, 1e-3f);
  EXPECT_NEAR(three.y, 52.0f * 0.90625f, 1e-4f);
}

// ---------------------------------------------------------------------------
// The row, through the recording icon function
// ---------------------------------------------------------------------------

void expectIcon(const Icon& icon, float x, float y, ScreenStyle style, float fill) {
  EXPECT_NEAR(icon.centre.x, x, 1e-3f);
  EXPECT_NEAR(icon.centre.y, y, 1e-3f);
  EXPECT_FLOAT_EQ(icon.size, 52.0f);
  EXPECT_EQ(icon.style.outlineColour, style.outlineColour);
  EXPECT_EQ(icon.style.fillColour, style.fillColour);
  EXPECT_FLOAT_EQ(icon.style.outlineWidth, style.outlineWidth);
  EXPECT_FLOAT_EQ(icon.fill, fill);
}

TEST_F(LivesTest, OneAndAHalfOfThreeLivesDrawsAFullAHalfAndAnEmptyIcon) {
  Lives lives = recordedLives(3);
  lives.current = 1.5f;
  lives.drawRow({640.0f, 540.0f}, 52.0f);
  // A full icon is one call; every other icon is three: the grey background, the coloured part up
  // to its fill, and the outline. That makes 1 + 3 + 3, and the coloured part is sent even at a
  // fill of 0.
  ASSERT_EQ(icons.size(), 7u);
  // Icons are 1.27 sizes apart, 66.04 units, and the middle one is on the row's centre, so icon 0
  // is at 573.96 and icon 2 at 706.04.
  const float step = 52.0f * 1.27f;
  const ScreenStyle empty{0, 0x96464646u, 0.0f}, part{0, kLife, 0.0f}, outline{0x6E000000u, 0, 3.0f};
  expectIcon(icons[0], 640.0f - step, 540.0f, {0xFF000000u, kLife, 3.0f}, 1.0f);
  expectIcon(icons[1], 640.0f, 540.0f, empty, 1.0f);
  expectIcon(icons[2], 640.0f, 540.0f, part, 0.5f);
  expectIcon(icons[3], 640.0f, 540.0f, outline, 0.0f);
  expectIcon(icons[4], 640.0f + step, 540.0f, empty, 1.0f);
  expectIcon(icons[5], 640.0f + step, 540.0f, part, 0.0f);
  expectIcon(icons[6], 640.0f + step, 540.0f, outline, 0.0f);
}

TEST_F(LivesTest, TheRowShakesAfterALossUnlessFlashingIsReduced) {
  struct Case {
    const char* name;
    float sinceLossMs;
    bool reduced;
    float shake;  // interface units
  };
  const Case cases[] = {
      {"50 ms after", 50, false, -1.40f},
      {"150 ms after", 150, false, -2.25f},
      {"300 ms after", 300, false, 0.0f},
      {"50 ms after, reduced flashing", 50, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::palette::accessibility().reducedFlashing = c.reduced;
    Lives lives = recordedLives(3);
    ASSERT_TRUE(lives.loseOne());
    lives.update(c.sinceLossMs);
    // Only the row drawn next may be in the list, as icon 0 is found by its place at the front;
    // the pops of a recent loss come after the row.
    icons.clear();
    lives.drawRow({640.0f, 540.0f}, 52.0f);
    ASSERT_FALSE(icons.empty());
    // The shake is read as the distance of icon 0 from its resting place, 1.27 sizes left of the
    // centre.
    EXPECT_NEAR(icons[0].centre.x - (640.0f - 52.0f * 1.27f), c.shake, 0.01f);
  }
}

// Two events on the same icon at different ages: the loss is 250 ms into its 500, and 1000 ms at
// 60 a minute then brings the life back. Calling regenerate alone does not age the loss, so it is
// still half way when drawn.
TEST_F(LivesTest, EachEventPopsOverItsIconAndFades) {
  Lives lives = recordedLives(3, 60.0f);
  lives.current = 1.0f;
  ASSERT_TRUE(lives.loseOne());  // icon 0 lost
  lives.update(250.0f);
  lives.regenerate(1000.0f);  // icon 0 back, at age 0
  icons.clear();
  lives.drawRow({640.0f, 540.0f}, 52.0f);
  // A full icon, two of three records each, then the two pops.
  ASSERT_EQ(icons.size(), 9u);
  // Pops follow the row in the order of their events, so the loss is at 7 and the gain at 8. At
  // age 0 the gain still has the icon's own size and full alpha.
  const Icon& lost = icons[7];
  EXPECT_NEAR(lost.size, 52.0f * 1.75f, 1e-3f);
  EXPECT_EQ(lost.style.outlineColour, 0x80000000u) << "alpha round(0.5 x 255)";
  EXPECT_EQ(lost.style.fillColour, 0x806E3CFFu);
  EXPECT_FLOAT_EQ(lost.style.outlineWidth, 3.0f);
  const Icon& gained = icons[8];
  EXPECT_FLOAT_EQ(gained.size, 52.0f);
  EXPECT_EQ(gained.style.outlineColour, 0xFF000000u);
  EXPECT_EQ(gained.style.fillColour, tsn::palette::colour(tsn::palette::Safe));
  // Both are over icon 0. They are compared with each other rather than with a fixed x, because
  // 250 ms after a loss the shake has not run its 300 ms.
  EXPECT_NEAR(gained.centre.x, lost.centre.x, 1e-4f);

  tsn::palette::accessibility().reducedFlashing = true;
  icons.clear();
  lives.drawRow({640.0f, 540.0f}, 52.0f);
  EXPECT_EQ(icons.size(), 7u) << "no pops with reduced flashing";
}

TEST_F(LivesTest, ARowThatCannotBePlacedDrawsNothing) {
  // One unusable coordinate is enough to stop the row, and so is a NaN size. The icons of all
  // three rows gather in one list, so the single check at the end covers them all.
  const glm::vec2 centres[] = {{kNaN, 540.0f}, {640.0f, std::numeric_limits<float>::infinity()}};
  for (const glm::vec2 centre : centres) {
    Lives lives = recordedLives(3);
    lives.drawRow(centre, 52.0f);
  }
  Lives lives = recordedLives(3);
  lives.drawRow({640.0f, 540.0f}, kNaN);
  EXPECT_THAT(icons, IsEmpty());
}

// With a maximum of one life the row stays hidden even after that life is lost, in line with its
// size of zero.
TEST_F(LivesTest, OneLifeDrawsNoIcons) {
  Lives lives = recordedLives(1);
  lives.loseOne();
  lives.drawRow({640.0f, 540.0f}, 52.0f);
  EXPECT_THAT(icons, IsEmpty());
}

// ---------------------------------------------------------------------------
// The flash and the floating text, as the quad renderer receives them
// ---------------------------------------------------------------------------

class LivesDrawingTest : public tsn::testing::RecordingDrawingTest {
 protected:
  // The base fixture must be set up before a screen size can be given to it.
  void SetUp() override {
    RecordingDrawingTest::SetUp();
    tsn::palette::resetToDefaults();
    useScreen(1280, 720);
  }
  void TearDown() override {
    tsn::palette::resetToDefaults();
    RecordingDrawingTest::TearDown();
  }
};

TEST_F(LivesDrawingTest, TheFlashFadesOutOver300Ms) {
  struct Case {
    const char* name;
    int maxLives;
    float sinceLossMs;
    bool reduced;
    std::vector<std::string> tints;
  };
  // The palette's "danger" at alpha (int)((1 - t / 300)^2 x 0.35 x 255).
  const Case cases[] = {
      {"at the loss", 3, 0, false, {"592323EB"}},
      {"100 ms after, truncated", 3, 100, false, {"272323EB"}},
      {"150 ms after", 3, 150, false, {"162323EB"}},
      {"300 ms after", 3, 300, false, {}},
      {"reduced flashing", 3, 0, true, {}},
      {"one life", 1, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::palette::accessibility().reducedFlashing = c.reduced;
    Lives lives{LivesSettings{c.maxLives, 0}};
    // The loss succeeds with a single life as well, so the missing flash in that case comes from
    // the maximum and not from a refused hit.
    ASSERT_TRUE(lives.loseOne());
    lives.update(c.sinceLossMs);
    lives.drawFlash(0.35f);
    EXPECT_EQ(screenColours(), c.tints);
  }
}

TEST_F(LivesDrawingTest, TheFloatingTextFadesAsItRises) {
  struct Case {
    const char* name;
    int maxLives;
    float ms, age;
    glm::vec2 centre;
    std::vector<std::string> texts;
  };
  // Alpha is 1 - (age / ms)^2, rounded where the flash cuts: at 200 of 1000 ms 0.96 x 255 = 244.8
  // becomes 245, or 0xF5. A duration of zero or less must be caught before that division. The text
  // also shows for a single life, which has no icons.
  const Case cases[] = {
      {"just shown", 3, 1000, 0, {640, 540}, {"FFFFFFFF"}},
      {"a fifth of the way, alpha rounded", 3, 1000, 200, {640, 540}, {"F5FFFFFF"}},
      {"half way, alpha 1 - 0.5^2", 3, 1000, 500, {640, 540}, {"BFFFFFFF"}},
      {"over one life too", 1, 1000, 500, {640, 540}, {"BFFFFFFF"}},
      {"shown for no time", 3, 0, 0, {640, 540}, {}},
      {"shown for less than none", 3, -5, 0, {640, 540}, {}},
      {"a row without a place", 3, 1000, 0, {kNaN, 540}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lives lives{LivesSettings{c.maxLives, 0}};
    // An icon function that draws nothing keeps the hearts out of screenColours, leaving only the
    // text's colour.
    lives.drawIcon = [](glm::vec2, float, const ScreenStyle&, float) {};
    lives.showFloatingText("Blocked!", 0xFFFFFFFFu, c.ms);
    // The age is set directly, so that a case can fix its moment without running the rest of the
    // model through update.
    lives.floatingAge = c.age;
    lives.drawRow(c.centre, 52.0f);
    EXPECT_EQ(screenColours(), c.texts);
  }
}

// ---------------------------------------------------------------------------
// The squad's lives settings
// ---------------------------------------------------------------------------

TEST(LivesSettings, ReadToleratesAndClamps) {
  struct Case {
    const char* name;
    const char* values;
    int lives;
    float perMinute;
  };
  const LivesSettings defaults{3, 1.5f};
  const Case cases[] = {
      {"nothing keeps the defaults", "{}", 3, 1.5f},
      {"no lives become one", R"({"lives": 0})", 1, 1.5f},
      {"a fraction is cut", R"({"lives": 2.7})", 2, 1.5f},
      {"too many lives", R"({"lives": 11})", 10, 1.5f},
      {"too fast a regeneration", R"({"lives_per_minute": 100})", 3, 60.0f},
      {"a negative regeneration", R"({"lives_per_minute": -1})", 3, 0.0f},
      {"strings keep the defaults", R"({"lives": "7", "lives_per_minute": "fast"})", 3, 1.5f},
      {"a non-object keeps the defaults", "[5]", 3, 1.5f},
      {"both", R"({"lives": 5, "lives_per_minute": 0.5})", 5, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LivesSettings read = LivesSettings::read(Json::parse(c.values), defaults);
    EXPECT_EQ(read.lives, c.lives);
    EXPECT_FLOAT_EQ(read.perMinute, c.perMinute);
  }
  // A NaN compares false with both ends of a range, so ordinary limits would let it through; it
  // has to become 0 explicitly.
  LivesSettings nan{4, kNaN};
  nan.clamp();
  EXPECT_EQ(nan.perMinute, 0.0f);

  Json written = Json::object();
  LivesSettings{5, 0.5f}.write(written);
  EXPECT_EQ(written.dump(), R"({"lives":5,"lives_per_minute":0.5})");
}

// Dragging moves the value over several frames, yet edit may return true only once, when the
// button is let go. Each frame's answer goes into a list, so both the number of changes and their
// moment can be checked.
TEST(LivesSettings, ADraggedSliderIsOneChangeAtItsRelease) {
  struct Case {
    const char* name;
    int slider;  // 0 "Lives", 1 "Life regeneration"
    bool editable;
    int changes;
  };
  const Case cases[] = {
      {"lives", 0, true, 1},
      {"regeneration", 1, true, 1},
      {"lives, not the commander", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::testing::HeadlessImGui imgui;
    LivesSettings settings{3, 0.0f};
    ImVec2 origin;
    float width = 0.0f, rowHeight = 0.0f;
    std::vector<bool> changed;
    const auto frame = [&] {
      imgui.frame([&] {
        origin = ImGui::GetCursorScreenPos();
        width = ImGui::CalcItemWidth();
        // The step from one slider to the next, which is how the second one is found without
        // asking for its position.
        rowHeight = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        changed.push_back(LivesSettings::edit(settings, c.editable));
      });
    };
    // The first frame only measures: the pointer cannot be placed until the layout is known. This
    // is entry 0 of the list, which puts the release at entry 4.
    frame();
    // 0.4 of a step keeps the pointer on the slider itself and off the spacing below it.
    const float y = origin.y + rowHeight * static_cast<float>(c.slider) + rowHeight * 0.4f;
    ImGuiIO& io = ImGui::GetIO();
    // The pointer rests on the slider for a frame before the button goes down, so the press meets
    // an item that is already hovered.
    io.AddMousePosEvent(origin.x + width * 0.1f, y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMousePosEvent(origin.x + width * 0.9f, y);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
    // One more frame after the release, in which a change reported twice would show.
    frame();

    int changes = 0;
    for (bool each : changed) changes += each ? 1 : 0;
    EXPECT_EQ(changes, c.changes);
    if (c.changes > 0) {
      EXPECT_TRUE(changed[4]) << "the change is reported at the release";
    }
    const LivesSettings untouched{3, 0.0f};
    if (!c.editable) {
      EXPECT_EQ(settings.lives, untouched.lives);
    } else if (c.slider == 0) {
      // The drag ends at nine tenths of the width, well up a range of 1 to 10. The bound leaves
      // room for the slider's own margins.
      EXPECT_GE(settings.lives, 8);
    } else {
      EXPECT_GT(settings.perMinute, 1.0f);
      EXPECT_LE(settings.perMinute, 60.0f);
    }
  }
}

// ---------------------------------------------------------------------------
// The row's place
// ---------------------------------------------------------------------------

TEST(LivesRow, ThePositionIsHeldOnTheScreen) {
  struct Case {
    const char* name;
    const char* member;
    glm::vec2 position;
  };
  const Case cases[] = {
      {"the default", "{}", {0.5f, 0.75f}},
      {"a value off the screen and one of another kind", R"({"x": 2, "y": "a"})", {1.0f, 0.75f}},
      {"below the screen's start", R"({"x": -0.5, "y": 0.25})", {0.0f, 0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position is shared by the whole program, and a member that cannot be used keeps the
    // value already there. Each case therefore starts from (0.5, 0.75); otherwise it would inherit
    // the place the case before it left.
    tsn::lives_row::readSettings(Json{{"x", 0.5}, {"y", 0.75}});
    tsn::lives_row::readSettings(Json::parse(c.member));
    EXPECT_EQ(tsn::lives_row::position(), c.position);
  }
  Json written = Json::object();
  tsn::lives_row::writeSettings(written);
  // What is written is the last case's place after clamping: x was read as -0.5 and comes out as
  // 0.
  EXPECT_EQ(written, Json::parse(R"({"x": 0.0, "y": 0.25})"));
  // Puts the shared position back, so that tests run later do not find the row at (0, 0.25).
  tsn::lives_row::readSettings(Json{{"x", 0.5}, {"y", 0.75}});
}

}  // namespace
