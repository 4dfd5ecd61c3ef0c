#include "encounters/mursaat_overseer/mursaat_overseer.h"

#include "pack_table.h"

namespace tsn::mursaat_overseer {
namespace {

constexpr StandInValues kValues{
    .name = "Mursaat Overseer",
    .bossSpecies = 17172,
    .availability = 2,
    .settingsKey = "mursaat_overseer",
    .fallText = "The Overseer resigns",
    .lingerTime = 3300.0f,
    .hasLeaderboard = true,
    .livesOverlay = true,
    .builtInLives = {1, 0.0f},
    .stagingArea = {1188, 2642.0f, 3985.0f, 2600.0f, 1000.0f, 4127.0f, 4915.0f, -4164.0f,
                    "Disable the Challenge Mote.",
                    "The corrections officer stands before you.\n"
                    "His challenge is a deadly game of kings.\n"
                    "But be careful, for the board is rigged."},
};

}  // namespace

MursaatOverseer::MursaatOverseer() : StandInEncounter(kValues) {}

const pack_format::PackFile* MursaatOverseer::dataPack() { return &pack_table::kMursaatOverseer; }

}  // namespace tsn::mursaat_overseer
