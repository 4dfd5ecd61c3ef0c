#pragma once
// Deimos's oil. The game marks its own puddles and their sizes; on top of them
// the squad's own Despair oil: baited by the player the reports put nearest,
// it follows them for 3000 ms, gets copies round the level's centre by
// Despair's stacks, and from 5000 ms pulses once a second, 50 times. Every
// player a pulse catches grows that copy's circle by 100 for the whole squad
// (each copy hears the others' catches by relay). Standing in a puddle or a
// settled oil fills the darkness meter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

#include "core/function_ref.h"
#include "framework/area.h"
#include "framework/reports.h"

namespace tsn::game {
struct Character;
}

namespace tsn::deimos {

inline constexpr float kPuddleLifeMs = 31500.0f;
inline constexpr float kPuddleReach = 150.0f;
inline constexpr float kOilFollowsMs = 3000.0f;
inline constexpr float kOilPulsesFromMs = 5000.0f;
inline constexpr float kOilPulseEveryMs = 1000.0f;
inline constexpr int kOilPulses = 50;
inline constexpr float kOilLifeMs = 55000.0f;
inline constexpr float kOilRadius = 200.0f;
inline constexpr float kOilGrowth = 100.0f;
inline constexpr float kOilMostRadius = 1000.0f;
// Past so many catches a copy is at its largest already, so a peer's invented
// players add nothing.
inline constexpr int kOilMostCatches = 8;
// The oils kept at once, the oldest dropped first: a peer can close "oil" steps
// with any "at", and one far in the future would otherwise never go.
inline constexpr std::size_t kMostOils = 16;

struct OilPuddle {
  glm::vec3 position{0.0f};
  float radius = 0.0f;  // 0 until the game gives its size
  float age = 0.0f;     // ms
};

class OilPuddles {
 public:
  void add(const glm::vec3& position);
  // The nearest puddle within 150 on the ground takes the radius when larger;
  // the later one on equal distances.
  void grow(const glm::vec3& position, float radius);
  void advance(float dtMs);
  bool contains(const game::Character* character) const;

  std::vector<OilPuddle> puddles;
};

struct TakenPulse {
  std::uint32_t player = 0;
  int pulse = 0;
  int copy = 0;  // 0 the oil itself
  // Ordered by copy, then pulse, then player.
  bool operator<(const TakenPulse& other) const {
    return std::tie(copy, pulse, player) < std::tie(other.copy, other.pulse, other.player);
  }
};

struct OilPulse {
  int oil = 0;
  int copy = 0;
  int pulse = 0;
  Area circle;
};

// The oil and its copies: at most four places, kept in place.
struct OilPositions {
  std::array<glm::vec3, 4> at{};
  std::size_t count = 0;
  const glm::vec3* begin() const { return at.data(); }
  const glm::vec3* end() const { return at.data() + count; }
  std::size_t size() const { return count; }
  const glm::vec3& operator[](std::size_t i) const { return at[i]; }
};

// The centre of the level an oil lies on.
glm::vec3 oilLevelCentre(const glm::vec3& position);
// The copies Despair's stacks give: 0, 1, or 3 from 2 stacks on; none below 0.
int oilCopies(std::int32_t stacks);

struct DespairOil {
  int id = 0;
  float at = 0.0f;
  std::uint32_t baiter = 0;
  glm::vec3 position{0.0f};
  int copies = 0;
  std::set<TakenPulse> taken;
  int pulses = 0;

  // The oil's own place, then its copies turned round the level's centre.
  OilPositions positions() const;
  // 200, and 100 for each catch of that copy, at most 1000.
  float radius(int copy) const;
};

using PlayerAt = FunctionRef<std::optional<glm::vec3>(std::uint32_t)>;

class DespairOils {
 public:
  // Unless one with that id is held.
  void add(int id, float at, std::uint32_t baiter, const glm::vec3& position, int copies);
  // Each oil still following takes its baiter's place, when the baiter is seen.
  void follow(PlayerAt playerAt, float nowMs);
  // The pulses due by now, each copy's in order, a late frame catching up.
  // Into the given room, which is emptied first.
  void pulsesDue(float nowMs, std::vector<OilPulse>& due);
  void takePulse(int oil, int copy, int pulse, std::uint32_t player);
  // Inside a pulsing oil on the character's level.
  bool contains(const game::Character* character) const;
  // The time recorded; the finished oils dropped.
  void advance(float nowMs);
  void draw() const;

  std::vector<DespairOil> oils;
  float nowMs = 0.0f;
};

// The alive player nearest the position on the ground; the lower id on equal
// distances; 0 for none.
std::uint32_t nearestAlive(std::span<const ReportedPlayer> players, const glm::vec3& position);

// A peer's "despair oil" relay: its numbers read as 32-bit integers, the
// player as an unsigned one (0 when missing); anything out of range is no pulse.
void takeOilRelay(DespairOils& oils, const nlohmann::json& data);

// The game's puddles and the baited Despair oils.
class Oils {
 public:
  void reset();
  void addPuddle(const glm::vec3& position) { puddles.add(position); }
  void takeRadius(const glm::vec3& position, float radius) { puddles.grow(position, radius); }
  void advanceOils(float nowMs) { despair.advance(nowMs); }
  void advancePuddles(float dtMs) { puddles.advance(dtMs); }
  void draw() const { despair.draw(); }
  // In a sized puddle or a pulsing oil.
  bool contains(const game::Character* character) const {
    return puddles.contains(character) || despair.contains(character);
  }

  OilPuddles puddles;
  DespairOils despair;
  std::vector<OilPulse> due;  // room kept across frames
};

}  // namespace tsn::deimos
