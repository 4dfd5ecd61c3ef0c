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
#include "physics/test_mesh.h"

namespace tsn::testing {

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
