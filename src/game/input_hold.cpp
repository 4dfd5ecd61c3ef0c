#include "game/input_hold.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "core/log.h"

namespace tsn::input_hold {
namespace {

// The window messages the filter knows (their Windows values).
constexpr unsigned kKillFocus = 0x0008;
constexpr unsigned kLeftDown = 0x0201;
constexpr unsigned kLeftUp = 0x0202;
constexpr unsigned kLeftDoubleClick = 0x0203;
constexpr unsigned kRightDown = 0x0204;
constexpr unsigned kRightUp = 0x0205;
constexpr unsigned kRightDoubleClick = 0x0206;
constexpr std::uintptr_t kLeftFlag = 0x0001;   // MK_LBUTTON
constexpr std::uintptr_t kRightFlag = 0x0002;  // MK_RBUTTON

constexpr int kLeft = 0;
constexpr int kRight = 1;

struct Button {
  int button = kLeft;
  MouseMessage down;  // as recorded from its button-down message
};

struct Hold {
  std::mutex mutex;
  HoldRequest stored;
  std::vector<Button> physical;  // held by the player
  std::vector<Button> seen;      // down as far as the game knows
  // Messages for the game, sent in order by one thread at a time and never under
  // the mutex: a send can wait on the window thread, which may be waiting on us.
  std::deque<MouseMessage> outbox;
  bool draining = false;
  // Messages that must reach the game after one the filter let through: sent
  // when the window procedure runs next (woken for it), before that message.
  std::deque<MouseMessage> deferred;
  void* window = nullptr;  // the game's window, as the filter last saw it
};

Hold& hold() {
  static Hold instance;
  return instance;
}

std::atomic<const Platform*> platformInForce{nullptr};

const Platform& platform() {
  static const Platform system = systemPlatform();
  const Platform* chosen = platformInForce.load();
  return chosen ? *chosen : system;
}

std::optional<int> buttonOf(unsigned message) {
  switch (message) {
    case kLeftDown:
    case kLeftUp:
    case kLeftDoubleClick: return kLeft;
    case kRightDown:
    case kRightUp:
    case kRightDoubleClick: return kRight;
    default: return std::nullopt;
  }
}

bool isUp(unsigned message) { return message == kLeftUp || message == kRightUp; }

MouseMessage upOf(const Button& b) {
  const std::uintptr_t flag = b.button == kLeft ? kLeftFlag : kRightFlag;
  return {b.button == kLeft ? kLeftUp : kRightUp, b.down.wParam & ~flag, b.down.lParam};
}

bool has(const std::vector<Button>& buttons, int button) {
  return std::any_of(buttons.begin(), buttons.end(), [button](const Button& b) { return b.button == button; });
}

std::vector<Button> wantedButtons(const Hold& h) {
  std::vector<Button> wanted = h.physical;
  if (h.stored.bothButtonsWithheld && has(wanted, kLeft) && has(wanted, kRight)) {
    // Keep what the game already sees when it sees one; otherwise the right wins.
    const int out = (has(h.seen, kLeft) && !has(h.seen, kRight)) ? kRight : kLeft;
    std::erase_if(wanted, [out](const Button& b) { return b.button == out; });
  }
  return wanted;
}

// Sends what the outbox holds, unless another thread already does; the lock is
// given up around each send.
void drain(std::unique_lock<std::mutex>& lock) {
  Hold& h = hold();
  if (h.draining) return;
  h.draining = true;
  while (!h.outbox.empty()) {
    const MouseMessage message = h.outbox.front();
    h.outbox.pop_front();
    lock.unlock();
    if (auto send = platform().send) send(message);
    lock.lock();
  }
  h.draining = false;
}

// Messages for the game, behind whatever still waits to be sent after the last
// message let through.
void send(std::unique_lock<std::mutex>& lock, const std::vector<MouseMessage>& messages) {
  Hold& h = hold();
  if (messages.empty()) return;
  if (!h.deferred.empty()) {
    h.deferred.insert(h.deferred.end(), messages.begin(), messages.end());
    return;
  }
  h.outbox.insert(h.outbox.end(), messages.begin(), messages.end());
  drain(lock);
}

// What waited for the last message let through goes out now, before the next.
void sendDeferred(std::unique_lock<std::mutex>& lock) {
  Hold& h = hold();
  if (h.deferred.empty()) return;
  h.outbox.insert(h.outbox.end(), h.deferred.begin(), h.deferred.end());
  h.deferred.clear();
  drain(lock);
}

// syncButtons with the mutex held. True when the current message goes on to the
// game (and to the window procedures after ours) in its place: what must reach
// the game before it is sent here, what must follow it waits for the window
// procedure to run again.
bool syncLocked(std::unique_lock<std::mutex>& lock, std::optional<MouseMessage> current) {
  Hold& h = hold();
  const std::vector<Button> wanted = wantedButtons(h);
  std::vector<MouseMessage> sequence;
  std::optional<std::size_t> currentAt;

  for (const Button& b : h.seen) {
    if (has(wanted, b.button)) continue;
    if (current && current->message == upOf(b).message) {
      currentAt = sequence.size();
    } else {
      sequence.push_back(upOf(b));
    }
  }
  std::erase_if(h.seen, [&wanted](const Button& b) { return !has(wanted, b.button); });

  for (const Button& b : wanted) {
    const bool isCurrent = current && !isUp(current->message) && buttonOf(current->message) == b.button;
    if (isCurrent) {
      currentAt = sequence.size();
      if (!has(h.seen, b.button)) h.seen.push_back(b);
    } else if (!has(h.seen, b.button)) {
      sequence.push_back(b.down);
      h.seen.push_back(b);
    }
  }

  if (!currentAt) {
    send(lock, sequence);
    return false;
  }
  const auto at = sequence.begin() + static_cast<std::ptrdiff_t>(*currentAt);
  if (!h.outbox.empty() || h.draining || !h.deferred.empty()) {
    // Another thread is still sending: what it sends could reach the game after
    // the current message, so this one goes in line, to the game alone.
    sequence.insert(at, *current);
    send(lock, sequence);
    return false;
  }
  const std::vector<MouseMessage> before(sequence.begin(), at);
  const std::vector<MouseMessage> after(at, sequence.end());
  send(lock, before);
  if (!after.empty()) {
    h.deferred.insert(h.deferred.end(), after.begin(), after.end());
    if (auto wake = platform().wake) wake(h.window);
  }
  return true;
}

std::vector<int> validSlots(const std::vector<int>& slots) {
  std::vector<int> valid;
  std::copy_if(slots.begin(), slots.end(), std::back_inserter(valid), input_binds::isSlot);
  return valid;
}

int invalidSlots(const HoldRequest& r) {
  const auto count = [](const std::vector<int>& slots) {
    return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](int s) { return !input_binds::isSlot(s); }));
  };
  const auto countPairs = [](const std::vector<SlotPair>& pairs) {
    return static_cast<int>(std::count_if(pairs.begin(), pairs.end(), [](const SlotPair& p) {
      return !input_binds::isSlot(p.first) || !input_binds::isSlot(p.second);
    }));
  };
  return count(r.blocked) + countPairs(r.swapped) + count(r.held) + countPairs(r.remapped) + count(r.toggled);
}

