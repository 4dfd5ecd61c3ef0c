#pragma once
// Encounter packs: the build's table of packs and what they hold.

#include <cstdint>

namespace tsn::pack_format {

// A row of the build's pack table.
struct PackFile {
  const char* name;
  const char* sha256;  // 64 lower-case hex digits
  std::uint64_t size;  // bytes
};

}  // namespace tsn::pack_format
