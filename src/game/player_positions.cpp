/*
 * Keeps a list of player head positions that one thread fills and another reads under a mutex.
 * Each tick builds a fresh list without the lock, by calling a virtual function on every player's
 * agent view, then swaps it in. The `subscribed` flag gates the ticks: `start` sets it once the
 * subscription succeeds, and `withdraw`, reached from `stop` or as the callback handed to the
 * game, clears it, unsubscribes and empties the list.
 */
#include "game/player_positions.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "game/agents.h"
#include "game/game_objects.h"
#include "game/object_reads.h"

namespace tsn::player_positions {
namespace {

using game::reads::field;
using game::reads::pointer;
using game::reads::self;
using game::reads::slot;

// Agent-view table and its views.
constexpr int kHeadSlot = 28;

// The game writes through a pointer to this struct, so its size and field order must match what
// the called function fills in.
struct Head {
  float x, y, z;
  std::uint32_t w;
};
static_assert(sizeof(Head) == 16);
// The game marks a head it has no position for in its fourth word.
constexpr std::uint32_t kFirstUnsetW = 0xC0000000;

using HeadCall = void (*)(void* self, Head* out);

std::mutex mutex;
std::vector<HeadPosition> published;  // under `mutex`
std::atomic<bool> subscribed{false};

// Declared early because `unsubscribeBoth` passes its address while `withdraw` itself calls
// `unsubscribeBoth`.
std::uint64_t withdraw();

log::HandedLogger errorLogger{&log::error};

void unsubscribeBoth() {
  const game_objects::Access& game = game_objects::access();
  game::withdrawTick({game.subscribe, game.unsubscribe}, &tick, &withdraw, "player positions", errorLogger.get());
}

void dropPublished() {
  // Declared outside the locked block, so the old storage is freed after the mutex is released.
  std::vector<HeadPosition> old;
  {
    std::lock_guard lock(mutex);
    old.swap(published);
  }
}

std::uint64_t withdraw() {
  // The exchange lets one caller through, so a second withdrawal doesn't unsubscribe again.
  if (subscribed.exchange(false)) unsubscribeBoth();
  dropPublished();
  return 0;
}

std::optional<HeadPosition> headOf(const game::Player* player, const void* views) {
  const game::Character* character = agents::characterOf(player);
  if (!agents::hasAgent(character) || views == nullptr) return std::nullopt;
  const std::uint32_t index = agents::agentId(character);
  const void* view = game::reads::agentView(views, index);
  if (view == nullptr) return std::nullopt;
  const auto call = slot<HeadCall>(view, kHeadSlot);
  if (call == nullptr) return std::nullopt;
  // Starts as unset, so a call that writes nothing is rejected below.
  Head head{0.0f, 0.0f, 0.0f, kFirstUnsetW};
  call(self(view), &head);
  if (!std::isfinite(head.x) || !std::isfinite(head.y) || !std::isfinite(head.z) || head.w >= kFirstUnsetW) {
    return std::nullopt;
  }
  return HeadPosition{index, head.x, head.y, head.z};
}

}  // namespace

std::uint64_t tick() {
  // A tick the game could not be rid of still comes after stop: it finds nothing to do.
  if (!subscribed.load()) return 0;
  static std::atomic<std::uint8_t> traced;
  log::FirstRunTrace trace(traced, &log::info, "player positions");
  const game_objects::Access& game = game_objects::access();
  const void* views = game.agentViews();
  std::vector<HeadPosition> heads;
  for (const game::Player* player : agents::players(game.characterList())) {
    if (const auto head = headOf(player, views)) heads.push_back(*head);
  }
  {
    std::lock_guard lock(mutex);
    heads.swap(published);
  }
  return 0;  // `heads` now holds the old list, freed outside the lock
}

void start(log::LogFunction info, log::LogFunction error) {
  // Set before subscribing because `withdraw` takes no arguments and reads its error logger from
  // here.
  errorLogger.set(error);
  if (game_objects::startAgentViewTick("player positions", "nothing knows where a player's head is.",
                                       &tick, &withdraw, info, error)) {
    subscribed.store(true);
  }
}

void stop() { withdraw(); }

std::optional<glm::vec3> headPosition(const game::Character* character) {
  if (!agents::hasAgent(character)) return std::nullopt;
  const std::uint32_t id = agents::agentId(character);
  std::lock_guard lock(mutex);
  for (const HeadPosition& head : published) {
    if (head.agentId == id) return glm::vec3{head.x, head.y, head.z};
  }
  return std::nullopt;
}

}  // namespace tsn::player_positions
