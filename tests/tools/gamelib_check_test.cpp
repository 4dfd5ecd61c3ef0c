// gamelib_check's report over synthetic images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fixtures/synthetic_image/planted_records.h"
#include "game/signatures.h"
#include "gamelib_check/check.h"

namespace {

using ::testing::HasSubstr;

TEST(GamelibCheck, PrintsEveryRecordAndFailsWhenAnyDoesNotResolve) {
  tsn::fixtures::SyntheticImage image;
  const auto planted = tsn::fixtures::plantRecords(image, 0x1200);
  const auto bytes = image.build();
  std::ostringstream out;
  EXPECT_EQ(tsn::gamelib_check::check(bytes, "synthetic.exe", out), tsn::gamelib_check::kSomeFailed);
  const std::string report = out.str();
  for (const auto& record : tsn::gamelib::signatures::all()) {
    EXPECT_THAT(report, HasSubstr(" " + std::string(record.name) + ": ")) << record.number;
  }
  EXPECT_THAT(report, HasSubstr(" 5 agent effect function: resolved, RVA 0x1280\n"));
  EXPECT_THAT(report, HasSubstr(" 6 combat-event function: NOT resolved\n"));
  EXPECT_THAT(report, HasSubstr("22 of 28 signatures did not resolve\n"));
  EXPECT_EQ(planted.size(), 6u);
}

TEST(GamelibCheck, AFileThatIsNoImageSaysSo) {
  const std::vector<std::uint8_t> bytes(100, 0x4D);
  std::ostringstream out;
  EXPECT_EQ(tsn::gamelib_check::check(bytes, "notes.txt", out), tsn::gamelib_check::kNotAnImage);
  EXPECT_THAT(out.str(), HasSubstr("notes.txt is not a PE executable"));
}

}  // namespace
