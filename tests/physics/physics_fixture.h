#pragma once
// What the physics tests share: pack meshes built in memory, Bullet set up
// around each test with the log recorded, and a watch on a world's sub-steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "core/log.h"
#include "core/pack_format.h"
#include "fixtures/fake_host.h"
#include "physics/bullet.h"
#include "physics/bullet_glue.h"
#include "physics/physics.h"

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

// A flat square of side 2 × half at height z, cut into 4 × 4 cells (32 triangles
// and their shared edges).
inline std::unique_ptr<TestMesh> makeFloorMesh(float half, float z) {
  std::vector<glm::vec3> positions;
  std::vector<std::uint16_t> indices;
  for (int row = 0; row <= 4; ++row) {
    for (int column = 0; column <= 4; ++column) {
      positions.push_back({-half + half * column / 2, -half + half * row / 2, z});
    }
  }
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      const auto at = static_cast<std::uint16_t>(row * 5 + column);
      indices.insert(indices.end(),
                     {at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + 6), at,
                      static_cast<std::uint16_t>(at + 6), static_cast<std::uint16_t>(at + 5)});
    }
  }
  return std::make_unique<TestMesh>(positions, indices);
}

// Bullet set up for each test, the log going to the fake host.
class BulletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFakeHost();
    log::begin();
    bullet::start();
  }
  void TearDown() override {
    bullet::stop();
    log::end();
  }

  static std::vector<std::string> logged() { return fakeHost().texts(); }
  static int countLogged(const std::string& text) {
    int count = 0;
    for (const std::string& line : logged()) count += line == text ? 1 : 0;
    return count;
  }
};

inline const char* const kStoppedLine =
    "ERROR  Physics stopped, as {}: until the encounter loads again, pieces stand where they are put, and "
    "vanish as they leave play.";

inline std::string stoppedLine(const std::string& reason) {
  std::string line = kStoppedLine;
  line.replace(line.find("{}"), 2, reason);
  return line;
}

// Counts a world's sub-steps and keeps the length of the last, through Bullet's
// tick callback.
struct SubSteps {
  int count = 0;
  float last = 0.0f;

  void watch(Physics& physics) {
    physics.bulletWorld()->setInternalTickCallback(
        [](btDynamicsWorld* world, btScalar seconds) {
          auto* self = static_cast<SubSteps*>(world->getWorldUserInfo());
          ++self->count;
          self->last = seconds;
        },
        this);
  }
};

inline glm::vec3 translation(const glm::mat4& transform) { return glm::vec3(transform[3]); }

}  // namespace tsn::testing
