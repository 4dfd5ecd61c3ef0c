/*
 * Reads characters, players, agents, effects and skills straight out of the game's own objects, by
 * byte offset or by calling the objects' functions. Lookups start from the character list that
 * `game_objects::access()` gives; the visitors walk its arrays in place, and the functions
 * returning vectors or a single match are built on them. A character leads to its agent, which
 * holds position, facing and movement. Missing objects mostly read as null, 0, false or empty, so
 * callers must tell those from real values.
 */
#include "game/agents.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <utility>

#include "core/log.h"
#include "game/game_objects.h"
#include "game/object_reads.h"

namespace tsn::agents {
namespace {

using game::reads::field;
using game::reads::guarded;
using game::reads::guardedSpan;
using game::reads::pointer;
using game::reads::self;
using game::reads::slot;

// Character list.
constexpr int kOwnCharacterSlot = 13;
// Offsets come in pairs, the pointer to an array and its 32-bit count. Pass both of a pair
// together: mixing them would walk one array by the other's length.
constexpr std::size_t kCharacters = 0x60;
constexpr std::size_t kCharacterCount = 0x6C;
constexpr std::size_t kPlayers = 0x80;
constexpr std::size_t kPlayerCount = 0x8C;

// Player.
constexpr int kPlayerCharacterSlot = 16;

// Character.
constexpr int kActionObjectSlot = 19;
constexpr int kAgentIdSlot = 50;
// The handle is an object embedded in the character at this offset, not a pointer to the agent;
// `agentOf` has to call it.
constexpr std::size_t kAgentHandle = 0x08;
constexpr std::size_t kSpeciesRecord = 0xA8;
constexpr std::size_t kSpeciesInRecord = 0x28;
constexpr std::size_t kEffectsTable = 0xD0;
constexpr std::size_t kFlagsByte = 0x178;
constexpr std::uint8_t kInCombatBit = 0x20;
constexpr std::size_t kStateWord = 0x188;
// Compared with the whole state word, unlike the combat bit, which is masked out of its byte.
constexpr std::uint32_t kStateDead = 1;
// Ours, not yet checked against the game: see the README.
constexpr std::size_t kAttitude = 0x18C;
constexpr std::size_t kCharacterFlags = 0x190;

// Agent.
constexpr int kPositionSlot = 58;
// Ours, not yet checked against the game: see the README.
constexpr int kFacingSlot = 59;
constexpr std::size_t kAgentIdInAgent = 0x0C;
constexpr std::size_t kMovementByte = 0x1B8;
constexpr std::uint8_t kMovementJumping = 4;
constexpr std::uint8_t kMovementFalling = 5;

// Action object and its records.
constexpr std::size_t kActionRecords[] = {0x28, 0x30};
// Offsets from here to `kActionTimeT0` lie within one action record, except
// `kSkillIdInDefinition`, which counts from the skill definition the record points to.
constexpr std::size_t kActionState = 0x10;
constexpr std::uint32_t kStateDodgeRoll = 108;
constexpr std::uint32_t kStateUsingSkill = 120;
constexpr std::size_t kSkillDefinition = 0x78;
constexpr std::size_t kSkillIdInDefinition = 0x28;
constexpr std::size_t kActionTimeT1 = 0x98;
constexpr std::size_t kActionTimeT0 = 0xF0;

// Effects table.
constexpr std::size_t kEffectSlotCount = 0x20;
constexpr std::size_t kEffectLiveCount = 0x24;
constexpr std::size_t kEffectSlots = 0x28;
// A larger slot count is taken as a bad read, and the table is then not walked at all.
constexpr std::uint32_t kMaxEffectSlots = 4096;
// One slot of the effects table, copied out whole. Slots lie 24 bytes apart, so slot 2 starts 48
// bytes in; the unread members only keep the others at their offsets.
struct EffectSlot {
  std::uint8_t unread[8];
  const void* effect;
  std::uint32_t occupied;
  std::uint32_t unread2;
};
static_assert(sizeof(EffectSlot) == 24);
static_assert(offsetof(EffectSlot, effect) == 0x08);
static_assert(offsetof(EffectSlot, occupied) == 0x10);
constexpr std::size_t kEffectId = 0x08;
constexpr std::size_t kEffectDuration = 0x40;
constexpr std::size_t kEffectStart = 0x44;
constexpr std::size_t kEffectActive = 0x4C;

// Game clock.
constexpr std::size_t kClockNow = 0x204;

// Filled in by the game's own functions through a pointer, so it must stay three packed floats;
// results are copied into a `glm::vec3` afterwards.
struct Vector {
  float x, y, z;
};
static_assert(sizeof(Vector) == 12);

using ObjectCall = void* (*)(void* self);
using IdCall = std::uint32_t (*)(void* self);
using VectorCall = void (*)(void* self, Vector* out);

// How many entries an array of the game's holds, at most kMaxArrayEntries; 0
// without the array: the room to make before walking it.
std::uint32_t arrayCount(const void* owner, std::size_t arrayAt, std::size_t countAt) {
  // Applies the same cap as `visitArray`, so the room reserved fits what the walk will yield.
  if (owner == nullptr || pointer(owner, arrayAt) == nullptr) return 0;
  return std::min(field<std::uint32_t>(owner, countAt), game::reads::kMaxArrayEntries);
}

// Each entry of the array in turn, read in place, until `visit` returns false.
template <typename T, typename Visit>
void visitArray(const void* owner, std::size_t arrayAt, std::size_t countAt, Visit&& visit) {
  if (owner == nullptr) return;
  const void* array = pointer(owner, arrayAt);
  if (array == nullptr) return;
  // The cap keeps a garbage count from running the walk far past the array.
  const std::uint32_t count = std::min(field<std::uint32_t>(owner, countAt), game::reads::kMaxArrayEntries);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Null entries are handed on too, so each visitor has to check for them.
    if (!visit(static_cast<const T*>(pointer(array, i * sizeof(void*))))) return;
  }
}

template <typename T>
std::vector<const T*> pointerArray(const void* owner, std::size_t arrayAt, std::size_t countAt) {
  // Null entries are kept here; `players` strips them afterwards.
  std::vector<const T*> entries;
  entries.reserve(arrayCount(owner, arrayAt, countAt));
  visitArray<T>(owner, arrayAt, countAt, [&](const T* entry) {
    entries.push_back(entry);
    return true;
  });
  return entries;
}

// The players' characters of a list, each in turn, in the game's order.
template <typename Visit>
void visitPlayerCharacters(const void* characterList, Visit&& visit) {
  visitArray<game::Player>(characterList, kPlayers, kPlayerCount, [&](const game::Player* player) {
    // Returning true skips the entry and carries on: a player without a character must not end the
    // walk for those behind it.
    if (player == nullptr) return true;
    const game::Character* character = characterOf(player);
    return character == nullptr || visit(character);
  });
}

// A map's worth of players' characters, held on the stack while the
// characters are told from them: a caller asking every frame allocates
// nothing (more players than this spill over to the heap).
constexpr std::size_t kPlayersOnStack = 256;

// The object whose two records `actions` reads. It is fetched anew on each call and not kept,
// since the game may replace it.
const void* actionObject(const game::Character* character) {
  const auto call = slot<ObjectCall>(character, kActionObjectSlot);
  return call == nullptr ? nullptr : call(self(character));
}

// A caller asking every frame for what is not there would flood the host's
// log: one line a second at most for each kind of miss, counting the calls in
// between.
class BoundedError {
 public:
  explicit BoundedError(const char* line) : line_(line) {}

