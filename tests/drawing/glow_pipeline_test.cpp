// Records packed into the glow constant buffer's items, as the shaders read
// them: the clamps, the words by offset, the records left out, the header and
// the vertex counts of the pack-data kinds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/constant_packing.h"
#include "drawing/glow_pipeline.h"
#include "drawing/not_finite.h"

namespace {

using namespace tsn::graphics;
using tsn::pack_format::Skin;
using tsn::pack_format::Splats;
using tsn::pack_format::nextGeneration;

// Quiet, so it passes through arithmetic without trapping, and each comparison with it is false.
// That is how it can slip past a clamp written as a plain comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Neighbouring fields hold different numbers, so a word read from the wrong offset shows up as a
// wrong value. The colour has red in its low byte: 0x99, then 0x66 and 0x33.
const GlowLine kLine{{1, 2, 3}, {4, 5, 6}, 7, 0xFF336699u, 2, 0.5f};
// The pattern 0xF5 has bits set above the low four, so that masking it to 5 can be seen.
const GlowCircle kCircle{{10, 20, 30}, {0, 1}, 50, 12, 0xF5u, 0x80FF0000u, 3};
const GlowBand kBand{{1, 1, 1}, 200, 300, 0xFFFFFFFFu, 0.6f, 0.35f};
// The first colour is pure red and the second pure green, so a mix-up of the two gives 0 where 1
// is expected.
const GlowWall kWall{{0, 0, 0}, 500, 220, 35, 0xFF0000FFu, 0.4f, 0.35f, 0xFF00FF00u, 0.8f, 0.5f};
// The seed has a top byte of 0xAB that packing must drop. As an integer up to 0xFFFFFF, 24 bits is
// also what a float holds exactly.
const GlowSheet kSheet{{5, 6, 7}, 600, 1.5f, 900, 2, 0.55f, 22, 1.2f, 0.6f, 60, 20, 4, 150, 0,
                       1, 0.3f, 0.25f, 0xFFBEC8CDu, 1, 0.8f, 10, 400, 0.35f, 0xAB123456u};
// A scale of 2 with the translation 100, 200, 300 in elements 12 to 14. Element 13 is therefore
// the word at byte 52 of the packed item, where 200 is expected.
const GlowInstance kPlacement{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 100, 200, 300, 1},
                              0xFF0080FFu, 1.5f, 0.75f, 4, 0x01ABCDEFu, 0.5f, 3, 0.25f, 2, 3,
                              1.25f, 4};

// Packs one record of a kind and reads the word at a byte offset.
template <class Record>
float packedWord(const Record& record, std::size_t offset) {
  GlowItem items[kGlowBatch]{};
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. If the record was
  // left out, the zeroed item is still there to be read. Offsets are in bytes and must be
  // multiples of 4: 44 reads word 11.
  EXPECT_EQ(packGlowItems(std::span<const Record>(&record, 1), items), 1u);
  return items[0].words[offset / 4];
}

// Takes the skin as an argument because some words come from the set and not from the placement,
// such as its outline and triangle counts.
float skinWord(const GlowInstance& placement, const Skin& skin, std::size_t offset) {
  GlowItem items[kGlowBatch]{};
  EXPECT_EQ(packGlowItems(skin, {&placement, 1}, items), 1u);
  return items[0].words[offset / 4];
}

// Nine splats, a number no field of kPlacement holds, so the set's size cannot be confused with a
// placement value.
float splatWord(const GlowInstance& placement, std::size_t offset) {
  const Splats splats{nullptr, 9, nextGeneration()};
  GlowItem items[kGlowBatch]{};
  EXPECT_EQ(packGlowItems(splats, {&placement, 1}, items), 1u);
  return items[0].words[offset / 4];
}

// Changes a copy, so the shared constants stay as they are. Callers name the record type, as in
// with<GlowLine>, because it cannot be deduced from a lambda passed as a std::function.
template <class Record>
Record with(Record record, std::function<void(Record&)> change) {
  change(record);
  return record;
}

// The packing is held as a function so that it runs inside the test. Done while the table is being
// set up, its own EXPECT would fail outside any test.
struct PackingCase {
  const char* name;
  std::function<float()> packed;
  float expected;
};

// The three counts differ from each other, so the vertex, triangle and outline words can be told
// apart.
const Skin kSkin{nullptr, 40, nullptr, 70, 30, nextGeneration()};

