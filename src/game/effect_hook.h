#pragma once
// The game's effects, seen (and suppressed) through hooks on the functions the
// game plays them with: the effect function and the agent-effect function (vtable
// slots), and the ground-effect function (an inline hook through the host), which
// gives the effects it plays their placement on the ground.
//
// Callbacks are registered per effect GUID and run on the game thread that plays
// the effect, under a shared lock: they must not register or clear callbacks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/log.h"

namespace tsn::game {
struct Agent;  // the game's
}
namespace tsn::gamelib {
class GameImage;
}

namespace tsn {

// What an effect callback receives: the effect function's arguments, the call's
// object first. Built on the detour's stack; every pointer is the game's and is
// valid only during the callback.
struct EffectEvent {
  void* system;
  const void* definition;  // the game's EffectDef: its first 16 bytes are the GUID
  std::uint32_t valueA;
  std::uint32_t valueB;
  game::Agent* source;  // may be null
  void* opaque;
  game::Agent* target;  // may be null
  std::int32_t valueC;  // the effect's duration in ms
  float valueD;
  std::int32_t valueE;
  // The placement of the ground effect being played on this thread, when the
  // effect is played from inside it; null otherwise.
  const void* groundPlacement;
};
static_assert(sizeof(EffectEvent) == 72);
static_assert(offsetof(EffectEvent, definition) == 8);
static_assert(offsetof(EffectEvent, valueA) == 16);
static_assert(offsetof(EffectEvent, valueB) == 20);
static_assert(offsetof(EffectEvent, source) == 24);
static_assert(offsetof(EffectEvent, opaque) == 32);
static_assert(offsetof(EffectEvent, target) == 40);
static_assert(offsetof(EffectEvent, valueC) == 48);
static_assert(offsetof(EffectEvent, valueD) == 52);
static_assert(offsetof(EffectEvent, valueE) == 56);
static_assert(offsetof(EffectEvent, groundPlacement) == 64);

// What an agent-effect callback receives.
struct AgentEffectEvent {
  const void* definition;  // the game's EffectDef
  game::Agent* agent;      // the agent the game's call names beside it
  game::Agent* target;     // the agent the effect plays on
};
static_assert(sizeof(AgentEffectEvent) == 24);
static_assert(offsetof(AgentEffectEvent, agent) == 8);
static_assert(offsetof(AgentEffectEvent, target) == 16);

}  // namespace tsn

namespace tsn::effect_hook {

using EffectCallback = std::function<bool(const EffectEvent&)>;
using AgentEffectCallback = std::function<bool(const AgentEffectEvent&)>;

// The 16 bytes of a GUID text of 32 hex digits (byte order, high digit first);
// all zeros for a text of another length or with another character.
using Guid = std::array<std::uint8_t, 16>;
Guid parseGuid(std::string_view text);

// The position (x, y, z in the game's world units) in a ground placement record;
// none when the record is null or cannot be read.
std::optional<std::array<float, 3>> groundPosition(const void* placement);

// The game's functions as the hooks see them.
using EffectCall = std::uint64_t (*)(void* system, const void* definition, std::uint32_t valueA,
                                     std::uint32_t valueB, game::Agent* source, void* opaque,
                                     game::Agent* target, std::int32_t valueC, float valueD,
                                     std::int32_t valueE);
using GroundEffectCall = std::uint64_t (*)(void* object, const void* placement);
using AgentEffectCall = void (*)(void* object, game::Agent* agent, const void* definition,
                                 game::Agent* target, std::uint64_t fifth);

// Where the hooks go, as install finds them in the game's image.
struct Targets {
  void* effectSlot = nullptr;  // null: effectStatus says why
  std::string_view effectStatus;
  void* groundEffect = nullptr;  // the function; null when its signature did not resolve
  void* agentEffectSlot = nullptr;
  std::string_view agentEffectStatus;
};
Targets findTargets(const gamelib::GameImage* image);

// Essential at start: false leaves the addon inert. Finds the targets in the
// process's image; installAt takes them as given.
bool install(const host::HookOps& hooks, bool (*isInGame)(), void* mumbleLink,
             log::LogFunction info, log::LogFunction error);
bool installAt(const Targets& targets, const host::HookOps& hooks, bool (*isInGame)(), void* mumbleLink,
               log::LogFunction info, log::LogFunction error);
// The last step of the stop sequence.
void uninstall();

// Ids count up from 1 across both kinds and are never reused; 0: nothing was registered.
std::uint32_t registerEffectCallback(std::string_view guid, EffectCallback callback);
std::uint32_t registerAgentEffectCallback(std::string_view guid, AgentEffectCallback callback);
// Drops every effect and agent-effect callback.
void clearCallbacks();

// The status text of each hook ("not loaded" before install and after removal).
enum class Hook { Effect, GroundEffect, AgentEffect };
std::string status(Hook hook);

// The detours that replace the game's functions.
std::uint64_t effectDetour(void* system, const void* definition, std::uint32_t valueA, std::uint32_t valueB,
                           game::Agent* source, void* opaque, game::Agent* target, std::int32_t valueC,
                           float valueD, std::int32_t valueE);
std::uint64_t groundEffectDetour(void* object, const void* placement);
void agentEffectDetour(void* object, game::Agent* agent, const void* definition, game::Agent* target,
                       std::uint64_t fifth);

}  // namespace tsn::effect_hook
