#pragma once
// The Eye's slam: due 2120 ms after an Annihilate that follows a Mind Crush, it
// raises the four statues and lays a line from the bearer toward each; after
// 5000 ms the squad's reports say what each line held (nobody: a wall, one: a
// wave, more: a fizzle), and from 6200 ms a front runs out from every statue at
// one unit a millisecond.

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "encounters/deimos/statues.h"
#include "framework/area.h"
#include "framework/reports.h"

namespace tsn::deimos {

enum LineResult : int { Wall = 0, Wave = 1, Fizzle = 2 };
using SlamLines = std::array<Area, kStatues>;
using LineCounts = std::array<int, kStatues>;

inline constexpr float kSlamRaisedMs = 6200.0f;
inline constexpr float kSlamLinesMs = 5000.0f;

class EyeSlam {
 public:
  void reset() { active = false; }
  void start(float atMs);
  // How high the statues stand above home.
  float statueLift(float now) const;
  bool statuesRaised(float now) const;
  // Once a slam, from 5000 ms after its start.
  bool linesDue(float now);
  void setResults(const LineCounts& lineResults);
  // Records the time; ends the slam after its last front.
  void advance(float now);
  // The fronts that reached the player between the two times: (statue, result).
  std::vector<std::pair<int, int>> frontsPassing(const glm::vec3& player, float before, float now) const;
  // The ms after its start at which the slam ends.
  static float lastsMs();

  void drawLines(const glm::vec3& centre) const;
  void drawBeamsAndFronts(const glm::vec3& eyeAt, const glm::vec3& centre, const StatueLifts& lifts,
                          const std::vector<ReportedPlayer>& players, std::uint32_t bearer) const;

  float startMs = 0.0f;
  bool linesOpened = false;
  LineCounts results{};
  bool resultsKnown = false;
  bool active = false;
  float nowMs = 0.0f;
};

// A front's reach from its statue: a fizzle's 300, else to the arena's centre and 1100 on.
float frontRange(int statue, int result);
// The lines from the centre toward each statue, to 49 short of it or the arena's edge.
SlamLines slamLines(const glm::vec2& centre);
// The line that holds the point, the nearest axis winning, the lower index on a tie.
std::optional<int> lineAt(const glm::vec2& point, const SlamLines& lines);
// The living players on each line, the bearer never among them.
LineCounts countPlayersOnLines(const SlamLines& lines, const std::vector<ReportedPlayer>& players,
                               std::uint32_t bearer);
int lineResult(int count);
const char* frontName(int result);

}  // namespace tsn::deimos
