#pragma once
// Which module owns each member of settings.json. The owners sit on every floor,
// so the table is the spine's; it hands the table to the settings file at load.

#include <span>

#include "core/settings.h"

namespace tsn::addon {

std::span<const settings::MemberOwner> settingsOwners();

}  // namespace tsn::addon
