/*
 * Answers questions about the player's squad by reading the game's own objects at fixed offsets
 * and calling a few of their virtual functions. Membership and counts come from the squad object's
 * slot table, the player's own record and the commander from the account context, and the members
 * in the instance from the squad panel. Nothing is cached: each query fetches its objects again
 * and gives an empty, false or zero answer when the squad object is null.
 */
#include "game/squad.h"

#include <algorithm>
#include <cstddef>

#include "game/agents.h"
#include "game/game_objects.h"
#include "game/object_reads.h"

namespace tsn::squad {
namespace {

using game::reads::field;
using game::reads::pointer;
using game::reads::self;
using game::reads::slot;

// Squad object.
constexpr std::size_t kInSquad = 0xF0;
constexpr std::size_t kMemberSlotCount = 0x90;
constexpr std::size_t kMemberCount = 0x94;
constexpr std::size_t kMemberSlots = 0x98;
// Copied whole from the game's memory, so the layout is fixed: the id fills the first 16 bytes and
// each slot takes 28. Slot 3 therefore starts at byte 84.
struct MemberSlot {
  AccountId id;
  std::uint32_t state;
  std::uint32_t unread;
  std::uint32_t occupied;
};
static_assert(sizeof(MemberSlot) == 28);
static_assert(offsetof(MemberSlot, state) == 0x10);
static_assert(offsetof(MemberSlot, occupied) == 0x18);

// Account context.
constexpr int kOwnMemberSlot = 29;
constexpr int kSquadPanelSlot = 84;

// Member record.
constexpr std::size_t kMemberAccountId = 0x18;
constexpr std::size_t kMemberInInstance = 0x144;

// Squad panel.
constexpr std::size_t kPanelEntries = 0xAA8;
constexpr std::size_t kPanelEntryCount = 0xAB4;
constexpr std::size_t kMemberInPanelEntry = 0x78;
constexpr int kCommanderSlot = 32;

// Player.
constexpr std::size_t kPlayerAccountId = 0x78;

using ObjectCall = void* (*)(void* self);

// Calls the virtual function at `index` with the object as its only argument; a missing function
// gives null, like a missing result.
const void* call(const void* object, int index) {
  const auto function = slot<ObjectCall>(object, index);
  return function == nullptr ? nullptr : function(self(object));
}

const void* ownMember() { return call(game_objects::access().accountContext(), kOwnMemberSlot); }
const void* squadPanel() { return call(game_objects::access().accountContext(), kSquadPanelSlot); }

bool inInstance(const void* member) {
  return member != nullptr && field<std::uint32_t>(member, kMemberInInstance) != 0;
}

std::optional<AccountId> idOf(const void* member) {
  if (member == nullptr) return std::nullopt;
  return field<AccountId>(member, kMemberAccountId);
}

// The occupied slots of the member table, in slot order, at most the member count.
std::vector<MemberSlot> occupiedSlots() {
  std::vector<MemberSlot> members;
  const void* squad = game_objects::access().squadObject();
  if (squad == nullptr || field<std::uint64_t>(squad, kInSquad) == 0) return members;
  const void* slots = pointer(squad, kMemberSlots);
  if (slots == nullptr) return members;
  // The count comes from game memory, so it is capped before it bounds the walk.
  const std::uint32_t slotCount = std::min(field<std::uint32_t>(squad, kMemberSlotCount), game::reads::kMaxArrayEntries);
  const std::uint32_t memberCount = field<std::uint32_t>(squad, kMemberCount);
  // Occupied slots may have gaps, so the walk covers slots but ends once enough members are found.
  // With 10 slots, 3 members and slots 0, 4 and 7 occupied, it stops after slot 7.
  for (std::uint32_t i = 0; i < slotCount && members.size() < memberCount; ++i) {
    const auto member = field<MemberSlot>(slots, i * sizeof(MemberSlot));
    if (member.occupied != 0) members.push_back(member);
  }
  return members;
}

}  // namespace

bool inSquad() {
  const void* squad = game_objects::access().squadObject();
  return squad != nullptr && field<std::uint64_t>(squad, kInSquad) != 0;
}

bool inSquadInstance() { return inSquad() && inInstance(ownMember()); }

std::optional<AccountId> ownAccountId() { return idOf(ownMember()); }

std::optional<AccountId> commanderId() { return idOf(call(squadPanel(), kCommanderSlot)); }

std::vector<AccountId> memberIdsInInstance() {
  std::vector<AccountId> ids;
  if (!inSquad()) return ids;
  const void* panel = squadPanel();
  if (panel == nullptr) return ids;
  const void* entries = pointer(panel, kPanelEntries);
  if (entries == nullptr) return ids;
  const std::uint32_t count = std::min(field<std::uint32_t>(panel, kPanelEntryCount), game::reads::kMaxArrayEntries);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The panel holds an array of pointers to entries, unlike the squad's table, where the slots
    // themselves lie side by side.
    const void* entry = pointer(entries, i * sizeof(void*));
    if (entry == nullptr) continue;
    const void* member = pointer(entry, kMemberInPanelEntry);
    // `inInstance` is false for null, so `idOf` has a value here and can be dereferenced.
    if (inInstance(member)) ids.push_back(*idOf(member));
  }
  return ids;
}

// Joins squad slots to the game's players by account id. The result can be shorter than the squad,
// because members without a listed player or an agent are left out.
std::vector<const game::Character*> memberCharacters() {
  std::vector<const game::Character*> characters;
  const void* list = game_objects::access().characterList();
  if (list == nullptr) return characters;
  std::vector<AccountId> ids;
  for (const MemberSlot& member : occupiedSlots()) ids.push_back(member.id);
  // Out of a squad, as at the training golem, the frame asks every frame: no walk, no allocation.
  if (ids.empty()) return characters;
  // Makes the result follow account id order, whatever order the slots or the player list have.
  std::sort(ids.begin(), ids.end());
  const std::vector<const game::Player*> players = agents::players(list);
  for (const AccountId& id : ids) {
    const auto player = std::find_if(players.begin(), players.end(), [&](const game::Player* candidate) {
      return field<AccountId>(candidate, kPlayerAccountId) == id;
    });
    if (player == players.end()) continue;  // not shown by the game: out of range or elsewhere
    const game::Character* character = agents::characterOf(*player);
    if (agents::hasAgent(character)) characters.push_back(character);
  }
  return characters;
}

// Both numbers come from one copy of the slots, so the second can't exceed the first.
MemberCounts memberCounts() {
  const std::vector<MemberSlot> members = occupiedSlots();
  const auto withState = std::count_if(members.begin(), members.end(),
                                       [](const MemberSlot& member) { return member.state != 0; });
  return {static_cast<std::uint32_t>(members.size()), static_cast<std::uint32_t>(withState)};
}

}  // namespace tsn::squad
