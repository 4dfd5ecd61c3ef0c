/*
 * Seeds the engine for a step and draws evenly spread integers from its raw outputs.
 */
#include "framework/shared_engine.h"

namespace tsn {

std::mt19937 sharedEngine(EngineUse use, std::uint32_t roll) {
  std::seed_seq seeds{roll, static_cast<std::uint32_t>(use)};
  return std::mt19937(seeds);
}

std::uint32_t drawBelow(std::mt19937& engine, std::uint64_t n) {
  constexpr std::uint64_t kWords = std::uint64_t{1} << 32;
  if (n == 0) return 0;
  if (n > kWords) n = kWords;
  // For n = 6 this is 4: products whose low half is 0 to 3 are redrawn, which leaves every result
  // equally likely.
  const std::uint64_t threshold = kWords % n;
  std::uint64_t product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(engine())) * n;
  while ((product & (kWords - 1)) < threshold) {
    product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(engine())) * n;
  }
  return static_cast<std::uint32_t>(product >> 32);
}

}  // namespace tsn
