#pragma once
// The run being followed, for the leaderboards.

namespace tsn {
class Encounter;
}

namespace tsn::runs {

// Drops the run being followed, if any.
void abandon();
void update(Encounter* current, float dtMs);

}  // namespace tsn::runs
