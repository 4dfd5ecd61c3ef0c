#include "game/game_objects.h"

#include <atomic>

namespace tsn::game_objects {
namespace {

// Stand-in until the game's context is reached: the game shows no objects.
void* none() { return nullptr; }
bool refuse(std::uint32_t, EventCallback) { return false; }

const Access kGame{
    .characterList = &none,
    .agentViews = &none,
    .clock = &none,
    .accountContext = &none,
    .squadObject = &none,
    .subscribe = &refuse,
    .unsubscribe = &refuse,
    .systemTimerMs = &systemTimerMs,
};

std::atomic<const Access*> chosen{nullptr};

}  // namespace

const Access& access() {
  const Access* set = chosen.load(std::memory_order_acquire);
  return set != nullptr ? *set : kGame;
}

void setAccess(const Access* access) { chosen.store(access, std::memory_order_release); }

}  // namespace tsn::game_objects
