#pragma once
// Chat commands sent on the player's behalf. A text is queued and handed to the
// game's chat object on the game's own tick (its event dispatch's event 2).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"

namespace tsn::chat {

// The channel a failed run's "/gg" goes out on.
inline constexpr std::uint32_t kCommandChannel = 38;
// The chat object's send function: vtable slot 11.
inline constexpr std::size_t kSendSlotInVtable = 0x58;
using SendCall = void (*)(void* chat, std::uint32_t channel, const char16_t* text);

void start(log::LogFunction info, log::LogFunction error);
void stop();
// Queues the text for the next game tick; refused, with an error line, while
// no tick is registered.
void send(std::uint32_t channel, std::u16string text);
// Sends "/gg": the command a failed run gives up with.
void giveUp();

// The dispatch callbacks: the tick (event 2) and the withdrawal (event 7).
std::uint64_t tick();
std::uint64_t dropHandler();

}  // namespace tsn::chat
