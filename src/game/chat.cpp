#include "game/chat.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "game/game_context.h"
#include "game/game_image.h"

namespace tsn::chat {
namespace {

struct Entry {
  std::uint32_t channel;
  std::u16string text;
};

std::mutex queueLock;
std::vector<Entry> queue;
// True while both subscriptions stand; exchanged, so they are withdrawn once.
std::atomic<bool> registered{false};
log::HandedLogger infoLogger{&log::info};
log::HandedLogger errorLogger{&log::error};

SendCall sendFunction(void* chatObject) {
  void* vtable = nullptr;
  void* function = nullptr;
  if (!gamelib::readMemory(chatObject, &vtable, sizeof vtable) ||
      !gamelib::readMemory(static_cast<char*>(vtable) + kSendSlotInVtable, &function, sizeof function)) {
    return nullptr;
  }
  return reinterpret_cast<SendCall>(function);
}

void withdraw() {
  if (registered.exchange(false)) {
    game::withdrawTick({&game::subscribe, &game::unsubscribe}, &tick, &dropHandler, "chat", errorLogger.get());
  }
  std::lock_guard lock(queueLock);
  queue.clear();
}

}  // namespace

void start(log::LogFunction info, log::LogFunction error) {
  infoLogger.set(info);
  errorLogger.set(error);
  infoLogger.get()("chat: starting");
  if (game::subscribeTick({&game::subscribe, &game::unsubscribe}, &tick, &dropHandler)) {
    registered.store(true);
    infoLogger.get()("chat: started");
  } else {
    errorLogger.get()("The game's event dispatch could not be reached, so nothing will be sent to chat.");
  }
}

void stop() { withdraw(); }

void send(std::uint32_t channel, std::u16string text) {
  if (!registered.load()) {
    errorLogger.get()("Nothing was sent to chat: the game tick it is sent from is not registered.");
    return;
  }
  std::lock_guard lock(queueLock);
  queue.push_back({channel, std::move(text)});
}

void giveUp() { send(kCommandChannel, u"/gg"); }

std::uint64_t tick() {
  static std::atomic<std::uint8_t> traced{0};
  // A tick the game could not be rid of still comes after stop: it finds nothing to do.
  if (!registered.load()) return 0;
  log::FirstRunTrace trace(traced, infoLogger.get(), "chat");
  {
    std::lock_guard lock(queueLock);
    if (queue.empty()) return 0;
  }
  // Without the chat object the texts wait for a later tick.
  void* chatObject = game::chatObject();
  if (chatObject == nullptr) return 0;
  const SendCall call = sendFunction(chatObject);
  if (call == nullptr) return 0;
  std::vector<Entry> taken;
  {
    std::lock_guard lock(queueLock);
    taken.swap(queue);
  }
  // The game's call is made outside the lock.
  for (const Entry& entry : taken) call(chatObject, entry.channel, entry.text.c_str());
  return 0;
}

std::uint64_t dropHandler() {
  withdraw();
  return 0;
}

}  // namespace tsn::chat
