/*
 * Computes each lamp's brightness from its stored lighting and the clock time passed in, so
 * nothing has to be stepped for a lamp to rise, flicker or fade. Lightings come from standing at a
 * lamp or from a relay that has been read and checked, and lightLamp settles which one is held.
 * The standing counters, the burning time and the afterglow's age are the exceptions that depend
 * on frame steps. Code that replaces or ends a lighting samples the old brightness first, so the
 * light does not jump.
 */
#include "encounters/escort/lamps.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/settings.h"
#include "core/text.h"
#include "encounters/escort/easing.h"

namespace tsn::escort {
namespace {

struct FacingLamp {
  float x, y, z, facing;
};
// A row's place is the lamp's index, which relays carry and the flicker noise uses. Adding or
// moving rows would make copies with different tables speak of different lamps.
constexpr std::array<FacingLamp, 27> kKind0{{
    {7748, 21954, -2916, 72},   {7062, 21055, -3019, 49},  {6313, 17021, -3220, 79},
    {6035, 20330, -3045, 85},   {7172, 18116, -3011, 80},  {4948, 17578, -3295, 254},
    {4875, 20279, -3368, 75},   {3544, 20958, -3348, 348}, {2483, 20373, -3352, 226},
    {1749, 21998, -3550, 19},   {633, 21058, -3613, 188},  {-738, 22534, -3714, 356},
    {-1131, 21112, -3769, 179}, {-2680, 22040, -3654, 340}, {-2882, 20585, -3902, 96},
    {-3888, 21002, -3651, 292}, {-4315, 19747, -3731, 262}, {-2645, 19226, -4067, 42},
    {-2072, 18284, -4152, 171}, {-258, 18981, -4238, 355}, {-2066, 20177, -4249, 269},
    {-218, 19520, -4248, 89},   {-1019, 17781, -4422, 269}, {327, 17233, -4430, 93},
    {-5462, 16666, -5546, -179}, {3772, 16556, -3270, 89}, {5513, 15890, -3252, 195},
}};
constexpr std::array<glm::vec3, 13> kKind1{{
    {6693, 20067, -3001}, {6114, 19943, -3004}, {7062, 18229, -3008}, {6484, 18101, -3008},
    {7389, 15966, -3254}, {5301, 18315, -3398}, {4883, 18188, -3390}, {4976, 19497, -3395},
    {4576, 19379, -3394}, {-1294, 18407, -4242}, {-1138, 18228, -4245}, {-781, 20379, -4205},
    {-1720, 19698, -4221},
}};
constexpr std::array<glm::vec3, 3> kKind2{{{7095, 15515, -3311}, {173, 17366, -4437}, {-1944, 20000, -4251}}};
static_assert(kKind0.size() + kKind1.size() + kKind2.size() == kLampCount);

constexpr float kRiseMs = 200.0f;
constexpr float kDyingMs = 4000.0f;
constexpr float kKind0OutMs = 200.0f;
constexpr float kOtherKindsOutMs = 8000.0f;
constexpr float kAfterglowMs = 200.0f;
constexpr float kFlickerKeysPerSecond = 12.0f;
constexpr float kNearnessMs = 250.0f;
constexpr double kAheadMs = 5000.0;
constexpr double kShortestMs = 20000.0;
constexpr double kLongestMs = 30000.0;

// The flicker's key at time x as an integer; a clock no copy reaches wraps
// rather than overflow.
std::int64_t flickerKey(float x) {
  const double k = std::floor(static_cast<double>(x) / 1000.0 * kFlickerKeysPerSecond);
  // Casting a double outside the integer's range is undefined, so such values, and NaN, give key
  // 0. In range, 1000 ms gives key 12.
  if (!(k > -9.0e18 && k < 9.0e18)) return 0;
  return static_cast<std::int64_t>(k);
}

// What of a relay's data did not read, or empty.
std::string unreadable(const nlohmann::json& data) {
  // Only the first problem found is reported.
  if (!data.is_object()) return fmt::format("it is a {}, not an object", data.type_name());
  for (const char* key : {"lamp", "lit_ms", "lit_for_ms"}) {
    const auto found = data.find(key);
    if (found == data.end()) return fmt::format("it has no \"{}\"", key);
    if (!found->is_number()) return fmt::format("its \"{}\" is a {}, not a number", key, found->type_name());
  }
  return {};
}

}  // namespace

std::vector<Lamp> makeLamps() {
  std::vector<Lamp> lamps;
  lamps.reserve(kLampCount);
  for (const FacingLamp& row : kKind0) lamps.push_back(Lamp{.kind = 0, .position = {row.x, row.y, row.z}, .facing = row.facing});
  for (const glm::vec3& p : kKind1) lamps.push_back(Lamp{.kind = 1, .position = p});
  for (const glm::vec3& p : kKind2) lamps.push_back(Lamp{.kind = 2, .position = p});
  return lamps;
}

// Uses unsigned integer mixing, whose wraparound is well defined, so the same lamp and key give
// the same noise on every copy.
float hash(std::uint32_t i, std::int64_t n) {
  std::uint32_t h = (static_cast<std::uint32_t>(n) * 0x9E3779B1u) ^ (i * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // The top 24 bits fit a float exactly, which keeps the result below 1.
  return static_cast<float>(h >> 8) * 0x1.0p-24f;
}

float lampBrightness(const Lamp& lamp, int index, float x, bool steadied) {
  float lit = 0.0f;
  if (lamp.lit) {
    const float rise = smoothstep(clamp01((x - lamp.litFrom) / kRiseMs));
    // Before litFrom the rise is 0, so a lighting accepted ahead of its start stays at the
    // brightness it was taken with.
    const float base = lerp(lamp.brightnessAtLighting, 1.0f, rise);
    const float e = x - lamp.litUntil;
    // 0 until 4 s before the end, then up to 1 at the end and beyond; with 1 s left e is -1000 and
    // this is 0.75.
    const float dying = clamp01(e / kDyingMs + 1.0f);
    float flicker = 0.0f;
    if (dying > 0.0f) {
      const std::int64_t n = flickerKey(x);
      const float k = x / 1000.0f * kFlickerKeysPerSecond;
      // Eases between the noise of two neighbouring keys so that the flicker has no steps.
      const float f = smoothstep(clamp01(k - static_cast<float>(n)));
      const auto i = static_cast<std::uint32_t>(index);
      const float v = lerp(hash(i, n), hash(i, n + 1), f);
      // The noise level needed for a dip falls from 1 to 0.2 as the lamp dies. At dying = 0.5 it
      // is 0.6, so noise of 0.675 gives half a flicker.
      flicker = clamp01((v - (1.0f - 0.8f * dying)) / 0.15f);
    }
    const float dim = steadied ? 1.0f - 0.5f * dying : 1.0f - lerp(0.4f, 0.95f, dying) * flicker;
    if (lamp.kind == 0) {
      lit = (1.0f - smoothstep(clamp01(e / kKind0OutMs))) * dim;
    } else {
      // Kinds 1 and 2 leave dim out, so steadied makes no difference to them.
      lit = 1.0f - smoothstep(clamp01(e / kOtherKindsOutMs));
    }
    lit *= base;
  }
  // The larger of the two is used, so a lamp lit again during its afterglow does not drop dark
  // first.
  return std::max(lit, (1.0f - smoothstep(clamp01(lamp.afterglowAge / kAfterglowMs))) * lamp.afterglow);
}

void lightLamp(Lamp& lamp, int index, float from, float until) {
  // With [1000, 21000) held, [900, 25000) and [1000, 20500) replace it, as does any start from
  // 21000 on. [5000, 30000) is ignored, and so is [100, 900), which ends before the held one
  // starts.
  const bool take = !lamp.lit || from >= lamp.litUntil || (from < lamp.litFrom && until > lamp.litFrom) ||
                    (from == lamp.litFrom && until < lamp.litUntil);
  if (!take) return;
  // Must be read while the old times are still in place; afterwards it would describe the new
  // lighting.
  lamp.brightnessAtLighting = lampBrightness(lamp, index, from, false);
  lamp.litFrom = from;
  lamp.litUntil = until;
  lamp.lit = true;
}

void putOut(Lamp& lamp, int index, float now) {
  if (lamp.lit) {
    // Sampled before lit is cleared, since lampBrightness ignores the lighting of a lamp that is
    // not lit.
    lamp.afterglow = lampBrightness(lamp, index, now, false);
    lamp.afterglowAge = 0.0f;
    lamp.lit = false;
  }
  lamp.standing = 0.0f;
  lamp.standingProgress = 0.0f;
  lamp.nearness = 0.0f;
}

bool withinReach(const glm::vec3& player, const glm::vec3& lamp, float verticalReach, float radius) {
  if (!(std::fabs(lamp.z - player.z) <= verticalReach)) return false;
  const float dx = player.x - lamp.x;
  const float dy = player.y - lamp.y;
  return std::sqrt(dx * dx + dy * dy) <= radius;
}

// Free from litUntil on, even while the lamp is still fading, so it can be lit again during the
// fade. A lighting that has yet to start already holds the lamp.
bool isFree(const Lamp& lamp, float now) { return !lamp.lit || lamp.litUntil <= now; }

bool standAt(Lamp& lamp, bool canLight, const glm::vec3& player, float now, float dt) {
  const LampKind& kind = lampKinds[static_cast<std::size_t>(lamp.kind)];
  if (canLight && isFree(lamp, now) && withinReach(player, lamp.position, kind.verticalReach, kind.lightingRadius)) {
    lamp.standing += dt;
    lamp.standingProgress = std::min(lamp.standing / kStandingToLightMs, 1.0f);
    lamp.nearness = std::min(lamp.nearness + dt / kNearnessMs, 1.0f);
  } else {
    // standingProgress is left as it is here for the ring's fade, which takes 250 ms from full
    // nearness.
    lamp.standing = 0.0f;
    lamp.nearness = std::max(lamp.nearness - dt / kNearnessMs, 0.0f);
  }
  if (lamp.standing < kStandingToLightMs) return false;
  lamp.standing = 0.0f;
  return true;
}

float lightingLength(std::uint32_t engineOutput) {
  // Dropping 8 bits leaves 24, scaled to 0..1: an output of 0 gives 20000 ms and 0x80000000 gives
  // 25000.
  return 20000.0f + 10000.0f * (static_cast<float>(engineOutput >> 8) * 0x1.0p-24f);
}

void standAtLamps(std::span<Lamp> lamps, bool canLight, const glm::vec3& player, float now, float dt,
                  std::mt19937& engine, std::vector<OurLighting>& lit) {
  lit.clear();
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    if (!standAt(lamps[i], canLight, player, now, dt)) continue;
    // The engine is advanced only for a lamp that was just lit, so frames without a lighting leave
    // its sequence alone.
    const float length = lightingLength(static_cast<std::uint32_t>(engine()));
    lightLamp(lamps[i], static_cast<int>(i), now, now + length);
    lit.push_back(OurLighting{static_cast<int>(i), length});
  }
}

void updateBurning(std::span<Lamp> lamps, float now, float dt) {
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    Lamp& lamp = lamps[i];
    // Uses the unsteadied brightness, and the time keeps growing through the fade after litUntil.
    lamp.burning = lampBrightness(lamp, static_cast<int>(i), now, false) > 0.0f ? lamp.burning + dt : 0.0f;
  }
}

