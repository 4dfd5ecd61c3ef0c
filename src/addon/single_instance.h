#pragma once
// Only one copy of the addon works in a process: the first claims a named block
// holding its path, and a second copy finds it there and stays inert.

#include <string>

namespace tsn::single_instance {

// True when this copy holds the block (or no guard could be made). False when
// another copy holds it; otherPath then names that copy.
bool claim(std::string& otherPath);
// "Local\Tessarine.instance.<process id>"
std::wstring mappingName();
// Gives the block up, if this copy holds it.
void release();

}  // namespace tsn::single_instance
