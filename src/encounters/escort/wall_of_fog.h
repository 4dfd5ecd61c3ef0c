#pragma once
// The road Glenna walks, the fog that lies over its low end and the wall of fog
// that follows the squad along it. Positions in game units with the game's axes:
// z points down, so a smaller z is higher. Pure, any thread.

#include <array>
#include <vector>

#include <glm/vec3.hpp>

namespace tsn::escort {

// From Glenna's start to the road's end.
inline constexpr std::array<glm::vec3, 27> kRoad{{
    {9218, 22237, -2896}, {8109, 21743, -2884}, {6981, 21433, -2979}, {6522, 20877, -3031},
    {6411, 20027, -3017}, {6749, 18084, -3017}, {6808, 16979, -3075}, {6515, 16566, -3168},
    {5909, 16742, -3177}, {5283, 17750, -3271}, {4968, 18829, -3298}, {4655, 19939, -3292},
    {4331, 20451, -3248}, {3794, 20547, -3229}, {3104, 20674, -3240}, {2069, 21353, -3350},
    {1260, 21699, -3529}, {-213, 21747, -3632}, {-1903, 21798, -3658}, {-2915, 21475, -3656},
    {-3669, 20681, -3666}, {-3741, 19730, -3749}, {-2941, 18982, -4016}, {-1987, 18745, -4145},
    {-953, 18426, -4254}, {-747, 17654, -4429}, {-1262, 17193, -4675},
}};

// Where the fog lies deepest: outside it the fog's floor is this high.
inline constexpr float kFogCeiling = -4718.0f;

// The road's height under a ground point: the nearest segments' heights, each
// weighed down as it lies farther than the nearest (none past 1500 more), so the
// height runs smoothly across the road's bends.
float roadHeight(float x, float y);
// How far inside the fog's polygon a ground point lies, to its nearest edge; 0
// outside it.
float fogDepth(float x, float y);
// The fog's floor over a ground point: kFogCeiling outside the polygon, sinking
// to 150 below the road 1000 or more inside it. A player is (floor - z) above it.
float fogFloorHeight(float x, float y);

// The floor sampled once, for the fog's drawing: 128 x 128 cells over the road's
// ground bounds grown by 3000, each sampled at its centre, row by row (y), each
// row by column (x).
struct FogFloorGrid {
  static constexpr int kSide = 128;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::vector<float> heights;  // kSide * kSide, index row * kSide + column
};
FogFloorGrid buildFogFloorGrid();

// Where the wall's front stands at t (0..1) of its way, and the way it travels:
// (sinH, cosH) in (x, y).
struct WallPose {
  float x = 0, y = 0, z = 0;
  float sinH = 0, cosH = 1;
};
WallPose wallPose(float t);
// Degrees the wall travels towards at t; turns from 240 to 220.
float wallHeading(float t);

// How far along its way the wall is after fightMs of fight over travelSeconds.
float wallProgress(float fightMs, float travelSeconds);
// How strongly the wall stands: 0 unless the fight runs with the wall on; rises
// over the fight's first 3 s and sinks over the 3 s after the win (sinceWinMs 0
// before a win).
float wallFade(bool fightRunning, bool wallEnabled, float fightMs, float sinceWinMs);

}  // namespace tsn::escort
