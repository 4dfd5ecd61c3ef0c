#pragma once
// Encounter packs: the build's table of packs and what they hold.

#include <cstdint>

namespace tsn::pack_format {

// A row of the build's pack table.
struct PackFile {
  const char* name;
  const char* sha256;  // 64 lower-case hex digits
  std::uint64_t size;  // bytes
};

// A triangle mesh (pack sections 1 and 2, or one the program builds itself).
// Every vertex begins with its position as three i16; a component is the value
// x scale / 32767 inches. The drawing caches by the record's address, so a mesh
// keeps its address and contents while its pack stays loaded.
struct Mesh {
  const std::uint8_t* vertices;
  std::uint32_t vertexCount;
  std::uint32_t stride;  // 12 with normals, 8 without
  std::uint8_t hasNormals;
  std::uint8_t textured;
  const std::uint16_t* indices;  // three per triangle
  std::uint32_t indexCount;
  float scale;
};

// A skin (section 4): 32-byte vertex records, then 16-byte triangle records.
struct Skin {
  const std::uint8_t* vertices;
  std::uint32_t vertexCount;
  const std::uint8_t* triangles;
  std::uint32_t triangleCount;
  std::uint32_t outlineCount;  // at most the triangle count
};

// A splat set (section 3): 32-byte splat records.
struct Splats {
  const std::uint8_t* splats;
  std::uint32_t count;
};

}  // namespace tsn::pack_format
