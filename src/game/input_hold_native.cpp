// The native build has no mouse: the player holds no button, and messages still
// go to the host record (a test's fake host may take them).
#include "core/host.h"
#include "game/input_hold.h"

namespace tsn::input_hold {
namespace {

bool buttonHeld(int) { return false; }
void send(const MouseMessage& message) { host::sendToGame(message.message, message.wParam, message.lParam); }

}  // namespace

Platform systemPlatform() { return {&buttonHeld, &send}; }

}  // namespace tsn::input_hold
