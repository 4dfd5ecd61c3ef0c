/*
 * Answers the encounter interface from a constant record of values. The getters return its fields
 * and the fight hooks are empty, so the only state that changes is the clock and lives inherited
 * from the base.
 */
#include "framework/stand_in_encounter.h"

#include <fmt/format.h>

#include "core/log.h"

namespace tsn {

// The base class is built before `values_` is bound, so the lives come from the parameter, not the
// member.
StandInEncounter::StandInEncounter(const StandInValues& values)
    : Encounter(values.builtInLives), values_(values) {}

const char* StandInEncounter::name() { return values_.name; }
std::uint32_t StandInEncounter::bossSpecies() { return values_.bossSpecies; }
// Points into the record itself, so the pointer lasts as long as the record.
const StagingArea* StandInEncounter::stagingArea() { return &values_.stagingArea; }
int StandInEncounter::availability() { return values_.availability; }
bool StandInEncounter::hasLeaderboard() { return values_.hasLeaderboard; }

void StandInEncounter::load() {
  log::info(fmt::format("{}: its mechanics are not part of this build yet.", values_.name));
}

// Clock and lives go back together; nothing else here carries over between attempts.
void StandInEncounter::reset() {
  clock = FightClock{};
  resetLives();
}

float StandInEncounter::lingerTime() { return values_.lingerTime; }
void StandInEncounter::update(float) {}
void StandInEncounter::draw(int) {}

void StandInEncounter::drawOverlay(int moment) {
  if (values_.livesOverlay) drawLivesOverlay(moment);
}

const char* StandInEncounter::settingsKey() { return values_.settingsKey; }
void StandInEncounter::readVisualSettings(const nlohmann::json&) {}
void StandInEncounter::writeVisualSettings(nlohmann::json&) {}
void StandInEncounter::drawVisualSettings() {}
void StandInEncounter::onWon() {}
const char* StandInEncounter::fallText() { return values_.fallText; }

}  // namespace tsn