  // Logs the first miss at once, then counts quietly for a second. With a miss every 100 ms from
  // 0, the line at 0 is plain, those at 100 to 900 are only counted, and the one at 1000 reports
  // 10 times, itself included.
  void report() {
    const std::uint32_t now = game_objects::access().systemTimerMs();
    std::uint32_t calls = 0;
    {
      std::lock_guard lock(mutex_);
      ++unlogged_;
      // `logged_` lets the first miss through even when the timer itself is below 1000. The
      // unsigned difference stays right when the timer wraps.
      if (logged_ && now - lastLineMs_ < 1000) return;
      logged_ = true;
      lastLineMs_ = now;
      // Takes the count and zeroes it under the lock, so no call is counted in two lines. The
      // logging happens after the lock is released, so other threads don't wait on it.
      calls = std::exchange(unlogged_, 0);
    }
    if (calls <= 1) {
      log::error(line_);
    } else {
      log::errorFormat("{} ({} times since the last line)", line_, calls);
    }
  }

 private:
  const char* line_;
  std::mutex mutex_;
  bool logged_ = false;
  std::uint32_t lastLineMs_ = 0;
  std::uint32_t unlogged_ = 0;
};

void reportNoAgent() {
  // Static, so the count and the time of the last line are shared by all callers; a local object
  // would log every time.
  static BoundedError error("agents: the position of a character with no agent");
  error.report();
}

void reportNoFacing() {
  static BoundedError error("agents: the facing of a missing agent; east is taken");
  error.report();
}

}  // namespace

