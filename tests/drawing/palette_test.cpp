// The mechanic colours and accessibility values: what settings.json holds, and
// the colour functions every mechanic draws through.
#include "drawing/palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace palette = tsn::palette;
using Json = nlohmann::json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The palette is shared state that outlives a test: colour() and accessibility() hand out
// references that the tests write through. It is reset on both sides, so no test starts from, or
// leaves behind, changed values.
class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override { palette::resetToDefaults(); }
  void TearDown() override { palette::resetToDefaults(); }
};

struct PercentCase {
  const char* name;
  const char* display;  // the "mechanic_display" object
  std::int32_t fill, impact, warning, outline;
};

// The second case goes past one end of each range: fill 900 is held at 650, impact -5 at 0,
// warning 101 at 100 and outline 10 at 25. In the third, a string, a null and an array leave the
// default of 100, and so does the missing warning_percent.
const PercentCase kPercentCases[] = {
    {"in range", R"({"fill_percent": 300, "impact_percent": 40, "warning_percent": 60, "outline_percent": 200})",
     300, 40, 60, 200},
    {"held in range", R"({"fill_percent": 900, "impact_percent": -5, "warning_percent": 101, "outline_percent": 10})",
     650, 0, 100, 25},
    {"other kinds keep theirs", R"({"fill_percent": "9", "impact_percent": null, "outline_percent": [1]})",
     100, 100, 100, 100},
    {"fractions truncate", R"({"fill_percent": 99.9})", 99, 100, 100, 100},
};

TEST_F(PaletteTest, PercentagesAreReadThenHeldInTheirRanges) {
  for (const PercentCase& c : kPercentCases) {
    SCOPED_TRACE(c.name);
    // Reading changes only the values that the settings hold in a usable kind, so without this
    // reset the third case would still see 650, 0, 100 and 25 from the second.
    palette::resetToDefaults();
    palette::readSettings(Json{{"mechanic_display", Json::parse(c.display)}});
    const palette::Accessibility& values = palette::accessibility();
    EXPECT_EQ(values.fillPercent, c.fill);
    EXPECT_EQ(values.impactPercent, c.impact);
    EXPECT_EQ(values.warningPercent, c.warning);
    EXPECT_EQ(values.outlinePercent, c.outline);
  }
}

struct ColourCase {
  const char* name;
  Json stored;
  std::uint32_t colour;
};

TEST_F(PaletteTest, AStoredColourGivesItsColourAndKeepsTheDefaultsAlpha) {
  // A number is held to 32 bits before its alpha is replaced: -1.5 becomes 0, 1e20 becomes
  // 0xFFFFFFFF and true counts as 1. The alpha of FF comes from the default of the entry, so a
  // stored 0x10123456 reads as 0xFF123456.
  const ColourCase cases[] = {
      {"a colour with another alpha", 0x10123456u, 0xFF123456u},
      {"-1.5", -1.5, 0xFF000000u},
      {"1e20", 1e20, 0xFFFFFFFFu},
      {"true", true, 0xFF000001u},
      {"a string keeps the default", "0x123456", palette::defaults::kSafe},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    palette::resetToDefaults();
    palette::readSettings(Json{{"palette", {{"safe", c.stored}}}});
    EXPECT_EQ(palette::colour(palette::Safe), c.colour);
  }
  // An entry of a lower default alpha keeps that alpha.
  palette::readSettings(Json{{"palette", {{"spikes_marked", 0xFFFFFFFFu}}}});
  EXPECT_EQ(palette::colour(palette::SpikesMarked), 0x28FFFFFFu);
}

TEST_F(PaletteTest, WritingListsOnlyChangedColoursAndEveryValue) {
  Json written;
  palette::writeSettings(written);
  // Compared as parsed JSON, so neither spacing nor the order of keys matters. With nothing
  // changed, "palette" is still written, as an empty object.
  EXPECT_EQ(written, Json::parse(R"({
    "colourblind_patterns": false,
    "mechanic_display": {"reduced_flashing": false, "safe_dashes": false, "fill_percent": 100,
                         "impact_percent": 100, "warning_percent": 100, "outline_percent": 100},
    "palette": {}})"));

  palette::colour(palette::Group2) = 0xFF010203u;
  palette::accessibility().reducedFlashing = true;
  Json changed;
  palette::writeSettings(changed);
  // Colours are written as plain unsigned numbers: 0xFF010203 is 4278256131.
  EXPECT_EQ(changed["palette"], Json::parse(R"({"group_2": 4278256131})"));
  EXPECT_EQ(changed["mechanic_display"]["reduced_flashing"], true);

  // Read back, the same palette.
  palette::resetToDefaults();
  // The reset before this puts the defaults back, so the two values checked below can only come
  // from the JSON just written.
  palette::readSettings(changed);
  EXPECT_EQ(palette::colour(palette::Group2), 0xFF010203u);
  EXPECT_TRUE(palette::reducedFlashing());
}

