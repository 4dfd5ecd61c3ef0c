// The 28 records as written: a transcription slip in a pattern or a step list
// shows here before it shows as a feature that silently stays off.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "fixtures/synthetic_image/planted_records.h"
#include "game/signatures.h"

namespace {

using namespace tsn::gamelib;
namespace sig = tsn::gamelib::signatures;

// Walks sig::all() and the table below side by side. Row i must describe record i, so a record
// added, removed or moved needs the same change in the table.
TEST(Signatures, EveryRecordHasItsStatedCellsAndSteps) {
  struct Expected {
    int number;
    std::uint64_t cells;  // 0 for a text record
    std::uint64_t steps;
  };
  const Expected expected[] = {
      {1, 45, 4},  {2, 45, 4},  {3, 0, 1},   {4, 33, 1},   {5, 26, 0},  {6, 54, 0},  {7, 36, 4},
      {8, 40, 4},  {9, 39, 4},  {10, 29, 2}, {11, 36, 6},  {12, 84, 0}, {13, 69, 4}, {14, 67, 4},
      {15, 118, 6}, {16, 99, 6}, {17, 99, 4}, {18, 99, 4},  {19, 74, 6}, {20, 66, 6}, {21, 103, 2},
      {22, 29, 1}, {23, 0, 6},  {24, 0, 4},  {25, 0, 4},   {26, 0, 5},  {27, 0, 3},  {28, 47, 6},
  };
  const auto records = sig::all();
  // This has to be fatal: the loop runs over records.size() and indexes expected with the same i,
  // so a longer record list would read past the table.
  ASSERT_EQ(records.size(), std::size(expected));
  std::set<std::string> names;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    const auto& want = expected[i];
    // Fatal as well, since after one number out of place each later row would be held against the
    // wrong record.
    ASSERT_EQ(record.number, want.number);
    // insert gives false in .second when the name is already in the set, so two records with one
    // name fail here.
    EXPECT_TRUE(names.insert(record.name).second) << record.name;
    // Comparing the two null tests for inequality means exactly one of the pointers is set: both
    // null fails, and so does both set.
    EXPECT_NE(record.pattern == nullptr, record.text == nullptr) << record.number;
    if (record.pattern) {
      EXPECT_EQ(record.pattern->cellCount, want.cells) << "record " << record.number;
      EXPECT_EQ(record.pattern->stepCount, want.steps) << "record " << record.number;
      EXPECT_EQ(record.pattern->disabled, 0) << "record " << record.number;
      // A pattern has to begin with a fixed byte, not a wildcard.
      EXPECT_EQ(record.pattern->cells[0].wildcard, 0) << "record " << record.number << " starts with a wildcard";
    } else {
      // A text record has no cells, so its row must say 0. This catches a row that expects a
      // pattern where the record holds a text.
      EXPECT_EQ(want.cells, 0u) << "record " << record.number;
      EXPECT_EQ(record.text->stepCount, want.steps) << "record " << record.number;
      EXPECT_NE(record.text->text == nullptr, record.text->wideText == nullptr) << record.number;
    }
  }
}

// Compares the used cells only and ignores the steps. The stored byte counts even under a
// wildcard, so two wildcard cells with different bytes make the patterns differ.
bool sameCells(const Signature& a, const Signature& b) {
  if (a.cellCount != b.cellCount) return false;
  for (std::uint64_t i = 0; i < a.cellCount; ++i) {
    if (a.cells[i].wildcard != b.cells[i].wildcard || a.cells[i].byte != b.cells[i].byte) return false;
  }
  return true;
}

// These records match the same place in the code and part ways only in the walk that follows, so
// an edit to the bytes of one must be made to the others too.
TEST(Signatures, SharedPatternsShareTheirBytesAndDifferInTheirSteps) {
  EXPECT_TRUE(sameCells(sig::kClipPlaneCount, sig::kClipPlaneArray));
  EXPECT_EQ(sig::kClipPlaneCount.steps[2].operand, 11);
  EXPECT_EQ(sig::kClipPlaneArray.steps[2].operand, 24);
  // With the next line this ties three patterns together: both comparisons are against the same
  // first one.
  EXPECT_TRUE(sameCells(sig::kSubmitPendingViewWork, sig::kSetViewFrameBuffer));
  EXPECT_TRUE(sameCells(sig::kSubmitPendingViewWork, sig::kSetViewRectangle));
  EXPECT_STREQ(sig::kRegisterHandler.text, sig::kUnregisterHandler.text);
}

TEST(Signatures, SpotChecksOfBytesTextsAndOperands) {
  // First and last cells of a few patterns, and the operands that select code.
  EXPECT_EQ(sig::kRendererContext.cells[0].byte, 0x48);
  // No cell count in the table above exceeds 118, so index 117 can only be the last cell of the
  // 118-cell record.
  EXPECT_EQ(sig::kRendererContext.cells[117].wildcard, 1);
  EXPECT_EQ(sig::kGroundEffectFunction.cells[32].byte, 0x00);
  EXPECT_EQ(sig::kGroundEffectFunction.cells[29].byte, 0x8B);
  EXPECT_EQ(sig::kGroundEffectFunction.steps[0].operand, -54);
  EXPECT_EQ(sig::kContextOffset.cells[28].byte, 0xC3);
  EXPECT_EQ(sig::kTouchView.cells[102].byte, 0x00);
  // Cells 98 and 99 sit on either side of the step from wildcard to byte, so a cell lost or added
  // before them tends to show here.
  EXPECT_EQ(sig::kTouchView.cells[98].wildcard, 1);
  EXPECT_EQ(sig::kTouchView.cells[99].byte, 0x01);
  EXPECT_EQ(sig::kUnregisterHandler.steps[1].operand, 0x5E3C148);
  EXPECT_EQ(sig::kMainThreadId.steps[3].operand, 0xD8B);
  EXPECT_EQ(sig::kAgentViewsSecond.steps[0].operand, -29);
  EXPECT_STREQ(sig::kCreateTexture2D.steps[3].text, "BGFX texture create failed. Format %u, dims: %u %u, flags %u");
  // Building a string compares the characters; comparing the bare pointer with the literal would
  // compare addresses.
  EXPECT_EQ(std::u16string(sig::kEffectFunction.wideText), u"Did not create effect for EffectDef '%s'");
  EXPECT_EQ(sig::kEffectFunction.steps[0].op, StepOp::FunctionStart);
}

}  // namespace

namespace {

TEST(Signatures, PlantedRecordsResolveToTheirRvas) {
  tsn::fixtures::SyntheticImage image;
  const auto planted = tsn::fixtures::plantRecords(image, 0x1200);
  const auto bytes = image.build();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  for (const auto& p : planted) {
    // Record numbers start at 1 and the list is in number order, which the first test checks, so
    // record 1 is at index 0.
    const auto& record = sig::all()[p.number - 1];
    const auto rva = record.pattern ? file->find(*record.pattern) : file->findByText(*record.text);
    // An empty optional never equals a value, so a record that does not resolve fails here just as
    // one that resolves to the wrong place does.
    EXPECT_EQ(rva, p.rva) << "record " << p.number << " " << record.name;
  }
  // A record not planted resolves to nothing.
  EXPECT_EQ(file->find(sig::kCombatEventFunction), std::nullopt);
}

}  // namespace
