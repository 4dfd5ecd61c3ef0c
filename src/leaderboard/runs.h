#pragma once
// The run being followed: the active encounter's fight from its start to its
// end, with its first and best progress, handed to the leaderboard when it
// qualifies. Render thread only; nothing of it is saved.

namespace tsn {
class Encounter;
}

namespace tsn::runs {

// Once a frame, after the encounter's own tick and before the leaderboard's.
void update(Encounter* current, float dtMs);
// The player was away too long during a fight: the run is dropped, unreported.
void abandon();
bool isFollowing();

}  // namespace tsn::runs
