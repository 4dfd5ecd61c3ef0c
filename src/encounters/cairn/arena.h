#pragma once
// Cairn's own arena edge, its chains and its darkness. The edge is 360 one-degree
// slices around the arena's centre that ease in and out on their own; the squad
// wins ground back by holding its greens and by covering the edge with tethers,
// and loses it where the chains' attack gets through. The chains tie each green's
// players from its centre, nearest first; tethers must not cross.
//
// What the copies agree on (targets, tethers, crossings, rays) is plain float and
// double arithmetic with the squad's own sine, cosine and arc tangent, so every
// copy moves its edge the same way from the same closed step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "framework/reports.h"

namespace tsn {
struct Darkness;
}

namespace tsn::cairn {

// The arena's centre on its floor.
inline constexpr glm::vec3 kArenaCentre{14354.0f, 2014.0f, -1326.0f};
inline constexpr int kSlices = 360;
// Where the edge stands before a fight, and where the fight narrows it to.
inline constexpr float kOpenRadius = 1350.0f;
inline constexpr float kFightRadius = 1150.0f;
inline constexpr float kMoveMs = 500.0f;

struct ArenaSlice {
  float from = kOpenRadius;  // where the current move began
  float to = kOpenRadius;    // its target
  float delay = 0.0f;        // ms before the move begins
  float duration = 0.0f;     // ms
  float elapsed = 0.0f;      // ms since the move was set, up to delay + duration

  float radiusNow() const;
  // A move from where the edge is now; nothing when the target is already this
  // one, so that setting it again does not restart the move.
  void moveTo(float target, float delayMs);
  void advance(float dtMs);
};
using Arena = std::array<ArenaSlice, kSlices>;

// Slice i's centre direction, (i + 0.5) degrees from +x towards +y, as a unit vector.
const std::array<glm::vec2, kSlices>& sliceDirections();
// The direction of a point seen from the centre, in degrees, 0 to 360.
double degreesFromCentre(const glm::vec3& point);
// The edge's radius in any direction, mixed between the two nearest slice centres.
float radiusAt(const Arena& arena, double degrees);

// The arena's moves.
void resetArena(Arena& arena);
// At the fight's start: every slice not already aimed there narrows to the
// fight's radius after 800 ms.
void narrowForFight(Arena& arena);
// A dash green's circle (radius 120) pushes the slices whose centre ray meets it
// out to its far side, at most to the open radius; never in.
void pushOutForDash(Arena& arena, const glm::vec3& green);
// The squad held all its greens: every slice 50 further out, at most to the
// fight's radius.
void pushBackForGreens(Arena& arena);
struct AttackOutcome {
  int gotThrough = 0;  // slices no tether covered, moved or not
  int grownBack = 0;   // covered slices that moved out
};
// The chains' attack: covered slices grow out to their farthest tether (at most
// the fight's radius), uncovered ones fall back by 350 after 800 ms.
AttackOutcome attack(Arena& arena, const std::array<float, kSlices>& rays);

// ---------------------------------------------------------------------------
// Greens judged and the chains drawn from them
// ---------------------------------------------------------------------------
struct LastGreens {
  std::vector<glm::vec3> centres;                  // in the greens' order, x then y ascending
  std::vector<std::vector<std::int32_t>> members;  // per green, nearest its centre first
  std::uint32_t roll = 0;                          // of the step that judged them
  bool redrawn = false;
};

struct Chains {
  std::vector<std::vector<std::int32_t>> chains;  // per chain, its members in order
  std::vector<glm::vec3> anchors;                 // per chain, its green's centre
  std::vector<std::uint64_t> greenIndex;          // per chain, its green among the last greens
  float timer = 0.0f;  // ms to the attack; below 0 the chains linger until kChainsLingerMs
  std::optional<std::uint64_t> ourChain;
  std::uint64_t ourPlace = 0;  // 0: nearest the anchor
};
inline constexpr float kChainsLingerMs = -250.0f;

// The chains of the last greens' non-empty member lists, with our chain and
// place when our id is among them (0: no id of ours).
Chains chainsFrom(const LastGreens& greens, float timerMs, std::int32_t ourId);
// The chain lengths, for the log line.
std::vector<int> chainLengths(const Chains& chains);

struct Tether {
  std::int32_t fromId = 0;  // the previous member, or ~green index for the anchor
  std::int32_t toId = 0;
  glm::vec3 from{0.0f};
  glm::vec3 to{0.0f};
  std::uint64_t chain = 0;
  bool crossed = false;
};
// Tethers shorter than this cross nothing; crossings nearer an end than
// kCrossingMargin do not count.
inline constexpr float kShortestCrossing = 30.0f;
inline constexpr float kCrossingMargin = 15.0f;

// The tethers of the chains among these players, crossings marked. A member who
// is not among the players is left out and the chain closes over him; the dead
// are not.
std::vector<Tether> buildTethers(const Chains& chains, std::span<const ReportedPlayer> players);
// Per slice, the farthest distance at which its centre ray meets a tether; 0
// where none does.
std::array<float, kSlices> castRays(std::span<const Tether> tethers);

// ---------------------------------------------------------------------------
// Agony pools, zones and the darkness
// ---------------------------------------------------------------------------
struct Pool {
  std::uint32_t agentId = 0;
  glm::vec3 position{0.0f};
  float age = 0.0f;  // ms
};
struct Zone {
  glm::vec3 position{0.0f};
  float lifetime = 0.0f;  // ms left
};
inline constexpr float kPoolFollowsMs = 3000.0f;
inline constexpr float kPoolRipeMs = 5000.0f;
inline constexpr float kPoolGoneMs = 605000.0f;
inline constexpr float kPoolRadius = 200.0f;
inline constexpr float kZoneReach = 90.0f;

// Whether a player standing there is in darkness: beyond a shrunken edge (22
// inside it already counts), touching a ripe pool, or near a zone.
bool inDarkness(const Arena& arena, std::span<const Pool> pools, std::span<const Zone> zones,
                const glm::vec3& position);
// The meter rises in darkness while it counts (alive, fight not won) and falls
// at half the rate otherwise. True when it stands at its maximum.
bool advanceDarkness(Darkness& darkness, bool dark, float dtMs);

// Whether greens of a plan starting at `startMs` go off clear of the game's
// attack windows and leave time for their chains before the game's next mechanic.
bool planFits(float startMs, float greenTimerMs, float chainTimerMs, float nextGameMechanicMs);

// The sizes written "2/3/4"; empty for none.
std::string joinCounts(std::span<const int> counts);

}  // namespace tsn::cairn
