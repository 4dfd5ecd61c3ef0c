#pragma once
// The Mursaat Overseer, in the Bastion of the Penitent: until its mechanics are
// built, a stand-in with its own values.

#include "framework/stand_in_encounter.h"

namespace tsn::mursaat_overseer {

class MursaatOverseer final : public StandInEncounter {
 public:
  MursaatOverseer();
};

}  // namespace tsn::mursaat_overseer
