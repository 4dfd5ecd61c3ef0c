#pragma once
// Skill keys and mouse buttons held back from the game while a mechanic asks.
// An encounter describes what it wants in one request; the slot part becomes key
// bind rules and presses, and the mouse buttons are filtered in the game's window
// procedure so the game never sees both down while the request says so.
//
// Threads: apply, release and takePresses on the render thread; the filter on the
// game's window thread. One mutex guards the stored request and both button
// lists; it is never held together with the key binds' mutex, and no message is
// sent to the game while it is held.

#include <cstdint>
#include <optional>
#include <vector>

#include "game/input_binds.h"

namespace tsn::input_hold {

using input_binds::SlotPair;

struct HoldRequest {
  std::vector<int> blocked{};        // slots 0..14 whose keys do nothing
  std::vector<SlotPair> swapped{};   // pairs whose keys trade their skills
  std::vector<int> held{};           // held down for the player
  std::vector<SlotPair> remapped{};  // (from, to): the from key presses the to skill
  std::vector<int> toggled{};        // pressed when the toggle starts and ends, blocked meanwhile
  bool bothButtonsWithheld = false;

  bool operator==(const HoldRequest&) const = default;
};

void apply(const HoldRequest& request);
void release();
// The player's recent slot presses, at most 16, oldest first; the log is emptied.
std::vector<int> takePresses();

// True when the message is to be withheld from the game (game window thread).
bool filterMouseMessage(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

struct MouseMessage {
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};
// Brings the buttons the game sees in line with the wanted ones; true when the
// current message itself is to reach the game as it is, and the window
// procedures after ours with it (another addon must see a button go up too).
bool syncButtons(std::optional<MouseMessage> current);

// What the hold asks of the system. The DLL's asks Windows and the host; a test
// hands its own.
struct Platform {
  // The player holds the logical button (0 left, 1 right) now.
  bool (*buttonHeld)(int button) = nullptr;
  // To the game alone, past every addon.
  void (*send)(const MouseMessage& message) = nullptr;
  // Has the window procedure run again soon (a message posted to the window),
  // so that what must follow a message let through is sent after it.
  void (*wake)(void* window) = nullptr;
};
Platform systemPlatform();
// Null puts the system's back. For tests; also forgets both button lists and the
// stored request.
void setPlatform(const Platform* platform);

}  // namespace tsn::input_hold
