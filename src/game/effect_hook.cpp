/*
 * Hooks three game functions so that callbacks registered for an effect's GUID see it and can keep
 * it from playing. Effects and agent effects are caught through vtable slots, ground effects
 * through an inline hook. The ground detour runs no callbacks: it leaves its placement in a
 * thread-local, which effectDetour picks up when the game plays an effect from inside that call on
 * the same thread. Install needs the effect hook and carries on without the other two. Uninstall
 * switches the callbacks off first, takes the hooks out, then clears the callbacks and the host's
 * hook operations.
 */
#include "game/effect_hook.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/game_image.h"
#include "game/hooks.h"
#include "game/signatures.h"
#include "game/judged_here.h"

namespace tsn::effect_hook {
namespace {

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------
struct GuidHash {
  // Reads the 16 bytes as two 64-bit halves and mixes them into one. The multiplication makes the
  // halves count differently: with a plain XOR, each GUID whose halves are equal would hash the
  // same, as x ^ x is 0. The bytes are copied because the array need not be aligned for 64-bit
  // reads.
  std::size_t operator()(const Guid& guid) const {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, guid.data(), 8);
    std::memcpy(&high, guid.data() + 8, 8);
    return std::hash<std::uint64_t>{}(low ^ (high * 0x9E3779B97F4A7C15ull));
  }
};

template <typename Callback>
struct Entry {
  std::uint32_t id;
  Callback callback;
};
template <typename Callback>
using CallbackMap = std::unordered_map<Guid, std::vector<Entry<Callback>>, GuidHash>;

// One lock over both maps: shared while a detour calls them, exclusive to add or clear.
std::shared_mutex callbacksLock;
CallbackMap<EffectCallback> effectCallbacks;
CallbackMap<AgentEffectCallback> agentEffectCallbacks;
std::uint32_t nextId = 1;  // under the exclusive lock; never reset

// ---------------------------------------------------------------------------
// Hook state: written on the host's thread, read by the detours on game threads.
// ---------------------------------------------------------------------------
std::atomic<bool> active{false};
std::atomic<bool (*)()> inGameTest{nullptr};
std::atomic<const void*> mumbleBlock{nullptr};
log::HandedLogger infoLogger{&log::info};
log::HandedLogger errorLogger{&log::error};
host::HookOps hookOps{};

// What uninstall has to give back. Each pointer and its flag are set after that hook has
// succeeded, so a partly failed install is undone just as far as it got.
void* effectSlot = nullptr;
bool effectHooked = false;
void* groundTarget = nullptr;
bool groundHooked = false;
void* agentEffectSlot = nullptr;
bool agentEffectHooked = false;

// The functions the detours call on. Each is written before its slot or target
// leads to the detour, and is kept after uninstall: a slot that could not be
// given back (or a thread that read the slot just before it was) still reaches
// the detour, which must then call the game's function, never a forgotten null.
void* effectOriginal = nullptr;
void* groundOriginal = nullptr;
void* agentEffectOriginal = nullptr;

std::mutex statusLock;
// Indexed by the value of Hook, which must therefore stay within 0 to 2.
std::string statuses[3] = {std::string(hooks::kNotLoaded), std::string(hooks::kNotLoaded),
                           std::string(hooks::kNotLoaded)};

// The placement of the ground effect this thread is inside, innermost first.
thread_local const void* currentPlacement = nullptr;

constexpr std::string_view kSignatureNotFound = "signature not found";
constexpr std::string_view kSlotNotFound = "vtable slot not found";

void setStatus(Hook hook, std::string_view text) {
  std::lock_guard lock(statusLock);
  statuses[static_cast<int>(hook)] = text;
}

// Effects are ours to judge only in gameplay and outside the competitive modes.
bool effectsAreOurs() { return game::judgedHere(inGameTest.load(), mumbleBlock.load()); }

// Every callback of the GUID runs, even after one has said no; true: play it.
template <typename Callback, typename Event>
bool runCallbacks(const CallbackMap<Callback>& map, const void* definition, const Event& event) {
  Guid guid;
  // The GUID is the first 16 bytes of the game's definition. They are copied without a check, so
  // callers must rule out null first.
  std::memcpy(guid.data(), definition, guid.size());
  bool play = true;
  // Held while the callbacks run, so a callback must not register or clear callbacks: that takes
  // the same lock exclusively on a thread that already holds it.
  std::shared_lock lock(callbacksLock);
  const auto found = map.find(guid);
  if (found == map.end()) return true;
  for (const Entry<Callback>& entry : found->second) {
    try {
      // A no stands whatever follows: answers of true, false, true give false. A callback that
      // throws leaves the verdict as it was.
      if (!entry.callback(event)) play = false;
    } catch (...) {
      // Nothing may unwind into the game's code.
      errorLogger.get()("An effect callback failed, so its mechanic missed this effect.");
    }
  }
  return play;
}

// Parses the GUID and adds the callback to the given map. Returns its id, or 0 when refused, which
// is why nextId starts at 1. The refusal is the start of the error line; the rejected text is
// appended to it.
template <typename Callback>
std::uint32_t registerIn(CallbackMap<Callback>& map, std::string_view text, Callback callback,
                         std::string_view refusal) {
  const Guid guid = parseGuid(text);
  if (guid == Guid{}) {
    errorLogger.get()(std::string(refusal) + std::string(text));
    return 0;
  }
  if (!callback) return 0;
  std::unique_lock lock(callbacksLock);
  const std::uint32_t id = nextId++;
  // Creates the GUID's list on first use and appends after that, so several callbacks may share a
  // GUID and run in the order they were registered.
  map[guid].push_back({id, std::move(callback)});
  return id;
}

// The digit's value, 0 to 15 in either case, or -1 for another character: 'b' gives 1 + 10 = 11.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Turns 32 hex digits, without dashes or braces, into 16 bytes in the order written: a text
// starting with 1F gives 1 * 16 + 15 = 31 as byte 0. No field is byte-swapped, so the text has to
// follow the byte order of the game's definition, which runCallbacks looks up. Another length or a
// character that is no hex digit gives Guid{}.
Guid parseGuid(std::string_view text) {
  Guid guid{};
  if (text.size() != 32) return Guid{};
  for (std::size_t i = 0; i < guid.size(); ++i) {
    const int high = hexDigit(text[2 * i]);
    const int low = hexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return Guid{};
    guid[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return guid;
}

std::optional<std::array<float, 3>> groundPosition(const void* placement) {
  if (placement == nullptr) return std::nullopt;
  // Unaligned in the game's record: x, y, z at 41, 45 and 49.
  std::array<float, 3> position{};
  // Copies 12 bytes, offsets 41 to 52, and turns a failed read into none.
  if (!gamelib::readMemory(static_cast<const char*>(placement) + 41, position.data(), sizeof position)) {
    return std::nullopt;
  }
  return position;
}

// ---------------------------------------------------------------------------
// Detours
// ---------------------------------------------------------------------------
std::uint64_t effectDetour(void* system, const void* definition, std::uint32_t valueA, std::uint32_t valueB,
                           game::Agent* source, void* opaque, game::Agent* target, std::int32_t valueC,
                           float valueD, std::int32_t valueE) {
  hooks::DetourGuard guard;
  const auto game = hooks::calledOn<EffectCall>(effectOriginal);
  if (!active.load()) return game(system, definition, valueA, valueB, source, opaque, target, valueC, valueD, valueE);
  static std::atomic<std::uint8_t> traced{0};
  log::FirstRunTrace trace(traced, infoLogger.get(), "effect hook");
  const void* placement = currentPlacement;
  if (definition == nullptr || !effectsAreOurs()) {
    return game(system, definition, valueA, valueB, source, opaque, target, valueC, valueD, valueE);
  }
  const EffectEvent event{system, definition, valueA, valueB, source, opaque, target, valueC, valueD, valueE,
                          placement};
  // A refused effect is dropped by not calling the game's function; the game's caller gets 0 as
  // the result.
  if (!runCallbacks(effectCallbacks, definition, event)) return 0;
  return game(system, definition, valueA, valueB, source, opaque, target, valueC, valueD, valueE);
}

std::uint64_t groundEffectDetour(void* object, const void* placement) {
  // Uninstall waits for the calls in flight before the host frees the trampoline.
  hooks::DetourGuard guard;
  static std::atomic<std::uint8_t> traced{0};
  log::FirstRunTrace trace(traced, infoLogger.get(), "ground effect hook");
  // Saved in case ground effects nest on one thread. If placement B is set while A is being
  // played, leaving B puts A back, so later effects of A still get their own position; leaving the
  // outermost call restores null.
  const void* saved = currentPlacement;
  currentPlacement = placement;
  const std::uint64_t result = hooks::calledOn<GroundEffectCall>(groundOriginal)(object, placement);
  currentPlacement = saved;
  return result;
}

void agentEffectDetour(void* object, game::Agent* agent, const void* definition, game::Agent* target,
                       std::uint64_t fifth) {
  hooks::DetourGuard guard;
  const auto game = hooks::calledOn<AgentEffectCall>(agentEffectOriginal);
  if (!active.load()) return game(object, agent, definition, target, fifth);
  static std::atomic<std::uint8_t> traced{0};
  log::FirstRunTrace trace(traced, infoLogger.get(), "agent effect hook");
  if (definition == nullptr || !effectsAreOurs()) return game(object, agent, definition, target, fifth);
  const AgentEffectEvent event{definition, agent, target};
  if (!runCallbacks(agentEffectCallbacks, definition, event)) return;
  game(object, agent, definition, target, fifth);
}

// ---------------------------------------------------------------------------
// Install and uninstall
// ---------------------------------------------------------------------------
Targets findTargets(const gamelib::GameImage* image) {
  // Starts as not found, so a null image or a missing function needs no further assignment. The
  // ground effect has no status here; installAt goes by its null pointer.
  Targets targets{nullptr, kSignatureNotFound, nullptr, nullptr, kSignatureNotFound};
  if (image == nullptr) return targets;
  const void* base = reinterpret_cast<const void*>(image->moduleBase());
  if (void* function = image->findByText(gamelib::signatures::kEffectFunction)) {
    // The signature gives the function itself, while the hook replaces a pointer to it, so the
    // vtable slot holding that pointer is looked up as well. An empty status means the slot was
    // found.
    targets.effectSlot = hooks::findSlot(function, base);
    targets.effectStatus = targets.effectSlot ? std::string_view() : kSlotNotFound;
  }
  targets.groundEffect = image->find(gamelib::signatures::kGroundEffectFunction);
  if (void* function = image->find(gamelib::signatures::kAgentEffectFunction)) {
    targets.agentEffectSlot = hooks::findSlot(function, base);
    targets.agentEffectStatus = targets.agentEffectSlot ? std::string_view() : kSlotNotFound;
  }
  return targets;
}

bool install(const host::HookOps& hooks, bool (*isInGame)(), void* mumbleLink, log::LogFunction info,
             log::LogFunction error) {
  return installAt(findTargets(gamelib::image()), hooks, isInGame, mumbleLink, info, error);
}

// Answers false when the effect hook fails, before the other two are tried. Once it stands, the
// answer is true even if the ground or agent effect hook is missing; their statuses tell which.
bool installAt(const Targets& targets, const host::HookOps& hooks, bool (*isInGame)(), void* mumbleLink,
               log::LogFunction info, log::LogFunction error) {
  hookOps = hooks;
  infoLogger.set(info);
  errorLogger.set(error);
  inGameTest.store(isInGame);
  mumbleBlock.store(mumbleLink);
  info = infoLogger.get();
  error = errorLogger.get();
  info("effect hook: searching the game");

  if (targets.effectSlot == nullptr) {
    setStatus(Hook::Effect, targets.effectStatus);
    error("The effect hook could not be installed: " + std::string(targets.effectStatus) + ".");
    return false;
  }
  info("effect hook: installing");
  // On before the slot changes, so an effect that arrives at once can already be judged; taken
  // back if the hook fails.
  active.store(true);
  std::string reason;
  if (!hooks::hookSlot(targets.effectSlot, reinterpret_cast<void*>(&effectDetour), &effectOriginal, reason)) {
    active.store(false);
    setStatus(Hook::Effect, reason);
    error("The effect hook could not be installed: " + reason + ".");
    return false;
  }
  effectSlot = targets.effectSlot;
  effectHooked = true;
  setStatus(Hook::Effect, hooks::kHooked);
  info("effect hook: installed");

  info("ground effect hook: installing");
  std::string_view ground = kSignatureNotFound;
  if (targets.groundEffect == nullptr) {
    error("The ground effect hook could not be installed, so ground effects have no position: its signature "
          "did not resolve. Run gamelib_check, see docs/testing.md.");
  } else {
    ground = hooks::hookInline(hookOps, targets.groundEffect, reinterpret_cast<void*>(&groundEffectDetour),
                               &groundOriginal);
    if (ground == hooks::kHooked) {
      groundTarget = targets.groundEffect;
      groundHooked = true;
    }
  }
  setStatus(Hook::GroundEffect, ground);
  info("ground effect hook: " + std::string(ground));

  info("agent effect hook: installing");
  // Holds the reason from findTargets until hookSlot replaces it, so a missing slot and a failed
  // hook both reach the error line below.
  std::string agent(targets.agentEffectStatus);
  if (targets.agentEffectSlot != nullptr) {
    if (hooks::hookSlot(targets.agentEffectSlot, reinterpret_cast<void*>(&agentEffectDetour),
                        &agentEffectOriginal, reason)) {
      agentEffectSlot = targets.agentEffectSlot;
      agentEffectHooked = true;
      agent = hooks::kHooked;
    } else {
      agent = reason;
    }
  }
  setStatus(Hook::AgentEffect, agent);
  info("agent effect hook: " + agent);
  if (!agentEffectHooked) {
    error("The agent effect hook could not be installed, so what depends on an effect played on someone will "
          "not run: " + agent + ". Run gamelib_check, see docs/testing.md.");
  }
  return true;
}

void uninstall() {
  // From here on the detours pass every call straight through.
  active.store(false);
  const log::LogFunction error = errorLogger.get();
  std::string reason;
  if (effectHooked) {
    if (!hooks::unhookSlot(effectSlot, &reason)) {
      error("effect hook: could not be taken out, as " + reason +
            ". This DLL stays loaded, and its file cannot be replaced, until the game closes.");
    }
    // Forgotten even if the slot could not be given back; effectOriginal stays, as the detour goes
    // on needing it.
    effectSlot = nullptr;
    effectHooked = false;
  }
  if (groundHooked) {
    if (!hooks::unhookInline(hookOps, groundTarget)) {
      error("ground effect hook: could not be taken out, as a call is still inside it. This DLL stays loaded, "
            "and its file cannot be replaced, until the game closes.");
    }
    groundTarget = nullptr;
    groundHooked = false;
  }
  if (agentEffectHooked) {
    if (!hooks::unhookSlot(agentEffectSlot, &reason)) {
      error("agent effect hook: could not be taken out, as " + reason +
            ". This DLL stays loaded, and its file cannot be replaced, until the game closes.");
    }
    agentEffectSlot = nullptr;
    agentEffectHooked = false;
  }
  for (Hook hook : {Hook::Effect, Hook::GroundEffect, Hook::AgentEffect}) setStatus(hook, hooks::kNotLoaded);
  // The exclusive lock waits for callbacks still running. A detour that passed its active check
  // earlier finds empty maps afterwards and lets the effect play.
  clearCallbacks();
  hookOps = {};
  mumbleBlock.store(nullptr);
  inGameTest.store(nullptr);
}

// The callback is asked about each judged effect with this GUID, and its false keeps the effect
// from playing.
std::uint32_t registerEffectCallback(std::string_view guid, EffectCallback callback) {
  return registerIn(effectCallbacks, guid, std::move(callback),
                    "not 32 hex digits, so no effect callback was registered for it: ");
}

std::uint32_t registerAgentEffectCallback(std::string_view guid, AgentEffectCallback callback) {
  return registerIn(agentEffectCallbacks, guid, std::move(callback),
                    "not 32 hex digits, so no agent effect callback was registered for it: ");
}

void clearCallbacks() {
  std::unique_lock lock(callbacksLock);
  effectCallbacks.clear();
  agentEffectCallbacks.clear();
}

// Returns a copy, as the text may change once the lock is released.
std::string status(Hook hook) {
  std::lock_guard lock(statusLock);
  return statuses[static_cast<int>(hook)];
}

}  // namespace tsn::effect_hook
