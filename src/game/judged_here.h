#pragma once
// Whether what the game plays now is ours to judge: only in gameplay, and never
// in the competitive modes (MumbleLink's interface state, bit 0x10), where the
// detours pass everything through untouched.

#include <cstdint>
#include <cstring>

namespace tsn::game {

inline bool judgedHere(bool (*isInGame)(), const void* mumbleLink) {
  constexpr std::size_t kInterfaceState = 0x484;
  constexpr std::uint32_t kCompetitiveBit = 0x10;
  if (isInGame == nullptr || !isInGame() || mumbleLink == nullptr) return false;
  std::uint32_t state = 0;
  std::memcpy(&state, static_cast<const char*>(mumbleLink) + kInterfaceState, sizeof state);
  return (state & kCompetitiveBit) == 0;
}

}  // namespace tsn::game
