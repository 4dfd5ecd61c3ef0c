#pragma once
// The four statues round the arena and the mechanics they carry. Dread, Despair,
// Anguish and Longing follow each other clockwise from Dread's statue, which the
// squad draws at the pull; a statue's empowerment count is its mechanic's
// stacks. Counts only rise, each to 3 at most, through the Eye's shots: at
// Deimos's health thresholds it empowers the statue nearest its bearer, and in
// the pre-event it fires at the statues still chained.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "encounters/deimos/levels.h"

namespace tsn::pack_format {
struct Skin;
struct Splats;
}  // namespace tsn::pack_format

namespace tsn::deimos {

// The four statues: 0 west, 1 north, 2 east, 3 south.
inline constexpr int kStatues = 4;
using StatueLifts = std::array<float, kStatues>;

enum Mechanic : int { Dread = 0, Despair = 1, Anguish = 2, Longing = 3 };
inline constexpr int kFullCount = 3;

inline constexpr std::array<const char*, kStatues> kStatueNames{"west", "north", "east", "south"};
inline constexpr std::array<glm::vec3, kStatues> kStatuePoints{{
    {-9611.0f, 3119.0f, kArenaFloorZ},
    {-8368.0f, 4256.0f, kArenaFloorZ},
    {-7237.0f, 3035.0f, kArenaFloorZ},
    {-8447.0f, 1882.0f, kArenaFloorZ},
}};
inline constexpr std::array<glm::vec3, kStatues> kStatueRealmPoints{{
    {-9036.0f, 4439.0f, -14081.0f},
    {-7842.0f, 5123.0f, -14084.0f},
    {-7141.0f, 3929.0f, -14082.0f},
    {-8344.0f, 3231.0f, -14089.0f},
}};

// The Eye's recent shot at a statue, drawn for half a second.
struct StatueBeam {
  std::int64_t statue = 0;
  glm::vec3 from{0.0f};
  float ageMs = 0.0f;
};
inline constexpr float kBeamLifeMs = 500.0f;
// The statues' green glow and the Eye's beams at them, as drawn.
inline constexpr std::uint32_t kStatueGlow = 0xffd7eb46u;
inline constexpr float kBeamStartsOut = 50.0f;
inline constexpr float kBeamWidth = 15.0f;

// The game's statue gadget, which the slam lifts.
struct StatueGadget {
  std::uint32_t agentId = 0;
  glm::vec3 home{0.0f};
  float lastLift = 0.0f;
  bool moved = false;
  bool found = false;
};

// A mechanic's head: its skin and seven splat sets, found by name in the packs.
struct HeadItems {
  const pack_format::Skin* skin = nullptr;
  std::array<const pack_format::Splats*, 7> splats{};
};

class Statues {
 public:
  Statues() { beams.reserve(8); }
  void setDread(unsigned statue);
  // Lifts and the heads' clock keep their values: they follow the game, not the fight.
  void reset();
  // The count of the statue carrying the mechanic; 0 until Dread is known.
  int stacks(int mechanic) const;
  std::int32_t longingStacks() const { return stacks(Longing); }
  // True when the shot empowers it, false when it is full already.
  bool fireAt(std::int64_t statue, const glm::vec3& from);
  // Empowers the statue below full nearest the position on its level's ground
  // (squared distances, the lower index on a tie); none when all are full.
  std::optional<std::int64_t> empowerNearest(const glm::vec3& position, const glm::vec3& eyePosition);
  void advance(float dtMs);

  // Once at load: a name no pack holds gives an item that draws nothing.
  void lookUpHeads();
  void drawRings() const;
  void drawBeams() const;
  void drawHeads(bool full) const;

  int dread = 0;
  bool dreadKnown = false;
  std::array<int, kStatues> counts{};
  StatueLifts lifts{};
  float seconds = 0.0f;
  std::vector<StatueBeam> beams;
  std::array<HeadItems, kStatues> heads{};
};

// Where a statue's ring glows and beams end: 49 toward the arena's centre along
// the farther axis, 50 up.
glm::vec3 statueEyePoint(int statue);
// The statues every list names, ascending; none without lists.
std::vector<std::int64_t> statuesInEveryList(const std::vector<std::vector<std::int64_t>>& lists);
// The ring's mask for a count: 0, 1, 3 and 15.
std::uint32_t ringMask(int count);

}  // namespace tsn::deimos
