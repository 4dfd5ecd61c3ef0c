/*
 * Turns lists of sections into pack bytes, and pack bytes into items, so that a test states only
 * what differs. readPack runs the reader's two stages in order, unpack and then readSections, and
 * stops at the first error. viewsInside checks a pack that was read: its pointers, counts and
 * indices must stay within the content the pack holds.
 */
#pragma once
// Packs for the reader's tests, made by the pack maker, and what reading one
// gives.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pack_maker.h"
#include "packs/pack_file.h"

namespace tsn::testing {

struct ReadOutcome {
  std::string error;  // empty when the pack read
  pack_format::Pack pack;
};

inline ReadOutcome readPack(std::span<const std::uint8_t> file) {
  ReadOutcome outcome;
  std::variant<pack_format::Content, std::string> unpacked = pack_format::unpack(file);
  if (std::string* error = std::get_if<std::string>(&unpacked)) {
    outcome.error = *error;
    return outcome;
  }
  // The content is moved into the pack because the items point into its bytes and need them for as
  // long as the pack lives.
  pack_format::readSections(std::move(std::get<pack_format::Content>(unpacked)), outcome.pack, outcome.error);
  return outcome;
}

inline std::vector<std::uint8_t> fileOf(const std::vector<pack_maker::Section>& sections,
                                        const pack_maker::FileFaults& faults = {}) {
  return pack_maker::packFile(pack_maker::contentOf(sections), 0x1234'5678'9ABC'DEF0ull, 1, faults);
}

// A kind 1 mesh of one triangle: 3 vertices padded from 36 to 48 bytes, 3
// indices from 6 to 16.
inline pack_maker::MeshData triangle(bool withNormals = true) {
  pack_maker::MeshData mesh;
  mesh.positions = {{{0, 0, 0}}, {{32767, 0, 0}}, {{0, -32767, 100}}};
  if (withNormals) mesh.normals = {{{0, 0, 127}}, {{0, 0, 127}}, {{0, 127, 0}}};
  mesh.indices = {0, 1, 2};
  mesh.scale = 250.0f;
  return mesh;
}

// Bytes counting up from first, wrapping to 0 after 255.
inline std::vector<std::uint8_t> records(std::size_t size, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// Whether every item's bytes lie inside the pack's content.
inline bool viewsInside(const pack_format::Pack& pack) {
  const std::uint8_t* begin = pack.content.data.get();
  const std::uint8_t* end = begin + pack.content.size;
  const auto inside = [&](const void* at, std::uint64_t size) {
    // An item part of no bytes must be null, not an address somewhere in the content.
    if (size == 0) return at == nullptr;
    const auto* p = static_cast<const std::uint8_t*>(at);
    // Compares with the bytes left after p; adding a huge size to p could wrap and pass.
    return p >= begin && p <= end && size <= static_cast<std::uint64_t>(end - p);
  };
  for (const auto& [name, mesh] : pack.meshes) {
    if (!inside(mesh.vertices, std::uint64_t{mesh.stride} * mesh.vertexCount)) return false;
    if (!inside(mesh.indices, std::uint64_t{2} * mesh.indexCount)) return false;
    // Runs only once the indices are known to lie inside, as it reads them.
    for (std::uint32_t i = 0; i < mesh.indexCount; ++i) {
      if (mesh.indices[i] >= mesh.vertexCount) return false;
    }
  }
  for (const auto& [name, splats] : pack.splats) {
    if (!inside(splats.splats, std::uint64_t{32} * splats.count)) return false;
  }
  for (const auto& [name, skin] : pack.skins) {
    if (!inside(skin.vertices, std::uint64_t{32} * skin.vertexCount)) return false;
    if (!inside(skin.triangles, std::uint64_t{16} * skin.triangleCount)) return false;
    if (skin.outlineCount > skin.triangleCount) return false;
  }
  return true;
}

}  // namespace tsn::testing
