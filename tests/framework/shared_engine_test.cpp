// The squad's shared engine against golden vectors made by Python's own
// Mersenne Twister (shared_engine_vectors.py), in both builds.
#include "framework/shared_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <type_traits>

#include "framework/shared_engine_vectors.h"

namespace {

using tsn::EngineUse;

TEST(SharedEngineTest, GivesTheGoldenOutputsOfItsRollAndUse) {
  for (const tsn::testing::EngineVector& vector : tsn::testing::kEngineVectors) {
    SCOPED_TRACE(vector.name);
    std::mt19937 engine = tsn::sharedEngine(EngineUse{vector.use}, vector.roll);
    std::array<std::uint32_t, 8> first{};
    for (std::uint32_t& output : first) output = static_cast<std::uint32_t>(engine());
    EXPECT_EQ(first, vector.first);
    // Eight outputs are drawn, so skipping 9,991 makes the next one the 10,000th.
    engine.discard(10'000 - 1 - first.size());
    EXPECT_EQ(static_cast<std::uint32_t>(engine()), vector.late);
  }
}

TEST(SharedEngineTest, TheStandardEngineItselfPassesTheStandardsCheck) {
  std::mt19937 engine;
  // The C++ standard fixes the 10,000th output of a default-seeded mt19937, so this checks the
  // library apart from sharedEngine's seeding.
  engine.discard(10'000 - 1);
  EXPECT_EQ(static_cast<std::uint32_t>(engine()), tsn::testing::kDefaultEngineLate);
  EXPECT_EQ(tsn::testing::kDefaultEngineLate, 4123659995u);
}

TEST(SharedEngineTest, ACopyDrawsWhatTheOriginalDraws) {
  std::mt19937 original = tsn::sharedEngine(EngineUse{3}, 99);
  // One draw first, so the copy must carry a state already under way.
  original();
  std::mt19937 kept = original;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(original(), kept());
}

// The use is its own type: a call with roll and use swapped must not compile.
static_assert(std::is_invocable_v<decltype(&tsn::sharedEngine), EngineUse, std::uint32_t>);
static_assert(!std::is_invocable_v<decltype(&tsn::sharedEngine), std::uint32_t, EngineUse>);
static_assert(!std::is_invocable_v<decltype(&tsn::sharedEngine), std::uint32_t, std::uint32_t>);

TEST(SharedEngineTest, DrawBelowRejectsOnlyTheUnevenTail) {
  // For 100, a draw is redrawn exactly when its product's low half is below
  // 2^32 mod 100 = 96.
  std::mt19937 engine = tsn::sharedEngine(EngineUse{3}, 1);
  // The mirror repeats the method on a copy. If drawBelow took one output more or fewer, the two
  // would fall out of step and later draws would differ.
  std::mt19937 mirror = engine;
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t got = tsn::drawBelow(engine, 100);
    std::uint64_t product = 0;
    do {
      product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(mirror())) * 100u;
    } while ((product & 0xFFFFFFFFu) < 96u);
    ASSERT_EQ(got, product >> 32);
    ASSERT_LT(got, 100u);
  }
  std::mt19937 one = tsn::sharedEngine(EngineUse{3}, 1);
  std::mt19937 before = one;
  // Below 1 the high half is 0 and 2^32 mod 1 is 0, so nothing is redrawn.
  EXPECT_EQ(tsn::drawBelow(one, 1), 0u);
  before.discard(1);
  EXPECT_EQ(one, before) << "a draw below 1 still takes one output";
  std::mt19937 whole = tsn::sharedEngine(EngineUse{3}, 1);
  std::mt19937 raw = whole;
  // With a bound of 2^32 the product is the output shifted up by 32 bits, so the output comes back
  // unchanged.
  EXPECT_EQ(tsn::drawBelow(whole, std::uint64_t{1} << 32), static_cast<std::uint32_t>(raw()));
}

}  // namespace