// Each row changes at most one field and reads back the word it lands in. The clamps differ by
// field: opacities end at 0 and 1, a radius at 1 from below, a tail at 0.99 from above, while
// intensities have only a floor of 0. An outline count of 99 on 70 triangles becomes 70. A phase
// keeps what lies above its floor, so -0.25 gives -0.25 - (-1) = 0.75. Speeds and falls pass
// through with their sign.
const PackingCase kPacking[] = {
    // Lines.
    {"LineFromAndTo", [] { return packedWord(kLine, 8) + packedWord(kLine, 16); }, 3 + 4},
    {"LineWidth", [] { return packedWord(kLine, 12); }, 7},
    {"NegativeWidthGivesZero",
     [] { return packedWord(with<GlowLine>(kLine, [](auto& l) { l.width = -3; }), 12); }, 0},
    {"LineIntensity", [] { return packedWord(kLine, 28); }, 2},
    {"ColourRedInTheLowByte", [] { return packedWord(kLine, 32); }, 0x99 / 255.0f},
    {"ColourBlue", [] { return packedWord(kLine, 40); }, 0x33 / 255.0f},
    {"LineOpacity", [] { return packedWord(kLine, 44); }, 0.5f},
    {"NaNOpacityGivesZero",
     [] { return packedWord(with<GlowLine>(kLine, [](auto& l) { l.opacity = kNaN; }), 44); }, 0},
    {"NaNIntensityGivesZero",
     [] { return packedWord(with<GlowLine>(kLine, [](auto& l) { l.intensity = kNaN; }), 28); }, 0},
    {"UnusedWordsStayZero", [] { return packedWord(kLine, 48) + packedWord(kLine, 124); }, 0},
    // Circles.
    {"RadiusOfAFifthGivesOne",
     [] { return packedWord(with<GlowCircle>(kCircle, [](auto& c) { c.radius = 0.2f; }), 12); }, 1},
    {"Orientation", [] { return packedWord(kCircle, 20); }, 1},
    {"CircleWidth", [] { return packedWord(kCircle, 24); }, 12},
    {"PatternKeepsItsLowFourBits", [] { return packedWord(kCircle, 28); }, 5},
    {"CircleColourBlue", [] { return packedWord(kCircle, 40); }, 1},
    {"CircleIntensity", [] { return packedWord(kCircle, 44); }, 3},
    // Bands.
    {"BandHeight", [] { return packedWord(kBand, 16); }, 300},
    {"BandHeightAtLeastOne",
     [] { return packedWord(with<GlowBand>(kBand, [](auto& b) { b.height = 0; }), 16); }, 1},
    {"BandIntensity", [] { return packedWord(kBand, 20); }, 0.6f},
    {"OpacityOfOneAndAHalfGivesOne",
     [] { return packedWord(with<GlowBand>(kBand, [](auto& b) { b.opacity = 1.5f; }), 24); }, 1},
    // Walls.
    {"WallThickness", [] { return packedWord(kWall, 20); }, 35},
    {"WallFirstOpacity", [] { return packedWord(kWall, 28); }, 0.35f},
    {"WallSecondOpacityClamped",
     [] { return packedWord(with<GlowWall>(kWall, [](auto& w) { w.secondOpacity = 1.5f; }), 44); },
     1},
    {"WallSecondColourGreen", [] { return packedWord(kWall, 52); }, 1},
    // The second intensity is only floored: the callers drive the foam above 1.
    {"WallSecondIntensityOfOneAndAHalfStays",
     [] { return packedWord(with<GlowWall>(kWall, [](auto& w) { w.secondIntensity = 1.5f; }), 60); },
     1.5f},
    {"WallNegativeSecondIntensityGivesZero",
     [] { return packedWord(with<GlowWall>(kWall, [](auto& w) { w.secondIntensity = -1; }), 60); }, 0},
    // Sheets.
    {"SheetSpeed", [] { return packedWord(kSheet, 12); }, 600},
    {"SheetSeedKeepsItsLow24Bits", [] { return packedWord(kSheet, 24); }, 0x123456},
    {"SheetLayerOpacity", [] { return packedWord(kSheet, 28); }, 0.35f},
    {"SheetUpperIsAtLeastTheLower",
     [] { return packedWord(with<GlowSheet>(kSheet, [](auto& s) { s.upperHeight = 2; }), 52); }, 10},
    {"SheetStrength", [] { return packedWord(kSheet, 56); }, 0.8f},
    {"SheetParticleShape", [] { return packedWord(kSheet, 60); }, 2},
    {"SheetRebirthPeriodAtLeastAHundredth",
     [] { return packedWord(with<GlowSheet>(kSheet, [](auto& s) { s.rebirthPeriod = 0; }), 64); },
     0.01f},
    {"SheetOutwardSpeedUnclamped",
     [] { return packedWord(with<GlowSheet>(kSheet, [](auto& s) { s.outwardSpeed = -2; }), 76); }, -2},
    {"SheetFallUnclamped",
     [] { return packedWord(with<GlowSheet>(kSheet, [](auto& s) { s.fall = -70; }), 92); }, -70},
    {"SheetDarkening", [] { return packedWord(kSheet, 104); }, 0.3f},
    {"SheetFlickerDepth", [] { return packedWord(kSheet, 108); }, 0.25f},
    // Placements of skins and splats.
    {"PlacementTranslation", [] { return splatWord(kPlacement, 52); }, 200},
    {"PlacementColourRed", [] { return splatWord(kPlacement, 64); }, 1},
    {"PlacementIntensity", [] { return splatWord(kPlacement, 76); }, 1.5f},
    {"PlacementOpacity", [] { return splatWord(kPlacement, 80); }, 0.75f},
    {"SplatDrift", [] { return splatWord(kPlacement, 84); }, 4},
    {"PlacementSeedKeepsItsLow24Bits", [] { return splatWord(kPlacement, 88); }, 0xABCDEF},
    {"SplatSetSize", [] { return splatWord(kPlacement, 92); }, 9},
    {"TailOfOneGivesJustBelow",
     [] { return splatWord(with<GlowInstance>(kPlacement, [](auto& p) { p.tail = 1; }), 96); }, 0.99f},
    {"SplatVertexCountIsZero", [] { return splatWord(kPlacement, 100); }, 0},
    {"JitterRateOfSevenGivesThree",
     [] { return splatWord(with<GlowInstance>(kPlacement, [](auto& p) { p.jitterRate = 7; }), 124); },
     3},
    {"ModeOfMinusOneStays",
     [] { return splatWord(with<GlowInstance>(kPlacement, [](auto& p) { p.mode = -1; }), 112); }, -1},
    {"PhaseKeepsItsFraction",
     [] { return splatWord(with<GlowInstance>(kPlacement, [](auto& p) { p.phase = 2.25f; }), 116); },
     0.25f},
    {"NegativePhaseKeepsItsFractionAbove0",
     [] { return splatWord(with<GlowInstance>(kPlacement, [](auto& p) { p.phase = -0.25f; }), 116); },
     0.75f},
    {"NaNPhaseGivesZero",
     [] { return splatWord(with<GlowInstance>(kPlacement, [](auto& p) { p.phase = kNaN; }), 116); }, 0},
    {"ModeAmount", [] { return splatWord(kPlacement, 120); }, 4},
    {"SkinOutlineCountInPlaceOfTheDrift", [] { return skinWord(kPlacement, kSkin, 84); }, 30},
    {"SkinOutlineCountKeptWithinItsTriangles",
     [] { return skinWord(kPlacement, Skin{nullptr, 40, nullptr, 70, 99, nextGeneration()}, 84); }, 70},
    {"SkinSetSizeIsItsTriangles", [] { return skinWord(kPlacement, kSkin, 92); }, 70},
    {"SkinVertexCount", [] { return skinWord(kPlacement, kSkin, 100); }, 40},
};

