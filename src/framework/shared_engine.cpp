#include "framework/shared_engine.h"

namespace tsn {

std::mt19937 sharedEngine(EngineUse use, std::uint32_t roll) {
  std::seed_seq seeds{roll, static_cast<std::uint32_t>(use)};
  return std::mt19937(seeds);
}

}  // namespace tsn
