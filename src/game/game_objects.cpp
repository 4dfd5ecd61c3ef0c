/*
 * Decides which set of functions the readers get the game's objects from, and starts modules that
 * run on the game's tick. A set stored through setAccess takes precedence over kGame, and
 * startAgentViewTick uses whichever is in force for both its lookup and its registration.
 */
#include "game/game_objects.h"

#include <atomic>
#include <string>

#include "game/object_reads.h"

namespace tsn::game_objects {
namespace {

void* clock() {
  const game::Context* context = game::context();
  if (context == nullptr) return nullptr;
  return const_cast<void*>(game::reads::pointer(context, game::context_offset::kClock));
}

const Access kGame{
    .characterList = &game::characterList,
    .agentViews = &game::agentViews,
    .clock = &clock,
    .accountContext = &game::accountContext,
    .squadObject = &game::squadObject,
    .subscribe = &game::subscribe,
    .unsubscribe = &game::unsubscribe,
    .systemTimerMs = &systemTimerMs,
};

std::atomic<const Access*> chosen{nullptr};

}  // namespace

const Access& access() {
  // The acquire pairs with the release in setAccess, so a thread that sees the new pointer also
  // sees the fields filled in before it was stored.
  const Access* set = chosen.load(std::memory_order_acquire);
  return set != nullptr ? *set : kGame;
}

void setAccess(const Access* access) { chosen.store(access, std::memory_order_release); }

bool startAgentViewTick(const char* name, const char* consequence, EventCallback tick,
                        EventCallback withdraw, log::LogFunction info, log::LogFunction error) {
  const std::string module = name;
  info(module + ": searching the game");
  const Access& game = access();
  // Checked before anything is registered, so a failure here leaves no callback behind.
  if (game.agentViews() == nullptr) {
    error(std::string("The game's agent views could not be found, so ") + consequence);
    return false;
  }
  info(module + ": starting");
  if (!game::subscribeTick({game.subscribe, game.unsubscribe}, tick, withdraw)) {
    error(std::string("The game's event dispatch could not be reached, so ") + consequence);
    return false;
  }
  info(module + ": started");
  return true;
}

}  // namespace tsn::game_objects
