/*
 * Settles whether Brisquel's calls to momentCallback or this addon's own hooks drive the drawing.
 * joinMoments opens the shared blocks, claims a slot, publishes the callback and then runs
 * syncMoments, which compares the version range in the block with ours and puts the hooks in or
 * takes them out. leaveMoments undoes this in an order that lets a running callback finish. The
 * slot, the blocks and the flags are plain globals without a lock, so those three calls must stay
 * on one thread.
 */
#include "drawing/shared_moments.h"

#include <atomic>
#include <cstring>

#include "core/log.h"
#include "drawing/world_drawing.h"

namespace tsn::shared_moments {
namespace {

// Both blocks are shared with another module of the process: every access is
// interlocked.
std::atomic_ref<std::uint32_t> word(unsigned char* block, std::size_t offset) {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(block + offset));
}
// Needs an offset divisible by 8. Slot 2 has its callback at 8 + 2 * 32 + 16 = 88.
std::atomic_ref<std::uint64_t> quad(unsigned char* block, std::size_t offset) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(block + offset));
}

constexpr std::size_t kHighest = 0;
constexpr std::size_t kLowest = 4;
// Two version words, then the slots: 8 + 64 * 32 = 2056, which is kBlockSize.
constexpr std::size_t kFirstSlot = 8;
constexpr std::size_t kSlotTaken = 0;
constexpr std::size_t kSlotMarker = 4;
constexpr std::size_t kSlotVersion = 8;
constexpr std::size_t kSlotCallback = 16;
constexpr std::size_t kSlotInFlight = 24;
constexpr std::uint32_t kOurMarker = 1000;
constexpr int kLeaveWaitMs = 1000;
constexpr int kLeaveSleepMs = 5;

Platform platform = systemPlatform();
Blocks blocks;
int slot = -1;
bool hookingFailed = false;
bool versionWarningShown = false;

std::size_t slotOffset(int index) { return kFirstSlot + static_cast<std::size_t>(index) * kSlotSize; }

// Claims the word only while it is 0, so one follower at a time gets through. Without a follower
// block there is nobody to agree with, and the claim succeeds.
bool takeFollower() {
  if (blocks.follower == nullptr) return true;
  std::uint32_t expected = 0;
  return std::atomic_ref<std::uint32_t>(*blocks.follower).compare_exchange_strong(expected, kFollowerValue);
}

// Clears the word only if it holds our value, so another follower's claim survives.
void releaseFollower() {
  if (blocks.follower == nullptr) return;
  std::uint32_t expected = kFollowerValue;
  std::atomic_ref<std::uint32_t>(*blocks.follower).compare_exchange_strong(expected, 0);
}

// Hooks first, word second: the word must not look free while our hooks may still be in.
void takeOwnHooksOut() {
  platform.unhook();
  releaseFollower();
}

}  // namespace

void setPlatform(const Platform& next) { platform = next; }
int claimedSlot() { return slot; }

world_drawing::MomentState stateFromRecord(const MomentRecord& record) {
  world_drawing::MomentState state;
  state.context = static_cast<ID3D11DeviceContext*>(record.context);
  state.mask = static_cast<ID3D11ShaderResourceView*>(record.mask);
  state.linearDepth = static_cast<ID3D11ShaderResourceView*>(record.linearDepth);
  state.width = static_cast<int>(record.width);
  state.height = static_cast<int>(record.height);
  // 254 metres become 10,000 inches.
  state.farPlane = record.farPlaneMetres / 0.0254f;  // metres to inches
  return state;
}

// Works on its own copy of the record, which must have 56 readable bytes. The other three
// arguments are ignored.
void momentCallback(const void* record, void*, void*, void*) {
  MomentRecord copy;
  std::memcpy(&copy, record, sizeof copy);
  world_drawing::drawAtMoments(static_cast<int>(copy.moment), stateFromRecord(copy));
}

