#pragma once
// What the fight's step callbacks read from a closed step, alike on every copy:
// which players each report places in the realm, the combined players of a
// level, a cast that some member saw, a plan's id; and what its relays say. A
// peer's report is bounded before it is walked: a copy can list thousands of
// invented players, and the mechanics size their work from these lists.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "encounters/deimos/levels.h"
#include "framework/lobby_calls.h"
#include "framework/reports.h"

namespace tsn::deimos {

// At most so many ids are taken from one report's "realm", and so many players
// from a step.
inline constexpr std::size_t kMostPlayers = 64;

// The ids of every report's "realm" array, report by report; entries that are
// not ids (outside 0..2^31 - 1, or not whole numbers) name nobody. Repeats stay.
std::vector<std::int32_t> realmIds(const server::ClosedStep& closed);
// The combined players whose id is in no "realm" array.
std::vector<ReportedPlayer> arenaPlayers(const server::ClosedStep& closed);

struct LevelPlayers {
  Level level = Level::Arena;
  // Each on its level's floor.
  std::vector<ReportedPlayer> players;
  // The fallback's x and y on that level's floor.
  glm::vec3 point{0.0f};
};
// The level of the id (from the reports when they name it, else the fallback's),
// and the combined players on it.
LevelPlayers levelPlayers(const server::ClosedStep& closed, std::int32_t id, const glm::vec3& fallback);
// The combined players on the level (each in the realm exactly when a "realm"
// array names it), on its floor.
std::vector<ReportedPlayer> playersOnLevel(const server::ClosedStep& closed, Level level);
// The id's reported x and y on the floor of the fallback's level, else the fallback.
glm::vec3 reportedPosition(const LevelPlayers& level, std::int32_t id, const glm::vec3& fallback);

struct Cast {
  float atMs = 0.0f;
  glm::vec3 position{0.0f};
  glm::vec2 facing{1.0f, 0.0f};
  std::int32_t stacks = 0;
};
// The first report that holds a whole cast: a finite "at" within 32-bit
// integers, and as wanted a "position" of 3 finite floats with a 32-bit integer
// "stacks", and a "facing" of 2 finite floats. Reports lacking any are passed over.
std::optional<Cast> readCast(const server::ClosedStep& closed, bool wantPosition, bool wantFacing);
// The first "plan" as an unsigned 32-bit id; one that does not read is an error
// line and none.
std::optional<std::uint32_t> readPlanId(const server::ClosedStep& closed);

// A relay's number under the key: a 64-bit integer, or -1 when the data is not
// an object or the value is missing or of another kind.
std::int64_t relayNumber(const nlohmann::json& data, const char* key);
// What a "handoff" relay of number n makes of the heard count; -1 leaves it.
int heardHandoffs(std::int64_t n, int heard, int done);
// What an "empowerment" relay of number n makes of the heard count, never above 8.
int heardEmpowerments(std::int64_t n, int heard);
inline constexpr int kMostEmpowerments = 8;

// The combat log's mechanics of the fight.
namespace events {
inline constexpr std::uint32_t kGreenLaid = 1715401;
inline constexpr std::uint32_t kInNoGreen = 1715402;
inline constexpr std::uint32_t kTooManyInGreen = 1715403;
inline constexpr std::uint32_t kTooFewInGreen = 1715404;
inline constexpr std::uint32_t kOuterSlice = 1715405;
inline constexpr std::uint32_t kOilDarkness = 1715406;
inline constexpr std::uint32_t kFailedHandoff = 1715407;
inline constexpr std::uint32_t kStar = 1715408;
inline constexpr std::uint32_t kTearGreen = 1715409;
inline constexpr std::uint32_t kDrunkardMaze = 1715410;
inline constexpr std::uint32_t kRepeatedSlice = 1715411;
inline constexpr std::uint32_t kCascade = 1715412;
inline constexpr std::uint32_t kSlamLine = 1715413;
inline constexpr std::uint32_t kStatueWave = 1715414;
inline constexpr std::uint32_t kStatueWall = 1715415;
}  // namespace events

}  // namespace tsn::deimos
