/*
 * Takes a snapshot of each gadget found in the game's agent views and starts the moves queued for
 * them, once per game tick. requestMove fills `pending`; tick takes that list under `mutex`, walks
 * the views without the lock, hands each request to the gadget with its agent id, then publishes
 * the snapshots and puts back requests whose gadget was busy. start subscribes tick and withdraw
 * and then sets `subscribed`, without which tick does nothing. withdraw, also reached through
 * stop, ends the subscription and empties both lists.
 */
#include "game/gadgets.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>

#include "game/agents.h"
#include "game/game_objects.h"
#include "game/object_reads.h"

namespace tsn::gadgets {
namespace {

using game::reads::field;
using game::reads::guarded;
using game::reads::pointer;
using game::reads::self;
using game::reads::slot;

// Agent-view table and its views.
constexpr int kViewAgentSlot = 16;

// Agent.
constexpr std::size_t kAgentKind = 0x08;
constexpr std::uint32_t kKindGadget = 10;
constexpr std::size_t kOwner = 0x10;
// The agent's owner pointer leads this far into the gadget object, so gadgetOf subtracts it.
constexpr std::size_t kGadgetBeforeOwner = 0x30;
constexpr int kMovementKindSlot = 4;
constexpr std::int32_t kMovementKeyframed = 2;
constexpr std::size_t kMovementObject = 0x50;

// Gadget object.
constexpr std::size_t kStateWords = 0x254;  // five u16
constexpr int kStateValueSlot = 33;

// Movement object.
constexpr std::size_t kRunRecord = 0x70;
constexpr std::size_t kRunFlags = 0x210;
constexpr std::uint8_t kMoveInProgress = 0x01;
constexpr std::size_t kTargetWord = 0x40;
constexpr std::size_t kMovementState = 0x158;
constexpr int kRotationSlot = 55;
constexpr int kStartMoveSlot = 65;

struct Rotation {
  float x, y, z, w;
};
// The game's functions fill and read these two structs through plain pointers, so size and member
// order must stay as they are.
static_assert(sizeof(Rotation) == 16);
struct MoveTarget {
  float x, y, z;
  std::uint32_t word;  // the movement object's own, handed back unchanged
};
static_assert(sizeof(MoveTarget) == 16);
static_assert(offsetof(MoveTarget, word) == 12);

using ObjectCall = void* (*)(void* self);
using ValueCall = std::int32_t (*)(void* self);
using RotationCall = void (*)(void* self, Rotation* out);
using StartMoveCall = void (*)(void* self, const MoveTarget* target, const Rotation* rotation,
                               std::int32_t durationMs);

// Held only while the lists are swapped, copied or edited, never across a call into the game.
std::mutex mutex;
std::vector<GadgetSnapshot> published;  // under `mutex`
std::vector<MoveRequest> pending;       // under `mutex`
std::atomic<bool> subscribed{false};

// Declared early because unsubscribeBoth and withdraw refer to each other.
std::uint64_t withdraw();

log::HandedLogger errorLogger{&log::error};

void unsubscribeBoth() {
  const game_objects::Access& game = game_objects::access();
  game::withdrawTick({game.subscribe, game.unsubscribe}, &tick, &withdraw, "gadgets", errorLogger.get());
}

// Can run both as the game's event handler and from stop: the exchange lets only the first caller
// unsubscribe, while the lists are emptied every time. The old lists are locals declared before
// the lock, so their memory is freed after the mutex is released.
std::uint64_t withdraw() {
  if (subscribed.exchange(false)) unsubscribeBoth();
  std::vector<GadgetSnapshot> oldSnapshots;
  std::vector<MoveRequest> oldRequests;
  {
    std::lock_guard lock(mutex);
    oldSnapshots.swap(published);
    oldRequests.swap(pending);
  }
  return 0;
}

// A request during one tick. `handled` means that a gadget with its id was in view, even if the
// move was then refused or put off.
struct Taken {
  MoveRequest request;
  bool handled = false;
  bool keep = false;  // the gadget was busy: tried again on a later tick
};

const void* agentOfView(const void* view) {
  const auto call = slot<ObjectCall>(view, kViewAgentSlot);
  return call == nullptr ? nullptr : call(self(view));
}

// The kind is tested first, as the owner field is read as part of a gadget only for kind 10. An
// owner pointer of 0x5030, for example, gives the gadget at 0x5000.
const void* gadgetOf(const void* agent) {
  if (agent == nullptr || field<std::uint32_t>(agent, kAgentKind) != kKindGadget) return nullptr;
  const void* owner = pointer(agent, kOwner);
  if (owner == nullptr) return nullptr;
  return static_cast<const unsigned char*>(owner) - kGadgetBeforeOwner;
}

// The agent's movement object when it moves by keyframes, else null.
const void* keyframedMovement(const void* agent) {
  const auto kind = slot<ValueCall>(agent, kMovementKindSlot);
  if (kind == nullptr || kind(self(agent)) != kMovementKeyframed) return nullptr;
  return pointer(agent, kMovementObject);
}

// Starts from the identity rotation, which is what the caller gets when the movement object has no
// function in that slot.
Rotation rotationOf(const void* movement) {
  Rotation rotation{0.0f, 0.0f, 0.0f, 1.0f};
  if (const auto call = slot<RotationCall>(movement, kRotationSlot)) call(self(movement), &rotation);
  return rotation;
}

// Leaves `keep` false on both error paths, so a gadget that cannot be moved loses its request
// instead of logging the error again on each tick.
void apply(Taken& taken, const void* movement) {
  const MoveRequest& request = taken.request;
  if (movement == nullptr) {
    log::errorFormat("gadgets: gadget {} is not keyframed, so it cannot be moved.", request.agentId);
    return;
  }
  const void* run = pointer(movement, kRunRecord);
  // A move under way is not interrupted: the request waits for a later tick. Without a run record
  // the gadget counts as idle.
  if (run != nullptr && (field<std::uint8_t>(run, kRunFlags) & kMoveInProgress) != 0) {
    taken.keep = true;
    return;
  }
  const auto start = slot<StartMoveCall>(movement, kStartMoveSlot);
  if (start == nullptr) {
    log::errorFormat("gadgets: gadget {} is not keyframed, so it cannot be moved.", request.agentId);
    return;
  }
  const MoveTarget target{request.target.x, request.target.y, request.target.z,
                          field<std::uint32_t>(movement, kTargetWord)};
  const Rotation rotation = request.hasRotation ? Rotation{request.rotation.x, request.rotation.y,
                                                           request.rotation.z, request.rotation.w}
                                                : rotationOf(movement);
  // A duration of 0 or less becomes 1 ms; 250 stays 250.
  start(self(movement), &target, &rotation, std::max(request.durationMs, 1));
}

GadgetSnapshot snapshotOf(std::uint32_t id, const void* agent, const void* gadget, const void* movement) {
  GadgetSnapshot snapshot;
  snapshot.agentId = id;
  std::uint16_t sum = 0;
  // The sum is kept to 16 bits and wraps: words 65535, 2, 0, 0, 0 give 1.
  for (std::size_t i = 0; i < 5; ++i) sum = static_cast<std::uint16_t>(sum + field<std::uint16_t>(gadget, kStateWords + 2 * i));
  snapshot.stateSum = sum;
  if (const auto value = slot<ValueCall>(gadget, kStateValueSlot)) snapshot.stateValue = value(self(gadget));
  snapshot.position = agents::positionOf(static_cast<const game::Agent*>(agent));
  if (movement != nullptr) {
    const Rotation rotation = rotationOf(movement);
    snapshot.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
  }
  // Unlike the rotation, this word is taken from whatever movement object the agent has, keyframed
  // or not, hence the guarded read.
  const void* anyMovement = pointer(agent, kMovementObject);
  snapshot.movementState = guarded<std::uint64_t>(anyMovement, kMovementState).value_or(0);
  return snapshot;
}

}  // namespace

std::uint64_t tick() {
  // A tick the game could not be rid of still comes after stop: it finds nothing to do.
  if (!subscribed.load()) return 0;
  static std::atomic<std::uint8_t> traced;
  log::FirstRunTrace trace(traced, &log::info, "gadgets");
  std::vector<Taken> taken;
  {
    // Taking the whole list at once lets other threads queue moves while the game's objects are
    // being walked.
    std::lock_guard lock(mutex);
    for (MoveRequest& request : pending) taken.push_back({request});
    pending.clear();
  }
  std::vector<GadgetSnapshot> snapshots;
  const void* views = game_objects::access().agentViews();
  const std::uint32_t count = game::reads::agentViewCount(views);
  for (std::uint32_t i = 0; i < count; ++i) {
    const void* view = game::reads::agentView(views, i);
    // A view whose first word, its vtable pointer, is null is passed over, since agentOfView calls
    // through that table.
    if (view == nullptr || pointer(view, 0) == nullptr) continue;
    const void* agent = agentOfView(view);
    const void* gadget = gadgetOf(agent);
    if (gadget == nullptr) continue;
    const std::uint32_t id = agents::idOf(static_cast<const game::Agent*>(agent));
    const void* movement = keyframedMovement(agent);
    for (Taken& request : taken) {
      // The `handled` test also keeps a request from being applied twice if two views lead to the
      // same agent id.
      if (request.handled || request.request.agentId != id) continue;
      request.handled = true;
      apply(request, movement);
    }
    snapshots.push_back(snapshotOf(id, agent, gadget, movement));
  }
  std::vector<MoveRequest> kept;
  for (const Taken& request : taken) {
    // Only a busy gadget's request is tried again; one whose gadget was not seen in this tick is
    // reported and dropped.
    if (!request.handled) {
      log::errorFormat("gadgets: gadget {} is not in range, so it was not moved.", request.request.agentId);
    } else if (request.keep) {
      kept.push_back(request.request);
    }
  }
  {
    std::lock_guard lock(mutex);
    // After the swap the local list holds the previous snapshots, which are freed once the lock is
    // gone.
    snapshots.swap(published);
    // A request queued while this tick ran is newer than a busy one put back.
    std::erase_if(kept, [](const MoveRequest& old) {
      return std::any_of(pending.begin(), pending.end(),
                         [&](const MoveRequest& newer) { return newer.agentId == old.agentId; });
    });
    pending.insert(pending.begin(), kept.begin(), kept.end());
  }
  return 0;
}

// The flag is set only after the subscription succeeded; a tick that comes in between returns at
// once. The logger is set first because a later withdrawal reports through it.
void start(log::LogFunction info, log::LogFunction error) {
  errorLogger.set(error);
  if (game_objects::startAgentViewTick("gadgets", "no gadget can be seen.", &tick, &withdraw, info, error)) {
    subscribed.store(true);
  }
}

void stop() { withdraw(); }

std::vector<GadgetSnapshot> snapshots() {
  std::lock_guard lock(mutex);
  return published;
}

void snapshots(std::vector<GadgetSnapshot>& out) {
  std::lock_guard lock(mutex);
  out.assign(published.begin(), published.end());
}

// The identity rotation stored when none is given is only a filler: `hasRotation` stays false, and
// apply then asks the gadget for its current rotation. The id is not checked here; the tick
// reports one it cannot find.
void requestMove(std::uint32_t agentId, glm::vec3 position, std::optional<glm::vec4> rotation,
                 std::int32_t durationMs) {
  MoveRequest request{agentId, position, rotation.value_or(glm::vec4{0.0f, 0.0f, 0.0f, 1.0f}),
                      rotation.has_value(), durationMs};
  std::lock_guard lock(mutex);
  std::erase_if(pending, [&](const MoveRequest& old) { return old.agentId == agentId; });
  pending.push_back(request);
}

}  // namespace tsn::gadgets
