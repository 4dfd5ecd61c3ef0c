#pragma once
// The drawing moments shared with the Brisquel addon. When it runs and serves a
// moment version this build speaks, its moments are drawn at and our own device
// hooks come out, so one addon only follows the game's frame.

#include <cstddef>
#include <cstdint>

namespace tsn::world_drawing {
struct MomentState;
}

namespace tsn::shared_moments {

inline constexpr std::uint32_t kMomentVersion = 3;
inline constexpr std::size_t kBlockSize = 2056;
inline constexpr int kSlots = 64;
inline constexpr std::size_t kSlotSize = 32;
// What this addon writes into the follower word while it follows the frame itself.
inline constexpr std::uint32_t kFollowerValue = 2;

// Render thread: at the end of the graphics set-up, once a frame, at release.
void joinMoments();
void syncMoments();
void leaveMoments();

// Written into the claimed slot; Brisquel calls it with a moment record.
void momentCallback(const void* record, void* unused1, void* unused2, void* unused3);

// The moment record as Brisquel hands it (read-only here).
struct MomentRecord {
  std::uint32_t moment;
  std::uint32_t width;
  std::uint32_t height;
  float farPlaneMetres;
  unsigned char unread[16];
  void* context;
  void* mask;
  void* linearDepth;
};
static_assert(sizeof(MomentRecord) == 56);
static_assert(offsetof(MomentRecord, farPlaneMetres) == 12);
static_assert(offsetof(MomentRecord, context) == 32);
static_assert(offsetof(MomentRecord, mask) == 40);
static_assert(offsetof(MomentRecord, linearDepth) == 48);

world_drawing::MomentState stateFromRecord(const MomentRecord& record);

// The two named blocks, and the calls the sync makes, behind one seam so that a
// test can stand in for the other addon and for our own hooks.
struct Blocks {
  unsigned char* moments = nullptr;  // kBlockSize bytes
  std::uint32_t* follower = nullptr;
};
struct Platform {
  Blocks (*open)();
  void (*close)();
  bool (*hook)();
  bool (*isHooked)();
  void (*unhook)();
  void (*sleepMs)(int ms);
  // Keeps this module loaded until the process ends.
  void (*pinModule)();
};
const Platform& systemPlatform();
void setPlatform(const Platform& platform);

// The slot this load holds, or -1.
int claimedSlot();

}  // namespace tsn::shared_moments
