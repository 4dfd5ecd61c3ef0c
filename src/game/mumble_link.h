#pragma once
// The context of the game's MumbleLink block, as far as the frame and staging
// read it: the map and the interface state. The game writes the block while we
// read it, so each field is copied out on its own; no block reads as zeros.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tsn::mumble_link {

inline constexpr std::size_t kMapId = 0x470;
inline constexpr std::size_t kInterfaceState = 0x484;
inline constexpr std::uint32_t kTextBoxFocused = 0x20;
inline constexpr std::uint32_t kInCombat = 0x40;

inline std::uint32_t word(const void* link, std::size_t offset) {
  std::uint32_t value = 0;
  if (link != nullptr) std::memcpy(&value, static_cast<const unsigned char*>(link) + offset, sizeof value);
  return value;
}

inline std::uint32_t mapId(const void* link) { return word(link, kMapId); }
inline bool inCombat(const void* link) { return (word(link, kInterfaceState) & kInCombat) != 0; }
// The player is typing (chat, a search box): keys then are text, not actions.
inline bool textBoxFocused(const void* link) { return (word(link, kInterfaceState) & kTextBoxFocused) != 0; }

}  // namespace tsn::mumble_link
