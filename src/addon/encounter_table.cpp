#include "addon/encounter_table.h"

#include "encounters/kitty_golem/kitty_golem.h"

namespace tsn::addon {
namespace {

// In creation order; the fights not part of this build yet have no row.
constexpr encounters::Constructor kConstructors[] = {
    &kitty_golem::makeKittyGolem,
};

}  // namespace

std::span<const encounters::Constructor> encounterConstructors() { return kConstructors; }

}  // namespace tsn::addon
