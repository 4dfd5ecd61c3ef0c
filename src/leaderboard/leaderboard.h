#pragma once
// The leaderboards: run reports sent, boards read and shown.

namespace tsn {
class Encounter;
}

namespace tsn::leaderboard {

void update(float dtMs);
// True once after a leaderboard setting changed, so the frame saves at once.
bool takeSettingsChanged();
void drawWindow(Encounter* current);
void shutDown();
// The options panel's "Leaderboards" section.
void drawOptions();

}  // namespace tsn::leaderboard
