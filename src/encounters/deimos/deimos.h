#pragma once
// Deimos, in the Bastion of the Penitent: not offered in this build, so the
// registry drops it at load. A stand-in with its own values until its
// mechanics are built.

#include "framework/stand_in_encounter.h"

namespace tsn::deimos {

class Deimos final : public StandInEncounter {
 public:
  Deimos();
  // Its splats and skins come from its pack, which must be ready before it runs.
  const pack_format::PackFile* dataPack() override;
};

}  // namespace tsn::deimos
