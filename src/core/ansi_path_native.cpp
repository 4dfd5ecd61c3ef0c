#include "core/ansi_path.h"

#include <string>

namespace tsn {

// Natively the narrow text is the file system's own encoding already.
std::filesystem::path pathFromAnsi(std::string_view text) { return std::filesystem::path(std::string(text)); }

}  // namespace tsn
