// The game-tick subscribers at stop when the game's dispatch will not let go of
// their callbacks: each says so, pins the module (the game may go on calling),
// and a tick that still comes finds its module stopped and asks the game nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/chat.h"
#include "game/gadgets.h"
#include "game/game_context.h"
#include "game/game_objects.h"
#include "game/hooks.h"
#include "game/player_positions.h"

namespace {

using namespace tsn;
using ::testing::Contains;

// A context whose dispatch object keeps the subscribed callbacks, and a count of
// what the ticks ask of the game.
struct Game {
  alignas(8) std::array<std::uint8_t, 0x300> context{};
  alignas(8) std::array<std::uint8_t, 0x100> dispatch{};
  alignas(8) std::array<std::uint8_t, 0x100> views{};
  std::multimap<std::uint32_t, game::EventCallback> subscribed;
  int asked = 0;
  std::vector<std::string> errors;

  void setDispatch(bool present) {
    void* object = present ? dispatch.data() : nullptr;
    std::memcpy(context.data() + game::context_offset::kEventDispatch, &object, sizeof object);
  }
};
Game fake;

game::Context* fakeContext() { return reinterpret_cast<game::Context*>(fake.context.data()); }
void fakeRegister(void*, std::uint32_t id, game::EventCallback callback, std::uint64_t) {
  fake.subscribed.emplace(id, callback);
}
void fakeUnregister(void*, std::uint32_t id, game::EventCallback callback) {
  for (auto [at, end] = fake.subscribed.equal_range(id); at != end; ++at) {
    if (at->second == callback) {
      fake.subscribed.erase(at);
      return;
    }
  }
}
const game::Source kSource{&fakeContext, &fakeRegister, &fakeUnregister};

const game_objects::Access kAccess{
    .characterList = [] {
      ++fake.asked;
      return static_cast<void*>(nullptr);
    },
    .agentViews = [] {
      ++fake.asked;
      return static_cast<void*>(fake.views.data());
    },
    .clock = [] { return static_cast<void*>(nullptr); },
    .accountContext = [] { return static_cast<void*>(nullptr); },
    .squadObject = [] { return static_cast<void*>(nullptr); },
    .subscribe = &game::subscribe,
    .unsubscribe = &game::unsubscribe,
    .systemTimerMs = [] { return std::uint32_t{0}; },
};

void ignore(std::string_view) {}
void keepError(std::string_view text) { fake.errors.emplace_back(text); }

struct Subscriber {
  const char* name;
  void (*start)(log::LogFunction info, log::LogFunction error);
  void (*stop)();
};

TEST(TickWithdrawal, ARefusedWithdrawalIsReportedPinsTheModuleAndLeavesTheTickIdle) {
  const Subscriber subscribers[] = {
      {"chat", &chat::start, &chat::stop},
      {"player positions", &player_positions::start, &player_positions::stop},
      {"gadgets", &gadgets::start, &gadgets::stop},
  };
  game::setSource(&kSource);
  game_objects::setAccess(&kAccess);
  for (const Subscriber& subscriber : subscribers) {
    SCOPED_TRACE(subscriber.name);
    fake.subscribed.clear();
    fake.errors.clear();
    fake.setDispatch(true);
    subscriber.start(&ignore, &keepError);
    ASSERT_EQ(fake.subscribed.size(), 2u);

    fake.setDispatch(false);  // the game's dispatch is gone: nothing can be withdrawn
    const int pinsBefore = hooks::pinCount();
    subscriber.stop();
    EXPECT_THAT(fake.errors, Contains(std::string(subscriber.name) +
                                      ": the game's tick could not be withdrawn, so this DLL stays loaded, and "
                                      "its file cannot be replaced, until the game closes."));
    EXPECT_GT(hooks::pinCount(), pinsBefore);

    // The game still calls what it holds.
    fake.asked = 0;
    const auto [first, end] = fake.subscribed.equal_range(game::kEventGameTick);
    ASSERT_NE(first, end);
    for (auto at = first; at != end; ++at) at->second();
    EXPECT_EQ(fake.asked, 0);
  }
  game_objects::setAccess(nullptr);
  game::setSource(nullptr);
}

}  // namespace