class GlowPackingTest : public ::testing::TestWithParam<PackingCase> {};

// Compared as floats within rounding, since a colour byte arrives as a fraction of 255: 0x99 is
// 153 / 255, or 0.6.
TEST_P(GlowPackingTest, PutsTheWordWhereTheShaderReadsIt) {
  EXPECT_FLOAT_EQ(GetParam().packed(), GetParam().expected);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GlowPackingTest, ::testing::ValuesIn(kPacking),
                         [](const auto& info) { return std::string(info.param.name); });

// A record whose geometry is not finite draws nothing; the others keep their order.
TEST(GlowPacking, LeavesOutRecordsWhoseGeometryIsNotFinite) {
  std::vector<GlowLine> lines(5, kLine);
  lines[1].to.y = kNaN;
  lines[3].width = kInfinity;
  lines[2].intensity = 9;  // a clamped field: not a reason to leave it out
  lines[4].from.x = 42;
  GlowItem items[kGlowBatch]{};
  ASSERT_EQ(packGlowItems(lines, items), 3u);
  // Word 7 is byte 28, the line's intensity.
  EXPECT_EQ(items[1].words[7], 9);
  EXPECT_EQ(items[2].words[0], 42);

  // Packs a single record of whichever kind it is given into a fresh buffer and returns how many
  // items came out: 0 when it was left out.
  const auto one = [&](auto record) {
    GlowItem out[kGlowBatch]{};
    return packGlowItems(std::span<const decltype(record)>(&record, 1), out);
  };
  EXPECT_EQ(one(with<GlowCircle>(kCircle, [](auto& c) { c.radius = kNaN; })), 0u);
  EXPECT_EQ(one(with<GlowCircle>(kCircle, [](auto& c) { c.orientation.x = kNaN; })), 0u);
  EXPECT_EQ(one(with<GlowBand>(kBand, [](auto& b) { b.height = kNaN; })), 0u);
  // An infinity of either sign counts as broken geometry; the line above had a positive one.
  EXPECT_EQ(one(with<GlowWall>(kWall, [](auto& w) { w.thickness = -kInfinity; })), 0u);
  EXPECT_EQ(one(with<GlowSheet>(kSheet, [](auto& s) { s.centre.z = kNaN; })), 0u);
  // The upper height is normally raised to the lower one, but a NaN there drops the sheet instead
  // of being replaced.
  EXPECT_EQ(one(with<GlowSheet>(kSheet, [](auto& s) { s.upperHeight = kNaN; })), 0u);

  GlowInstance broken = kPlacement;
  // The Y translation, one element of the placement matrix, is enough to drop the whole placement.
  broken.placement[13] = kNaN;
  const GlowInstance placements[] = {broken, kPlacement};
  EXPECT_EQ(packGlowItems(kSkin, placements, items), 1u);
  EXPECT_EQ(items[0].words[13], 200) << "the finite placement comes first";
}

