// The step walk, op by op, over a small synthetic image whose bytes are known.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/synthetic_image/synthetic_image.h"
#include "game/pe_file.h"

namespace {

using tsn::fixtures::SyntheticImage;
using namespace tsn::gamelib;

// Builds a step that uses only its operand. The two helpers below fill one text pointer each and
// leave the operand at 0.
Step op(StepOp o, std::int64_t operand = 0) { return {o, operand, nullptr, nullptr}; }
Step text(const char* s) { return {StepOp::Text, 0, s, nullptr}; }
Step wide(const char16_t* s) { return {StepOp::WideText, 0, nullptr, s}; }

// The three bytes of the lea before its displacement are at 0x1100, so the field is at 0x1103. A
// rel32 counts from the end of its own four bytes, here 0x1107.
constexpr std::uint32_t kLeaText = 0x1103;   // displacement field of a lea to "hello"
constexpr std::uint32_t kLeaWide = 0x1113;   // ... to u"wide"
constexpr std::uint32_t kValues = 0x1120;    // 11 22 33 44 55 66 77 88
constexpr std::uint32_t kToEnd = 0x1130;     // rel32 to the image size
constexpr std::uint32_t kToLast = 0x1134;    // rel32 to the image size - 1
// rel32 to -1, one byte before the image.
constexpr std::uint32_t kToNegative = 0x1138;
// The field ends at 0x1140, so the displacement to 0x1200 is 0xC0.
constexpr std::uint32_t kToCode = 0x113C;    // rel32 to 0x1200

// One walk: the steps run from start, and expected is the final position, or nullopt when the walk
// has to fail.
struct StepCase {
  const char* name;
  std::vector<Step> steps;
  std::int64_t start;
  std::optional<std::int64_t> expected;  // relative values are filled in below
};

class StepsTest : public ::testing::Test {
 protected:
  // Lays out all the bytes, texts and function ranges first, since build() turns them into the
  // file that is parsed. The tests then only read it.
  void SetUp() override {
    image_.write(0x1100, {0x48, 0x8D, 0x0D});
    image_.writeRel32(kLeaText, image_.appendText("hello"));
    image_.write(0x1110, {0x48, 0x8D, 0x15});
    image_.writeRel32(kLeaWide, image_.appendWideText(u"wide"));
    image_.write(kValues, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    image_.writeRel32(kToEnd, image_.imageSize());
    image_.writeRel32(kToLast, image_.imageSize() - 1);
    image_.writeRel32(kToNegative, -1);
    image_.writeRel32(kToCode, 0x1200);
    image_.writeRel32(0x1500, 0x1200);  // for walks that move away from the match
    // The higher range is added first, so the FunctionStart cases do not lean on the ranges being
    // added in address order. Between the two, 0x1180 to 0x11FF belongs to no function.
    image_.addFunction(0x1200, 0x1280);
    image_.addFunction(0x1100, 0x1180);
    bytes_ = image_.build();
    file_ = PeFile::parse(bytes_);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use file_
    // without checking it.
    ASSERT_TRUE(file_.has_value());
    // "AA ?? ?? BB CC ?? DD": two wildcard runs, at offsets 1 and 5.
    const Cell cells[] = {{0, 0xAA}, {1, 0}, {1, 0}, {0, 0xBB}, {0, 0xCC}, {1, 0}, {0, 0xDD}};
    // Gives seven cells, with wildcards at 1, 2 and 5. The expected offsets in the AdvWcard test
    // are counted from this layout.
    for (const Cell& cell : cells) pattern_.cells[pattern_.cellCount++] = cell;
  }

  SyntheticImage image_;
  std::vector<std::uint8_t> bytes_;
  // Optional because a PeFile comes from parse, which can fail and runs only in SetUp.
  std::optional<PeFile> file_;
  Signature pattern_;
};

// Each op has cases where it succeeds and cases just past its limit where the walk must fail. No
// pattern is passed, so AdvWcard has a test of its own.
TEST_F(StepsTest, EachOpMovesOrChecksAsItShould) {
  // Signed, so that the differences below and the expected positions are computed in the type the
  // steps use.
  const std::int64_t size = image_.imageSize();
  // A position is valid from 0 to size - 1: from 0x1500, adding -0x1501 ends at -1 and fails.
  // Being in the image is not enough to read, since Rel32 may land on the last byte but a text
  // there fails for want of file bytes. Value ops compare little-endian and only at their own
  // width, so Value1 with 0x311 matches the byte 0x11. In the nested push case, 0x1500 and 0x1504
  // are pushed and the pop returns 0x1504. A function's range includes its start and excludes its
  // end: 0x1100 resolves, 0x1280 does not.
  const std::vector<StepCase> cases = {
      {"no steps gives the start", {}, 0x1500, 0x1500},
      {"Add moves forward", {op(StepOp::Add, 0x10)}, 0x1500, 0x1510},
      {"Add moves back", {op(StepOp::Add, -0x500)}, 0x1500, 0x1000},
      {"a walk ending below zero fails", {op(StepOp::Add, -0x1501)}, 0x1500, std::nullopt},
      {"a walk ending at the image size fails", {op(StepOp::Add, size - 0x1500)}, 0x1500, std::nullopt},
      {"a walk ending just inside the image resolves", {op(StepOp::Add, size - 0x1501)}, 0x1500, size - 1},
      {"Rel32 follows the displacement", {op(StepOp::Rel32)}, kToCode, 0x1200},
      {"Rel32 to the image size fails", {op(StepOp::Rel32)}, kToEnd, std::nullopt},
      {"Rel32 to the last byte resolves", {op(StepOp::Rel32)}, kToLast, size - 1},
      {"Rel32 before the image fails", {op(StepOp::Rel32)}, kToNegative, std::nullopt},
      {"Rel32 from bytes not in the file fails", {op(StepOp::Rel32)}, size + 8, std::nullopt},
      {"Text that matches keeps the position", {text("hello")}, kLeaText, kLeaText},
      {"Text that is a prefix fails", {text("hell")}, kLeaText, std::nullopt},
      {"Text that differs fails", {text("jello")}, kLeaText, std::nullopt},
      {"Text through a displacement out of the image fails", {text("hello")}, kToEnd, std::nullopt},
      {"Text where the file holds no bytes fails", {text("hello")}, kToLast, std::nullopt},
      {"WideText that matches keeps the position", {wide(u"wide")}, kLeaWide, kLeaWide},
      {"WideText that is a prefix fails", {wide(u"wid")}, kLeaWide, std::nullopt},
      {"narrow Text does not match a wide text", {text("wide")}, kLeaWide, std::nullopt},
      {"Value1 equal", {op(StepOp::Value1, 0x311)}, kValues, kValues},
      {"Value1 unequal", {op(StepOp::Value1, 0x22)}, kValues, std::nullopt},
      {"Value2 equal, little-endian", {op(StepOp::Value2, 0x2211)}, kValues, kValues},
      {"Value2 unequal", {op(StepOp::Value2, 0x1122)}, kValues, std::nullopt},
      {"Value4 equal", {op(StepOp::Value4, 0x44332211)}, kValues, kValues},
      {"Value4 unequal", {op(StepOp::Value4, 0x44332212)}, kValues, std::nullopt},
      {"Value8 equal", {op(StepOp::Value8, static_cast<std::int64_t>(0x8877665544332211))}, kValues, kValues},
      {"Value8 unequal", {op(StepOp::Value8, 0x44332211)}, kValues, std::nullopt},
      {"Value2 across the end of the file bytes fails",
       {op(StepOp::Value2, 0xCCCC)}, 0x1000 + 0x4000 - 1, std::nullopt},
      {"PushAddr and PopAddr come back",
       {op(StepOp::PushAddr), op(StepOp::Rel32), op(StepOp::PopAddr)}, kToCode, kToCode},
      {"PopAddr takes the latest push",
       {op(StepOp::PushAddr), op(StepOp::Add, 4), op(StepOp::PushAddr), op(StepOp::Add, 4), op(StepOp::PopAddr)},
       0x1500, 0x1504},
      {"PopAddr with an empty stack fails", {op(StepOp::PopAddr)}, 0x1500, std::nullopt},
      {"FunctionStart inside a function", {op(StepOp::FunctionStart)}, 0x1250, 0x1200},
      {"FunctionStart at a function's first byte", {op(StepOp::FunctionStart)}, 0x1100, 0x1100},
      {"FunctionStart at a function's end fails", {op(StepOp::FunctionStart)}, 0x1280, std::nullopt},
      {"FunctionStart between two functions fails", {op(StepOp::FunctionStart)}, 0x1190, std::nullopt},
      {"FunctionStart before the first function fails", {op(StepOp::FunctionStart)}, 0x10FF, std::nullopt},
      {"FunctionStart below zero fails", {op(StepOp::Add, -0x2000), op(StepOp::FunctionStart)}, 0x1500,
       std::nullopt},
      {"an unknown op fails", {op(static_cast<StepOp>(12))}, 0x1500, std::nullopt},
  };
  for (const StepCase& c : cases) {
    // Not fatal, so one failing op does not hide the others; the name tells which row it was.
    EXPECT_EQ(file_->runSteps(c.steps, nullptr, c.start), c.expected) << c.name;
  }
}

// AdvWcard n moves to the start of the nth wildcard run after the current offset in the pattern.
// The walk keeps that offset apart from the position, which other ops can send elsewhere.
TEST_F(StepsTest, AdvWcardWalksTheWildcardRunsOfThePattern) {
  const std::int64_t start = 0x1500;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::int64_t> expected;
  };
  // The runs start at offsets 1 and 5. From offset 2, inside the first run, the next one is at 5,
  // so the rest of the current run does not count. With no run left the offset stops at 7, the
  // cell count, which is still a valid place to go on from; 8 and -1 are not. In the last row
  // Rel32 moves the position to 0x1200 but leaves the offset at 0, so the result is 0x1501. An
  // offset taken from the position would be -0x300 and fail.
  const std::vector<Case> cases = {
      {"1 from the start lands on the first run", {op(StepOp::AdvWcard, 1)}, start + 1},
      {"2 from the start lands on the second run", {op(StepOp::AdvWcard, 2)}, start + 5},
      {"from inside a run it lands on the next run", {op(StepOp::Add, 2), op(StepOp::AdvWcard, 1)}, start + 5},
      {"past the last run it stops at the cell count", {op(StepOp::AdvWcard, 3)}, start + 7},
      {"stopped at the cell count the walk goes on",
       {op(StepOp::AdvWcard, 9), op(StepOp::Add, -7)}, start},
      {"an offset at the cell count is allowed", {op(StepOp::Add, 7), op(StepOp::AdvWcard, 1)}, start + 7},
      {"an offset past the cell count fails", {op(StepOp::Add, 8), op(StepOp::AdvWcard, 1)}, std::nullopt},
      {"a negative offset fails", {op(StepOp::Add, -1), op(StepOp::AdvWcard, 1)}, std::nullopt},
      {"it counts from the match, not from the position",
       {op(StepOp::PushAddr), op(StepOp::Rel32), op(StepOp::AdvWcard, 1)}, start + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_->runSteps(c.steps, &pattern_, start), c.expected) << c.name;
  }
  // The text scan's walks have no pattern: the offset stays at the match.
  EXPECT_EQ(file_->runSteps(std::vector<Step>{op(StepOp::AdvWcard, 2)}, nullptr, start), start);
}

}  // namespace
