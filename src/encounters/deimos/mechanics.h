#pragma once
// The fight's mechanics that the update and the drawing call in their fixed
// order but that do nothing yet: the statues, Annihilate and its repeats, the
// oils, the Eye's slam and wandering, the greens' pair, handoff and tears, the
// adds and their hold. Each keeps the shape the update calls, so that adding its
// body changes no caller.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json_fwd.hpp>

#include "encounters/deimos/annihilate.h"
#include "encounters/deimos/eye_slam.h"
#include "encounters/deimos/gambler.h"
#include "encounters/deimos/statues.h"
#include "framework/area.h"
#include "framework/lobby_calls.h"

namespace tsn::deimos {

struct EyePose {
  glm::vec3 position{0.0f};
  float headingDegrees = 0.0f;
  bool operator==(const EyePose&) const = default;
};

inline constexpr glm::vec3 kEyeRestPoint{-8398.7f, 3061.6f, -4398.9f};

// The Eye floating over the arena: left alone it drifts round the centre, now
// and then glides toward a player or a spot to watch and turns to face it; with
// a hold point it comes to hover over it, and told to settle it sinks to rest.
// Only shown, never agreed: its engine is its own and its walk follows our own
// frame times. Poses are walk units: (x, y, z, yaw), 15 game units a unit
// round the rest point, the heading 4 degrees a unit of yaw.
class Eye {
 public:
  Eye() : engine(std::random_device{}()) {}
  // A wander from the arena's centre.
  void reset();
  // The frame: at most 1000 ms of it are walked, as after a suspended machine
  // the walk would otherwise step for hours of legs in one frame.
  void update(float dtMs, std::span<const std::pair<std::uint32_t, glm::vec3>> players,
              std::optional<glm::vec3> hold, bool settle);
  // To the rest pose in 1500 ms, unless still or going there already.
  void goRest();
  EyePose worldPose() const;
  // The pose's place in the world, blended toward the hold point and the rest height.
  glm::vec3 toWorld(const glm::vec4& at) const;

  struct Tracked {
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    float speed = 0.0f;    // units a second, smoothed
    float sinceMs = 0.0f;  // since the Eye last picked them
  };

  std::mt19937 engine;
  int mode = 0;  // 0 still, 1 wandering, 2 walking to a target, 3 turning or hopping, 4 going to rest
  glm::vec4 pose{0.0f};
  std::vector<Tracked> tracked;
  std::uint32_t targetId = 0;
  glm::vec3 watched{0.0f};
  glm::vec4 legStart{0.0f};
  glm::vec4 legEnd{0.0f};
  float legElapsedMs = 0.0f;
  float legDurationMs = 1.0f;
  float legEase = 0.5f;
  glm::vec4 anchor{0.0f};
  float wanderLeftMs = 0.0f;
  glm::vec4 drift{0.0f};
  float nextDecisionMs = 0.0f;
  float follow = 0.0f;
  float rest = 0.0f;
  glm::vec3 holdPoint{0.0f};
  bool holding = false;

 private:
  float uniform();
  float normal(float deviation);
  float gamma(float shape, float scale);
  float nextDecision();
  void startWander();
  void startLeg(const glm::vec4& goal, int legMode);
  void pickTarget();
  float facing(const glm::vec4& at, const glm::vec3& point) const;
  void wander(float& dtMs);
  void walkLeg(float& dtMs);

  std::vector<Tracked> seen_;  // room kept across frames
};

// The adds whose green a pair of the main fight is.
enum Add : int { ThiefAdd = 0, GamblerAdd = 1, DrunkardAdd = 2 };

// The two greens laid when the game's green falls on a player: the first at
// that player, the second at a partner the "eye" step deals.
struct GreenPair {
  std::optional<int> add;
  bool chains = false;  // a pre-event pair after the first, whose going off opens "chains"
  std::uint32_t firstId = 0;
  float startMs = 0.0f;
  bool eyeStepOpened = false;
  bool dealt = false;
  std::uint32_t partnerId = 0;  // 0 for none
  std::int32_t firstCount = 0;
  std::int32_t secondCount = 0;
  glm::vec3 firstPosition{0.0f};
  glm::vec3 secondPosition{0.0f};
};

// The bearer handing the Eye on: a small green for two.
struct Handoff {
  float startMs = 0.0f;
  std::uint32_t bearer = 0;
  glm::vec3 centre{0.0f};
};

// What a tear dying under Longing leaves: a green for three, and Barrage's stars.
struct TearGreen {
  std::uint32_t tearId = 0;
  glm::vec3 position{0.0f};  // on its level's floor
  float startMs = 0.0f;
  std::vector<glm::vec3> barrage;
};

// What an add keeps of its green: the players standing in the first green,
// lowest id first, and the engine the squad draws the add's choices from.
struct AddGreen {
  std::vector<std::int32_t> ids;
  std::mt19937 engine;
};

}  // namespace tsn::deimos
