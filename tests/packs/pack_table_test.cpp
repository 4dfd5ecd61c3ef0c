// The build's own packs: each row of the pack table is the digest and size of
// the file the build made, and the file reads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack_table.h"
#include "packs/pack_file.h"

namespace {

namespace pf = tsn::pack_format;

TEST(BuildPacks, EachRowIsThePackTheBuildMade) {
  ASSERT_EQ(std::size(tsn::pack_table::kPacks), 3u);
  for (const pf::PackFile& row : tsn::pack_table::kPacks) {
    SCOPED_TRACE(row.name);
    std::ifstream stream(std::string(TSN_PACKS_DIR) + "/" + row.name + ".tsn", std::ios::binary);
    ASSERT_TRUE(stream.good());
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    EXPECT_EQ(file.size(), row.size);
    EXPECT_EQ(pf::sha256Hex(file), row.sha256);
    std::variant<pf::Content, std::string> unpacked = pf::unpack(file);
    ASSERT_TRUE(std::holds_alternative<pf::Content>(unpacked)) << std::get<std::string>(unpacked);
    pf::Pack pack;
    std::string error;
    EXPECT_TRUE(pf::readSections(std::move(std::get<pf::Content>(unpacked)), pack, error)) << error;
  }
  EXPECT_STREQ(tsn::pack_table::kEscort.name, "escort");
  EXPECT_STREQ(tsn::pack_table::kMursaatOverseer.name, "mursaat_overseer");
  EXPECT_STREQ(tsn::pack_table::kDeimos.name, "deimos");
}

}  // namespace
