#pragma once
// The lamps along the escort's road: their kinds, where they stand, how bright a
// lighting burns them over the escort clock, which of two lightings every copy
// keeps, standing at one to light it, and a lighting relayed by another member.
// Plain data and free functions; times are escort clock milliseconds.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

namespace tsn::escort {

struct LampKind {
  float verticalReach;  // the player's z within this of the lamp's, to light or shelter
  float lightHeight;    // the fog light stands this far above the base
  float lightSize;
  float lightRange;
  std::uint32_t lightColour;  // alpha in the top byte, red in the lowest
  float lightCone;            // radians
  float lightStrength;
  float lightingRadius;  // ground distance within which standing lights it
  float shelterRadius;   // ground distance within which it restores sanity
  float sanityGain;      // a second, at full brightness
  float ringHeight;      // the progress ring stands this far above the base
};

inline constexpr std::array<LampKind, 3> lampKinds{{
    {380, 0, 90, 1000, 0xff6ebeff, 0.7f, 16, 150, 300, 0.25f, 380.0f / 3.0f},
    {160, 120, 50, 400, 0xff55a5ff, 3.14159265f, 6, 100, 150, 0.125f, 80},
    {160, 45, 100, 500, 0xff4696ff, 3.14159265f, 4, 150, 200, 0.25f, 50},
}};

inline constexpr int kLampCount = 43;
// Standing this long at a free lamp lights it.
inline constexpr float kStandingToLightMs = 1000.0f;

struct Lamp {
  int kind = 0;
  glm::vec3 position{};  // its base
  float facing = 90;     // degrees
  float litFrom = 0;
  float litUntil = 0;
  float brightnessAtLighting = 0;  // the new lighting rises from it
  bool lit = false;                // a lighting is held
  float afterglow = 0;             // brightness a reset put out
  float afterglowAge = 0;
  float standing = 0;
  float standingProgress = 0;  // 0..1
  float nearness = 0;          // 0..1, fades the progress ring
  float burning = 0;           // how long it has been brighter than 0 without a break
};

// The 43 lamps, all out, in the order whose index the relays carry: kind 0 first
// (0 to 26), then kind 1 (27 to 39), then kind 2 (40 to 42).
std::vector<Lamp> makeLamps();

// The flicker's noise at key n of lamp i, 0..1.
float hash(std::uint32_t i, std::int64_t n);

// The lamp's brightness, 0..1, at time x. A dying kind-0 lamp flickers through
// its last 4 s and goes out 200 ms after its end, kinds 1 and 2 fade over 8 s;
// steadied (drawing with reduced flashing) dims a dying lamp evenly instead.
// A reset's afterglow fades over 200 ms under it.
float lampBrightness(const Lamp& lamp, int index, float x, bool steadied);

// Takes the lighting [from, until) when it is the one every copy keeps: the
// earliest of two that overlap, the shorter of two that start together, and any
// that starts at or after the current one's end.
void lightLamp(Lamp& lamp, int index, float from, float until);

// A reset: a held lighting keeps its brightness at now as afterglow and goes out;
// the standing starts again.
void putOut(Lamp& lamp, int index, float now);

// Whether the player is within the lamp's reach: vertically, and on the ground
// within radius.
bool withinReach(const glm::vec3& player, const glm::vec3& lamp, float verticalReach, float radius);

// A lamp no lighting holds at now.
bool isFree(const Lamp& lamp, float now);

// One frame of standing at the lamp; true when the standing has just lit it
// (the standing starts again). Stepping out starts the count from 0, while the
// progress stays for the ring to fade.
bool standAt(Lamp& lamp, bool canLight, const glm::vec3& player, float now, float dt);

// A lighting's length, 20000 to 30000 ms, from one output of a 32-bit engine.
float lightingLength(std::uint32_t engineOutput);

// A frame of standing at every lamp: each one the standing lit is lit from now
// for a length the engine rolls, and added to lit (cleared first) for the squad
// to hear of.
struct OurLighting {
  int index = 0;
  float lengthMs = 0;
};
void standAtLamps(std::span<Lamp> lamps, bool canLight, const glm::vec3& player, float now, float dt,
                  std::mt19937& engine, std::vector<OurLighting>& lit);
// Each lamp's burning time grows while it is brighter than 0, else starts again.
void updateBurning(std::span<Lamp> lamps, float now, float dt);
// The debug line's message for our lighting: "we lit lamp 3 for 25.0 s".
std::string lightingMessage(const OurLighting& lighting);

// The lamp relay: its name, and its data for a lighting of lamp index from
// litMs (-1 when the fight clock is stopped) for lengthMs.
std::string lampRelayName(int index);
nlohmann::json lampRelayData(int index, float litMs, float lengthMs);
// Whether a relay's name is a lamp relay's (its lamp comes from its data).
bool isLampRelay(std::string_view name);

// A lamp relay as read: its lighting when it is taken, nothing when it is left
// out as the rules say (its lamp out of range, a stopped clock's lighting while
// ours runs or the other way round, a lighting over 5 s ahead of ours), or the
// log line when its data did not read.
struct LampRelayLighting {
  int index = 0;
  float from = 0;
  float until = 0;
};
struct LampRelayRead {
  std::optional<LampRelayLighting> lighting;
  std::string error;  // empty unless the data did not read
};
LampRelayRead readLampRelay(std::string_view name, const nlohmann::json& data, bool clockRunning, float now);

}  // namespace tsn::escort
