// The header rules, the section entries and the directories read from a file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "fixtures/synthetic_image/synthetic_image.h"
#include "game/pe_file.h"

namespace {

using tsn::fixtures::SyntheticImage;
using namespace tsn::gamelib;

// Offsets in the default 64-bit image: the PE signature is at 0x80, the optional header at 0x98
// after 4 signature bytes and the 20-byte file header, and the section table at 0x188 after a
// 240-byte optional header. The pokes below hit the intended fields only while the synthetic image
// keeps this layout.
constexpr std::size_t kLfanew = 0x80;
constexpr std::size_t kOptional = kLfanew + 24;
constexpr std::size_t kSections = kOptional + 240;

// The explicit T sets how many bytes are overwritten, and memcpy allows unaligned offsets. Nothing
// checks the range, so at + sizeof(T) must lie inside the vector.
template <typename T>
void poke(std::vector<std::uint8_t>& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(PeFile, ReadsSectionsDirectoriesAndTheTlsIndex) {
  SyntheticImage image;
  image.addFunction(0x1100, 0x1200);
  image.addFunction(0x1000, 0x1080);
  image.setTlsIndex(image.dataRva() + 0x40);
  const auto bytes = image.build();
  // read() hands back pointers into these bytes, so the vector must outlive the file and must not
  // be resized while it is in use.
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->imageSize(), image.imageSize());
  EXPECT_EQ(file->preferredBase(), SyntheticImage::kPreferredBase);
  EXPECT_EQ(file->unwindEntryCount(), 2u);
  EXPECT_EQ(file->tlsIndexRva(), image.dataRva() + 0x40);

  // Entry 0 covers the headers from RVA 0. The first entry of the section table, the code,
  // therefore comes out as index 1, with its bytes at file offset 0x400.
  const auto& sections = file->sections();
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].rva, 0u);
  EXPECT_EQ(sections[0].fileSize, 0x400u);
  EXPECT_FALSE(sections[0].executable);
  EXPECT_EQ(sections[1].rva, 0x1000u);
  EXPECT_TRUE(sections[1].executable);
  EXPECT_EQ(sections[2].rva, image.dataRva());
  EXPECT_FALSE(sections[2].executable);
  EXPECT_EQ(file->read(0x1000, 1), bytes.data() + 0x400);
  // The code ends at RVA 0x5000. Four bytes from 0x4FFC just fit; a fifth would cross the end, and
  // the read gives null instead of a shortened range.
  EXPECT_EQ(file->read(0x1000 + 0x4000 - 4, 4), bytes.data() + 0x400 + 0x4000 - 4);
  EXPECT_EQ(file->read(0x1000 + 0x4000 - 4, 5), nullptr);
  EXPECT_EQ(file->read(-1, 1), nullptr);
}

TEST(PeFile, ThirtyTwoBitFilesWidenTheirBaseAndHaveNoUnwindTable) {
  SyntheticImage::Layout layout;
  layout.pe32 = true;
  SyntheticImage image(layout);
  // A function is added so that the count of zero below comes from the 32-bit format and not from
  // an image without functions.
  image.addFunction(0x1000, 0x1010);
  std::vector<std::uint8_t> bytes = image.build();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->preferredBase(), 0x400000u);
  EXPECT_EQ(file->unwindEntryCount(), 0u);
}

TEST(PeFile, TlsIndexOutsideTheImageIsIgnored) {
  struct Case {
    const char* name;
    std::uint64_t address;
  };
  const SyntheticImage probe;
  // An index needs 4 bytes inside the image: starting at size - 3 it would end one byte too far.
  // The last address is so high that adding 4 to it wraps around to 1. The file still parses in
  // each case, with 0 meaning no index.
  const Case cases[] = {
      {"below the preferred base", SyntheticImage::kPreferredBase - 8},
      {"at the preferred base", SyntheticImage::kPreferredBase},
      {"its 4 bytes past the image", SyntheticImage::kPreferredBase + probe.imageSize() - 3},
      {"far above", ~std::uint64_t{0} - 2},
  };
  for (const Case& c : cases) {
    SyntheticImage image;
    image.setTlsIndex(c.address, true);
    const auto bytes = image.build();
    const auto file = PeFile::parse(bytes);
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(file->tlsIndexRva(), 0u) << c.name;
  }
}

