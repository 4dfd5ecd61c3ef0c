/*
 * Puts a detour into the vtable slot of the game's combat-event function and hands what passes
 * through it to the registered listeners. installAt stores the gameplay test and the loggers
 * first, then hooks the slot; from then on game threads enter combatEventDetour, which runs the
 * listeners under a shared lock and then calls the game's function. uninstall goes the other way:
 * it switches the listeners off, gives the slot back and then drops them.
 */
#include "game/combat_tracker.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "game/game_image.h"
#include "game/hooks.h"
#include "game/signatures.h"
#include "game/judged_here.h"

namespace tsn::combat_tracker {
namespace {

constexpr std::string_view kSignatureNotFound = "signature not found";
constexpr std::string_view kSlotNotFound = "vtable slot not found";

// Shared while a detour runs the listeners, exclusive to add or clear. A listener must therefore
// not call addListener or clearListeners: its own thread already holds the lock.
std::shared_mutex listenersLock;
std::vector<HitListener> listeners;

// Written on the host's thread, read by the detour on game threads.
std::atomic<bool> active{false};
std::atomic<bool (*)()> inGameTest{nullptr};
std::atomic<const void*> mumbleBlock{nullptr};
log::HandedLogger infoLogger{&log::info};
log::HandedLogger errorLogger{&log::error};

// The slot to give back and whether it was taken; set once hookSlot has succeeded, and not read by
// the detour.
void* slot = nullptr;
bool hooked = false;
// Kept after uninstall: a slot that could not be given back still reaches the
// detour, which must go on calling the game's function.
void* gameFunction = nullptr;

std::mutex statusLock;
std::string statusText(hooks::kNotLoaded);

void setStatus(std::string_view text) {
  std::lock_guard lock(statusLock);
  statusText = text;
}

bool hitsAreOurs() { return game::judgedHere(inGameTest.load(), mumbleBlock.load()); }

}  // namespace

void combatEventDetour(void* tracker, const void* event) {
  hooks::DetourGuard guard;
  const auto game =
      reinterpret_cast<CombatEventCall>(std::atomic_ref<void*>(gameFunction).load(std::memory_order_acquire));
  // A null event goes straight to the game, so a listener may rely on the hit's event being set.
  if (active.load() && event != nullptr && hitsAreOurs()) {
    static std::atomic<std::uint8_t> traced{0};
    log::FirstRunTrace trace(traced, infoLogger.get(), "combat tracker hook");
    std::shared_lock lock(listenersLock);
    const Hit hit{tracker, event};
    for (const HitListener& listener : listeners) {
      try {
        listener(hit);
      } catch (...) {
        // Nothing may unwind into the game's code.
        errorLogger.get()("A hit listener failed, so its mechanic missed this hit.");
      }
    }
  }
  // Reached on each path and after the shared lock is released, so the game's function does not
  // run under listenersLock.
  game(tracker, event);
}

Target findTarget(const gamelib::GameImage* image) {
  if (image == nullptr) return {nullptr, kSignatureNotFound};
  void* function = image->find(gamelib::signatures::kCombatEventFunction);
  if (function == nullptr) return {nullptr, kSignatureNotFound};
  void* found = hooks::findSlot(function, reinterpret_cast<const void*>(image->moduleBase()));
  return {found, found ? std::string_view() : kSlotNotFound};
}

void install(bool (*isInGame)(), void* mumbleLink, log::LogFunction info, log::LogFunction error) {
  installAt(findTarget(gamelib::image()), isInGame, mumbleLink, info, error);
}

void installAt(const Target& target, bool (*isInGame)(), void* mumbleLink, log::LogFunction info,
               log::LogFunction error) {
  inGameTest.store(isInGame);
  mumbleBlock.store(mumbleLink);
  infoLogger.set(info);
  errorLogger.set(error);
  info = infoLogger.get();
  error = errorLogger.get();
  info("combat tracker hook: searching the game");

  std::string status(target.status);
  if (target.slot != nullptr) {
    info("combat tracker hook: installing");
    // Switched on before the slot changes, as a hit may reach the detour the moment it does; a
    // failed hook switches it off again.
    active.store(true);
    std::string reason;
    if (hooks::hookSlot(target.slot, reinterpret_cast<void*>(&combatEventDetour), &gameFunction, reason)) {
      slot = target.slot;
      hooked = true;
      status = hooks::kHooked;
    } else {
      active.store(false);
      status = reason;
    }
  }
  setStatus(status);
  info("combat tracker hook: " + status);
  // Covers both failures: no slot was found, with the reason from findTarget, or hookSlot refused,
  // with its own.
  if (!hooked) {
    error("The combat tracker hook could not be installed, so nothing that depends on the hits we take will "
          "run: " + status + ". Run gamelib_check, see docs/testing.md.");
  }
}

void uninstall() {
  active.store(false);
  if (hooked) {
    std::string reason;
    if (!hooks::unhookSlot(slot, &reason)) {
      errorLogger.get()("combat tracker hook: could not be taken out, as " + reason +
                 ". This DLL stays loaded, and its file cannot be replaced, until the game closes.");
    }
    hooked = false;
  }
  slot = nullptr;
  setStatus(hooks::kNotLoaded);
  // The exclusive lock waits for listeners still running; a detour already past its active check
  // then finds an empty list.
  clearListeners();
  inGameTest.store(nullptr);
}

void addListener(HitListener listener) {
  if (!listener) return;
  std::unique_lock lock(listenersLock);
  listeners.push_back(std::move(listener));
}

void clearListeners() {
  std::unique_lock lock(listenersLock);
  listeners.clear();
}

std::string status() {
  std::lock_guard lock(statusLock);
  return statusText;
}

}  // namespace tsn::combat_tracker
