#pragma once
// What the hook records need from the system, one file per platform.

#include <string>

namespace tsn::hooks::platform {

// The file name (after the last path separator, characters of code 128 or above
// as '?') of the module that contains the address; empty when none does.
std::string moduleNameOf(const void* address);
// Pins this module in the process.
void pinSelf();

}  // namespace tsn::hooks::platform
