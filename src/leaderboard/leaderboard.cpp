#include "leaderboard/leaderboard.h"

namespace tsn::leaderboard {

// Nothing is sent or shown yet.
void update(float) {}
bool takeSettingsChanged() { return false; }
void drawWindow(Encounter*) {}
void shutDown() {}
void drawOptions() {}

}  // namespace tsn::leaderboard
