/*
 * Decides what the game sees for fifteen skill slots by replacing its action calls with computed
 * ups and downs. The tick and the detour both read the binds afresh into Slots, run computeActions
 * on the shared State under the mutex, and send the changes through the trampoline once it is
 * released. New rules count from the next tick or detoured call, while queued presses wait for a
 * tick to start them. install needs a sane binds object before it hooks the action function, and
 * subscribes to the tick last. unload clears the rules and gives the ticks time to put the slots
 * back before it unhooks.
 */
#include "game/input_binds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "game/game_context.h"
#include "game/game_image.h"
#include "game/hooks.h"
#include "game/signatures.h"

namespace tsn::input_binds {
namespace {

// The index is the slot and the value its action id: slot 6 is action 7, slot 14 is action 110.
// Slot 0 has id 0, so a 0 from slotAction does not by itself mean an invalid slot.
constexpr std::array<std::uint32_t, kSlotCount> kActionIds = {0, 1, 2, 3, 4, 5, 7, 8,
                                                              21, 22, 23, 24, 25, 77, 110};

// Copies the bytes, so the address need not be aligned for T, but it must be readable: nothing is
// checked here.
template <typename T>
T readAt(std::uint64_t address) {
  T value;
  std::memcpy(&value, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), sizeof value);
  return value;
}

bool contains(const std::vector<int>& slots, int slot) {
  return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

// Either end counts. With a remap of 2 to 5, slot 2 must stop following its own key and slot 5
// must follow another.
bool inPair(const std::vector<SlotPair>& pairs, int slot) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [slot](const SlotPair& pair) { return pair.first == slot || pair.second == slot; });
}

// The pointer leads into state.running and is good only until that vector changes.
const RunningPress* runningPressOf(const State& state, int slot) {
  for (const RunningPress& press : state.running) {
    if (press.slot == slot) return &press;
  }
  return nullptr;
}

// The slot a physically down key drives: swaps first, then a remap wins.
int leadsTo(const Rules& rules, int key) {
  int target = key;
  for (const SlotPair& pair : rules.swapped) {
    if (key == pair.first) target = pair.second;
    else if (key == pair.second) target = pair.first;
  }
  // Remaps test the original key, not the swapped target, and do not chain. With swap (1, 2) and
  // remap (1, 4), key 1 drives slot 4; a further remap (4, 6) does not carry it on to 6.
  for (const SlotPair& pair : rules.remapped) {
    if (key == pair.first) target = pair.second;
  }
  return target;
}

bool canPress(const SlotValues& slot) { return slot.record != nullptr && slot.bound; }

// ---------------------------------------------------------------------------
// Module state.
// ---------------------------------------------------------------------------
std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Module {
  std::mutex mutex;  // guards state and statusText
  State state;
  std::string statusText{hooks::kNotLoaded};

  // The host's own operations, kept here because createArmed and enableOrDisarm are plain function
  // pointers and can carry no state.
  host::HookOps hookOps{};
  log::LogFunction info = nullptr;
  std::atomic<log::LogFunction> error{nullptr};  // setRules reports with it too

  // Read by the detour and the tick on the game's threads.
  std::atomic<void*> binds{nullptr};
  std::atomic<void*> target{nullptr};      // the game's action function
  std::atomic<void*> trampoline{nullptr};  // what calls the game's own function
  std::atomic<KeyDownCall> keyDown{nullptr};
  // While this is false the detour hands every call on unchanged, provided it has a trampoline.
  std::atomic<bool> rulesActive{false};
  std::atomic<bool> hooked{false};
  // Cleared by exchange in both unload and dropHandler, so whichever comes first withdraws the
  // subscriptions and the other does nothing.
  std::atomic<bool> registered{false};
  std::atomic<bool> unreadable{false};
  std::atomic<std::uint64_t> ticks{0};
  std::atomic<std::int64_t (*)()> clock{nullptr};
};

Module& module() {
  static Module instance;
  return instance;
}

// Once in the process: the slots reading as nonsense is reported by the next setRules.
std::atomic<bool> unreadableReported{false};

std::int64_t now() {
  auto clock = module().clock.load();
  return clock ? clock() : steadyNow();
}

// Goes through the trampoline rather than the hooked address, so these calls do not come back into
// the detour and get computed again. Without a trampoline the changes are dropped.
void send(const std::vector<Action>& actions) {
  auto call = reinterpret_cast<ActionCall>(module().trampoline.load());
  if (call == nullptr) return;
  for (const Action& action : actions) call(action.record, action.down ? 1 : 0, action.argument);
}

