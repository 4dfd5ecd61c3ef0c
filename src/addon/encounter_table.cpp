#include "addon/encounter_table.h"

namespace tsn::addon {

// No fight is part of this build yet.
std::span<const encounters::Constructor> encounterConstructors() { return {}; }

}  // namespace tsn::addon
