#include "game/chat.h"

namespace tsn::chat {

// The game's event dispatch is not reached yet, so no tick is registered.
void start(log::LogFunction, log::LogFunction) {}
void stop() {}

void giveUp(std::string_view) {
  log::error("Nothing was sent to chat: the game tick it is sent from is not registered.");
}

}  // namespace tsn::chat
