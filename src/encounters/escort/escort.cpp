#include "encounters/escort/escort.h"

#include "pack_table.h"

namespace tsn::escort {
namespace {

constexpr StandInValues kValues{
    .name = "Escort",
    .bossSpecies = 16253,
    .availability = 2,
    .settingsKey = "escort",
    .fallText = "The heavy fog is lifting",
    .lingerTime = 5000.0f,
    .hasLeaderboard = true,
    .livesOverlay = true,
    .builtInLives = {1, 0.0f},
    .stagingArea = {1156, 9710.0f, 21925.0f, 13000.0f, 1000.0f, 9603.0f, 21968.0f, -2958.0f, "",
                    "Be swift and take comfort in the light."},
};

}  // namespace

Escort::Escort() : StandInEncounter(kValues) {}

const pack_format::PackFile* Escort::dataPack() { return &pack_table::kEscort; }

bool Escort::keepsCombat() { return clock.isRunning(); }

}  // namespace tsn::escort