const game::Character* ownCharacter() {
  const void* list = game_objects::access().characterList();
  const auto call = slot<ObjectCall>(list, kOwnCharacterSlot);
  return call == nullptr ? nullptr : static_cast<const game::Character*>(call(self(list)));
}

const game::Character* characterByAgentId(std::uint32_t id) {
  // 0 is also what `agentId` gives when it can't ask, so a search for it could match an unrelated
  // character.
  if (id == 0) return nullptr;
  // Asked every frame for the fight's players: read in place, nothing allocated.
  const game::Character* found = nullptr;
  visitArray<game::Character>(game_objects::access().characterList(), kCharacters, kCharacterCount,
                              [&](const game::Character* character) {
                                // The agent check comes first: it turns away null entries before
                                // `agentId` calls into the character.
                                if (hasAgent(character) && agentId(character) == id) found = character;
                                return found == nullptr;
                              });
  return found;
}

std::vector<const game::Player*> players(const void* characterList) {
  std::vector<const game::Player*> entries = pointerArray<game::Player>(characterList, kPlayers, kPlayerCount);
  // Callers may use each entry without a null check, but the positions no longer match the game's
  // array.
  std::erase(entries, nullptr);
  return entries;
}

// Null when the player has no such function or the game returns no character;
// `visitPlayerCharacters` skips such players.
const game::Character* characterOf(const game::Player* player) {
  const auto call = slot<ObjectCall>(player, kPlayerCharacterSlot);
  return call == nullptr ? nullptr : static_cast<const game::Character*>(call(self(player)));
}

// Includes characters that have no agent, and works on the list passed in;
// `playerCharactersWithAgent` fetches the current list itself and leaves them out.
std::vector<const game::Character*> playerCharacters(const void* characterList) {
  std::vector<const game::Character*> characters;
  visitPlayerCharacters(characterList, [&](const game::Character* character) {
    characters.push_back(character);
    return true;
  });
  return characters;
}

std::vector<const game::Character*> playerCharactersWithAgent() {
  std::vector<const game::Character*> characters;
  visitPlayerCharactersWithAgent([&](const game::Character* character) {
    characters.push_back(character);
    return true;
  });
  return characters;
}

void visitPlayerCharactersWithAgent(FunctionRef<bool(const game::Character*)> visit) {
  const void* list = game_objects::access().characterList();
  if (list == nullptr) return;
  visitPlayerCharacters(list, [&](const game::Character* character) {
    // An agentless character counts as visited, so the walk goes on; only `visit` returning false
    // ends it.
    return !hasAgent(character) || visit(character);
  });
}

// The character array holds players and others alike, so players are told apart by pointer: their
// characters are collected and sorted first, then each entry is looked up among them. A linear
// search instead would cost players times characters on every call.
void visitNpcCharacters(FunctionRef<bool(const game::Character*)> visit) {
  const void* list = game_objects::access().characterList();
  if (list == nullptr) return;
  const game::Character* own = ownCharacter();
  alignas(void*) std::array<std::byte, kPlayersOnStack * sizeof(void*)> room;
  std::pmr::monotonic_buffer_resource onStack(room.data(), room.size());
  // Declared after the buffer and its resource, so it is destroyed before the memory it uses.
  std::pmr::vector<const game::Character*> players(&onStack);
  // Reserved once, up front: a monotonic buffer doesn't reuse what a growing vector gives back, so
  // growing step by step would use up the stack room early.
  players.reserve(arrayCount(list, kPlayers, kPlayerCount));
  visitPlayerCharacters(list, [&](const game::Character* character) {
    players.push_back(character);
    return true;
  });
  // `binary_search` below needs this order; unsorted, it would miss players and report them as
  // NPCs.
  std::sort(players.begin(), players.end());
  visitArray<game::Character>(list, kCharacters, kCharacterCount, [&](const game::Character* character) {
    // The own character is excluded by itself, so it stays out even when the player array doesn't
    // yield it.
    if (character == nullptr || character == own) return true;
    if (std::binary_search(players.begin(), players.end(), character)) return true;
    return !hasAgent(character) || visit(character);
  });
}

std::vector<const game::Character*> npcCharacters() {
  std::vector<const game::Character*> npcs;
  visitNpcCharacters([&](const game::Character* character) {
    npcs.push_back(character);
    return true;
  });
  return npcs;
}

