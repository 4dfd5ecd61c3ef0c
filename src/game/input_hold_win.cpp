#include <windows.h>

#include "core/host.h"
#include "game/input_hold.h"

namespace tsn::input_hold {
namespace {

static_assert(WM_KILLFOCUS == 0x0008 && WM_LBUTTONDOWN == 0x0201 && WM_LBUTTONUP == 0x0202 &&
              WM_LBUTTONDBLCLK == 0x0203 && WM_RBUTTONDOWN == 0x0204 && WM_RBUTTONUP == 0x0205 &&
              WM_RBUTTONDBLCLK == 0x0206 && MK_LBUTTON == 0x0001 && MK_RBUTTON == 0x0002);

// The logical button's physical key: the primary button is the right one for a
// player who swapped them.
bool buttonHeld(int button) {
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  const bool left = (button == 0) != swapped;
  return GetAsyncKeyState(left ? VK_LBUTTON : VK_RBUTTON) < 0;
}

void send(const MouseMessage& message) { host::sendToGame(message.message, message.wParam, message.lParam); }

// WM_NULL does nothing but run the window procedures, ours among them.
void wake(void* window) {
  if (window != nullptr) PostMessageW(static_cast<HWND>(window), WM_NULL, 0, 0);
}

}  // namespace

Platform systemPlatform() { return {&buttonHeld, &send, &wake}; }

}  // namespace tsn::input_hold