TEST(PeFile, BrokenHeadersAndSectionsGiveNoFile) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // Some values sit just past a limit, such as 63 bytes where a DOS header takes 64. Others are
  // huge, so that a 32-bit sum would wrap: 0xFFFFFFF0 + 24 gives 8, which would look in range.
  const Case cases[] = {
      {"shorter than a DOS header", [](auto& b) { b.resize(63); }},
      {"no MZ", [](auto& b) { b[1] = 'X'; }},
      {"e_lfanew near the end", [](auto& b) { poke<std::uint32_t>(b, 60, static_cast<std::uint32_t>(b.size() - 25)); }},
      {"e_lfanew far past the end", [](auto& b) { poke<std::uint32_t>(b, 60, 0xFFFFFFF0u); }},
      {"no PE signature", [](auto& b) { b[kLfanew + 2] = 1; }},
      {"an unknown magic", [](auto& b) { poke<std::uint16_t>(b, kOptional, 0x107); }},
      {"an optional header too small", [](auto& b) { poke<std::uint16_t>(b, kLfanew + 4 + 16, 200); }},
      {"a section table past the end", [](auto& b) { poke<std::uint16_t>(b, kLfanew + 6, 0xFFFF); }},
      {"a section's bytes past the end",
       [](auto& b) { poke<std::uint32_t>(b, kSections + 20, static_cast<std::uint32_t>(b.size() - 0x100)); }},
      {"a section's bytes far past the end", [](auto& b) { poke<std::uint32_t>(b, kSections + 20, 0xFFFFFF00u); }},
      {"a section past the image size", [](auto& b) { poke<std::uint32_t>(b, kSections + 12, 0xFFFFF000u); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = SyntheticImage().build();
    // The undamaged image has to parse first; otherwise the failure below would not show that the
    // damage caused it.
    ASSERT_TRUE(PeFile::parse(bytes)) << c.name;
    c.damage(bytes);
    EXPECT_FALSE(PeFile::parse(bytes)) << c.name;
  }
}

TEST(PeFile, SectionSizesFollowTheirHeaders) {
  std::vector<std::uint8_t> bytes = SyntheticImage().build();
  // The code section says 0x4000 virtual, 0x4000 raw. With no virtual size the
  // raw size stands; with a smaller one the file holds only that much for it.
  poke<std::uint32_t>(bytes, kSections + 8, 0);
  auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->sections()[1].virtualSize, 0x4000u);
  EXPECT_EQ(file->sections()[1].fileSize, 0x4000u);

  // With 0x100 virtual bytes the code covers 0x1000 to 0x10FF, so 0x1100 is the first RVA without
  // file bytes, although the raw data goes on.
  poke<std::uint32_t>(bytes, kSections + 8, 0x100);
  file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->sections()[1].fileSize, 0x100u);
  EXPECT_EQ(file->read(0x1100, 1), nullptr);
}

TEST(PeFile, AnExceptionDirectoryOutsideTheFileIsAnEmptyTable) {
  std::vector<std::uint8_t> bytes = [] {
    SyntheticImage image;
    image.addFunction(0x1000, 0x1010);
    return image.build();
  }();
  // Directories start 112 bytes into the 64-bit optional header, 8 bytes each; entry 3 is the
  // exception directory, and its size follows its 4-byte RVA.
  poke<std::uint32_t>(bytes, kOptional + 112 + 3 * 8 + 4, 0x7FFFFFF0u);  // its size
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->unwindEntryCount(), 0u);
  // 0x1004 lies inside the function added above, but finding its start needs the unwind table, so
  // the step has no result.
  EXPECT_EQ(file->runSteps(std::vector<Step>{{StepOp::FunctionStart, 0, nullptr, nullptr}}, nullptr, 0x1004),
            std::nullopt);
}

TEST(Headers, SameBuildComparesTheFiveValues) {
  const auto base = parseHeaders(SyntheticImage().build());
  ASSERT_TRUE(base);
  EXPECT_TRUE(sameBuild(*base, *base));
  auto other = *base;
  other.imageBase += 0x1000;  // relocation changes nothing of the build
  EXPECT_TRUE(sameBuild(*base, other));
}

}  // namespace
