// The build's own packs: each row of the pack table is the digest and size of
// the file the build made, and the file reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The Escort's lamp post: one model unit tall from its base at the origin up
// to z -1 (z points down), narrow, lit by normals, its lantern around the
// point (0, 0, -0.99) where the fog's light stands.
TEST(BuildPacks, TheEscortsLampPostIsOneUnitTallWithItsLanternAtTheTop) {
  std::ifstream stream(std::string(TSN_PACKS_DIR) + "/escort.tsn", std::ios::binary);
  ASSERT_TRUE(stream.good());
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  std::variant<pf::Content, std::string> unpacked = pf::unpack(file);
  ASSERT_TRUE(std::holds_alternative<pf::Content>(unpacked));
  pf::Pack pack;
  std::string error;
  ASSERT_TRUE(pf::readSections(std::move(std::get<pf::Content>(unpacked)), pack, error)) << error;
  const auto found = pack.meshes.find("LAMP");
  ASSERT_NE(found, pack.meshes.end());
  const pf::Mesh& mesh = found->second;
  ASSERT_EQ(mesh.hasNormals, 1);
  ASSERT_GT(mesh.indexCount, 0u);
  float least[3] = {1e9f, 1e9f, 1e9f};
  float most[3] = {-1e9f, -1e9f, -1e9f};
  float widestNearTheHead = 0;
  for (std::uint32_t i = 0; i < mesh.vertexCount; ++i) {
    std::int16_t q[3];
    std::memcpy(q, mesh.vertices + static_cast<std::size_t>(i) * mesh.stride, sizeof q);
    float p[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = static_cast<float>(q[k]) * mesh.scale / 32767.0f;
      least[k] = std::min(least[k], p[k]);
      most[k] = std::max(most[k], p[k]);
    }
    if (p[2] < -0.95f) widestNearTheHead = std::max(widestNearTheHead, std::max(std::abs(p[0]), std::abs(p[1])));
  }
  EXPECT_NEAR(least[2], -1.0f, 1e-3f);
  EXPECT_NEAR(most[2], 0.0f, 1e-3f);
  for (int k = 0; k < 2; ++k) {
    EXPECT_GT(least[k], -0.15f);
    EXPECT_LT(most[k], 0.15f);
  }
  EXPECT_GT(widestNearTheHead, 0.03f) << "a lantern, not the bare shaft, at the top";
}

}  // namespace