const game::Character* npcBySpecies(std::uint32_t species) {
  // Species 0 is what a missing species record reads as: it names no boss.
  if (species == 0) return nullptr;
  // The first match in list order wins when several characters share the species; returning false
  // then ends the walk.
  const game::Character* found = nullptr;
  visitNpcCharacters([&](const game::Character* character) {
    if (speciesOf(character) == species) found = character;
    return found == nullptr;
  });
  return found;
}

const game::Agent* agentOf(const game::Character* character) {
  if (character == nullptr) return nullptr;
  const void* handle = pointer(character, kAgentHandle);
  if (handle == nullptr) return nullptr;
  const auto call = std::bit_cast<ObjectCall>(pointer(handle, 0));
  if (call == nullptr) return nullptr;
  // The call takes the address of the embedded handle, not the value read from it: that value is
  // the handle's function table, whose first entry returns the agent.
  void* field = self(reinterpret_cast<const unsigned char*>(character) + kAgentHandle);
  return static_cast<const game::Agent*>(call(field));
}

bool hasAgent(const game::Character* character) { return agentOf(character) != nullptr; }

// The origin stands for "no position" and can't be told from a real one, so check `hasAgent`
// first. A null character gives it silently; a character without an agent is also logged.
glm::vec3 agentPosition(const game::Character* character) {
  const game::Agent* agent = agentOf(character);
  if (agent == nullptr) {
    if (character != nullptr) reportNoAgent();
    return glm::vec3{0.0f};
  }
  return positionOf(agent);
}

std::uint32_t agentId(const game::Character* character) {
  const auto call = slot<IdCall>(character, kAgentIdSlot);
  return call == nullptr ? 0 : call(self(character));
}

// False for a null character as well, so false alone doesn't prove that a living character is out
// of combat.
bool inCombat(const game::Character* character) {
  if (character == nullptr) return false;
  return (field<std::uint8_t>(character, kFlagsByte) & kInCombatBit) != 0;
}

bool isDead(const game::Character* character) {
  if (character == nullptr) return false;
  return field<std::uint32_t>(character, kStateWord) == kStateDead;
}

// Empty when the guarded read fails, which keeps an unreadable attitude distinct from a real 0.
std::optional<std::int32_t> attitude(const game::Character* character) {
  return guarded<std::int32_t>(character, kAttitude);
}

std::optional<std::uint64_t> flags(const game::Character* character) {
  return guarded<std::uint64_t>(character, kCharacterFlags);
}

std::uint32_t speciesOf(const game::Character* character) {
  if (character == nullptr) return 0;
  // The species sits in a separate record. Without one the answer is 0, which `npcBySpecies`
  // refuses to search for.
  const void* record = pointer(character, kSpeciesRecord);
  return record == nullptr ? 0 : field<std::uint32_t>(record, kSpeciesInRecord);
}

bool isOffGround(const game::Character* character) {
  const game::Agent* agent = agentOf(character);
  if (agent == nullptr) return false;
  // Jumping and falling both count, so the answer stays true from take-off through the descent.
  // Without an agent it is false.
  const std::uint8_t movement = field<std::uint8_t>(agent, kMovementByte);
  return movement == kMovementJumping || movement == kMovementFalling;
}

// Runs the whole of `actions`, as does `currentSkill`; a caller wanting both should call `actions`
// once, which also takes them from the same reads.
bool isDodging(const game::Character* character) { return actions(character).dodging; }

std::vector<std::uint32_t> activeEffects(const game::Character* character) {
  std::vector<std::uint32_t> ids;
  activeEffects(character, ids);
  return ids;
}