std::string heldLine(const HoldRequest& r) {
  if (r == HoldRequest{}) return "Input released.";
  return fmt::format("Input held: {} blocked, {} swapped, {} held, {} remapped, {} toggled{}.", r.blocked.size(),
                     r.swapped.size(), r.held.size(), r.remapped.size(), r.toggled.size(),
                     r.bothButtonsWithheld ? ", both buttons withheld" : "");
}

}  // namespace

void apply(const HoldRequest& request) {
  Hold& h = hold();
  std::vector<int> previousToggles;
  {
    std::lock_guard lock(h.mutex);
    previousToggles = validSlots(h.stored.toggled);
  }
  // The key binds' own mutex is taken here, with the hold's released.
  const std::vector<int> toggles = validSlots(request.toggled);
  for (int slot : toggles) {
    if (std::find(previousToggles.begin(), previousToggles.end(), slot) == previousToggles.end()) {
      input_binds::queuePress(slot);
    }
  }
  for (int slot : previousToggles) {
    if (std::find(toggles.begin(), toggles.end(), slot) == toggles.end()) input_binds::queuePress(slot);
  }
  std::vector<int> blocked = request.blocked;
  blocked.insert(blocked.end(), toggles.begin(), toggles.end());
  input_binds::setRules(std::move(blocked), request.swapped, request.held, request.remapped);

  std::unique_lock lock(h.mutex);
  if (request == h.stored) return;
  h.stored = request;
  const auto held = platform().buttonHeld;
  std::erase_if(h.physical, [held](const Button& b) { return held == nullptr || !held(b.button); });
  syncLocked(lock, std::nullopt);
  lock.unlock();

  log::debug(heldLine(request));
  if (const int invalid = invalidSlots(request); invalid > 0) {
    log::debugFormat("Input hold: {} slots or pairs outside 0 to 14 are left out.", invalid);
  }
}

void release() { apply(HoldRequest{}); }

std::vector<int> takePresses() { return input_binds::takePressLog(); }

bool syncButtons(std::optional<MouseMessage> current) {
  std::unique_lock lock(hold().mutex);
  return syncLocked(lock, current);
}

bool filterMouseMessage(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  Hold& h = hold();
  std::unique_lock lock(h.mutex);
  if (window != nullptr) h.window = window;
  // Any message of the window, the wake-up too: the last one let through has
  // reached the game, and what was to follow it goes now.
  sendDeferred(lock);
  if (message == kKillFocus) {
    std::vector<MouseMessage> ups;
    for (const Button& b : h.seen) ups.push_back(upOf(b));
    h.seen.clear();
    h.physical.clear();
    send(lock, ups);
    return false;
  }
  const std::optional<int> button = buttonOf(message);
  if (!button) return false;

  if (isUp(message)) {
    // An up the hold never saw go down is the game's business.
    if (!has(h.physical, *button)) return false;
    std::erase_if(h.physical, [&button](const Button& b) { return b.button == *button; });
  } else if (!has(h.physical, *button)) {
    h.physical.push_back({*button, {message, wParam, lParam}});
  }
  return !syncLocked(lock, MouseMessage{message, wParam, lParam});
}

void setPlatform(const Platform* chosen) {
  Hold& h = hold();
  std::lock_guard lock(h.mutex);
  platformInForce.store(chosen);
  h.stored = {};
  h.physical.clear();
  h.seen.clear();
  h.outbox.clear();
  h.deferred.clear();
  h.window = nullptr;
}

}  // namespace tsn::input_hold
