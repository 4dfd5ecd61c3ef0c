// The Gambler's dice: the throw through the physics world run twice alike, each
// die resting with its own face up, the rest moment, the placement between and
// beyond the frames, a world that refuses every cube, the die's mesh bytes, its
// atlas and the pips, and the rest basis's four turns for every face and axis.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "core/pack_format.h"
#include "encounters/deimos/eye_greens.h"
#include "encounters/deimos/gambler.h"
#include "fixtures/fake_host.h"
#include "framework/shared_engine.h"
#include "physics/bullet.h"

namespace tsn::deimos {
namespace {

// The dice keep their rotations as x, y, z, w, while glm::quat's constructor takes w first.
glm::quat asQuat(const glm::vec4& q) { return glm::quat(q.w, q.x, q.y, q.z); }

// The physics must be started before a throw and stopped after it. The log runs too, so a test can
// check that a throw wrote nothing.
class DeimosDiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::resetFakeHost();
    log::begin();
    bullet::start();
  }
  void TearDown() override {
    bullet::stop();
    log::end();
  }
  // Each player throws the faces 1 to 5, so die k shows k % 5 + 1. The engine is made anew from
  // the roll on each call; one carried over would make the second throw differ from the first.
  static std::vector<ThrownDie> thrownFrom(std::uint32_t roll, std::size_t players) {
    std::vector<int> faces;
    for (std::size_t p = 0; p < players; ++p) faces.insert(faces.end(), {1, 2, 3, 4, 5});
    std::mt19937 engine = sharedEngine(kGamblerUse, roll);
    return Gambler::simulateThrow(faces, engine);
  }
};

TEST_F(DeimosDiceTest, TheSameThrowFallsTheSameAndEveryDieRestsWithItsFaceUp) {
  EXPECT_EQ(flightSeconds(), 0.9382617f);
  for (const std::uint32_t roll : {1u, 0x5EED1234u}) {
    const std::vector<ThrownDie> first = thrownFrom(roll, 2);
    const std::vector<ThrownDie> second = thrownFrom(roll, 2);
    ASSERT_EQ(first.size(), 10u);
    for (std::size_t k = 0; k < first.size(); ++k) {
      SCOPED_TRACE(k);
      const ThrownDie& die = first[k];
      EXPECT_EQ(die.face, static_cast<int>(k % 5) + 1);
      ASSERT_EQ(die.positions.size(), static_cast<std::size_t>(kThrowFrames));
      ASSERT_EQ(die.rotations.size(), die.positions.size());
      // Compared byte for byte, since even a tiny difference in one step could send a die
      // elsewhere by the end of the throw.
      EXPECT_EQ(std::memcmp(die.positions.data(), second[k].positions.data(), die.positions.size() * sizeof(glm::vec3)), 0);
      EXPECT_EQ(std::memcmp(die.rotations.data(), second[k].rotations.data(), die.rotations.size() * sizeof(glm::vec4)), 0);
      EXPECT_EQ(die.restBasis, second[k].restBasis);
      EXPECT_EQ(die.restMs, second[k].restMs);
      // Lying on the floor inside the walls, still from its rest on.
      const glm::vec3 last = die.positions.back();
      // Up is -z and the die's edge is 40, so a die lying flat on a floor at 0 has its centre at
      // -20.
      EXPECT_NEAR(last.z, -20.0f, 2.0f);
      EXPECT_LT(glm::length(glm::vec2(last)), 1108.0f - 68.0f);
      EXPECT_GT(die.restMs, 300.0f) << "it flew first";
      EXPECT_LT(die.restMs, kDieFrameMs * kThrowFrames);
      // Its own face, turned by the rest basis and the body, looks up (-z).
      const glm::vec3 up = asQuat(die.rotations.back()) * (die.restBasis * faceNormal(die.face));
      EXPECT_GT(glm::dot(up, glm::vec3{0.0f, 0.0f, -1.0f}), 0.99f) << up.x << " " << up.y << " " << up.z;
      // A time far past the last frame holds the resting pose, so the drawn matrix is checked
      // against the same rule. The 0 as fourth component leaves the position out, and normalizing
      // removes the scale.
      const glm::mat4 drawn = Gambler::diePlacement(die, {0.0f, 0.0f, 0.0f}, 1e9f);
      EXPECT_GT(glm::dot(glm::normalize(glm::vec3(drawn * glm::vec4(faceNormal(die.face), 0.0f))), glm::vec3{0, 0, -1}), 0.99f);
    }
  }
  EXPECT_TRUE(testing::fakeHost().texts().empty());
}