// Fills the caller's vector, so one kept between frames reuses its storage. It is cleared before
// any check, so a missing table leaves it empty rather than holding the last call's effects.
void activeEffects(const game::Character* character, std::vector<std::uint32_t>& ids) {
  ids.clear();
  if (character == nullptr) return;
  const void* table = pointer(character, kEffectsTable);
  if (table == nullptr) return;
  const std::uint32_t slotCount = field<std::uint32_t>(table, kEffectSlotCount);
  if (slotCount > kMaxEffectSlots) return;
  const std::uint32_t liveCount = field<std::uint32_t>(table, kEffectLiveCount);
  const void* slots = pointer(table, kEffectSlots);
  if (slots == nullptr) return;
  const std::uint32_t now = game_objects::access().systemTimerMs();
  std::uint32_t walked = 0;
  // Occupied slots may have gaps between them, so the walk ends at the live count, not at the
  // first empty slot: with 64 slots and 3 live, it stops after the third occupied one.
  for (std::uint32_t i = 0; i < slotCount && walked < liveCount; ++i) {
    const auto entry = field<EffectSlot>(slots, i * sizeof(EffectSlot));
    if (entry.occupied == 0) continue;
    // Counted before the checks below, because an inactive or null effect still takes up one of
    // the live slots.
    ++walked;
    if (entry.effect == nullptr || field<std::uint32_t>(entry.effect, kEffectActive) == 0) continue;
    // A duration of 0 never runs out. Otherwise the age decides: started at 9000 for 3000, an
    // effect is listed at 11999 and gone at 12000. Unsigned subtraction keeps this right when the
    // timer wraps between start and now.
    const auto duration = field<std::uint32_t>(entry.effect, kEffectDuration);
    const auto start = field<std::uint32_t>(entry.effect, kEffectStart);
    // A start after now wraps to a huge age, so such an effect counts as expired.
    if (duration == 0 || now - start < duration) ids.push_back(field<std::uint32_t>(entry.effect, kEffectId));
  }
  // `unique` drops only neighbouring repeats, so the sort must come first. An effect held in
  // several stacks is listed once, and callers get ascending ids.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

std::optional<SkillInUse> currentSkill(const game::Character* character) { return actions(character).skill; }

// Goes through the two action records in order. A dodge counts only in the first; the skill comes
// from the first record that is using one and has a start time. Both can be set at once, with a
// dodge in the first record and a skill in the second.
Actions actions(const game::Character* character) {
  Actions found;
  const void* action = actionObject(character);
  // The game may free an action record, or the skill it names, under these
  // reads: each is taken whole in one guarded read.
  const auto records = guardedSpan<kActionRecords[0], kActionRecords[1] + sizeof(void*)>(action);
  if (!records) return found;
  // Without a clock no skill can be timed, but the loop still runs, so a dodge is found all the
  // same.
  const void* clock = game_objects::access().clock();
  bool first = true;
  for (const std::size_t at : kActionRecords) {
    const bool isFirst = std::exchange(first, false);
    const auto record = guardedSpan<kActionState, kActionTimeT0 + sizeof(std::uint32_t)>(records->at<const void*>(at));
    // An unreadable record is skipped and the other still tried, whereas an unreadable skill id
    // below ends the search with no skill.
    if (!record) continue;
    const auto state = record->at<std::uint32_t>(kActionState);
    if (isFirst && state == kStateDodgeRoll) found.dodging = true;
    const auto t0 = record->at<std::uint32_t>(kActionTimeT0);
    if (clock == nullptr || state != kStateUsingSkill || t0 == 0) continue;
    const auto skillId = guarded<std::uint32_t>(record->at<const void*>(kSkillDefinition), kSkillIdInDefinition);
    if (!skillId) return found;
    // The clock lives as long as the context: read plainly.
    const auto now = field<std::uint32_t>(clock, kClockNow);
    // Elapsed time is now plus t1 minus t0: a clock at 5000 with t1 200 and t0 4000 gives 1200.
    // The sum is done unsigned, where wrapping is defined, and then read as signed, so a t0
    // slightly ahead gives a small negative number instead of a huge one.
    const auto t1 = record->at<std::uint32_t>(kActionTimeT1);
    found.skill = SkillInUse{*skillId, std::bit_cast<std::int32_t>(now + t1 - t0)};
    return found;
  }
  return found;
}

// Reads the id from the agent's own memory, while `agentId` asks the character through a call;
// both give 0 when there is nothing to read.
std::uint32_t idOf(const game::Agent* agent) {
  return agent == nullptr ? 0 : field<std::uint32_t>(agent, kAgentIdInAgent);
}

glm::vec3 positionOf(const game::Agent* agent) {
  const auto call = slot<VectorCall>(agent, kPositionSlot);
  if (call == nullptr) return glm::vec3{0.0f};
  // Zeroed first, so a call that writes nothing yields the origin and not stack garbage.
  Vector out{0.0f, 0.0f, 0.0f};
  call(self(agent), &out);
  return {out.x, out.y, out.z};
}

// Falls back to a unit vector, unlike `positionOf`, so a caller that normalises the result doesn't
// divide by zero. The vector the game writes is passed on as it is, without being normalised here.
glm::vec3 facingOf(const game::Agent* agent) {
  const auto call = slot<VectorCall>(agent, kFacingSlot);
  if (call == nullptr) {
    reportNoFacing();
    return {1.0f, 0.0f, 0.0f};
  }
  Vector out{0.0f, 0.0f, 0.0f};
  call(self(agent), &out);
  return {out.x, out.y, out.z};
}

}  // namespace tsn::agents
