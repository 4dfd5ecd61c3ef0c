// The pack maker: meshes from OBJ text, packs from manifests, the same bytes for
// the same input.
#include "pack_maker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packs/pack_file.h"

namespace {

namespace pm = tsn::pack_maker;
namespace pf = tsn::pack_format;

// Turns OBJ text into quantised meshes and manifests into packs, and checks both the numbers that
// come out and the exact error texts. The mesh tests work on strings alone. The manifest tests
// write their input files to a temporary folder, make the pack in memory, then unpack it and read
// its sections back with the pack format's own code, so the writing and the reading side are held
// to the same layout.
TEST(MeshFromObj, QuantisesByTheScaleAndFansFaces) {
  const std::string obj =
      "# a square\n"
      "v 0 0 0\nv 100 0 0\nv 100 -100 0\nv 0 -100 50.5\n"
      "vn 0 0 2\n"
      "f 1//1 2//1 3//1 4//1\n";
  pm::MeshData mesh;
  std::string error;
  ASSERT_TRUE(pm::meshFromObj(obj, 100.0f, mesh, error)) << error;
  // Each coordinate is divided by the scale and multiplied by 32767: 100 of 100 gives 32767, -100
  // gives -32767, and 50.5 gives 16547.3, kept as 16547.
  EXPECT_EQ(mesh.positions, (std::vector<std::array<std::int16_t, 3>>{
                                {{0, 0, 0}}, {{32767, 0, 0}}, {{32767, -32767, 0}}, {{0, -32767, 16547}}}));
  EXPECT_EQ(mesh.normals.size(), 4u);
  // The normal is brought to length 1 before it is scaled to 127, so the 2 in the text does not
  // overflow the byte.
  EXPECT_EQ(mesh.normals[0], (std::array<std::int8_t, 3>{{0, 0, 127}}));
  // The four corners become two triangles that share the first corner: 0 1 2 and 0 2 3.
  EXPECT_EQ(mesh.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
}

TEST(MeshFromObj, AMeshWithoutNormalsEverywhereHasNone) {
  pm::MeshData mesh;
  std::string error;
  // Only the first corner names a normal, so the mesh drops it and has none at all. The -1 counts
  // back from the last vertex read, the third, and becomes index 2.
  ASSERT_TRUE(pm::meshFromObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2 -1\n", 1.0f, mesh, error)) << error;
  EXPECT_TRUE(mesh.normals.empty());
  EXPECT_EQ(mesh.indices, (std::vector<std::uint16_t>{0, 1, 2}));
  EXPECT_EQ(pm::meshSection("m", mesh).kind, pf::MeshPlain);
}

TEST(MeshFromObj, RefusesWhatItCannotQuantise) {
  struct Case {
    const char* name;
    const char* obj;
    const char* error;
  };
  const Case cases[] = {
      {"outside the scale", "v 0 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\n", "a vertex lies outside the scale 1.000000"},
      {"a corner past the vertices", "v 0 0 0\nf 1 2 3\n", "line 2: a corner names no vertex: 2"},
      {"not a number", "v 0 x 0\n", "line 1: not a number: x"},
  };
  // Mesh and error are new for each case, so a text left by one cannot satisfy the next. The lines
  // in the errors are counted from 1, and the scale error names no line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pm::MeshData mesh;
    std::string error;
    EXPECT_FALSE(pm::meshFromObj(c.obj, 1.0f, mesh, error));
    EXPECT_EQ(error, c.error);
  }
}

class Manifest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder, so tests run at the same time do not remove each
    // other's files.
    folder_ = std::filesystem::temp_directory_path() /
              ("tsn_pack_maker_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that was cut short may have left.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    // Binary keeps the line breaks and the byte counts as given on every platform. The stream
    // closes on return, so the file is complete when the caller reads it.
    std::ofstream stream(folder_ / name, std::ios::binary);
    stream << text;
    return folder_ / name;
  }

  std::filesystem::path folder_;
};

TEST_F(Manifest, MakesThePackItDescribesTheSameEachTime) {
  write("piece.obj", "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\n");
  // Fractions, negative values and exponents that do not fall on round steps, so a difference in
  // number parsing or rounding between builds shows up in the digest.
  write("normals.obj", "v 0.1 -3.25 7\nv 19.99 0 -0.333\nv 1e1 10 2.5e-3\nv 0 0 20\nvn 0.3 0.4 0.5\nvn -1 0 0\n"
                       "f 1//1 2//1 3//2 4//2\n");
  // Two whole 32-byte records, which is the count of 2 read back below.
  write("sparks.splats", std::string(64, 's'));
  write("eye.skinv", std::string(32, 'v'));
  write("eye.skint", std::string(32, 't'));
  const std::filesystem::path manifest = write("pack.json", R"({"items": [
      {"name": "piece", "kind": "mesh", "obj": "piece.obj", "scale": 20},
      {"name": "curved", "kind": "mesh", "obj": "normals.obj", "scale": 20},
      {"name": "sparks", "kind": "splats", "records": "sparks.splats"},
      {"name": "eye", "kind": "skin", "vertices": "eye.skinv", "triangles": "eye.skint", "outlines": 2}]})");
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;
  std::string error;
  ASSERT_TRUE(pm::makePack(manifest, first, error)) << error;
  ASSERT_TRUE(pm::makePack(manifest, second, error)) << error;
  EXPECT_EQ(first, second);
  // The same digest in both builds: their compilers, C libraries and zstd agree
  // on every byte.
  EXPECT_EQ(pf::sha256Hex(first), "062f16507f856925c425750f4a4c4a2cd5bae46fbb052e906e428c169c7ea44f");

  std::variant<pf::Content, std::string> unpacked = pf::unpack(first);
  // The text after the check is worked out only when the check fails; on success the variant holds
  // no string and getting one would throw.
  ASSERT_TRUE(std::holds_alternative<pf::Content>(unpacked)) << std::get<std::string>(unpacked);
  pf::Pack pack;
  // The content is moved into the pack, so unpacked must not be used after this.
  ASSERT_TRUE(pf::readSections(std::move(std::get<pf::Content>(unpacked)), pack, error)) << error;
  ASSERT_TRUE(pack.meshes.contains("piece"));
  EXPECT_EQ(pack.meshes.find("piece")->second.scale, 20.0f);
  EXPECT_EQ(pack.meshes.find("piece")->second.indexCount, 3u);
  // Every corner of this mesh names a normal, so its vertices keep them, and its one face of four
  // corners gives the 6 indices.
  EXPECT_EQ(pack.meshes.find("curved")->second.stride, 12u);
  EXPECT_EQ(pack.meshes.find("curved")->second.indexCount, 6u);
  EXPECT_EQ(pack.splats.find("sparks")->second.count, 2u);
  EXPECT_EQ(pack.skins.find("eye")->second.triangleCount, 2u);
  EXPECT_EQ(pack.skins.find("eye")->second.outlineCount, 2u);
}

