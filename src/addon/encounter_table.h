#pragma once
// The fights this build holds, for the registry to create at load.

#include <span>

#include "framework/registry.h"

namespace tsn::addon {

// In creation order: Cairn, Mursaat Overseer, Deimos, Kitty Golem, Escort, each
// present once its fight is part of the build.
std::span<const encounters::Constructor> encounterConstructors();

}  // namespace tsn::addon
