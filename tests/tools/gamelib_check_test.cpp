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

// Runs the checker in memory on synthetic images and compares its result code and the report it
// writes. Each image gets a few records' code planted at a known RVA, and a hooked function's
// address is also listed in read-only data, since without that its record does not resolve. The
// helper finds a planted record's RVA by its number and gives 0 for one that was not planted.
std::uint32_t plantedAt(const std::vector<tsn::fixtures::PlantedRecord>& planted, int number) {
  for (const auto& p : planted) {
    if (p.number == number) return p.rva;
  }
  return 0;
}

TEST(GamelibCheck, PrintsEveryRecordAndFailsWhenAnyDoesNotResolve) {
  tsn::fixtures::SyntheticImage image;
  const auto planted = tsn::fixtures::plantRecords(image, 0x1200);
  // The hooked functions' tables, each entry once.
  tsn::fixtures::listInReadOnlyData(image, plantedAt(planted, 3));
  tsn::fixtures::listInReadOnlyData(image, plantedAt(planted, 5));
  const auto bytes = image.build();
  std::ostringstream out;
  // One unresolved record that is needed is enough for this result, and here most are missing.
  EXPECT_EQ(tsn::gamelib_check::check(bytes, "synthetic.exe", out), tsn::gamelib_check::kSomeFailed);
  const std::string report = out.str();
  for (const auto& record : tsn::gamelib::signatures::all()) {
    EXPECT_THAT(report, HasSubstr(" " + std::string(record.name) + ": ")) << record.number;
  }
  EXPECT_THAT(report, HasSubstr(" 5 agent effect function: resolved, RVA 0x1280\n"));
  EXPECT_THAT(report, HasSubstr(" 6 combat-event function: NOT resolved\n"));
  // The line break right after 7 is part of the check: record 7 is missing too, so the report must
  // not add that 8 is not needed, as it does for 25 while 24 resolves.
  EXPECT_THAT(report, HasSubstr(" 8 key-binds object, second choice: NOT resolved, the fallback for 7\n"));
  EXPECT_THAT(report, HasSubstr("25 agent views getter, second choice: NOT resolved, the fallback for 24, not "
                                "needed while 24 resolves\n"));
  // Six of the 28 are planted, which leaves 22. Only 25 can be done without, because 24 resolves,
  // so 21 are needed; 7 and 8 both count, as neither stands in for the other.
  EXPECT_THAT(report, HasSubstr("22 of 28 signatures did not resolve, 21 of them needed\n"));
  EXPECT_EQ(planted.size(), 6u);
}

// The hooked functions are found as the addon finds them: in memory it takes
// the one .rdata word that holds the function's address as the slot.
TEST(GamelibCheck, AHookedFunctionResolvesOnlyWhenItsAddressStandsOnceInReadOnlyData) {
  struct Case {
    const char* name;
    int listed;  // times the effect function's address is in .rdata
    bool resolved;
  };
  const Case cases[] = {{"absent", 0, false}, {"once", 1, true}, {"twice", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::fixtures::SyntheticImage image;
    const auto planted = tsn::fixtures::plantRecords(image, 0x1200);
    // With 0 the loop lists nothing, so the function's code is found but no slot is.
    for (int i = 0; i < c.listed; ++i) tsn::fixtures::listInReadOnlyData(image, plantedAt(planted, 3));
    const auto bytes = image.build();
    std::ostringstream out;
    // The result is not looked at: the other records are missing in every case, so it could not
    // tell the cases apart.
    tsn::gamelib_check::check(bytes, "synthetic.exe", out);
    if (c.resolved) {
      EXPECT_THAT(out.str(), HasSubstr(" 3 effect function: resolved, RVA 0x1240\n"));
    } else {
      EXPECT_THAT(out.str(), HasSubstr(" 3 effect function: NOT resolved: found at RVA 0x1240, but its address "
                                       "stands " + std::to_string(c.listed) + " times among .rdata's aligned "
                                       "words, not once, so the addon finds no slot to hook\n"));
    }
  }
}

TEST(GamelibCheck, AFileThatIsNoImageSaysSo) {
  // The first byte is that of a PE file's "MZ" but the second is not, and 100 bytes is more than
  // the DOS header's 64, so the file is not turned down merely for being too short for one.
  const std::vector<std::uint8_t> bytes(100, 0x4D);
  std::ostringstream out;
  EXPECT_EQ(tsn::gamelib_check::check(bytes, "notes.txt", out), tsn::gamelib_check::kNotAnImage);
  EXPECT_THAT(out.str(), HasSubstr("notes.txt is not a PE executable"));
}

}  // namespace