// Whatever word of a record is a NaN or an infinity, what reaches the shader is
// finite, or the record is left out.
template <class Record, class Pack>
void expectEveryPackedWordFinite(const Record& record, Pack pack) {
  // Covers the record as raw 4-byte words from the first to the last, so colours and seeds get the
  // bit patterns of a NaN or an infinity as well, and a field added later is included without a
  // change here.
  tsn::testing::forEachNotFiniteWord(
      record, tsn::testing::wordsFrom(0, sizeof(Record) / 4 - 1), [&](const Record& changed, std::size_t word) {
        GlowItem items[kGlowBatch]{};
        const std::size_t packed = pack(changed, items);
        // Both outcomes are allowed: a field that can be clamped yields one item, broken geometry
        // none. Only a word that is not finite inside a packed item fails.
        EXPECT_LE(packed, 1u);
        if (packed == 1) {
          // Looks through the whole item, unused words included; -1 means that nothing was found.
          // On failure the message names the record's word and the value put there.
          EXPECT_EQ(tsn::testing::firstNotFinite(&items[0], sizeof items[0]), -1)
              << "record word " << word << " as " << *reinterpret_cast<const float*>(
                                                        reinterpret_cast<const unsigned char*>(&changed) + word * 4);
        }
      });
}

TEST(GlowPacking, NoWordThatIsNotFiniteReachesTheShader) {
  tsn::testing::listenToTheLog();
  // The array has decayed to a pointer by the time it arrives here, so its length must be given
  // again. It matches the kGlowBatch items that the helper declares.
  const auto plain = [](const auto& record, GlowItem* items) {
    return packGlowItems(std::span(&record, 1), GlowItems(items, kGlowBatch));
  };
  expectEveryPackedWordFinite(kLine, plain);
  expectEveryPackedWordFinite(kCircle, plain);
  expectEveryPackedWordFinite(kBand, plain);
  expectEveryPackedWordFinite(kWall, plain);
  expectEveryPackedWordFinite(kSheet, plain);
  // The same placement is packed once with a skin and once with splats, because the two fill some
  // words differently, such as the drift and the vertex count.
  expectEveryPackedWordFinite(kPlacement, [](const GlowInstance& placement, GlowItem* items) {
    return packGlowItems(kSkin, {&placement, 1}, GlowItems(items, kGlowBatch));
  });
  expectEveryPackedWordFinite(kPlacement, [](const GlowInstance& placement, GlowItem* items) {
    return packGlowItems(Splats{nullptr, 9, nextGeneration()}, {&placement, 1}, GlowItems(items, kGlowBatch));
  });
}

