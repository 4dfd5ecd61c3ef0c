// The image of the running process, built from a file and the loaded module's
// headers; the guarded read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "fixtures/synthetic_image/planted_records.h"
#include "fixtures/synthetic_image/synthetic_image.h"
#include "game/game_image.h"
#include "game/signatures.h"

namespace {

using tsn::fixtures::SyntheticImage;
using namespace tsn::gamelib;

// A made-up base that no test here reads through; it is compared as a number only. It lies above 4
// GiB, so an address cut to 32 bits on the way would no longer match.
constexpr std::uintptr_t kModuleBase = 0x7FF600000000;

// Builds the image from the file's bytes and, in place of a module in memory, the first 0x400
// bytes of `loaded`. `loaded` must hold at least that many bytes, or the iterator range runs past
// its end.
std::unique_ptr<GameImage> imageOf(const std::vector<std::uint8_t>& file,
                                   const std::vector<std::uint8_t>& loaded) {
  const std::vector<std::uint8_t> headers(loaded.begin(), loaded.begin() + 0x400);
  return GameImage::create(file, nullptr, headers, kModuleBase);
}

// The unchanged pair must give an image first; otherwise every refusal below could come from some
// other cause than the one header field changed.
TEST(GameImage, AFileWhoseHeadersDifferFromTheLoadedModuleGivesNoImage) {
  const auto file = SyntheticImage().build();
  ASSERT_TRUE(imageOf(file, file));
  struct Case {
    const char* name;
    std::function<void(SyntheticImage&)> change;
  };
  // Each case changes one thing in the loaded copy only. The image size follows from the layout,
  // which is fixed at construction, so its change is empty here and the loop makes it instead.
  const Case cases[] = {
      {"time stamp", [](SyntheticImage& i) { i.timeDateStamp += 1; }},
      {"checksum", [](SyntheticImage& i) { i.checkSum ^= 0x10; }},
      {"entry point", [](SyntheticImage& i) { i.entryPoint += 0x10; }},
      {"image size", [](SyntheticImage&) {}},
  };
  for (const Case& c : cases) {
    SyntheticImage::Layout layout;
    // The case is recognised by its text, so renaming it in the table would leave the loaded image
    // equal to the file and the expectation would fail.
    if (std::string(c.name) == "image size") layout.dataSize += 0x1000;
    SyntheticImage loaded(layout);
    c.change(loaded);
    EXPECT_FALSE(imageOf(file, loaded.build())) << c.name;
  }
  // A section count that differs.
  auto loaded = file;
  // In a PE file the section count follows the four-byte signature and the two-byte machine field,
  // hence 6 past the signature at 0x80. This sets the low byte of the count.
  loaded[0x80 + 6] = 2;
  EXPECT_FALSE(imageOf(file, loaded)) << "section count";
  // Loaded headers that are no PE headers at all.
  EXPECT_FALSE(GameImage::create(file, nullptr, std::vector<std::uint8_t>(0x400, 0), kModuleBase));
}

TEST(GameImage, TurnsRvasIntoModuleAddresses) {
  SyntheticImage image;
  image.write(0x1200, {0x40, 0x53, 0x57, 0x41, 0x56});
  const auto text = image.appendText("ViewAdvanceAgentView");
  image.write(0x1300, {0x48, 0x8D, 0x15, 0, 0, 0, 0});
  // The displacement starts 3 bytes into the instruction written at 0x1300, and this makes it lead
  // to the text. The search by text below answers with 0x1303, the place of the displacement, not
  // with the instruction's start.
  image.writeRel32(0x1303, text);
  image.setTlsIndex(image.dataRva() + 8);
  const auto file = image.build();
  const auto game = imageOf(file, file);
  ASSERT_TRUE(game);

  Signature prologue;
  for (std::uint8_t b : {0x40, 0x53, 0x57, 0x41, 0x56}) prologue.cells[prologue.cellCount++] = {0, b};
  EXPECT_EQ(game->find(prologue), reinterpret_cast<void*>(kModuleBase + 0x1200));
  const Signature* list[] = {&prologue};
  EXPECT_EQ(game->findFirst(list), reinterpret_cast<void*>(kModuleBase + 0x1200));
  TextSignature reference;
  reference.text = "ViewAdvanceAgentView";
  EXPECT_EQ(game->findByText(reference), reinterpret_cast<void*>(kModuleBase + 0x1303));
  Signature missing;
  missing.cells[missing.cellCount++] = {0, 0x99};
  EXPECT_EQ(game->find(missing), nullptr);
  EXPECT_EQ(game->tlsIndexRva(), image.dataRva() + 8);
}

// The edges of the code section, which starts at 0x1000 and is 0x4000 long: 0x4FFF is its last
// byte and 0x5000 is already outside. An address below the base must be refused too, although
// subtracting the base from it unsigned would wrap to a huge offset.
TEST(GameImage, IsCodeOnlyInsideExecutableSectionsOfTheModule) {
  const auto file = SyntheticImage().build();
  const auto game = imageOf(file, file);
  ASSERT_TRUE(game);
  auto at = [](std::uintptr_t rva) { return reinterpret_cast<const void*>(kModuleBase + rva); };
  EXPECT_TRUE(game->isCode(at(0x1000)));
  EXPECT_TRUE(game->isCode(at(0x1000 + 0x3FFF)));
  EXPECT_FALSE(game->isCode(at(0x1000 + 0x4000)));
  EXPECT_FALSE(game->isCode(at(0x10)));
  EXPECT_FALSE(game->isCode(reinterpret_cast<const void*>(kModuleBase - 0x10)));
  EXPECT_FALSE(game->isCode(nullptr));
}

TEST(GameImage, TheRecordsResolvedTogetherAnswerAsEachScannedAlone) {
  namespace sig = tsn::gamelib::signatures;
  SyntheticImage image;
  const auto planted = tsn::fixtures::plantRecords(image, 0x1200);
  // A second copy of record 22 leading elsewhere: that record is ambiguous.
  tsn::fixtures::placePattern(image, 0x2000, sig::kContextOffset);
  const auto file = image.build();
  const auto game = imageOf(file, file);
  ASSERT_TRUE(game);
  for (const auto& record : sig::all()) {
    // A record is searched by its pattern if it has one, otherwise by its text. The scan of the
    // file gives an optional position, which has to become a module address before it can be
    // compared with the kept answer.
    const auto alone = record.pattern ? game->file().find(*record.pattern) : game->file().findByText(*record.text);
    const void* kept = record.pattern ? game->find(*record.pattern) : game->findByText(*record.text);
    EXPECT_EQ(kept, alone ? game->address(*alone) : nullptr) << "record " << record.number;
  }
  // The loop above would also pass if nothing were found at all, so one record must be found and
  // the doubled one must not.
  EXPECT_NE(game->find(sig::kAgentEffectFunction), nullptr);
  EXPECT_EQ(game->find(sig::kContextOffset), nullptr);
  // The first choice is expected to have no match in this image, so the search has to go on to the
  // second.
  const Signature* choices[] = {&sig::kKeyBindsFirst, &sig::kAgentEffectFunction};
  EXPECT_EQ(game->findFirst(choices), game->find(sig::kAgentEffectFunction));
  EXPECT_EQ(planted.size(), 6u);
}

TEST(ReadMemory, ReadsOwnMemoryAndRefusesBadAddresses) {
  const std::uint64_t value = 0x1122334455667788;
  std::uint64_t copy = 0;
  EXPECT_TRUE(readMemory(&value, &copy, sizeof copy));
  EXPECT_EQ(copy, value);
  EXPECT_FALSE(readMemory(nullptr, &copy, sizeof copy));
  // A small address such as a field read through a null object pointer gives; checking for null
  // alone would let it through.
  EXPECT_FALSE(readMemory(reinterpret_cast<const void*>(0x10), &copy, sizeof copy));
}

}  // namespace
