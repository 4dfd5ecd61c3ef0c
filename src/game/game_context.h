#pragma once
// The game's context: the object much of the game's live state hangs off, which
// the game keeps in a thread-local slot of its own threads. Found from outside
// those threads by walking each thread's TLS array, then cached for the load.
// Beside it, the game's event dispatch, through which the addon gets a call on
// the game's own thread once per tick.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace tsn::gamelib {

class GameImage;

// How a search sees the process's threads. The DLL's are the system's; a test
// hands its own threads, environment blocks and clock.
struct ThreadAccess {
  std::uint64_t (*tickCount)() = nullptr;  // milliseconds, as GetTickCount64
  // The threads of this process, in the system snapshot's order.
  std::vector<std::uint32_t> (*threadIds)() = nullptr;
  // The thread's environment block; null when the thread cannot be opened or queried.
  const void* (*environmentBlock)(std::uint32_t threadId) = nullptr;
};
ThreadAccess systemThreads();

// Byte offsets of the game's thread-local storage, as read.
inline constexpr std::size_t kTlsArrayInTeb = 0x58;
inline constexpr std::uint64_t kSearchIntervalMs = 1000;

// One value that the game keeps in a thread-local block: searched thread by
// thread, at most once a second process-wide, until it is found; then cached.
class ThreadSearch {
 public:
  using Validator = bool (*)(const void* candidate);

  // The TLS index is read once, here, from the image's TLS-index variable.
  ThreadSearch(std::optional<std::uint32_t> valueOffset, const GameImage* image, Validator validator,
               ThreadAccess threads = systemThreads());

  // The cached value, or a new search (hint thread first, then every other thread).
  void* find(std::uint32_t hintThreadId);
  // The value once found, else null: no search.
  void* cached() const { return cached_.load(std::memory_order_acquire); }
  // The thread's candidate when it passes the validator, else null.
  void* probe(std::uint32_t threadId) const;

 private:
  std::uint32_t valueOffset_ = 0;
  bool offsetFound_ = false;
  std::uint32_t tlsIndex_ = 0;
  bool tlsIndexRead_ = false;
  Validator validator_;
  ThreadAccess threads_;
  std::atomic<void*> cached_{nullptr};
  std::atomic<std::uint64_t> nextSearch_{0};
};

}  // namespace tsn::gamelib

namespace tsn::game {

struct Context;  // the game's, read at byte offsets

// Members of the context that other modules read (pointer-sized fields).
namespace context_offset {
inline constexpr std::size_t kClock = 40;
inline constexpr std::size_t kEventDispatch = 48;
inline constexpr std::size_t kCharacterList = 152;
inline constexpr std::size_t kChatObject = 160;
inline constexpr std::size_t kAccountContext = 504;
inline constexpr std::size_t kSquadObject = 656;
}  // namespace context_offset
// The dispatch's handler table, inside the dispatch object.
inline constexpr std::size_t kHandlerTableInDispatch = 64;
// The character list's vtable slot 13 holds a function of the game's code.
inline constexpr std::size_t kValidatedSlotInVtable = 104;

// The game's event ids that the addon uses.
inline constexpr std::uint32_t kEventGameTick = 2;
inline constexpr std::uint32_t kEventWithdraw = 7;

// A dispatch callback. The game passes arguments of its own, which are ignored:
// on x64 the caller cleans up, so a callback that takes none is sound.
using EventCallback = std::uint64_t (*)();
using RegisterCall = void (*)(void* handlerTable, std::uint32_t id, EventCallback callback, std::uint64_t zero);
using UnregisterCall = void (*)(void* handlerTable, std::uint32_t id, EventCallback callback);
using AgentViewsCall = void* (*)();

// Null until the game has made its context (and then at most one search a second).
Context* context();
// The validator: the candidate's character list has a vtable whose slot 13 lies
// in the game's code. Every read is guarded.
bool isContext(const void* candidate);
bool isContext(const void* candidate, const gamelib::GameImage* image);

// The context's members; null without a context.
void* characterList();
void* chatObject();
void* accountContext();
void* squadObject();

// The game's agent-view table, asked once per load; null when its getter is not found.
void* agentViews();

// Adds the callback to the game's dispatch for the event. Refused (false) unless
// the subscription can also be withdrawn: no context, no dispatch object yet, or
// either of the dispatch's functions not found.
bool subscribe(std::uint32_t id, EventCallback callback);
bool unsubscribe(std::uint32_t id, EventCallback callback);

// A game-tick callback and the handler that withdraws it on event 7, registered
// both or neither: half a registration would leave a tick that nothing withdraws.
struct Dispatch {
  bool (*subscribe)(std::uint32_t id, EventCallback callback);
  bool (*unsubscribe)(std::uint32_t id, EventCallback callback);
};
bool subscribeTick(const Dispatch& dispatch, EventCallback tick, EventCallback withdraw);
// Withdraws both. When the dispatch refuses either, the game may go on calling
// into this module: it is pinned (each tick then finds its module stopped and
// does nothing), `error` gets "<name>: the game's tick could not be withdrawn,
// ..." and the result is false.
bool withdrawTick(const Dispatch& dispatch, EventCallback tick, EventCallback withdraw, std::string_view name,
                  log::LogFunction error);
UnregisterCall unsubscribeFunction();

// Where the context and the dispatch's functions come from. Without a source the
// game's image is searched; natively there is no game, so tests set a source of
// their own (a fake context and dispatch), and null puts the game's back.
struct Source {
  Context* (*context)() = nullptr;
  RegisterCall registerHandler = nullptr;
  UnregisterCall unregisterHandler = nullptr;
};
void setSource(const Source* source);

}  // namespace tsn::game
