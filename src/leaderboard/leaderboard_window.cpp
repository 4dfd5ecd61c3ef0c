#include "leaderboard/leaderboard.h"

namespace tsn::leaderboard {

// Nothing is shown yet.
void drawWindow(Encounter*) {}
void drawOptions() {}

}  // namespace tsn::leaderboard
