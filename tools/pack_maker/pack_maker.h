#pragma once
// Makes encounter packs: sections laid out as the reader reads them, the content
// compressed into one zstd frame and scrambled under a header. The same input
// gives the same bytes, in either build. A pack's manifest names its items; the
// tests build their packs here too, and set on purpose each thing the reader
// checks (counts, sizes, header fields) to what it must refuse.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tsn::pack_maker {

// One section as the file holds it. The counts and the header's payload size
// are whatever is set here, so a section may say what its payload is not.
struct Section {
  std::string name;  // the first 32 bytes are written; fewer are ended by a zero
  std::uint32_t kind = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  float scale = 0.0f;
  std::vector<std::uint8_t> payload;
  std::optional<std::uint32_t> statedSize;  // the header's payload size, when not the payload's
};

// A mesh before it is laid out: positions already quantised (a component is the
// value x scale / 32767), a normal for every vertex or none at all.
struct MeshData {
  std::vector<std::array<std::int16_t, 3>> positions;
  std::vector<std::array<std::int8_t, 3>> normals;
  std::vector<std::uint16_t> indices;
  float scale = 1.0f;
};

Section meshSection(const std::string& name, const MeshData& mesh);
// Whole records only: splats of 32 bytes; skin vertices of 32 and triangles of 16.
Section splatSection(const std::string& name, std::span<const std::uint8_t> records);
Section skinSection(const std::string& name, std::span<const std::uint8_t> vertices,
                    std::span<const std::uint8_t> triangles, std::uint32_t outlines);

// The sections one after another, as the reader finds them once unpacked.
std::vector<std::uint8_t> contentOf(std::span<const Section> sections);

// What a file's header and frame say, when not what its content gives.
struct FileFaults {
  std::array<char, 4> magic = {'T', 'S', 'N', 'P'};
  std::uint32_t format = 1;
  std::optional<std::uint64_t> unpackedSize;  // else the content's size
  std::int64_t payloadSizeOff = 0;            // added to the header's payload size
  std::optional<std::vector<std::uint8_t>> frame;  // written (scrambled) instead of the content's frame
  std::vector<std::uint8_t> afterFrame;            // bytes after the frame, scrambled with it
};

// The file for the content: header, then the content's zstd frame at the level
// scrambled under the seed.
std::vector<std::uint8_t> packFile(std::span<const std::uint8_t> content, std::uint64_t seed, int level = 19,
                                   const FileFaults& faults = {});

// The seed a manifest's pack is made with: from the content's digest, so the
// same content always gives the same file and two packs rarely share a stream.
std::uint64_t seedFor(std::span<const std::uint8_t> content);

// A quantised mesh from the text of an OBJ file: its triangles (faces of more
// corners as fans), its normals when every corner names one. False, with the
// error set, when a coordinate lies outside the scale or the file does not read.
bool meshFromObj(const std::string& text, float scale, MeshData& mesh, std::string& error);

// The pack a manifest describes (files named in it are relative to its folder):
//   {"items": [{"name": "board", "kind": "mesh", "obj": "board.obj", "scale": 1200},
//              {"name": "sparks", "kind": "splats", "records": "sparks.splats"},
//              {"name": "eye", "kind": "skin", "vertices": "eye.skinv",
//               "triangles": "eye.skint", "outlines": 40}]}
// False, with the error set, when the manifest or a file it names does not read.
bool makePack(const std::filesystem::path& manifest, std::vector<std::uint8_t>& file, std::string& error);

}  // namespace tsn::pack_maker
