#pragma once
// The Mursaat Overseer, in the Bastion of the Penitent: until its mechanics are
// built, a stand-in with its own values.

#include "framework/stand_in_encounter.h"

namespace tsn::mursaat_overseer {

class MursaatOverseer final : public StandInEncounter {
 public:
  MursaatOverseer();
  // Its meshes come from its pack, which must be ready before it runs.
  const pack_format::PackFile* dataPack() override;
};

}  // namespace tsn::mursaat_overseer