std::string lightingMessage(const OurLighting& lighting) {
  return fmt::format("we lit {} for {:.1f} s", lampRelayName(lighting.index), lighting.lengthMs / 1000.0f);
}

std::string lampRelayName(int index) { return fmt::format("lamp {}", index); }

nlohmann::json lampRelayData(int index, float litMs, float lengthMs) {
  return {{"lamp", index}, {"lit_ms", litMs}, {"lit_for_ms", lengthMs}};
}

bool isLampRelay(std::string_view name) { return name.size() >= 5 && name.substr(0, 5) == "lamp "; }

// Data of the wrong shape returns an error to log, while a well-formed lighting that is not
// accepted returns with both fields empty.
LampRelayRead readLampRelay(std::string_view name, const nlohmann::json& data, bool clockRunning, float now) {
  LampRelayRead read;
  // Has to pass before the lookups below, because indexing a const object with a missing key is
  // undefined.
  if (std::string why = unreadable(data); !why.empty()) {
    read.error = fmt::format("Escort left out a relayed '{}' that did not read: {}", text::textForLog(name), why);
    return read;
  }
  // Every number is checked while still a double: a peer's 1e300 made a float
  // or an integer would be undefined.
  const nlohmann::json& lamp = data["lamp"];
  const double lit = data["lit_ms"].get<double>();
  // A length outside the range is corrected and not refused: 5000 becomes 20000.
  const double length = std::clamp(data["lit_for_ms"].get<double>(), kShortestMs, kLongestMs);
  // Refuses negative numbers and NaN before the conversion to an integer.
  if (!(lamp.get<double>() >= 0.0)) return read;
  const std::optional<std::int32_t> index = settings::saturatingInt32(lamp);
  if (!index || *index >= kLampCount) return read;
  // A lighting from before the start is not this fight's, nor ours before it.
  if ((lit < 0.0) == clockRunning) return read;
  // With now at 60000, starts up to 65000 are accepted; there is no limit on how far back one may
  // lie.
  if (!(lit <= static_cast<double>(now) + kAheadMs)) return read;
  // A negative time marks a stopped clock and is no real start, so the lighting begins at our own
  // now.
  const float from = lit >= 0.0 ? static_cast<float>(lit) : now;
  read.lighting = LampRelayLighting{*index, from, from + static_cast<float>(length)};
  return read;
}

}  // namespace tsn::escort
