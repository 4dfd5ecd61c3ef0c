#include "leaderboard/runs.h"

namespace tsn::runs {

// No run is followed yet.
void abandon() {}
void update(Encounter*, float) {}
bool isFollowing() { return false; }

}  // namespace tsn::runs
