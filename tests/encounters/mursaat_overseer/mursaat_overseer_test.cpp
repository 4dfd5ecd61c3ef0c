// The Mursaat Overseer at its marker in the Bastion of the Penitent, waiting for
// its pack: the panel's status row says how the pack comes along until it is ready.
#include "encounters/mursaat_overseer/mursaat_overseer.h"

#include <gtest/gtest.h>

#include <memory>

#include "encounters/fight_at_marker.h"

namespace {

using OverseerAtItsMarker = tsn::testing::FightAtMarkerTest;

TEST_F(OverseerAtItsMarker, ThePanelSaysHowItsPackComesAlongAndTurnsGreenOnceItIsReady) {
  stage(std::make_unique<tsn::mursaat_overseer::MursaatOverseer>());
  expectTheStatusRowFollowsThePack("mursaat_overseer");
}

}  // namespace
