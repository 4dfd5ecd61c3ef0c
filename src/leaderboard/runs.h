#pragma once
// The run being followed: the active encounter's fight from its start to its
// end, with its first and best progress, handed to the leaderboard when it
// qualifies. Render thread only; nothing of it is saved.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "framework/encounter.h"
#include "game/squad.h"
#include "leaderboard/leaderboard.h"

namespace tsn::runs {

// A higher phase, or the same phase with less remaining.
bool isBetter(const Reading& reading, const Reading& than);

// Once a frame, after the encounter's own tick and before the leaderboard's.
void update(Encounter* current, float dtMs);
// The player was away too long during a fight: the run is dropped, unreported.
void abandon();
bool isFollowing();

// The steps a frame takes on the run in hand.
// A new run of the encounter's fight, in place of any other.
void start(Encounter& encounter);
// Ends the run, reported when it qualifies, and says why when it does not.
void finish(bool killed);
// Adds the members now in the squad's instance whom the run has not seen yet.
void refreshRoster();
// "phase 2, remaining 0.5000, <the encounter's text>", at most 95 bytes (never
// inside a character); "none" without a reading.
std::string readingText(const std::optional<Reading>& reading);

namespace detail {
// What the tracker asks of the lobby, the squad and the difficulty, when it
// reads the time, and where a qualifying run goes: a test's own in place of the
// system's. A call left null is the system's.
struct Calls {
  bool (*isJoined)() = nullptr;
  bool (*wantedLobbyInto)(std::optional<std::string>& lobby) = nullptr;
  std::optional<std::string> (*pseudonym)(const squad::AccountId& account) = nullptr;
  std::optional<std::string> (*ownPseudonym)() = nullptr;
  std::vector<squad::AccountId> (*memberIdsInInstance)() = nullptr;
  bool (*isCustom)() = nullptr;
  std::string (*groupName)() = nullptr;
  std::chrono::steady_clock::time_point (*now)() = nullptr;
  void (*queueReport)(leaderboard::RunReport report) = nullptr;
};
void useCalls(const Calls& calls);
// No run followed, as at load.
void forget();
}  // namespace detail

}  // namespace tsn::runs