// The host's create and enable, wrapped: the detour starts governing as soon as
// the hook exists, so no call between create and enable slips past the rules.
bool createArmed(void* target, void* detour, void** trampoline) {
  Module& m = module();
  if (!m.hookOps.create || !m.hookOps.create(target, detour, trampoline)) return false;
  // Must be set before the hook is enabled: with a null trampoline the detour returns 0 and the
  // game's action is lost.
  m.trampoline.store(*trampoline);
  m.rulesActive.store(true);
  return true;
}

bool enableOrDisarm(void* target) {
  Module& m = module();
  if (m.hookOps.enable && m.hookOps.enable(target)) return true;
  // The hook did not go live, so the arming done by createArmed is undone.
  m.rulesActive.store(false);
  return false;
}

void* findBinds() {
  const gamelib::GameImage* image = gamelib::image();
  if (image == nullptr) return nullptr;
  static constexpr const gamelib::Signature* kChoices[] = {&gamelib::signatures::kKeyBindsFirst,
                                                           &gamelib::signatures::kKeyBindsSecond};
  return image->findFirst(kChoices);
}

void* findAction() {
  const gamelib::GameImage* image = gamelib::image();
  return image ? image->find(gamelib::signatures::kActionFunction) : nullptr;
}

KeyDownCall findKeyDown() {
  const gamelib::GameImage* image = gamelib::image();
  return image ? reinterpret_cast<KeyDownCall>(image->find(gamelib::signatures::kKeyDownQuery)) : nullptr;
}

void withdrawSubscriptions() {
  const log::LogFunction error = module().error.load();
  game::withdrawTick({&game::subscribe, &game::unsubscribe}, &actionTick, &dropHandler, "input binds",
                     error ? error : &log::error);
}

std::vector<int> validSlots(std::vector<int> slots) {
  std::erase_if(slots, [](int slot) { return !isSlot(slot); });
  return slots;
}

// One bad end removes the whole pair: (3, 15) goes, and slot 3 is not governed by it.
std::vector<SlotPair> validPairs(std::vector<SlotPair> pairs) {
  std::erase_if(pairs, [](const SlotPair& pair) { return !isSlot(pair.first) || !isSlot(pair.second); });
  return pairs;
}

}  // namespace

std::uint32_t slotAction(int slot) { return isSlot(slot) ? kActionIds[static_cast<std::size_t>(slot)] : 0; }

// ---------------------------------------------------------------------------
// Reading the game's binds.
// ---------------------------------------------------------------------------
bool isSane(const layout::ActionTable& table) {
  const std::uint32_t capacity = table.capacity;
  // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32.
  const bool powerOfTwo = capacity != 0 && (capacity & (capacity - 1)) == 0;
  if (!powerOfTwo || capacity > layout::kMaxActionCapacity) return false;
  if (table.count > capacity) return false;
  // An empty table without entries passes, so a table not yet allocated does not stop install.
  return table.entries != 0 || table.count == 0;
}

