#pragma once
// The player's squad as the game holds it, read on the calling thread (the
// render thread) without a lock.

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace tsn::game {
struct Character;
}

namespace tsn::squad {

// The game's 16-byte account id: four u32 words in memory order, which order
// the squad first word first; a hash of it takes the 16 bytes as they stand.
struct AccountId {
  std::array<std::uint32_t, 4> words{};

  std::array<std::uint8_t, 16> bytes() const { return std::bit_cast<std::array<std::uint8_t, 16>>(words); }
  friend auto operator<=>(const AccountId&, const AccountId&) = default;
};
static_assert(sizeof(AccountId) == 16);

bool inSquad();
// In a squad, and in the same map instance as the squad.
bool inSquadInstance();
std::optional<AccountId> ownAccountId();
std::optional<AccountId> commanderId();
// In the squad panel's order.
std::vector<AccountId> memberIdsInInstance();
// The members' characters (those the game shows, with an agent), in the order
// of their account ids: the same on every client of the squad.
std::vector<const game::Character*> memberCharacters();
// The squad's members, and how many of them have a non-zero state word.
struct MemberCounts {
  std::uint32_t members = 0;
  std::uint32_t withState = 0;
  bool operator==(const MemberCounts&) const = default;
};
MemberCounts memberCounts();

}  // namespace tsn::squad
