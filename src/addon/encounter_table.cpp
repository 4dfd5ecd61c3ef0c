/*
 * Keeps the fights as a constant array of constructor functions and lends it out as a span.
 */
#include "addon/encounter_table.h"

#include <memory>

#include "encounters/cairn/cairn.h"
#include "encounters/deimos/deimos.h"
#include "encounters/escort/escort.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "encounters/mursaat_overseer/mursaat_overseer.h"

namespace tsn::addon {
namespace {

// Gives a fight class a plain function whose address fits the table; Kitty Golem brings a maker of
// its own.
template <class Fight>
std::unique_ptr<Encounter> make() {
  return std::make_unique<Fight>();
}

constexpr encounters::Constructor kConstructors[] = {
    &make<cairn::Cairn>,
    &make<mursaat_overseer::MursaatOverseer>,
    &make<deimos::Deimos>,
    &kitty_golem::makeKittyGolem,
    &make<escort::Escort>,
};

}  // namespace

std::span<const encounters::Constructor> encounterConstructors() { return kConstructors; }

}  // namespace tsn::addon
