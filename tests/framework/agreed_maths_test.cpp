// The squad's agreed sine, cosine and arc tangent against golden vectors made by
// agreed_maths_vectors.py's mirror of them, bit for bit, in both builds: a copy
// whose bits differ would judge and place otherwise than the rest of the squad.
#include "framework/agreed_maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "framework/agreed_maths_vectors.h"

namespace {

using tsn::testing::AgreedMathsRow;

double evaluate(const AgreedMathsRow& row) {
  const double first = std::bit_cast<double>(row.first);
  switch (row.function) {
    case tsn::testing::AgreedSin: return tsn::agreed::sin(first);
    case tsn::testing::AgreedCos: return tsn::agreed::cos(first);
    case tsn::testing::AgreedAtan2: return tsn::agreed::atan2(first, std::bit_cast<double>(row.second));
  }
  return 0.0;
}

std::string shown(std::uint64_t bits) { return fmt::format("{:#018x} ({})", bits, std::bit_cast<double>(bits)); }

// Every row at once, the first few that differ shown in full: a wrong constant
// or a fused multiply-add moves hundreds of rows.
TEST(AgreedMathsTest, GivesTheGoldenBitsOfEveryRow) {
  constexpr int kShown = 12;
  int differing = 0;
  for (std::size_t i = 0; i < std::size(tsn::testing::kAgreedMathsRows); ++i) {
    const AgreedMathsRow& row = tsn::testing::kAgreedMathsRows[i];
    const std::uint64_t got = std::bit_cast<std::uint64_t>(evaluate(row));
    if (got == row.result) continue;
    if (++differing <= kShown) {
      ADD_FAILURE() << "row " << i << ", " << row.name << ": of " << shown(row.first)
                    << (row.function == tsn::testing::AgreedAtan2 ? " and " + shown(row.second) : "") << " gave "
                    << shown(got) << ", expected " << shown(row.result);
    }
  }
  EXPECT_EQ(differing, 0) << "of " << std::size(tsn::testing::kAgreedMathsRows) << " rows";
}

}  // namespace
