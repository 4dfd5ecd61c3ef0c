#pragma once
// The Escort, in the Stronghold of the Faithful: until its mechanics are built,
// a stand-in with its own values.

#include "framework/stand_in_encounter.h"

namespace tsn::escort {

class Escort final : public StandInEncounter {
 public:
  Escort();
  // Its meshes come from its pack, which must be ready before it runs.
  const pack_format::PackFile* dataPack() override;
  // The escort goes on while its clock runs, even with nobody in combat.
  bool keepsCombat() override;
};

}  // namespace tsn::escort
