// The pack reader over packs the pack maker makes, each row set to one thing the
// reader checks.
#include "packs/pack_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pack_fixture.h"

namespace {

using tsn::pack_maker::FileFaults;
using tsn::pack_maker::Section;
using tsn::pack_maker::meshSection;
using tsn::pack_maker::skinSection;
using tsn::pack_maker::splatSection;
using tsn::testing::fileOf;
using tsn::testing::readPack;
using tsn::testing::records;
using tsn::testing::triangle;
namespace pf = tsn::pack_format;

// Packs the sections after fault has changed a default FileFaults, so a row names the one field it
// sets and the rest stays as the pack maker gives it. With no sections the content is empty, which
// is enough for the rows that are refused before any section matters.
std::vector<std::uint8_t> withFaults(const std::function<void(FileFaults&)>& fault,
                                     const std::vector<Section>& sections = {}) {
  FileFaults faults;
  fault(faults);
  return fileOf(sections, faults);
}

// Sets the size the section states apart from the size its counts give. The payload only grows,
// with zeros, and is never cut: 65 stated over a 64-byte payload adds one byte, so the stated
// bytes are there and the row is about the size, not about a payload that is cut off. 63 stated
// leaves the 64 bytes as they are.
Section sized(Section section, std::uint32_t statedSize) {
  section.statedSize = statedSize;
  if (statedSize > section.payload.size()) section.payload.resize(statedSize);
  return section;
}

// One pack and what reading it must give. The file is a function, so a row's bytes are made only
// when the test reaches it, under that row's trace.
struct Row {
  const char* name;
  std::function<std::vector<std::uint8_t>()> file;
  std::string error;  // empty: the pack reads, and `items` looks at it
  // Does nothing by default, so a row that expects an error can leave it out; the test calls it
  // only when error is empty.
  std::function<void(const pf::Pack&)> items = [](const pf::Pack&) {};
};

// The table is built on the first call and lives until the program ends, so the references the
// loop takes into it stay good.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"a file of 31 bytes",
       [] {
         // resize sets the length to exactly 31, whatever length the pack maker gave the empty
         // pack.
         std::vector<std::uint8_t> file = fileOf({});
         file.resize(31);
         return file;
       },
       "not a pack"},
      {"other magic bytes", [] { return withFaults([](FileFaults& f) { f.magic = {'T', 'S', 'N', 'Q'}; }); }, "not a pack"},
      {"format 2", [] { return withFaults([](FileFaults& f) { f.format = 2; }); }, "a pack of format 2, where this build reads 1"},
      {"an unpacked size of 256 MiB and one byte", [] { return withFaults([](FileFaults& f) { f.unpackedSize = 268435457; }); },
       "a pack whose header does not match its size"},
      {"a payload size one short of the file's", [] { return withFaults([](FileFaults& f) { f.payloadSizeOff = -1; }); },
       "a pack whose header does not match its size"},
      {"a payload size one past the file's", [] { return withFaults([](FileFaults& f) { f.payloadSizeOff = 1; }); },
       "a pack whose header does not match its size"},
      {"a frame holding fewer bytes than the unpacked size",
       [] { return withFaults([](FileFaults& f) { f.unpackedSize = 64 + 64 + 1; }, {meshSection("m", triangle())}); },
       "a pack that decompresses short"},
      {"a frame holding more bytes than the unpacked size",
       [] { return withFaults([](FileFaults& f) { f.unpackedSize = 64 + 64 - 1; }, {meshSection("m", triangle())}); },
       "a pack that does not decompress: Destination buffer is too small"},
      {"other bytes than a frame", [] { return withFaults([](FileFaults& f) { f.frame = records(40, 7); }); },
       "a pack that does not decompress: Unknown frame descriptor"},
      {"a frame followed by other bytes", [] { return withFaults([](FileFaults& f) { f.afterFrame = records(9, 1); }); },
       "a pack that does not decompress: Src size is incorrect"},
      {"a content of 0 bytes", [] { return fileOf({}); }, "",
       [](const pf::Pack& pack) {
         // No sections at all is a valid pack: it reads without an error and gives no items.
         EXPECT_EQ(pack.content.size, 0u);
         EXPECT_TRUE(pack.meshes.empty() && pack.splats.empty() && pack.skins.empty());
       }},
      {"a name of 32 non-zero bytes",
       [] { return fileOf({splatSection("abcdefghijklmnopqrstuvwxyz012345", records(64, 0))}); }, "",
       [](const pf::Pack& pack) {
         // Stops here if nothing was read, as the lines below dereference begin().
         ASSERT_EQ(pack.splats.size(), 1u);
         // 26 letters and 6 digits fill the name field to its last byte, so no zero ends it; the
         // reader has to stop at 32 by itself.
         EXPECT_EQ(pack.splats.begin()->first, "abcdefghijklmnopqrstuvwxyz012345");
         // 64 bytes at 32 a splat.
         EXPECT_EQ(pack.splats.begin()->second.count, 2u);
       }},
      {"a mesh of 3 vertices and 3 indices in 64 bytes", [] { return fileOf({meshSection("piece", triangle())}); },
       "",
       [](const pf::Pack& pack) {
         ASSERT_TRUE(pack.meshes.contains("piece"));
         const pf::Mesh& mesh = pack.meshes.find("piece")->second;
         // The first section's header takes the content's first 64 bytes, and its payload follows
         // at once.
         const std::uint8_t* payload = pack.content.data.get() + 64;
         EXPECT_EQ(mesh.vertices, payload);
         // 3 vertices of 12 bytes are 36, padded to the next multiple of 16, so the indices begin
         // at 48. Their 6 bytes pad to 16, which makes the 64 of the row's name.
         EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(mesh.indices), payload + 48);
         EXPECT_EQ(mesh.vertexCount, 3u);
         EXPECT_EQ(mesh.indexCount, 3u);
         EXPECT_EQ(mesh.stride, 12u);
         EXPECT_EQ(mesh.hasNormals, 1);
         EXPECT_EQ(mesh.textured, 0);
         EXPECT_EQ(mesh.scale, 250.0f);
         EXPECT_EQ(mesh.indices[2], 2);
         std::int16_t x = 0;
         // Vertex 1 starts one stride, 12 bytes, in. Its x is copied out because the vertices are
         // plain bytes, and reading them through an int16_t pointer would break the aliasing
         // rules.
         std::memcpy(&x, mesh.vertices + 12, sizeof x);
         EXPECT_EQ(x, 32767);
       }},
      {"a mesh of 8-byte vertices", [] { return fileOf({meshSection("plain", triangle(false))}); }, "",
       [](const pf::Pack& pack) {
         const pf::Mesh& mesh = pack.meshes.find("plain")->second;
         EXPECT_EQ(mesh.stride, 8u);
         EXPECT_EQ(mesh.hasNormals, 0);
         // 3 vertices of 8 bytes are 24, padded to 32: the offset follows the stride and is not
         // fixed at the 48 of the mesh with normals.
         EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(mesh.indices), mesh.vertices + 32);
       }},
      {"that mesh saying 63 bytes", [] { return fileOf({sized(meshSection("piece", triangle()), 63)}); },
       "piece is not the size its counts give"},
      {"that mesh saying 65 bytes", [] { return fileOf({sized(meshSection("piece", triangle()), 65)}); },
       "piece is not the size its counts give"},
      {"a mesh claiming 2^30 vertices",
       [] {
         // 12 x 2^30 is 0 modulo 2^32: counted in 32 bits, the 16 bytes of its
         // indices would pass for the whole payload.
         tsn::pack_maker::MeshData mesh = triangle();
         Section section = meshSection("huge", mesh);
         section.a = 1u << 30;
         // Taking away the 48 bytes of vertices leaves the 16 of indices, the very size a sum that
         // wrapped would ask for. Had the vertices stayed, even a 32-bit count would refuse the
         // pack, and the row would prove nothing about the wrap.
         section.payload.erase(section.payload.begin(), section.payload.begin() + 48);
         return fileOf({section});
       },
       "huge is not the size its counts give"},
      {"an index equal to the vertex count",
       [] {
         tsn::pack_maker::MeshData mesh = triangle();
         // With 3 vertices the last valid index is 2, so 3 is the smallest wrong one: it catches a
         // check that compares with > where >= is needed.
         mesh.indices[1] = 3;
         return fileOf({meshSection("piece", mesh)});
       },
       "piece has an index past its vertices"},
      {"splats of another size", [] { return fileOf({sized(splatSection("sparks", records(64, 0)), 48)}); },
       "sparks is not the size its counts give"},
      {"a skin with c equal to b", [] { return fileOf({skinSection("eye", records(64, 0), records(48, 100), 3)}); },
       "",
       [](const pf::Pack& pack) {
         const pf::Skin& skin = pack.skins.find("eye")->second;
         // 64 bytes of vertices at 32 each are 2, and 48 bytes of triangles at 16 each are 3. Both
         // are multiples of 16 already, so the triangles follow with no padding.
         EXPECT_EQ(skin.vertices, pack.content.data.get() + 64);
         EXPECT_EQ(skin.vertexCount, 2u);
         EXPECT_EQ(skin.triangles, skin.vertices + 64);
         EXPECT_EQ(skin.triangleCount, 3u);
         // c, the outline count, may equal b, the triangle count; the next row goes one past it
         // and is refused.
         EXPECT_EQ(skin.outlineCount, 3u);
         // The triangle bytes were made to count up from 100, so the first one shows that the
         // pointer lands on the triangles and not on the vertices, which begin with 0.
         EXPECT_EQ(skin.triangles[0], 100);
       }},
      {"a skin with c one more than b",
       [] { return fileOf({skinSection("eye", records(64, 0), records(48, 100), 4)}); },
       "eye is not the size its counts give"},
      {"a mesh and a skin of one name",
       [] { return fileOf({meshSection("twin", triangle()), skinSection("twin", records(32, 0), {}, 0)}); },
       "twin is in it twice"},
      {"63 stray bytes after the last section",
       [] {
         std::vector<std::uint8_t> content = tsn::pack_maker::contentOf(std::vector{meshSection("m", triangle())});
         // One byte less than a section header's 64. The content is changed before it is packed,
         // so the file's header and frame agree with it and the reader gets as far as the
         // sections.
         content.resize(content.size() + 63, 0);
         return tsn::pack_maker::packFile(content, 5, 1);
       },
       "a section's header is cut off"},
      {"a payload past the content's end",
       [] {
         std::vector<std::uint8_t> content = tsn::pack_maker::contentOf(std::vector{meshSection("m", triangle())});
         // The content was 64 bytes of header and 64 of payload. At 127 the header is still whole
         // and names the section, which is why the error can say m.
         content.resize(content.size() - 1);
         return tsn::pack_maker::packFile(content, 5, 1);
       },
       "m is cut off"},
      {"a section of kind 5",
       [] {
         Section section = splatSection("odd", records(32, 0));
         // The rest of the section is a sound splat set, so the kind is the one thing left to
         // refuse, and the error quotes its number.
         section.kind = 5;
         return fileOf({section});
       },
       "odd is of a kind this build does not know, 5"},
  };
  return table;
}

