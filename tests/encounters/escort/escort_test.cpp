// The Escort at its marker in the Stronghold of the Faithful, waiting for its
// pack: the panel's status row says how the pack comes along until it is ready.
#include "encounters/escort/escort.h"

#include <gtest/gtest.h>

#include <memory>

#include "encounters/fight_at_marker.h"

namespace {

using EscortAtItsMarker = tsn::testing::FightAtMarkerTest;

TEST_F(EscortAtItsMarker, ThePanelSaysHowItsPackComesAlongAndTurnsGreenOnceItIsReady) {
  stage(std::make_unique<tsn::escort::Escort>());
  expectTheStatusRowFollowsThePack("escort");
}

}  // namespace
