#pragma once
// Cairn the Indomitable, in the Bastion of the Penitent: until its mechanics
// are built, a stand-in with its own values.

#include "framework/stand_in_encounter.h"

namespace tsn::cairn {

class Cairn final : public StandInEncounter {
 public:
  Cairn();
};

}  // namespace tsn::cairn
