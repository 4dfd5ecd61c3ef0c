#pragma once
// Annihilate made harder: while Dread has stacks each of the game's slices also
// strikes an outer ring sector on a ten-slot ring round Deimos's facing; the
// squad's roll then picks three slices that strike again as whole wedges, and
// from two Dread stacks each repeat is flanked by Dread's cascade. The times of
// Annihilate and Mind Crush decide the Eye's slam.

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "framework/area.h"

namespace tsn::deimos {

inline constexpr int kSlots = 10;
using RepeatSlots = std::array<int, 3>;

// Slot k's ring position: the slices start at the facing and alternate outward.
int ringPosition(int slot);
// The facing's angle plus the slot's ring position times 36 degrees, agreed.
float slotAngle(const glm::vec2& facing, int slot);
bool slotsAdjacent(int a, int b);
// Every triple of slots, no two adjacent, in lexicographic order: 50 of them.
const std::array<RepeatSlots, 50>& repeatTriples();
RepeatSlots pickRepeatSlots(std::mt19937& engine);
// A ground direction at an agreed angle.
glm::vec2 agreedDirection(double radians);

class Annihilate {
 public:
  void reset() { active = false; }
  void start(const glm::vec3& at, const glm::vec2& facingTo, bool outerOn);
  void announce();
  void takeSlice();
  void advance(float dtMs);
  // The outer sectors of the slices struck since last asked.
  std::vector<Area> outerSlicesDue();
  void draw() const;

  glm::vec3 position{0.0f};
  glm::vec2 facing{1.0f, 0.0f};
  bool outer = false;
  int announced = 0;
  int happened = 0;
  int emitted = 0;
  float timerMs = 0.0f;
  bool active = false;
};

struct RepeatSlice {
  Area area;
  bool cascade = false;
  float dueMs = 0.0f;  // when its telegraph starts to show
  bool emitted = false;
};

class RepeatSlices {
 public:
  void reset() { repeats.clear(); }
  void add(float atMs, const glm::vec3& position, const glm::vec2& facing, const RepeatSlots& slots, bool cascade);
  // The repeats striking now, each once however late the frame.
  std::vector<RepeatSlice> due(float nowMs);
  void prune(float nowMs);
  void draw() const;

  std::vector<RepeatSlice> repeats;
  float nowMs = 0.0f;
};

// A peer's stream of closes must not grow these lists without end.
inline constexpr std::size_t kMostRepeats = 64;
inline constexpr std::size_t kMostCastTimes = 16;
// Appends, dropping the oldest past the bound.
void keepLast(std::vector<float>& times, float at);

// A Mind Crush after the Annihilate before the last and before the last.
bool mindCrushBetweenLastTwo(const std::vector<float>& annihilates, const std::vector<float>& mindCrushes);

}  // namespace tsn::deimos