// There are five groups and the index wraps to 0 to 4 for negative numbers too: 7 gives 2, the
// third group, and -1 gives 4, the fifth, where C++'s own remainder would stay at -1. The pattern
// is that same wrapped index, but 0 while the patterns are switched off.
TEST_F(PaletteTest, GroupsWrapForAnyIndex) {
  EXPECT_EQ(palette::groupColour(7), palette::defaults::kGroup3);
  EXPECT_EQ(palette::groupColour(-1), palette::defaults::kGroup5);
  EXPECT_EQ(palette::groupColour(0), palette::defaults::kGroup1);
  EXPECT_EQ(palette::groupPattern(7), 0);
  palette::accessibility().colourblindPatterns = true;
  EXPECT_EQ(palette::groupPattern(7), 2);
  EXPECT_EQ(palette::groupPattern(-1), 4);
}

TEST_F(PaletteTest, StrengthsScaleAlphaInIntegers) {
  palette::Accessibility& values = palette::accessibility();
  values.reducedFlashing = true;
  // With reduced flashing the alpha is that of the second colour, 0x50 or 80; without it, that of
  // the first, 0xC8 or 200.
  EXPECT_EQ(palette::impactColour(0xC8FFFFFFu, 0x50000000u) >> 24, 80u);
  values.reducedFlashing = false;
  EXPECT_EQ(palette::impactColour(0xC8FFFFFFu, 0x50000000u) >> 24, 200u);
  values.fillPercent = 650;
  // 200 × 650 / 100 is 1300, which is held at 255 and must not spill into the colour's other
  // bytes.
  EXPECT_EQ(palette::fillColour(0xC8123456u), 0xFF123456u);
  values.fillPercent = 33;
  EXPECT_EQ(palette::fillColour(0xC8123456u), 0x42123456u);  // 200 × 33 / 100 = 66
  values.outlinePercent = 300;
  EXPECT_EQ(palette::outlineWidth(2.0f), 6.0f);
  EXPECT_EQ(palette::warningIntensity(), 1.0f);
  values.reducedFlashing = true;
  EXPECT_EQ(palette::warningIntensity(), 0.5f);
}

TEST_F(PaletteTest, ColoursMixPerChannelAndAlongAList) {
  // Halfway between 0 and 255 is 127.5, which rounds up to 128, 0x80. A share above 1 is held at
  // 1, and a NaN counts as 0, which gives the first colour.
  EXPECT_EQ(palette::mixColours(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x80808080u);
  EXPECT_EQ(palette::mixColours(0x00000000u, 0xFFFFFFFFu, 2.0f), 0xFFFFFFFFu);
  EXPECT_EQ(palette::mixColours(0x10203040u, 0xFFFFFFFFu, kNaN), 0x10203040u);
  const std::vector<std::uint32_t> three{0xFF000000u, 0xFF0000C8u, 0xFF00C800u};
  // Three colours make two spans, so 0.75 lies at 1.5, halfway between the second and the third:
  // red falls from 200 to 100 and green rises from 0 to 100, 0x64 each.
  EXPECT_EQ(palette::colourAlong(three, 0.75f), 0xFF006464u);
  EXPECT_EQ(palette::colourAlong(three, 1.0f), 0xFF00C800u);
  EXPECT_EQ(palette::colourAlong(three, kNaN), 0xFF000000u);
  EXPECT_EQ(palette::colourAlong({}, 0.5f), 0u);
  EXPECT_EQ(palette::colourAlong(std::vector<std::uint32_t>{0x12345678u}, 0.5f), 0x12345678u);
}

}  // namespace
