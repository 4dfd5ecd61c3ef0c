#pragma once
// The player's combat events (hits taken or dealt), through a vtable hook on the
// game's combat-event function. The detour always passes the call on unchanged;
// it is where reactions to the player's hits attach, as hit listeners.

#include <functional>
#include <string>
#include <string_view>

#include "core/log.h"

namespace tsn::gamelib {
class GameImage;
}

namespace tsn::combat_tracker {

// A hit as a listener sees it: the game's tracker and its combat-event record,
// valid only during the call.
struct Hit {
  void* tracker;
  const void* event;
};
using HitListener = std::function<void(const Hit&)>;

// The combat-event function's slot in the game's image, or null with the reason.
struct Target {
  void* slot = nullptr;
  std::string_view status;
};
Target findTarget(const gamelib::GameImage* image);

// Optional at start: a failure leaves the hook out and logs why.
void install(bool (*isInGame)(), void* mumbleLink, log::LogFunction info, log::LogFunction error);
void installAt(const Target& target, bool (*isInGame)(), void* mumbleLink, log::LogFunction info,
               log::LogFunction error);
void uninstall();

// Listeners run on the game thread that records the event, in gameplay only.
void addListener(HitListener listener);
// Drops every hit listener.
void clearListeners();

// "not loaded" before install and after removal.
std::string status();

using CombatEventCall = void (*)(void* tracker, const void* event);
void combatEventDetour(void* tracker, const void* event);

}  // namespace tsn::combat_tracker
