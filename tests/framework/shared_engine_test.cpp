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
    engine.discard(10'000 - 1 - first.size());
    EXPECT_EQ(static_cast<std::uint32_t>(engine()), vector.late);
  }
}

TEST(SharedEngineTest, TheStandardEngineItselfPassesTheStandardsCheck) {
  std::mt19937 engine;
  engine.discard(10'000 - 1);
  EXPECT_EQ(static_cast<std::uint32_t>(engine()), tsn::testing::kDefaultEngineLate);
  EXPECT_EQ(tsn::testing::kDefaultEngineLate, 4123659995u);
}

TEST(SharedEngineTest, ACopyDrawsWhatTheOriginalDraws) {
  std::mt19937 original = tsn::sharedEngine(EngineUse{3}, 99);
  original();
  std::mt19937 kept = original;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(original(), kept());
}

// The use is its own type: a call with roll and use swapped must not compile.
static_assert(std::is_invocable_v<decltype(&tsn::sharedEngine), EngineUse, std::uint32_t>);
static_assert(!std::is_invocable_v<decltype(&tsn::sharedEngine), std::uint32_t, EngineUse>);
static_assert(!std::is_invocable_v<decltype(&tsn::sharedEngine), std::uint32_t, std::uint32_t>);

}  // namespace
