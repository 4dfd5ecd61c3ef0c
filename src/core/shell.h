#pragma once
// Opens a folder, file or link the way the system's shell does, in a window of
// its own. Any thread: it sets up COM for the thread that calls.

#include <string>

namespace tsn::shell {

// True when the shell took it; false when it failed, and always natively.
bool open(const std::wstring& target);

}  // namespace tsn::shell