bool readSlots(void* binds, KeyDownCall keyDown, Slots& slots) {
  slots = {};
  if (binds == nullptr) return false;
  layout::BindsObject object;
  // One copy of the header serves both the checks and the loop, so the limits checked are the
  // limits used.
  std::memcpy(&object, binds, sizeof object);
  if (!isSane(object.actions)) return false;
  // keyCodes below has room for exactly this many, so a larger count would overrun it.
  if (object.keyCodeCount > layout::kMaxKeyCodes) return false;
  if (object.keyCodes == 0 && object.keyCodeCount != 0) return false;

  std::array<std::uint32_t, layout::kMaxKeyCodes> keyCodes{};
  if (object.keyCodeCount != 0) {
    std::memcpy(keyCodes.data(), reinterpret_cast<const void*>(static_cast<std::uintptr_t>(object.keyCodes)),
                std::size_t{object.keyCodeCount} * sizeof(std::uint32_t));
  }
  const auto knownKeys = std::span(keyCodes).first(object.keyCodeCount);

  std::uint32_t visited = 0;
  // Used entries can lie anywhere in the table. With capacity 64, count 3 and used entries at 5, 9
  // and 20, the walk stops after 20; the capacity bounds it when fewer are marked used than
  // counted.
  for (std::uint32_t e = 0; e < object.actions.capacity && visited < object.actions.count; ++e) {
    const auto entry = readAt<layout::ActionEntry>(object.actions.entries + std::uint64_t{e} * sizeof(layout::ActionEntry));
    if (entry.used == 0) continue;
    ++visited;
    if (entry.record == 0) continue;
    for (int i = 0; i < kSlotCount; ++i) {
      if (kActionIds[static_cast<std::size_t>(i)] != entry.actionId) continue;
      layout::BindRecord record;
      // Copies 0xB1 bytes although the struct is padded to 0xB8. The rest stays uninitialised, so
      // a field added after state must raise kBindRecordRead as well.
      std::memcpy(&record, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(entry.record)),
                  layout::kBindRecordRead);
      SlotValues& slot = slots[static_cast<std::size_t>(i)];
      slot.record = reinterpret_cast<void*>(static_cast<std::uintptr_t>(entry.record));
      slot.gameDown = (record.state & 1) != 0;
      slot.bound = false;
      if (record.keyRecord != 0) {
        const auto key = readAt<layout::KeyRecord>(record.keyRecord);
        const bool known = std::find(knownKeys.begin(), knownKeys.end(), key.keyCode) != knownKeys.end();
        // The key must be in the game's key-code list and carry none of the mask's bits (0xD):
        // flags of 0x2 pass, 0x6 do not.
        slot.bound = known && (key.flags & layout::kUnboundFlags) == 0;
      }
      slot.physicallyDown = false;
      // An unbound slot is not queried and so counts as up. For a bound one, either chord being
      // down is enough.
      if (slot.bound && keyDown != nullptr) {
        auto* base = static_cast<std::uint8_t*>(slot.record);
        slot.physicallyDown = keyDown(binds, base + offsetof(layout::BindRecord, firstChord)) != 0 ||
                              keyDown(binds, base + offsetof(layout::BindRecord, secondChord)) != 0;
      }
      // 1 only when the second value alone is set: (0, 5) gives 1, while (3, 5) and (0, 0) give 0.
      slot.argument = (record.firstValue == 0 && record.secondValue != 0) ? 1 : 0;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The computation.
// ---------------------------------------------------------------------------
bool isGoverned(const State& state, int slot) {
  const Rules& rules = state.rules;
  return contains(rules.blocked, slot) || inPair(rules.swapped, slot) || contains(rules.held, slot) ||
         inPair(rules.remapped, slot) || runningPressOf(state, slot) != nullptr;
}

std::vector<Action> computeActions(State& state, Slots& slots, std::optional<PlayerCall> call,
                                   std::int64_t nowNs) {
  // Filled for every key before any slot is decided, as a slot may be driven by a key later in the
  // order. With remap (2, 5) and key 2 down, slot 5 is reached and slot 2 is not.
  std::array<bool, kSlotCount> reached{};
  for (int j = 0; j < kSlotCount; ++j) {
    if (!slots[static_cast<std::size_t>(j)].physicallyDown) continue;
    const int target = leadsTo(state.rules, j);
    if (isSlot(target)) reached[static_cast<std::size_t>(target)] = true;
  }

  std::vector<Action> actions;
  for (int i = 0; i < kSlotCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    SlotValues& slot = slots[index];
    const bool governed = isGoverned(state, i);
    const RunningPress* press = runningPressOf(state, i);
    const bool pending = press != nullptr && !press->started;

    bool wanted;
    // Tested before blocked, so a hold or a press gets through on a blocked slot. The input hold
    // depends on this: it blocks each toggled slot and queues a press for it.
    if (contains(state.rules.held, i) || press != nullptr) {
      // A press that starts while the game already holds the action lets it go
      // first; the down follows on a later tick.
      wanted = !(pending && slot.gameDown);
    } else {
      wanted = reached[index] && !contains(state.rules.blocked, i);
    }

    // A slot that has just left the rules is put back once to the player's keys.
    if (governed || state.governedBefore[index]) {
      // An up goes out even when the slot is unbound, so that an action the game still holds can
      // be let go; a down needs a bound key.
      if (slot.record != nullptr && wanted != slot.gameDown && (!wanted || slot.bound)) {
        const std::uint32_t argument = (call && call->slot == i) ? call->argument : slot.argument;
        actions.push_back({i, slot.record, wanted, argument});
        slot.gameDown = wanted;
      }
    }
    state.governedBefore[index] = governed;
  }

  // Reads gameDown as updated above, so a press starts in the pass that sends its down. If the
  // game already held the action, the first pass sends an up and leaves the press pending; the
  // next sends the down and sets the times.
  for (RunningPress& press : state.running) {
    if (press.started || !slots[static_cast<std::size_t>(press.slot)].gameDown) continue;
    press.started = true;
    press.downSentNs = nowNs;
    state.lastPressStart[static_cast<std::size_t>(press.slot)] = nowNs;
  }
  return actions;
}

void startQueuedPresses(State& state, std::int64_t nowNs) {
  for (auto it = state.queue.begin(); it != state.queue.end();) {
    const int slot = *it;
    // Whole nanoseconds, so this means at least 250 ms since the slot's last start: 249,999,999
    // waits and 250,000,000 passes. A slot that must wait keeps its place without holding up other
    // slots behind it.
    const bool spaced = nowNs - state.lastPressStart[static_cast<std::size_t>(slot)] > kPressSpacingNs - 1;
    if (runningPressOf(state, slot) == nullptr && spaced) {
      state.running.push_back({slot, 0, false});
      it = state.queue.erase(it);
    } else {
      ++it;
    }
  }
}

void logPlayerPresses(State& state, const Slots& slots) {
  for (int i = 0; i < kSlotCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const bool down = slots[index].physicallyDown;
    // Logs only the change from up to down. The tick and the detour share physicallyDownBefore, so
    // a press both of them see is logged once.
    if (down && !state.physicallyDownBefore[index]) state.pressLog.push_back(i);
    state.physicallyDownBefore[index] = down;
  }
  // Drops the oldest entries: with 18 logged, the first 2 go.
  if (state.pressLog.size() > kPressLogSize) {
    state.pressLog.erase(state.pressLog.begin(),
                         state.pressLog.end() - static_cast<std::ptrdiff_t>(kPressLogSize));
  }
}

void dropUnpressable(State& state, const Slots& slots) {
  const auto unpressable = [&slots](int slot) { return !canPress(slots[static_cast<std::size_t>(slot)]); };
  const auto reason = [&slots](int slot) {
    const SlotValues& values = slots[static_cast<std::size_t>(slot)];
    return values.record == nullptr ? "the game has no bind for it" : "its key is unbound or flagged";
  };
  for (auto it = state.running.begin(); it != state.running.end();) {
    // A started press is kept even if its key has since been unbound, as its down has been sent
    // and its hold time must still run out.
    if (!it->started && unpressable(it->slot)) {
      log::debugFormat("input binds: a press of slot {} is dropped, as {}", it->slot, reason(it->slot));
      it = state.running.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<Action> tickActions(State& state, Slots& slots, std::int64_t nowNs) {
  // No up is sent here. Once the press is gone, governedBefore still marks the slot, so
  // computeActions compares it with the rules and the player's keys and sends the up if neither
  // wants it down. Ending comes before starting so that a queued press of the same slot can take
  // over in this tick.
  std::erase_if(state.running, [nowNs](const RunningPress& press) {
    return press.started && nowNs - press.downSentNs > kPressHoldNs - 1;
  });
  startQueuedPresses(state, nowNs);
  // Its turn came and it cannot start: left running, it would govern its slot for good.
  dropUnpressable(state, slots);
  logPlayerPresses(state, slots);
  return computeActions(state, slots, std::nullopt, nowNs);
}

// ---------------------------------------------------------------------------
// The game's calls.
// ---------------------------------------------------------------------------
std::uint64_t actionTick() {
  Module& m = module();
  // A tick the game could not be rid of still comes after unload: it finds nothing to do.
  void* binds = m.binds.load();
  if (binds == nullptr) return 0;
  static std::atomic<std::uint8_t> traced;
  log::FirstRunTrace trace(traced, &log::info, "action tick");
  // Counted before the read, so unload's wait moves on even when the binds cannot be read.
  m.ticks.fetch_add(1);
  Slots slots;
  if (!readSlots(binds, m.keyDown.load(), slots)) {
    // Only a flag is raised here; the next setRules call does the reporting.
    m.unreadable.store(true);
    return 0;
  }
  std::vector<Action> actions;
  {
    std::lock_guard lock(m.mutex);
    actions = tickActions(m.state, slots, now());
  }
  send(actions);
  return 0;
}

std::uint64_t actionDetour(void* record, std::uint32_t down, std::uint32_t argument) {
  // Unload waits for the calls in flight before the host frees the trampoline.
  hooks::DetourGuard guard;
  static std::atomic<std::uint8_t> traced;
  log::FirstRunTrace trace(traced, &log::info, "action detour");
  Module& m = module();
  auto game = reinterpret_cast<ActionCall>(m.trampoline.load());
  if (game == nullptr) return 0;

  Slots slots;
  int slot = -1;
  if (m.rulesActive.load() && readSlots(m.binds.load(), m.keyDown.load(), slots)) {
    for (int i = 0; i < kSlotCount; ++i) {
      // A slot without a bind has a null record, so a null argument would otherwise match it.
      if (record != nullptr && slots[static_cast<std::size_t>(i)].record == record) {
        slot = i;
        break;
      }
    }
  }
  if (slot < 0) return game(record, down, argument);

  bool suppress;
  std::vector<Action> actions;
  {
    std::lock_guard lock(m.mutex);
    // Taken before computeActions, which overwrites governedBefore. A slot that has just left the
    // rules is still suppressed, because the computation itself puts it back.
    suppress = isGoverned(m.state, slot) || m.state.governedBefore[static_cast<std::size_t>(slot)];
    logPlayerPresses(m.state, slots);
    // The call's down value is left out: physical keys decide. With slots 1 and 2 swapped, key 1
    // brings a call for slot 1, which is suppressed, and the computation sends slot 2's down
    // instead.
    actions = computeActions(m.state, slots, PlayerCall{slot, argument}, now());
  }
  std::uint64_t result = 0;
  // computeActions leaves such a slot alone, so the game sees this call once. A suppressed call
  // returns 0 to the game.
  if (!suppress) result = game(record, down, argument);
  send(actions);
  return result;
}

std::uint64_t dropHandler() {
  if (module().registered.exchange(false)) withdrawSubscriptions();
  return 0;
}

// ---------------------------------------------------------------------------
// Install and unload.
// ---------------------------------------------------------------------------
Lookup gameLookup() { return {&findBinds, &findAction, &findKeyDown}; }

void install(const host::HookOps& hooks, log::LogFunction info, log::LogFunction error) {
  install(gameLookup(), hooks, info, error);
}

void install(const Lookup& lookup, const host::HookOps& hooks, log::LogFunction info,
             log::LogFunction error) {
  Module& m = module();
  // Stored before hookInline runs, since the armed wrappers call the host through it.
  m.hookOps = hooks;
  m.info = info;
  m.error.store(error);
  info("input binds: finding the client's binds");

  void* binds = lookup.bindsObject ? lookup.bindsObject() : nullptr;
  bool taken = false;
  if (binds != nullptr) {
    layout::BindsObject object;
    std::memcpy(&object, binds, sizeof object);
    info(fmt::format("input binds: the client holds {} actions of {} slots, {}", object.actions.count,
                     object.actions.capacity, object.actions.entries != 0 ? "allocated" : "not allocated"));
    taken = isSane(object.actions);
  }
  if (!taken) {
    error(binds != nullptr
              ? "The game's key binds read as nonsense, so the player's input will not be changed."
              : "The game's key binds could not be found, so the player's input will not be changed.");
    info("input binds: loaded");
    return;
  }
  // Published before the hook exists, so the first detoured call can already read the slots.
  m.binds.store(binds);

  info("input binds: detouring the actions");
  void* action = lookup.actionFunction ? lookup.actionFunction() : nullptr;
  KeyDownCall keyDown = lookup.keyDownQuery ? lookup.keyDownQuery() : nullptr;
  std::string statusText;
  if (action == nullptr || keyDown == nullptr) {
    statusText = "signature not found";
  } else {
    m.keyDown.store(keyDown);
    static constexpr host::HookOps kArmed{&createArmed, &enableOrDisarm, nullptr, nullptr};
    host::HookOps armed = kArmed;
    armed.disable = hooks.disable;
    armed.remove = hooks.remove;
    void* trampoline = nullptr;
    statusText = hooks::hookInline(armed, action, reinterpret_cast<void*>(&actionDetour), &trampoline);
    if (statusText == hooks::kHooked) {
      m.target.store(action);
      m.hooked.store(true);
    } else {
      // createArmed may have stored a trampoline before a later step failed.
      m.trampoline.store(nullptr);
    }
  }
  {
    std::lock_guard lock(m.mutex);
    m.statusText = statusText;
  }
  info("input binds: actions " + statusText);

  if (m.hooked.load()) {
    if (game::subscribeTick({&game::subscribe, &game::unsubscribe}, &actionTick, &dropHandler)) {
      m.registered.store(true);
    }
    // The detour stays in place without the tick: the rules still act when the game makes an
    // action call, but queued presses do not start.
    if (!m.registered.load()) {
      error("The game's tick could not be reached, so no action will be pressed for the player, "
            "nor what they already hold changed.");
    }
  } else {
    error("The game's actions could not be detoured (" + statusText +
          "), so the player's input will not be changed.");
  }
  info("input binds: loaded");
}

void unload() {
  Module& m = module();
  // Without the tick nothing would empty the queue, so there is no point in waiting.
  if (m.registered.load()) {
    {
      std::lock_guard lock(m.mutex);
      // Only the rules go. The queue and the running presses stay, so that each down already sent
      // gets its up.
      m.state.rules = {};
    }
    // The presses in flight end, and two more ticks put every governed slot back
    // to the player's keys. Never more than a second.
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::seconds(1);
    while (steady_clock::now() < deadline) {
      {
        std::lock_guard lock(m.mutex);
        if (m.state.queue.empty() && m.state.running.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t from = m.ticks.load();
    // The count rises as a tick begins, so once the second new tick is counted, the first has run
    // to its end with the rules cleared.
    while (steady_clock::now() < deadline && m.ticks.load() < from + 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (m.registered.exchange(false)) withdrawSubscriptions();

  m.rulesActive.store(false);
  bool removed = true;
  if (m.hooked.load() && !hooks::unhookInline(m.hookOps, m.target.load())) {
    removed = false;
    const log::LogFunction error = m.error.load() ? m.error.load() : &log::error;
    error("input binds: the action detour could not be taken out, as a call is still inside it. This DLL stays "
          "loaded, and its file cannot be replaced, until the game closes.");
  }
  m.hooked.store(false);

  // A hook left in place still leads into the detour, which calls on the trampoline.
  if (removed) m.trampoline.store(nullptr);
  m.target.store(nullptr);
  // With this null, a late tick returns before it touches the state.
  m.binds.store(nullptr);
  m.keyDown.store(nullptr);
  m.unreadable.store(false);
  {
    std::lock_guard lock(m.mutex);
    m.statusText = hooks::kNotLoaded;
    m.state = {};
  }
  m.hookOps = {};
}

std::string status() {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  return m.statusText;
}

void setRules(std::vector<int> blocked, std::vector<SlotPair> swapped, std::vector<int> held,
              std::vector<SlotPair> remapped) {
  Module& m = module();
  // The exchange runs only once the binds have been found unreadable, so the single report is not
  // used up early.
  if (m.unreadable.load() && !unreadableReported.exchange(true)) {
    const log::LogFunction error = m.error.load() ? m.error.load() : &log::error;
    error("The game's actions read as nonsense, so the player's input will not be changed.");
  }
  // A slot outside 0..14 names no action: it is left out rather than trusted.
  Rules rules{validSlots(std::move(blocked)), validPairs(std::move(swapped)), validSlots(std::move(held)),
              validPairs(std::move(remapped))};
  std::lock_guard lock(m.mutex);
  // governedBefore is left as it is, so slots the new rules no longer name are put back by the
  // next computation.
  m.state.rules = std::move(rules);
}

void queuePress(int slot) {
  if (!isSlot(slot)) {
    log::debugFormat("input binds: no press queued for slot {}, which is not a skill slot", slot);
    return;
  }
  Module& m = module();
  std::lock_guard lock(m.mutex);
  // Duplicates are kept as separate presses: two for one slot start at least 250 ms apart.
  m.state.queue.push_back(slot);
}

std::vector<int> takePressLog() {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  // Empties the log as it is read, so each press is handed out once.
  return std::exchange(m.state.pressLog, {});
}

bool isGoverned(int slot) {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  // Code that already holds the mutex must call the State overload directly, as std::mutex cannot
  // be locked twice by one thread.
  return isGoverned(m.state, slot);
}

void setClock(std::int64_t (*clock)()) { module().clock.store(clock); }

}  // namespace tsn::input_binds
