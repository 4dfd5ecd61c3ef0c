#include "encounters/deimos/deimos.h"

#include "pack_table.h"

namespace tsn::deimos {
namespace {

constexpr StandInValues kValues{
    .name = "Deimos",
    .bossSpecies = 17154,
    .availability = 0,
    .settingsKey = "deimos",
    .fallText = "Deimos falls",
    .lingerTime = 1750.0f,
    .hasLeaderboard = false,
    // Deimos draws its lives itself.
    .livesOverlay = false,
    .builtInLives = {3, 0.0f},
    .stagingArea = {1188, -7675.0f, 4675.0f, 3500.0f, 1000.0f, -5648.0f, 7459.0f, -5099.0f,
                    "Enable the Challenge Mote.", ""},
};

}  // namespace

Deimos::Deimos() : StandInEncounter(kValues) {}

const pack_format::PackFile* Deimos::dataPack() { return &pack_table::kDeimos; }

}  // namespace tsn::deimos
