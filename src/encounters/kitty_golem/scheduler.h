#pragma once
// How the golem fires its attack list on its own: each attack belongs to a
// channel, channels run side by side, and within a channel one attack at a time
// is picked among those ready, by priority and then at random. A picked attack
// starts a wave, which places its items over its stagger time; each item goes
// off its telegraph time after it appeared. Render thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encounters/kitty_golem/attack.h"

namespace tsn::kitty_golem {

// One entry of the attack list. The entry shares its attack with the waves it
// fired.
struct AttackEntry {
  std::shared_ptr<Attack> attack;
  std::string label;  // the user's note, at most 255 bytes
  std::int32_t id = 0;  // unique for the life of the encounter; the editor keys its widgets on it
  bool open = false;  // expanded in the editor
  float cooldownMs = 0.0f;
  std::int32_t picks = 0;  // since the last reset
  float highlight = 0.0f;  // 0..1, towards 1 while a wave of the attack is live
};

using ChannelWaits = std::map<std::int32_t, float>;

// A channel met for the first time waits this long before its first pick.
inline constexpr float kFirstPickMs = 1000.0f;

// Every channel's wait and every entry's cooldown fall by dt, never below 0.
void tickTimers(std::vector<AttackEntry>& entries, ChannelWaits& waits, float dtMs);

// The entries picked this frame into `picked`, at most one a channel, in
// ascending channel order, with their channel's wait, their cooldown and their
// picks moved on. Every entry's channel is entered (with the first pick's
// wait) whether or not it may be picked. healthPercent is the golem's, 100
// without a golem. `picked` is the caller's, kept from frame to frame with its
// room, so that picking allocates nothing.
void pickAttacks(std::vector<AttackEntry>& entries, ChannelWaits& waits, float healthPercent, std::mt19937& engine,
                 std::vector<AttackEntry*>& picked);

// The placements one frame makes at the most, over all its waves: a shared file
// may hold a thousand waves of a thousand circles with no stagger, which would
// otherwise all be placed in one frame. The rest wait, in order, for the next.
inline constexpr int kPlacementsPerFrame = 64;

// One frame of a wave: its time moves on, and unless it has ended it places
// every item whose time has come, while placementsLeft lasts (an item with no
// room is left out, with its line; an item held back appears when it is placed).
// Returns the index of the first item placed in this frame. `areas` is the
// caller's, handed to each placement in turn with its room kept.
std::size_t advanceWave(Wave& wave, float dtMs, const Placing& placing, std::mt19937& engine,
                        std::vector<Area>& areas, int& placementsLeft);

// Drops the waves that have faded out or that their attack says are over.
void dropFinishedWaves(std::vector<Wave>& waves);

// Each entry's highlight towards 1 while a live wave of its attack is in flight,
// else towards 0, over 250 ms.
void moveHighlights(std::vector<AttackEntry>& entries, const std::vector<Wave>& waves, float dtMs);

}  // namespace tsn::kitty_golem