// A sheet of NaNs wherever it can still be drawn packs as the sheet holding
// each clamp's lower end (0 where nothing is clamped), and each cause is told
// once a load.
TEST(GlowPacking, ASheetOfNaNsIsTheSheetOfItsLowerEndsAndSaysEachCauseOnce) {
  // Needed before the packing, as the warnings counted below are the ones logged from here on.
  tsn::testing::listenToTheLog();
  // And the rest: the front's, the particles' size and brightness, the light.
  tsn::testing::NaNTwins<GlowSheet> twins = tsn::testing::sheetTwins(kSheet);
  // Each call prepares one field in both twins: a NaN in one and, in the other, the value given
  // here. Not every lower end is 0: speed goes to 1 and the rebirth period to 0.01. A changed
  // clamp has to be changed here too.
  twins.set(&GlowSheet::speed, 1);
  twins.set(&GlowSheet::elapsed, 0);
  twins.set(&GlowSheet::range, 0);
  twins.set(&GlowSheet::rebirthPeriod, 0.01f);
  twins.set(&GlowSheet::size, 0);
  twins.set(&GlowSheet::brightness, 0);
  twins.set(&GlowSheet::intensity, 0);
  twins.set(&GlowSheet::frontStrength, 0);
  twins.set(&GlowSheet::opacity, 0);
  const GlowSheet& nan = twins.nan;
  const GlowSheet& lower = twins.lower;
  GlowItem fromNaN[kGlowBatch]{};
  GlowItem fromLower[kGlowBatch]{};
  ASSERT_EQ(packGlowItems(std::span(&nan, 1), fromNaN), 1u);
  // Fewer warnings than fields, because related fields share a cause: outward, upward and swirl
  // speed, drag and fall are told in a single sentence.
  EXPECT_EQ(tsn::testing::warnings().size(), 10u);
  ASSERT_EQ(packGlowItems(std::span(&lower, 1), fromLower), 1u);
  // Compared byte for byte, which is stricter than comparing floats: a negative zero in place of a
  // zero would fail.
  EXPECT_EQ(std::memcmp(&fromNaN[0], &fromLower[0], sizeof(GlowItem)), 0);

  EXPECT_THAT(tsn::testing::warnings(),
              ::testing::Contains("A glow sheet's outward, upward or swirl speed, drag or fall was not a "
                                  "finite number, so the sheet is drawn with 0 instead."));
  EXPECT_THAT(tsn::testing::warnings(),
              ::testing::Contains("A glow sheet's rebirth period was not a finite number, so the sheet is "
                                  "drawn with 0.01 instead."));
  // The same NaNs again in the same load add nothing. The count of 10 also shows that the sheet of
  // lower ends, packed in between, caused no warning.
  packGlowItems(std::span(&nan, 1), fromNaN);
  EXPECT_EQ(tsn::testing::warnings().size(), 10u) << "once a load";
  // Starts a new load, after which each of the ten causes may be told once more: 10 + 10 = 20.
  newInputLoad();
  packGlowItems(std::span(&nan, 1), fromNaN);
  EXPECT_EQ(tsn::testing::warnings().size(), 20u) << "and once more in the next";
}

// What lies beyond the batch is neither packed nor reported except through the count returned, so
// a caller with more records has to split them first.
TEST(GlowPacking, TakesAtMostABatch) {
  const std::vector<GlowBand> bands(130, kBand);
  GlowItem items[kGlowBatch]{};
  EXPECT_EQ(packGlowItems(bands, items), kGlowBatch);
}

