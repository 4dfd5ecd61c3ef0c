#pragma once
// Where the readers of the game's characters, squad and gadgets find the game's
// objects, and how their game-tick callbacks are registered. The DLL's come from
// the game's context; the tests hand records of their own, so the readers run
// natively over synthetic objects.

#include <cstdint>

#include "core/log.h"
#include "game/game_context.h"

namespace tsn::game_objects {

using game::EventCallback;
using game::kEventGameTick;
using game::kEventWithdraw;

struct Access {
  void* (*characterList)() = nullptr;
  void* (*agentViews)() = nullptr;
  void* (*clock)() = nullptr;  // the context's clock object
  void* (*accountContext)() = nullptr;
  void* (*squadObject)() = nullptr;
  bool (*subscribe)(std::uint32_t event, EventCallback callback) = nullptr;
  bool (*unsubscribe)(std::uint32_t event, EventCallback callback) = nullptr;
  // The system timer the game stamps effects with (timeGetTime), in ms.
  std::uint32_t (*systemTimerMs)() = nullptr;
};

// The access in force: the game's unless a test set its own.
const Access& access();
// A test's access (which must outlive its use), or null for the game's.
void setAccess(const Access* access);

// The start of a module that reads the agent views on the game's tick: logs
// "<name>: searching the game", "<name>: starting" and "<name>: started", or the
// failure, which ends in what will not work (`consequence`). True when the tick
// and its withdraw handler are both registered.
bool startAgentViewTick(const char* name, const char* consequence, EventCallback tick,
                        EventCallback withdraw, log::LogFunction info, log::LogFunction error);

// The game's timer, as the game reads it.
std::uint32_t systemTimerMs();

}  // namespace tsn::game_objects
