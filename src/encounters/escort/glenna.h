#pragma once
// Glenna and McLeod as the escort reads them from the game's characters: which
// species-15014 character is Glenna, why she resets the escort, when she sets
// off, and how far the fight has come.

#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "framework/encounter.h"

namespace tsn::escort {

inline constexpr std::uint32_t kGlennaSpecies = 15014;
inline constexpr std::uint32_t kMcLeodSpecies = 16253;
inline constexpr std::uint32_t kHazardSpecies = 16222;

// The species-15014 character standing at the road's far end is another one.
bool couldBeGlenna(const glm::vec3& position);

// Her flags word as the game keeps it.
inline constexpr std::uint64_t kWaitingFlag = 0x2000;
inline constexpr std::uint64_t kWalkingBackFlags = 0x10;
inline bool isWaiting(std::uint64_t flags) { return (flags & kWaitingFlag) != 0; }

// Why Glenna resets a running escort: she died, waits again or walks back;
// null when she walks on.
const char* resetReason(bool dead, std::uint64_t flags);

// How far the fight has come: McLeod's health once he is hurt or dead, else
// Glenna's way along the road; none with neither to read.
struct McLeodReading {
  bool dead = false;
  float health = 1;  // current over maximum, 0 when the game gives none
};
std::optional<Reading> escortProgress(std::optional<McLeodReading> mcLeod, std::optional<glm::vec3> glenna);

}  // namespace tsn::escort
