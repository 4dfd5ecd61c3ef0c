// Seeded mutations of valid packs through the reader: the file's bytes, and the
// content's bytes packed again under a valid header (else nearly every change
// would stop at the frame). Whatever the bytes, the reader answers with one of
// its texts or with items that lie inside the content; the sanitizers of the
// native build watch every read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pack_fixture.h"

namespace {

namespace pm = tsn::pack_maker;
using tsn::testing::records;
using tsn::testing::triangle;

std::uint32_t mutationSeed() {
  if (const char* given = std::getenv("TSN_PACK_SEED")) return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  return std::random_device{}();
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// One of the reader's own texts, whole.
bool oneOfTheTexts(const std::string& error) {
  return error == "not a pack" || (startsWith(error, "a pack of format ") && endsWith(error, ", where this build reads 1")) ||
         error == "a pack whose header does not match its size" ||
         (startsWith(error, "a pack that does not decompress: ") && error.size() > 33) ||
         error == "a pack that decompresses short" || error == "a section's header is cut off" ||
         endsWith(error, " is cut off") || endsWith(error, " is in it twice") ||
         endsWith(error, " is not the size its counts give") || endsWith(error, " has an index past its vertices") ||
         error.find(" is of a kind this build does not know, ") != std::string::npos;
}

std::vector<std::vector<pm::Section>> validPacks() {
  pm::MeshData square;
  square.positions = {{{-100, -100, 0}}, {{100, -100, 0}}, {{100, 100, 0}}, {{-100, 100, 5}}};
  square.indices = {0, 1, 2, 0, 2, 3};
  square.scale = 3.0f;
  return {
      {pm::meshSection("piece", triangle())},
      {pm::meshSection("board", square), pm::splatSection("sparks", records(96, 9))},
      {pm::skinSection("eye", records(64, 1), records(48, 2), 2), pm::meshSection("plain", triangle(false)),
       pm::splatSection("dust", records(32, 3))},
  };
}

// Bytes changed, a u32 field set to a count at a bound, or the end cut or grown.
void mutate(std::vector<std::uint8_t>& bytes, std::mt19937& engine) {
  const int changes = 1 + static_cast<int>(engine() % 4);
  for (int i = 0; i < changes; ++i) {
    switch (engine() % 5) {
      case 0:
        if (!bytes.empty()) bytes[engine() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (engine() % 8));
        break;
      case 1:
        if (!bytes.empty()) bytes[engine() % bytes.size()] = static_cast<std::uint8_t>(engine());
        break;
      case 2:
        if (bytes.size() >= 4) {
          const std::uint32_t bounds[] = {0u, 1u, 3u, 4u, 16u, 1u << 30, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x10000000u};
          const std::uint32_t value = bounds[engine() % std::size(bounds)];
          // Fields sit at multiples of 4 from the start of the content and of the file.
          const std::size_t at = (engine() % (bytes.size() / 4)) * 4;
          for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
        }
        break;
      case 3:
        if (!bytes.empty()) bytes.resize(engine() % bytes.size());
        break;
      default:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(engine() % (bytes.size() + 1)),
                     engine() % 70, static_cast<std::uint8_t>(engine()));
        break;
    }
  }
}

TEST(PackMutation, EveryMutatedPackIsReadInsideItsContentOrRefusedWithOneOfTheTexts) {
  const std::uint32_t seed = mutationSeed();
  std::printf("pack mutation seed %u (TSN_PACK_SEED=%u repeats it)\n", seed, seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 engine(seed);
  const std::vector<std::vector<pm::Section>> packs = validPacks();
  int read = 0;
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<pm::Section>& sections = packs[engine() % packs.size()];
    const std::vector<std::uint8_t> content = pm::contentOf(sections);
    std::vector<std::uint8_t> file;
    if (round % 2 == 0) {
      file = pm::packFile(content, engine(), 1);
      mutate(file, engine);
    } else {
      std::vector<std::uint8_t> changed = content;
      mutate(changed, engine);
      file = pm::packFile(changed, engine(), 1);
    }
    const tsn::testing::ReadOutcome outcome = tsn::testing::readPack(file);
    if (outcome.error.empty()) {
      ++read;
      ASSERT_TRUE(tsn::testing::viewsInside(outcome.pack)) << "round " << round;
    } else {
      ++refused;
      ASSERT_TRUE(oneOfTheTexts(outcome.error)) << "round " << round << ": " << outcome.error;
    }
  }
  // Both ways were walked, or the loop proves little.
  EXPECT_GT(read, 50);
  EXPECT_GT(refused, 1000);
}

}  // namespace