void joinMoments() {
  blocks = platform.open();
  if (blocks.moments == nullptr) {
    log::warn("Brisquel's shared block could not be opened, so the addon follows the game's frame itself.");
  } else {
    for (int i = 0; i < kSlots && slot < 0; ++i) {
      std::uint32_t expected = 0;
      // The compare-exchange makes the claim atomic: of two subscribers trying the same slot one
      // wins, and the other goes on to the next.
      if (word(blocks.moments, slotOffset(i) + kSlotTaken).compare_exchange_strong(expected, 1)) {
        slot = i;
      }
    }
    if (slot < 0) {
      log::warn("Every Brisquel subscriber slot is taken, so nothing is drawn into the world while it runs.");
    } else {
      const std::size_t at = slotOffset(slot);
      word(blocks.moments, at + kSlotMarker).exchange(kOurMarker);
      word(blocks.moments, at + kSlotVersion).exchange(kMomentVersion);
      // The callback last: Brisquel calls only a slot that is complete.
      quad(blocks.moments, at + kSlotCallback)
          .exchange(reinterpret_cast<std::uint64_t>(&momentCallback));
    }
  }
  syncMoments();
}

void syncMoments() {
  const std::uint32_t highest = blocks.moments ? word(blocks.moments, kHighest).load() : 0;
  const std::uint32_t lowest = blocks.moments ? word(blocks.moments, kLowest).load() : 0;
  // A highest version of 0 means Brisquel is not serving. A range of 2 to 4 includes our 3, while
  // 4 to 5 does not and leads to our own hooks and the warning.
  if (highest != 0 && lowest <= kMomentVersion && highest >= kMomentVersion) {
    if (platform.isHooked()) {
      takeOwnHooksOut();
      log::debug("Brisquel is running: drawing at its moments.");
    }
    versionWarningShown = false;
    return;
  }
  // takeFollower stands last because it writes the shared word when it succeeds. If another
  // follower holds the word, this is tried again at the next sync.
  if (!platform.isHooked() && !hookingFailed && takeFollower()) {
    if (platform.hook()) {
      log::debug("Following the game's frame.");
    } else {
      // Stops a new attempt every frame; only leaveMoments clears it. The follower word goes back
      // so that another addon can follow instead.
      hookingFailed = true;
      takeOwnHooksOut();
    }
  }
  if (highest != 0) {
    // One warning for each stretch of mismatch: the flag falls when the versions fit or Brisquel
    // goes away.
    if (!versionWarningShown) {
      versionWarningShown = true;
      log::warn(fmt::format(
          "Brisquel calls Moment versions {} to {}, and this build is version {}: update the two "
          "together. {}",
          lowest, highest, kMomentVersion,
          platform.isHooked()
              ? "Until then the addon follows the game's frame itself, and the service hands no "
                "addon its moments."
              : "Until then nothing is drawn into the world."));
    }
  } else {
    versionWarningShown = false;
  }
}

void leaveMoments() {
  if (slot >= 0 && blocks.moments != nullptr) {
    const std::size_t at = slotOffset(slot);
    // Cleared before the wait, so that no new call finds the callback while the running ones
    // drain. The wait is at most 200 sleeps of 5 ms.
    quad(blocks.moments, at + kSlotCallback).exchange(0);
    // A moment may still be drawing through our callback on another call of theirs.
    for (int waited = 0; word(blocks.moments, at + kSlotInFlight).load() != 0 && waited < kLeaveWaitMs;
         waited += kLeaveSleepMs) {
      platform.sleepMs(kLeaveSleepMs);
    }
    // Still inside our callback after the wait: unloading would pull the code
    // out from under the other addon's call.
    if (word(blocks.moments, at + kSlotInFlight).load() != 0) platform.pinModule();
    // Freed last, since a new owner could otherwise claim the slot while our call is still counted
    // in it.
    word(blocks.moments, at + kSlotTaken).exchange(0);
  }
  slot = -1;
  // Must come before the close: releasing the follower word writes through blocks.follower, which
  // the close may unmap.
  if (platform.isHooked()) takeOwnHooksOut();
  platform.close();
  blocks = Blocks{};
  hookingFailed = false;
  versionWarningShown = false;
}

}  // namespace tsn::shared_moments
