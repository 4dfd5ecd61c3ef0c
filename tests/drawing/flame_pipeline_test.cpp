// The flames' and plumes' constants, as the pipeline packs a batch of them.
#include "drawing/flame_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "drawing/camera.h"
#include "drawing/not_finite.h"

namespace {

using namespace tsn::graphics;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Reads a packed item back by copying its bytes, because the constants hold items as plain float
// arrays and not as SmokeItem objects.
SmokeItem packedItem(const FlameConstants& constants, std::uint32_t i) {
  SmokeItem item;
  std::memcpy(&item, constants.items[i], sizeof item);
  return item;
}

TEST(FlameConstants, HoldTheCameraAndAClockThatWrapsEveryHour) {
  Camera view;
  view.position = {1, 2, 3};
  view.forward = {0, 1, 0};
  view.viewProjection = glm::mat4(3.0f);
  MomentState moment;
  moment.farPlane = 8000;
  // 3600.5 seconds wraps to 0.5. The time comes in as a double and is wrapped before it becomes a
  // float, which below 3600 still resolves about a quarter of a millisecond.
  const FlameConstants c = flameConstants(view, moment, 3600.5);
  EXPECT_EQ(c.viewProjection[0], 3.0f);
  EXPECT_EQ(c.cameraPosition[2], 3.0f);
  EXPECT_EQ(c.farPlane, 8000.0f);
  EXPECT_EQ(c.cameraForward[1], 1.0f);
  EXPECT_FLOAT_EQ(c.clock, 0.5f);
  EXPECT_EQ(flameConstants(view, moment, 7199.0).clock, 3599.0f);
}

TEST(FlameItems, AreClampedAsTheyArePacked) {
  // Width -4 and intensity -1 are out of range and must pack as 0, while the height of 50 passes
  // unchanged.
  const Flame flame{{10, 20, 30}, -4, 50, 0xFF0080FFu, 0x00FFFFFFu, -1};
  const FlameItem item = flameItem(flame);
  EXPECT_EQ(item.base[1], 20.0f);
  EXPECT_EQ(item.width, 0.0f);
  EXPECT_EQ(item.height, 50.0f);
  EXPECT_EQ(item.intensity, 0.0f);
  // Red is the lowest byte of a colour: 0xFF0080FF gives red 0xFF, green 0x80 and blue 0.
  EXPECT_EQ(item.inner[0], 1.0f);
  EXPECT_EQ(item.inner[1], 128.0f / 255.0f);
  EXPECT_EQ(item.inner[2], 0.0f);
  EXPECT_EQ(item.outer[2], 1.0f);

  struct Case {
    const char* name;
    float height, opacity, time, width;
    float packedHeight, packedOpacity, packedTime, packedWidth;
  };
  const Case cases[] = {
      {"an opacity of 2 gives 1", 100, 2, 5, 40, 100, 1, 5, 40},
      {"an opacity of -1 gives 0", 100, -1, 5, 40, 100, 0, 5, 40},
      {"an opacity of NaN gives 0", 100, kNaN, 5, 40, 100, 0, 5, 40},
      {"a negative height gives 0", -20, 0.5f, 5, 40, 0, 0.5f, 5, 40},
      {"NaN height, time and width give 0", kNaN, 0.5f, kNaN, kNaN, 0, 0.5f, 0, 0},
      {"a negative time gives 0", 100, 0.5f, -3, 40, 100, 0.5f, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table lists height, opacity, time, width, but the plume takes height, width, drift,
    // time, colour, opacity; mind the order when adding a case.
    const SmokePlume plume{{1, 2, 3}, c.height, c.width, {7, -8}, c.time, 0x00402010u, c.opacity};
    const SmokeItem smoke = smokeItem(plume);
    EXPECT_EQ(smoke.height, c.packedHeight);
    EXPECT_EQ(smoke.opacity, c.packedOpacity);
    EXPECT_EQ(smoke.time, c.packedTime);
    EXPECT_EQ(smoke.width, c.packedWidth);
    EXPECT_EQ(smoke.drift[1], -8.0f) << "passed as it is";
    // The lowest byte of 0x00402010 is 0x10, so red is 16 / 255.
    EXPECT_EQ(smoke.colour[0], 16.0f / 255.0f);
  }
}

TEST(FlameBatches, PackInOrderAndLeaveOutWhatCannotBeDrawn) {
  std::vector<SmokePlume> plumes;
  for (int i = 0; i < 5; ++i) {
    plumes.push_back({{static_cast<float>(i), 0, 0}, 100, 40, {0, 0}, 5, 0u, 1});
  }
  // A NaN in the base has no sensible replacement, so the plume is left out. An infinite width is
  // left out too, whereas a NaN width would pack as 0.
  plumes[1].base.y = kNaN;
  plumes[3].width = kInfinity;
  FlameConstants constants{};
  // Plumes 1 and 3 drop out and the rest close up, so items 0, 1 and 2 hold plumes 0, 2 and 4 with
  // no gap.
  ASSERT_EQ(packSmoke(plumes, constants), 3u);
  EXPECT_EQ(packedItem(constants, 0).base[0], 0.0f);
  EXPECT_EQ(packedItem(constants, 1).base[0], 2.0f);
  EXPECT_EQ(packedItem(constants, 2).base[0], 4.0f);
  for (float word : constants.items[3]) EXPECT_EQ(word, 0.0f) << "the rest stays 0";

  // One flame more than a batch holds, so the count must stop at 64 instead of writing past the
  // items.
  std::vector<Flame> flames(65, Flame{{0, 0, 0}, 10, 20, 0u, 0u, 1});
  flames[0].height = -kInfinity;  // clamped to 0, so drawn as nothing but kept
  FlameConstants batch{};
  EXPECT_EQ(packFlames(flames, batch), 64u) << "a batch takes 64";
}

// Whatever word of a flame or plume is a NaN or an infinity, the items hold
// only finite floats, or the record is left out; each cause is told once a load.
TEST(FlameBatches, NoWordThatIsNotFiniteReachesTheShader) {
  tsn::testing::listenToTheLog();
  const Flame flame{{1, 2, 3}, 10, 20, 0xFF0080FFu, 0xFF00FFFFu, 1.5f};
  const SmokePlume plume{{1, 2, 3}, 100, 40, {7, -8}, 5, 0x00402010u, 0.5f};
  // Packs a batch of one record. A count of 0 means it was left out, which passes; a count of 1
  // means all the item's bytes are searched for a float that is not finite.
  const auto check = [](const auto& record, std::size_t word, auto pack) {
    FlameConstants constants{};
    if (pack(std::span(&record, 1), constants) == 1u) {
      EXPECT_EQ(tsn::testing::firstNotFinite(constants.items[0], sizeof constants.items[0]), -1)
          << "record word " << word;
    }
  };
  // The lambda names the span's record type, since packFlames and packSmoke each take their own;
  // check itself stays the same for both.
  tsn::testing::forEachNotFiniteWord(flame, tsn::testing::wordsFrom(0, 7), [&](const Flame& f, std::size_t word) {
    check(f, word, [](std::span<const Flame> r, FlameConstants& c) { return packFlames(r, c); });
  });
  tsn::testing::forEachNotFiniteWord(plume, tsn::testing::wordsFrom(0, 9), [&](const SmokePlume& p, std::size_t word) {
    check(p, word, [](std::span<const SmokePlume> r, FlameConstants& c) { return packSmoke(r, c); });
  });
  // Flames: base, extent (as NaN), intensity; plumes: base, extent, drift, time, opacity.
  EXPECT_EQ(tsn::testing::warnings().size(), 8u);
}

}  // namespace
