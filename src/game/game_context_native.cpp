// The native build has no game threads to search: a clock, and no threads.
#include <chrono>

#include "game/game_context.h"

namespace tsn::gamelib {
namespace {

std::uint64_t tickCount() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::vector<std::uint32_t> threadIds() { return {}; }
const void* environmentBlock(std::uint32_t) { return nullptr; }

}  // namespace

ThreadAccess systemThreads() { return {&tickCount, &threadIds, &environmentBlock}; }

}  // namespace tsn::gamelib