TEST_F(Manifest, AnEmptyManifestMakesAPackOfNoSections) {
  std::vector<std::uint8_t> file;
  std::string error;
  ASSERT_TRUE(pm::makePack(write("empty.json", R"({"items": []})"), file, error)) << error;
  std::variant<pf::Content, std::string> unpacked = pf::unpack(file);
  ASSERT_TRUE(std::holds_alternative<pf::Content>(unpacked));
  // An empty item list is no error: the pack is a proper file that unpacks to nothing.
  EXPECT_EQ(std::get<pf::Content>(unpacked).size, 0u);
}

TEST_F(Manifest, SaysWhatItCannotMake) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* error;  // after the manifest's path and ": "
  };
  // Good records, so the first item of the repeated name passes and the second is what fails. That
  // one has no kind either, which shows the name is checked first.
  write("two.splats", std::string(64, 's'));
  // One whole record of 32 bytes and 8 bytes over.
  write("ragged.splats", std::string(40, 's'));
  const Case cases[] = {
      {"not JSON", "{", "not an object with an \"items\" array"},
      {"a name twice",
       R"({"items": [{"name": "a", "kind": "splats", "records": "two.splats"}, {"name": "a"}]})",
       "a is in it twice"},
      {"ragged records", R"({"items": [{"name": "a", "kind": "splats", "records": "ragged.splats"}]})",
       "a: its records are not whole 32-byte records"},
      {"no kind", R"({"items": [{"name": "a"}]})", "a has no \"kind\" of mesh, splats or skin"},
      {"a name of 33 bytes", R"({"items": [{"name": "abcdefghijklmnopqrstuvwxyz0123456"}]})",
       "an item needs a \"name\" of 1 to 32 bytes"},
      {"a file that is not there", R"({"items": [{"name": "a", "kind": "splats", "records": "none"}]})",
       "a: {folder}/none could not be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path manifest = write("pack.json", c.manifest);
    std::vector<std::uint8_t> file;
    std::string error;
    EXPECT_FALSE(pm::makePack(manifest, file, error));
    std::string wanted = c.error;
    // Only the row for the absent file has the mark; its 8 characters give way to this test's
    // folder, which is not known when the table is written.
    if (const std::size_t at = wanted.find("{folder}"); at != std::string::npos) {
      wanted.replace(at, 8, folder_.generic_string());
    }
    // generic_string writes forward slashes everywhere, so the same expected text holds on
    // Windows.
    EXPECT_EQ(error, manifest.generic_string() + ": " + wanted);
  }
}

}  // namespace
