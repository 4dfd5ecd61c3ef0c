#pragma once
// Pack meshes built in memory, for the tests of the world and of what puts its
// bodies in it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <glm/vec3.hpp>

#include "core/pack_format.h"

namespace tsn::testing {

// A pack mesh of 12-byte vertex records (position, then normal bytes left 0).
struct TestMesh {
  std::vector<std::uint8_t> vertexBytes;
  std::vector<std::uint16_t> indices;
  pack_format::Mesh mesh{};

  // Positions in inches; the scale is the largest coordinate, so each fits i16.
  TestMesh(const std::vector<glm::vec3>& positions, std::vector<std::uint16_t> triangleIndices)
      : indices(std::move(triangleIndices)) {
    vertexBytes.resize(positions.size() * 12);
    write(positions);
  }
  // A mesh made anew in this one's place, as a pack loaded after another was
  // freed would make it: the same record and vertex storage, new positions (as
  // many as before) and a new generation.
  void remake(const std::vector<glm::vec3>& positions) { write(positions); }
  TestMesh(const TestMesh&) = delete;
  TestMesh& operator=(const TestMesh&) = delete;

 private:
  void write(const std::vector<glm::vec3>& positions) {
    float largest = 0.0f;
    for (const glm::vec3& p : positions) {
      largest = std::max({largest, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    }
    const float scale = largest > 0.0f ? largest : 1.0f;
    const std::size_t count = std::min(positions.size(), vertexBytes.size() / 12);
    for (std::size_t i = 0; i < count; ++i) {
      for (int axis = 0; axis < 3; ++axis) {
        const auto value = static_cast<std::int16_t>(std::lround(positions[i][axis] / scale * 32767.0f));
        std::memcpy(vertexBytes.data() + i * 12 + axis * 2, &value, sizeof value);
      }
    }
    mesh = {vertexBytes.data(), static_cast<std::uint32_t>(count), 12,   1, 0,
            indices.data(),     static_cast<std::uint32_t>(indices.size()), scale,
            pack_format::nextGeneration()};
  }
};

// A chess piece of sorts in mesh units: a square foot 0.2 from its axis at z 0,
// a square top 0.1 from it one unit up (z -1). Times its size, in inches.
inline std::vector<glm::vec3> pieceCorners() {
  return {{-0.2f, -0.2f, 0.0f},  {0.2f, -0.2f, 0.0f},  {0.2f, 0.2f, 0.0f},  {-0.2f, 0.2f, 0.0f},
          {-0.1f, -0.1f, -1.0f}, {0.1f, -0.1f, -1.0f}, {0.1f, 0.1f, -1.0f}, {-0.1f, 0.1f, -1.0f}};
}

// The twelve triangles of eight corners laid out as pieceCorners are.
inline std::vector<std::uint16_t> boxTriangles() {
  return {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
          1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};
}

}  // namespace tsn::testing
