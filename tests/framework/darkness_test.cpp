/*
 * Checks how a darkness level becomes the tint's alpha from 0 to 255, levels outside 0 to 1
 * included.
 */
#include "framework/darkness.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(DarknessTest, TheTintsAlphaFollowsTheLevelUpToOne) {
  struct Case {
    const char* name;
    float level;
    int alpha;
  };
  // Half of 255 is 127.5, cut to 127. Infinity and NaN need handling before the conversion, which
  // C++ leaves undefined for them.
  const Case cases[] = {
      {"none", 0.0f, 0},
      {"half, truncated", 0.5f, 127},
      {"full", 1.0f, 255},
      {"above full", 1.2f, 255},
      {"far above full", 1e30f, 255},
      {"infinite", std::numeric_limits<float>::infinity(), 255},
      {"below none", -0.5f, 0},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tsn::Darkness::tintAlpha(row.level), row.alpha);
  }
}

}  // namespace
