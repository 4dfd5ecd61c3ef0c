#pragma once
// The Gambler: when it takes, a player's five skill keys each fire another
// slot's skill, and dice are thrown where it took; each resting die brings one
// slot home for the first taken player who steps on it. Every copy deals the
// same shuffles and throws the same dice from the engine of the Gambler's green,
// so the order of draws here binds the whole squad. The throw runs in a physics
// world on the thread pool; the physics only moves the dice, and each die is
// turned inside its body so that its own face ends on top.

#include <array>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "drawing/drawing_records.h"
#include "drawing/image.h"
#include "drawing/texture.h"

namespace tsn::pack_format {
struct Mesh;
}
namespace tsn::input_hold {
struct HoldRequest;
}

namespace tsn::deimos {

// Entry i is the skill slot (0..4) that skill key i now fires.
using Shuffle = std::array<std::int32_t, 5>;
inline constexpr Shuffle kUnshuffled{0, 1, 2, 3, 4};

inline constexpr float kDieFrameMs = 16.666666f;
inline constexpr int kThrowFrames = 270;

struct ThrownDie {
  std::int32_t face = 1;  // on top at rest; face f carries skill slot f - 1
  glm::mat3 restBasis{1.0f};
  std::vector<glm::vec3> positions;  // per frame, from the throw's centre
  std::vector<glm::vec4> rotations;  // per frame, quaternions (x, y, z, w)
  float restMs = 0.0f;
};

// How one die leaves the hand: what the throw draws for it, in its order.
struct DieLaunch {
  glm::vec3 start{0.0f};
  glm::vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec3 velocity{0.0f};
  glm::vec3 spin{0.0f};
};

// A shuffle in which no key fires its own skill, redrawn whole until it is one;
// every attempt takes four outputs.
Shuffle derange(std::mt19937& engine);
// Ten outputs of the engine.
DieLaunch launchDie(std::mt19937& engine);
// The seconds a die thrown up at 450 from 150 above the floor flies.
float flightSeconds();
// Turns the die's model inside its body so that the face lies along the body's
// axis nearest the world's up; the pick chooses among the four such turns.
glm::mat3 restBasis(const glm::vec3& up, int face, int pick);
// The die's last frame made its rest: a default frame when it has none, the rest
// basis, and the moment from which it lies still.
void settleDie(ThrownDie& die, int index);

// The die model's outward normal of a face (opposite faces add up to 7); faces clamp to 1..6.
glm::vec3 faceNormal(int face);
// The pips of a face, in face units (-0.5..0.5, +y up); faces clamp to 1..6.
std::span<const glm::vec2> pipPositions(int face);
// A cube of edge 1 with normals and texture coordinates, made once and shared.
const pack_format::Mesh& dieMesh();
// The six faces in a 3 x 2 atlas of 128-pixel cells, grey on opaque.
image::Image dieImage();
void drawDieIcon(float scale, glm::vec2 centre, float size, int face, std::uint32_t colour, float alpha);

class Gambler {
 public:
  struct Prepared {
    std::vector<std::uint32_t> players;
    std::map<std::uint32_t, Shuffle> shuffles;
  };

  // The players standing in its green, lowest first, and the engine of the squad's roll.
  void takeGreen(std::vector<std::int32_t> ids, std::mt19937 engine);
  void take(const glm::vec3& at, std::uint32_t ownId, float nowMs);
  void update(float nowMs);
  // True in the call that brought our fifth slot home.
  bool pickUp(std::uint32_t ownId, float nowMs);
  std::optional<Shuffle> shuffleOf(std::uint32_t id) const;
  // Our shuffle as our keys feel it: each remap binds once its key row's die settles.
  std::optional<Shuffle> shuffleNow(std::uint32_t ownId, float nowMs) const;
  static void addRemaps(const Shuffle& shuffle, input_hold::HoldRequest& request);
  // The hold ended: the dice stay for the other taken players until reset.
  void endHold() {}
  void reset();

  static std::vector<ThrownDie> simulateThrow(const std::vector<int>& faces, std::mt19937& engine);
  static glm::mat4 diePlacement(const ThrownDie& die, const glm::vec3& at, float ms);
  void drawDice(float nowMs, std::uint32_t ownId) const;
  void drawKeys(float nowMs, std::uint32_t ownId) const;

  std::map<std::uint32_t, Shuffle> shuffles;
  std::future<std::vector<ThrownDie>> throwJob;
  std::vector<int> dice;
  std::mt19937 engine;
  std::optional<std::vector<ThrownDie>> thrown;
  std::vector<bool> pickedUp;
  float throwStartMs = 0.0f;
  bool throwShown = false;
  graphics::Texture dieTexture;
  bool dieTextureMade = false;  // tried once: a device that refuses is not asked every frame
  glm::vec3 centre{0.0f};
  float takenMs = 0.0f;
  bool active = false;
  std::optional<Prepared> prepared;

 private:
  void startThrow(std::vector<int> faces, const std::mt19937& from);
  std::vector<ThrownDie> collectThrow();

  mutable std::vector<graphics::ModelInstance> instances_;  // room kept, so a frame allocates nothing
};

}  // namespace tsn::deimos