TEST_F(DeimosDiceTest, AWorldThatRefusesEveryCubeLeavesEachDieAtTheCentre) {
  bullet::stop();  // every world starts stopped
  const std::vector<ThrownDie> dice = thrownFrom(1, 1);
  ASSERT_EQ(dice.size(), 5u);
  for (const ThrownDie& die : dice) {
    // With no cube to follow, a die gets a single frame, at rest from time 0 with no rotation. Its
    // rest basis alone then turns the face up, so callers can draw it like a thrown one.
    ASSERT_EQ(die.positions.size(), 1u);
    EXPECT_EQ(die.positions[0], glm::vec3(0.0f, 0.0f, -20.0f));
    EXPECT_EQ(die.rotations[0], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(die.restMs, 0.0f);
    EXPECT_EQ(die.restBasis * faceNormal(die.face), glm::vec3(0.0f, 0.0f, -1.0f)) << die.face;
  }
  // Started again so that TearDown has running physics to stop.
  bullet::start();
}

TEST_F(DeimosDiceTest, TheRestIsTheFirstFrameFromWhichTheDieStaysWithinOne) {
  struct Case {
    const char* name;
    std::vector<glm::vec3> positions;
    float restMs;
  };
  // The distance is taken from the last position, and exactly 1 still counts: in the second case
  // frame 2 at x 100 is 1 from the end at 101, while frame 1 at 50 is not, so the rest is at frame
  // 2. In the last case frame 0 already lies at the end, but the die leaves it again, so an early
  // match must not count.
  const Case cases[] = {
      {"never moved", {{5, 5, -20}, {5.5f, 5, -20}, {5, 5.5f, -20}}, 0.0f},
      {"rolled, then stayed", {{0, 0, -150}, {50, 0, -80}, {100, 0, -20}, {100.9f, 0, -20}, {101, 0, -20}}, 2 * kDieFrameMs},
      {"one frame", {{1, 2, -20}}, 0.0f},
      {"came back near its end", {{101, 0, -20}, {300, 0, -20}, {101, 0, -20}}, 2 * kDieFrameMs},
  };
  for (const Case& c : cases) {
    ThrownDie die;
    die.face = 3;
    die.positions = c.positions;
    // One rotation for each position, as a thrown die has them.
    die.rotations.assign(c.positions.size(), {0.0f, 0.0f, 0.0f, 1.0f});
    settleDie(die, 0);
    EXPECT_EQ(die.restMs, c.restMs) << c.name;
  }
}

TEST_F(DeimosDiceTest, ThePlacementBlendsTheFramesAndHoldsTheEnds) {
  ThrownDie die;
  die.positions = {{0, 0, -100}, {30, 0, -60}, {60, 0, -20}};
  const glm::quat turned = glm::angleAxis(1.2f, glm::vec3{0, 0, 1});
  // The last two frames share a rotation, so the turn is finished at frame 1 while the die still
  // moves on.
  die.rotations = {{0, 0, 0, 1}, {turned.x, turned.y, turned.z, turned.w}, {turned.x, turned.y, turned.z, turned.w}};
  const glm::vec3 centre{1000, 2000, -4000};
  struct Case {
    float ms;
    glm::vec3 at;
    float angle;
  };
  // Halfway through the first frame gives half of each: x 15 of 30 and 0.6 of the 1.2 turn. At 1.5
  // frames x is 45, between 30 and 60, with the turn complete. Times before the first frame or
  // past the last hold that frame.
  const Case cases[] = {
      {-500.0f, {0, 0, -100}, 0.0f},
      {0.0f, {0, 0, -100}, 0.0f},
      {kDieFrameMs / 2, {15, 0, -80}, 0.6f},
      {kDieFrameMs * 1.5f, {45, 0, -40}, 1.2f},
      {1e6f, {60, 0, -20}, 1.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    const glm::mat4 model = Gambler::diePlacement(die, centre, c.ms);
    const glm::vec3 at = glm::vec3(model[3]) - centre;
    EXPECT_NEAR(at.x, c.at.x, 1e-3f);
    EXPECT_NEAR(at.z, c.at.z, 1e-3f);
    // The matrix's first column is the die's x axis times its edge of 40. Divided by that it has
    // length 1, and its angle in the ground plane is the turn about z.
    const glm::vec3 x = glm::vec3(model[0]) / 40.0f;
    EXPECT_NEAR(glm::length(x), 1.0f, 1e-5f) << "scaled by the edge";
    EXPECT_NEAR(std::atan2(x.y, x.x), c.angle, 1e-4f);
  }
}

TEST_F(DeimosDiceTest, TheRestBasisHasFourTurnsForEveryFaceAndAxis) {
  const glm::vec3 ups[] = {{0.9f, 0.1f, -0.2f}, {-0.9f, 0.1f, 0.2f}, {0.1f, 0.8f, 0.1f},
                           {0.1f, -0.8f, 0.1f}, {0.0f, 0.0f, -1.0f}, {0.3f, 0.0f, 0.7f}};
  for (const glm::vec3& up : ups) {
    glm::vec3 target{0.0f};
    // The expected direction is the axis on which up is longest, with its sign: {0.3, 0, 0.7}
    // gives +z. On a tie x goes before y and y before z.
    const int axis = std::abs(up.x) >= std::abs(up.y) && std::abs(up.x) >= std::abs(up.z) ? 0 : (std::abs(up.y) >= std::abs(up.z) ? 1 : 2);
    target[axis] = up[axis] >= 0.0f ? 1.0f : -1.0f;
    for (int face = 1; face <= 6; ++face) {
      std::set<std::vector<float>> seen;
      for (int pick = 0; pick < 4; ++pick) {
        const glm::mat3 m = restBasis(up, face, pick);
        // Exact comparison works because the entries are only 0, 1 and -1. A determinant of 1
        // rules out a mirrored die, whose faces would be laid out the wrong way round.
        EXPECT_EQ(glm::determinant(m), 1.0f);
        EXPECT_EQ(m * faceNormal(face), target) << face << " " << pick;
        // The nine floats of the matrix in a row, so that the set tells the turns apart. Four
        // entries at the end mean each pick gives its own turn about the face's axis.
        seen.insert({&m[0][0], &m[0][0] + 9});
        EXPECT_EQ(restBasis(up, face, pick + 4), m) << "the pick wraps";
      }
      EXPECT_EQ(seen.size(), 4u);
    }
  }
  // A face below 1 is taken as 1 and one above 6 as 6.
  EXPECT_EQ(restBasis({1, 0, 0}, 0, 0), restBasis({1, 0, 0}, 1, 0)) << "faces clamp";
  EXPECT_EQ(restBasis({1, 0, 0}, 9, 0), restBasis({1, 0, 0}, 6, 0));
}

TEST(DeimosDieModel, TheMeshAtlasAndPipsAreLaidAsDrawn) {
  const pack_format::Mesh& mesh = dieMesh();
  EXPECT_EQ(&mesh, &dieMesh()) << "made once";
  // Four vertices to each of the six sides rather than eight shared corners, since a corner needs
  // another normal and another place in the atlas on each side. Two triangles a side make the 36
  // indices.
  ASSERT_EQ(mesh.vertexCount, 24u);
  ASSERT_EQ(mesh.indexCount, 36u);
  EXPECT_EQ(mesh.stride, 16u);
  EXPECT_EQ(mesh.hasNormals, 1);
  EXPECT_EQ(mesh.textured, 1);
  EXPECT_EQ(mesh.scale, 1.0f);
  // One whole vertex, as long as the stride, so a change in the packing of its fields shows here.
  const std::vector<std::uint8_t> first(mesh.vertices, mesh.vertices + 16);
  EXPECT_THAT(first, ::testing::ElementsAre(0x00, 0x40, 0x00, 0x40, 0x00, 0xC0, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x55,
                                            0x00, 0x80, 0x7F));
  EXPECT_THAT(std::vector<std::uint16_t>(mesh.indices, mesh.indices + 6), ::testing::ElementsAre(0, 1, 2, 0, 2, 3));
  // The sixth side starts at index 5 * 6 = 30 and vertex 5 * 4 = 20, cut into triangles like the
  // first.
  EXPECT_THAT(std::vector<std::uint16_t>(mesh.indices + 30, mesh.indices + 36), ::testing::ElementsAre(20, 21, 22, 20, 22, 23));

  const image::Image atlas = dieImage();
  ASSERT_EQ(atlas.width, 384u);
  ASSERT_EQ(atlas.height, 256u);
  ASSERT_EQ(atlas.pixels.size(), 384u * 256u * 4u);
  // Reads the red byte alone. The loop below shows that green and blue equal it and that the atlas
  // is opaque.
  auto grey = [&](int x, int y) { return atlas.pixels[(static_cast<std::size_t>(y) * 384 + x) * 4]; };
  EXPECT_EQ(grey(64, 64), 0) << "face 1's pip";
  EXPECT_EQ(grey(32, 32), 255);
  EXPECT_EQ(grey(0, 0), 191) << "the darkened rim";
  // The atlas is three cells by two, each 128 wide and high, with faces 1 to 3 above 4 to 6. Face
  // 2 therefore starts at x 128, and face 6 at x 256, y 128.
  EXPECT_EQ(grey(128 + 64, 64), 255) << "face 2 has no middle pip";
  EXPECT_EQ(grey(2 * 128 + 64, 128 + 64), 255) << "face 6 neither";
  EXPECT_EQ(grey(2 * 128 + 32, 128 + 64), 0) << "face 6's left middle";
  for (std::size_t at = 0; at < atlas.pixels.size(); at += 4) {
    ASSERT_EQ(atlas.pixels[at], atlas.pixels[at + 1]);
    ASSERT_EQ(atlas.pixels[at], atlas.pixels[at + 2]);
    ASSERT_EQ(atlas.pixels[at + 3], 255);
  }

  for (int face = 1; face <= 6; ++face) EXPECT_EQ(pipPositions(face).size(), static_cast<std::size_t>(face));
  // Faces out of range clamp here as in the rest basis: 0 gives face 1's single pip and 7 gives
  // face 6's six.
  EXPECT_EQ(pipPositions(0).size(), 1u);
  EXPECT_EQ(pipPositions(7).size(), 6u);
}

}  // namespace
}  // namespace tsn::deimos