// Reads each row's file and compares the whole error text, so a pack refused for another reason
// than the row's fails too.
TEST(PackReading, GivesTheItemsOrSaysWhatIsWrong) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::vector<std::uint8_t> file = row.file();
    // descramble changes the bytes it is given in place. Comparing the file with this copy shows
    // that the reader did its work on bytes of its own and left the caller's alone.
    const std::vector<std::uint8_t> before = file;
    const tsn::testing::ReadOutcome outcome = readPack(file);
    EXPECT_EQ(file, before);
    EXPECT_EQ(outcome.error, row.error);
    if (row.error.empty()) {
      // Checks each pointer and count against the content first, so that the row's items, which
      // read through those pointers, stay within it.
      EXPECT_TRUE(tsn::testing::viewsInside(outcome.pack));
      row.items(outcome.pack);
    } else {
      // A refused pack keeps nothing its items could point into.
      EXPECT_EQ(outcome.pack.content.data, nullptr);
      // Also holds for a pack refused at a later section, such as the twin row: the items read
      // before the error must be gone too.
      EXPECT_TRUE(outcome.pack.meshes.empty() && outcome.pack.splats.empty() && outcome.pack.skins.empty());
    }
  }
}

// The drawing keeps what it made of an item under the item's address.
TEST(PackReading, AMovedPackKeepsItsItemsWhereTheyWere) {
  // One item of each kind, so the check after the move covers all three maps.
  tsn::testing::ReadOutcome outcome = readPack(fileOf({meshSection("a", triangle()), splatSection("b", records(32, 0)),
                                                       skinSection("c", records(32, 0), records(16, 0), 1)}));
  ASSERT_EQ(outcome.error, "");
  // The address of the record inside the map, taken before the move. It has to stay good
  // afterwards, so the move must hand over the map's nodes and not copy the items.
  const pf::Mesh* mesh = &outcome.pack.meshes.find("a")->second;
  const std::uint8_t* vertices = mesh->vertices;
  const pf::Pack moved = std::move(outcome.pack);
  EXPECT_EQ(&moved.meshes.find("a")->second, mesh);
  // Read through the old address: the record is alive, and it still points at the same content
  // bytes, which were handed over and not copied.
  EXPECT_EQ(mesh->vertices, vertices);
  EXPECT_TRUE(tsn::testing::viewsInside(moved));
}