// Every value differs from its neighbours, so swapped fields are noticed. Column 3, row 0 must
// arrive at index 3 x 4 + 0 = 12, which fixes the column-by-column order of the matrix.
TEST(GlowHeader, CarriesTheCameraTheTargetAndThePass) {
  Camera view;
  view.position = {1, 2, 3};
  view.forward = {0, 1, 0};
  view.viewProjection[3][0] = 5;  // column 3, row 0
  const GlowHeader plain = glowHeader(view, 10000, 1920, 1080, 12.5f, false);
  EXPECT_EQ(plain.viewProjection[12], 5);
  EXPECT_EQ(plain.cameraPosition[2], 3);
  EXPECT_EQ(plain.farPlane, 10000);
  EXPECT_EQ(plain.cameraForward[1], 1);
  EXPECT_EQ(plain.clock, 12.5f);
  EXPECT_EQ(plain.reserved, 0);
  EXPECT_EQ(plain.targetWidth, 1920);
  EXPECT_EQ(plain.targetHeight, 1080);
  EXPECT_EQ(plain.passMode, 1);
  EXPECT_EQ(glowHeader(view, 10000, 1920, 1080, 0, true).passMode, 2) << "a doubled skin pass";
}

// The clock is cut to what is left after whole hours: 30 hours and 7 seconds give 7. Below 3600 a
// float still steps by 1/4096 or finer, while near 108,007 it steps by 1/128, coarse enough to
// make motion uneven.
TEST(GlowHeader, TheClockWrapsEveryHour) {
  EXPECT_FLOAT_EQ(glowClock(12.25), 12.25f);
  EXPECT_FLOAT_EQ(glowClock(3600.5), 0.5f);
  EXPECT_FLOAT_EQ(glowClock(3600.0 * 30 + 7), 7.0f);
  EXPECT_FLOAT_EQ(glowClock(3599.75), 3599.75f);
}

// Three placements of 70 triangles give 630 cover vertices. Their 30 outlines take 6 vertices
// each, 540 in all, and a doubled pass takes twice that.
TEST(GlowVertexCounts, FollowTheSkinsAndSplats) {
  const Skin skin{nullptr, 40, nullptr, 70, 30, nextGeneration()};
  EXPECT_EQ(skinCoverVertices(skin, 3), 3u * 70 * 3);
  EXPECT_EQ(skinOutlineVertices(skin, 3, false), 3u * 30 * 6);
  EXPECT_EQ(skinOutlineVertices(skin, 3, true), 3u * 30 * 12);
  // An outline count above the triangles draws b x 6 vertices a placement.
  const Skin tooMany{nullptr, 40, nullptr, 70, 200, nextGeneration()};
  // The cap is the one that packing applies to the outline word, so the vertices drawn and the
  // count the shader reads agree.
  EXPECT_EQ(skinOutlines(tooMany), 70u);
  EXPECT_EQ(skinOutlineVertices(tooMany, 1, false), 70u * 6);
  EXPECT_EQ(splatVertices(Splats{nullptr, 9, nextGeneration()}, 64), 64u * 9 * 6);
  // Counts a 32-bit draw cannot hold are not cut short.
  const Skin huge{nullptr, 1, nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nextGeneration()};
  // About 3.3 million million vertices. The product has to be worked out in 64 bits, since a
  // 32-bit one would wrap to a small count that looks valid.
  EXPECT_EQ(skinOutlineVertices(huge, 64, true), 64ull * 0xFFFFFFFFull * 12);
}

}  // namespace

namespace {

// Unlike a broken record, pack data is repaired in place: the three bad values become 0 and the
// finite ones, negatives included, keep their place and value.
TEST(GlowPackData, WordsThatAreNotFiniteAreUploadedAs0AndToldOnce) {
  tsn::testing::listenToTheLog();
  const float given[] = {1.5f, kNaN, -2, kInfinity, -kInfinity, 0.25f};
  std::vector<std::uint8_t> bytes(sizeof given);
  // The data is handled as plain bytes, so the floats are copied in and out with memcpy instead of
  // being read through a cast pointer.
  std::memcpy(bytes.data(), given, sizeof given);
  makePackDataFinite(bytes);
  float uploaded[6];
  std::memcpy(uploaded, bytes.data(), sizeof uploaded);
  EXPECT_THAT(uploaded, ::testing::ElementsAre(1.5f, 0, -2, 0, 0, 0.25f));
  // ElementsAre asks for exactly this one warning, although a NaN and both infinities were
  // replaced.
  EXPECT_THAT(tsn::testing::warnings(),
              ::testing::ElementsAre("A value of a skin's or splat set's records was not a finite number, so it "
                                     "is drawn as 0."));
}

}  // namespace
