#pragma once
// Encounter packs: the build's table of packs and what they hold.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

namespace tsn::pack_format {

// A number no mesh, skin or splat set made before has had, for the record being
// made. Whoever makes one (the pack reader, the program's own meshes, a test)
// stamps it with this. What the drawing and the physics make of a record is
// kept under its address and its generation: a record made anew where a freed
// one lay is never taken for it, and no one need tell them a pack unloaded.
// Any thread; never 0.
std::uint64_t nextGeneration();

// A row of the build's pack table.
struct PackFile {
  const char* name;
  const char* sha256;  // 64 lower-case hex digits
  std::uint64_t size;  // bytes
};

// A triangle mesh (pack sections 1 and 2, or one the program builds itself).
// Every vertex begins with its position as three i16; a component is the value
// x scale / 32767 inches. A mesh keeps its contents for as long as it holds its
// generation.
struct Mesh {
  const std::uint8_t* vertices;
  std::uint32_t vertexCount;
  std::uint32_t stride;  // 12 with normals, 8 without
  std::uint8_t hasNormals;
  std::uint8_t textured;
  const std::uint16_t* indices;  // three per triangle
  std::uint32_t indexCount;
  float scale;
  std::uint64_t generation;  // from nextGeneration()
};

// A skin (section 4): 32-byte vertex records, then 16-byte triangle records.
struct Skin {
  const std::uint8_t* vertices;
  std::uint32_t vertexCount;
  const std::uint8_t* triangles;
  std::uint32_t triangleCount;
  std::uint32_t outlineCount;  // at most the triangle count
  std::uint64_t generation;  // from nextGeneration()
};

// A splat set (section 3): 32-byte splat records.
struct Splats {
  const std::uint8_t* splats;
  std::uint32_t count;
  std::uint64_t generation;  // from nextGeneration()
};

// A pack's unpacked bytes, allocated once at their size and filled in one go
// (never zeroed first: a pack may hold 256 MiB). An empty one may hold no
// buffer at all, so its data pointer is null.
struct Content {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// A read pack: its content and its items by name, each name in one map alone.
// The items point into the content, so a pack moves (the buffer and the map
// nodes move with it, the items' addresses unchanged) and is never copied.
struct Pack {
  Content content;
  std::map<std::string, Mesh, std::less<>> meshes;
  std::map<std::string, Splats, std::less<>> splats;
  std::map<std::string, Skin, std::less<>> skins;

  Pack() = default;
  Pack(Pack&&) = default;
  Pack& operator=(Pack&&) = default;
  Pack(const Pack&) = delete;
  Pack& operator=(const Pack&) = delete;
};

// What was made of records (buffers on the device, bounds), kept under each
// record's address and checked against its generation: a record made anew
// where a freed one lay finds nothing, and what is made of it takes the old
// one's place, so the cache holds at most one entry an address.
template <class Record, class Made>
class RecordCache {
 public:
  Made* find(const Record& record) {
    const auto found = entries_.find(&record);
    if (found == entries_.end() || found->second.generation != record.generation) return nullptr;
    return &found->second.made;
  }
  Made& keep(const Record& record, Made made) {
    Entry& entry = entries_[&record];
    entry = {record.generation, std::move(made)};
    return entry.made;
  }
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t generation = 0;
    Made made{};
  };
  std::unordered_map<const Record*, Entry> entries_;
};

}  // namespace tsn::pack_format
