#include "encounters/cairn/cairn.h"

namespace tsn::cairn {
namespace {

constexpr StandInValues kValues{
    .name = "Cairn the Indomitable",
    .bossSpecies = 17194,
    .availability = 3,
    .settingsKey = "cairn",
    .fallText = "Cairn falls",
    .lingerTime = 0.0f,
    .hasLeaderboard = true,
    .livesOverlay = true,
    .builtInLives = {1, 0.0f},
    .stagingArea = {1188, 17482.0f, 1588.0f, 5000.0f, 1000.0f, 17825.0f, 2014.0f, -1956.0f,
                    "Disable the Challenge Mote.",
                    "A jade construct stands guard before the prison.\n"
                    "Gather magic with precision, and use it to contain\n"
                    "a powerful spell that can swallow the ground itself."},
};

}  // namespace

Cairn::Cairn() : StandInEncounter(kValues) {}

}  // namespace tsn::cairn
