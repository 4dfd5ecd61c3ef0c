// The build's own packs: each row of the pack table is the digest and size of
// the file the build made, and the file reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

pf::Pack readBuildPack(const std::string& name) {
  pf::Pack pack;
  std::ifstream stream(std::string(TSN_PACKS_DIR) + "/" + name + ".tsn", std::ios::binary);
  if (!stream.good()) return pack;
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  std::variant<pf::Content, std::string> unpacked = pf::unpack(file);
  if (!std::holds_alternative<pf::Content>(unpacked)) return pack;
  std::string error;
  pf::readSections(std::move(std::get<pf::Content>(unpacked)), pack, error);
  return pack;
}

float wordAt(const std::uint8_t* records, std::size_t index) {
  float value;
  std::memcpy(&value, records + index * sizeof value, sizeof value);
  return value;
}

// The statue heads: every name the Deimos drawing looks up is in the pack (a
// missing one draws nothing), each skin's triangles point at its own vertices
// with unit normals facing outward, and every stroke lies on a head about one
// unit across (the fight draws it at 200, culled beyond 800) with its order
// inside the range the pipeline shows.
TEST(BuildPacks, TheDeimosPackHoldsEveryStatueHeadWhole) {
  const pf::Pack pack = readBuildPack("deimos");
  const char* const mechanics[] = {"DREAD", "DESPAIR", "ANGUISH", "LONGING"};
  const char* const layers[] = {"LINES", "MARKS", "CRACKS", "FLOW", "SHADE", "HAIR", "BEARD"};
  for (const char* mechanic : mechanics) {
    const std::string stem = std::string(mechanic) + "_";
    SCOPED_TRACE(stem + "SKIN");
    const auto skin = pack.skins.find(stem + "SKIN");
    ASSERT_NE(skin, pack.skins.end());
    const pf::Skin& s = skin->second;
    ASSERT_GE(s.vertexCount, 4u);
    ASSERT_GE(s.triangleCount, 4u);
    EXPECT_GT(s.outlineCount, 0u);
    EXPECT_LE(s.outlineCount, s.triangleCount);
    for (std::uint32_t v = 0; v < s.vertexCount; ++v) {
      const float p[3] = {wordAt(s.vertices, 8 * v), wordAt(s.vertices, 8 * v + 1), wordAt(s.vertices, 8 * v + 2)};
      const float n[3] = {wordAt(s.vertices, 8 * v + 4), wordAt(s.vertices, 8 * v + 5), wordAt(s.vertices, 8 * v + 6)};
      EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f) << "vertex " << v;
      EXPECT_GT(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], 0.0f) << "vertex " << v << " faces inward";
      EXPECT_LT(std::abs(p[0]) + std::abs(p[1]) + std::abs(p[2]), 1.5f) << "vertex " << v;
    }
    for (std::uint32_t t = 0; t < s.triangleCount; ++t) {
      for (std::size_t corner = 0; corner < 3; ++corner) {
        const float index = wordAt(s.triangles, 4 * t + corner);
        EXPECT_EQ(index, std::floor(index)) << "triangle " << t;
        EXPECT_GE(index, 0.0f) << "triangle " << t;
        EXPECT_LT(index, static_cast<float>(s.vertexCount)) << "triangle " << t;
      }
      EXPECT_GT(wordAt(s.triangles, 4 * t + 3), 0.0f) << "triangle " << t << " outlines nothing";
    }
    for (const char* layer : layers) {
      SCOPED_TRACE(stem + layer);
      const auto splats = pack.splats.find(stem + layer);
      ASSERT_NE(splats, pack.splats.end());
      ASSERT_GT(splats->second.count, 0u);
      for (std::uint32_t i = 0; i < splats->second.count; ++i) {
        const std::uint8_t* r = splats->second.splats;
        float far = 0.0f;
        for (std::size_t k = 0; k < 3; ++k) far += std::abs(wordAt(r, 8 * i + k));
        EXPECT_LT(far, 2.0f) << "splat " << i;
        EXPECT_GT(wordAt(r, 8 * i + 3), 0.0f) << "splat " << i << " has no width";
        const float idAndOrder = wordAt(r, 8 * i + 7);
        const float order = idAndOrder - std::floor(idAndOrder);
        EXPECT_GT(order, 0.08f) << "splat " << i;
        EXPECT_LT(order, 0.93f) << "splat " << i;
      }
    }
  }
  EXPECT_EQ(pack.skins.size(), 4u);
  EXPECT_EQ(pack.splats.size(), 28u);
}

// The Escort's lamp post: one model unit tall from its base at the origin up
// to z -1 (z points down), narrow, lit by normals, its lantern around the
// point (0, 0, -0.99) where the fog's light stands.
TEST(BuildPacks, TheEscortsLampPostIsOneUnitTallWithItsLanternAtTheTop) {
  const pf::Pack pack = readBuildPack("escort");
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