// Reads one file twice: names and bytes are the same both times, so only the reading itself can
// make the generations differ.
TEST(PackReading, EveryItemReadHasAGenerationOfItsOwn) {
  const std::vector<std::uint8_t> file = fileOf({meshSection("a", triangle()), splatSection("b", records(32, 0))});
  const tsn::testing::ReadOutcome first = readPack(file);
  const tsn::testing::ReadOutcome second = readPack(file);
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(second.error, "");
  const std::uint64_t generations[] = {first.pack.meshes.begin()->second.generation,
                                       first.pack.splats.begin()->second.generation,
                                       second.pack.meshes.begin()->second.generation};
  // A read item never has 0, which leaves that value free to mean none.
  EXPECT_NE(generations[0], 0u);
  // Two items of one pack, of different kinds, so the kinds do not count separately.
  EXPECT_NE(generations[0], generations[1]);
  // The same mesh of the same file, read again: a second read starts no new count from the
  // beginning.
  EXPECT_NE(generations[0], generations[2]);
}

// With the seed equal to the mask the generator starts from 0, whose outputs
// SplitMix64's authors publish: 0xE220A8397B1DCDAF, then 0x6E789E6AA1B965F4.
TEST(Descramble, IsSplitMix64XoredLeastSignificantByteFirst) {
  // Over zero bytes the XOR leaves the generator's own output: 0xE220A8397B1DCDAF with its lowest
  // byte first is AF CD 1D 7B 39 A8 20 E2.
  std::vector<std::uint8_t> bytes(8, 0);
  pf::descramble(bytes, pf::kScrambleMask);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xAF, 0xCD, 0x1D, 0x7B, 0x39, 0xA8, 0x20, 0xE2}));

  // One whole word and 5 bytes of the next. The tail takes the low five bytes of
  // 0x6E789E6AA1B965F4, which are F4 65 B9 A1 6A, and the top three go unused.
  std::vector<std::uint8_t> thirteen(13, 0);
  pf::descramble(thirteen, pf::kScrambleMask);
  EXPECT_EQ(std::vector<std::uint8_t>(thirteen.begin() + 8, thirteen.end()),
            (std::vector<std::uint8_t>{0xF4, 0x65, 0xB9, 0xA1, 0x6A}));
}

// XOR with the same stream undoes itself, so one function both scrambles and restores, provided
// the seed is the same.
TEST(Descramble, TwiceWithOneSeedGivesTheBytesBack) {
  // Nothing, less than a word, a word, a word with a tail, and many words.
  for (std::size_t size : {0u, 1u, 7u, 8u, 13u, 1000u}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> original = records(size, 3);
    std::vector<std::uint8_t> bytes = original;
    pf::descramble(bytes, 99);
    // No bytes cannot change, and a single byte stays the same wherever the stream's byte is 0, so
    // a change is asked for only from a whole word up.
    if (size >= 8) {
      EXPECT_NE(bytes, original);
    }
    pf::descramble(bytes, 99);
    EXPECT_EQ(bytes, original);
  }
}

// The pack table compares digests as text, so the form matters as much as the value: 64 lowercase
// hex digits with no separators.
TEST(Sha256Hex, GivesTheDigestAsThePackTableHoldsIt) {
  const std::string abc = "abc";
  EXPECT_EQ(pf::sha256Hex({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // No bytes is valid input with a digest of its own, not an error or an empty text.
  EXPECT_EQ(pf::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
