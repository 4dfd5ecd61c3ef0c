// The members' reports of a closed step and squares as JSON: each report read
// whole or left out with one bounded line, whatever a peer sent.
#include "encounters/mursaat_overseer/piece_reports.h"

#include <gtest/gtest.h>

#include <random>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "fixtures/json_mutation.h"

namespace {

using namespace tsn::mursaat_overseer;
using nlohmann::json;

// Feeds hand-written and randomly mutated reports to readReports and compares what it returns with
// what it logs. A report either comes back as a PieceReport or costs one error line, so both
// outputs are read together. The fake host and the log are started afresh for each case or round,
// which keeps one case's lines out of the next. The square conversions, which explain a refusal in
// a returned text, are checked separately.
tsn::server::ClosedStep stepOf(std::vector<json> reports) { return {"pieces", 1, std::move(reports)}; }

TEST(PieceReports, EachReportReadsWholeOrIsLeftOut) {
  struct Case {
    const char* name;
    json report;
    // Empty means the report must be left out, and then exactly one log line is expected.
    std::optional<PieceReport> read;
  };
  // Numbers are cut toward zero before the board's range of 0 to 11 applies, so 11.99 reads as 11
  // and -0.5 as 0, while 12 is refused. A boolean counts as a number here, but text never does. A
  // square needs both its file and its rank; having one without the other refuses the whole
  // report, even with a good id.
  const Case cases[] = {
      {"an id alone", {{"id", 7}}, PieceReport{7, {}, false}},
      {"on a square", {{"id", 7}, {"file", 5}, {"rank", 1}}, PieceReport{7, {5, 1}, true}},
      {"fractions cut toward zero", {{"id", 7.9}, {"file", 5.9}, {"rank", 11.99}}, PieceReport{7, {5, 11}, true}},
      {"a negative fraction just above -1 is 0", {{"id", 7}, {"file", -0.5}, {"rank", 0}}, PieceReport{7, {0, 0}, true}},
      {"a boolean id", {{"id", true}}, PieceReport{1, {}, false}},
      {"other keys ignored", {{"id", 7}, {"plan", {{"x", 1}}}}, PieceReport{7, {}, false}},
      {"the lowest id", {{"id", -2147483648ll}}, PieceReport{-2147483647 - 1, {}, false}},
      {"no id", {{"file", 5}, {"rank", 1}}, std::nullopt},
      {"an id past i32", {{"id", 2147483648ll}}, std::nullopt},
      {"a huge id", {{"id", 1e300}}, std::nullopt},
      {"an id that is text", {{"id", "7"}}, std::nullopt},
      {"a file without a rank", {{"id", 7}, {"file", 5}}, std::nullopt},
      {"a file far off the board", {{"id", 7}, {"file", 1e300}, {"rank", 1}}, std::nullopt},
      {"rank 12", {{"id", 7}, {"file", 5}, {"rank", 12}}, std::nullopt},
      {"a rank that is text", {{"id", 7}, {"file", 5}, {"rank", "1"}}, std::nullopt},
      {"not an object", json::array({7, 5, 1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    const std::vector<PieceReport> read = readReports(stepOf({c.report}));
    const std::vector<std::string> lines = tsn::testing::fakeHost().texts();
    tsn::log::end();
    if (c.read) {
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0], *c.read);
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_TRUE(read.empty());
      ASSERT_EQ(lines.size(), 1u);
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // check; the reason after it is left free.
      EXPECT_EQ(lines[0].rfind("ERROR  MO left out a report of step 'pieces' that did not read: ", 0), 0u) << lines[0];
    }
  }
}

TEST(PieceReports, SquaresAsJson) {
  EXPECT_EQ(squareToJson(Square{3, 4}), json::parse("[3,4]"));
  EXPECT_EQ(squareToJson(std::nullopt), json(nullptr));
  EXPECT_EQ(squareFromJson(json::parse("[3,4]")).square, (Square{3, 4}));
  EXPECT_EQ(squareFromJson(json::parse("[12,3]")).why, "square [12,3] is off the board");
  EXPECT_FALSE(squareFromJson(json::parse("[3]")).square);
  EXPECT_FALSE(squareFromJson(json::parse("{\"file\":3}")).square);
  const SquareRead none = optionalSquareFromJson(nullptr);
  // Null is a valid way to say there is no square. Both it and a failed read leave the square
  // empty, so callers tell them apart by whether the reason is empty.
  EXPECT_FALSE(none.square);
  EXPECT_TRUE(none.why.empty());
  EXPECT_EQ(optionalSquareFromJson(json::parse("[0,11]")).square, (Square{0, 11}));
}

// Mutated reports (kinds swapped, keys dropped, huge and fractional numbers,
// deep nesting): no fault, and each report read or left out with one short line.
TEST(PieceReports, MutatedReportsNeverFault) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 engine(48);
  for (int round = 0; round < 400; ++round) {
    std::vector<json> reports;
    for (int i = 0; i < 4; ++i) {
      json report = {{"id", 100 + i}, {"file", i}, {"rank", 1}};
      for (int k = 0; k < 3; ++k) tsn::testing::mutate(report, engine);
      reports.push_back(std::move(report));
    }
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    const std::vector<PieceReport> read = readReports(stepOf(reports));
    const std::vector<std::string> lines = tsn::testing::fakeHost().texts();
    tsn::log::end();
    // No report may vanish silently or be logged twice: with four sent, three read means exactly
    // one line.
    EXPECT_EQ(read.size() + lines.size(), reports.size());
    // The bound keeps a peer's huge value from being copied whole into the log.
    for (const std::string& line : lines) EXPECT_LT(line.size(), 200u) << line;
    for (const PieceReport& report : read) {
      // Without a square the report's square field carries no meaning, so its range is not
      // checked.
      if (!report.hasSquare) continue;
      EXPECT_GE(report.square.file, 0);
      EXPECT_LE(report.square.file, 11);
      EXPECT_GE(report.square.rank, 0);
      EXPECT_LE(report.square.rank, 11);
    }
  }
}

}  // namespace
