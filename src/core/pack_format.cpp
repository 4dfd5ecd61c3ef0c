#include "core/pack_format.h"

#include <atomic>

#include "core/sha256.h"
#include "core/text.h"

namespace tsn::pack_format {
namespace {

std::atomic<std::uint64_t> lastGeneration{0};

}  // namespace

std::uint64_t nextGeneration() { return lastGeneration.fetch_add(1) + 1; }

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  const std::optional<Sha256Digest> digest = sha256(bytes);
  return digest ? text::lowerHex(*digest) : std::string();
}

}  // namespace tsn::pack_format
