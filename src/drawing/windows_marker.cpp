// The windows marker's platform-free parts: the stubs and the data page, and
// the walk over the game's interface elements. The module itself, which calls
// the game, is windows_marker_win.cpp.
#include "drawing/windows_marker.h"

#include <algorithm>
#include <cstring>

#include "game/game_image.h"

namespace tsn::windows_marker {
namespace {

constexpr char kMagic[8] = {'T', 'S', 'M', 'A', 'R', 'K', 'E', 'R'};
// Per stub, the data page slot it jumps through; -1 returns at once.
constexpr int kStubSlots[kStubCount] = {16, 24, -1};
constexpr std::uint8_t kBreak = 0xCC;

// The game's interface root and elements (outside formats).
constexpr std::uint64_t kHeadIntoRoot = 96;
constexpr std::uint64_t kRootFirstLink = 0xA0;
constexpr std::uint64_t kRootLinkOffset = 0x90;
constexpr std::uint64_t kElementToLink = 0x60;
constexpr std::uint64_t kLinkTag = 8;
constexpr std::uint64_t kLinkHandlers = 0x1C0;
constexpr std::uint64_t kLinkHandlerCount = 0x208;
constexpr std::uint64_t kHandlerRecordSize = 24;
constexpr std::uint64_t kElementId = 0x270;
constexpr std::uint32_t kHandlersLooked = 3;

template <typename T>
bool read(std::uint64_t address, T& value) {
  return gamelib::readMemory(reinterpret_cast<const void*>(address), &value, sizeof value);
}

bool isMarker(std::uint64_t link, std::uint64_t stub0) {
  std::uint64_t live = 0;
  std::uint32_t tag = 0;
  std::uint32_t count = 0;
  if (!read(link, live) || live == 0) return false;
  if (!read(link + kLinkTag, tag) || tag != kMarkerTag) return false;
  if (!read(link + kLinkHandlerCount, count)) return false;
  for (std::uint32_t i = 0; i < std::min(count, kHandlersLooked); ++i) {
    std::uint64_t handler = 0;
    if (read(link + kLinkHandlers + i * kHandlerRecordSize, handler) && handler == stub0) return true;
  }
  return false;
}

}  // namespace

std::array<std::uint8_t, kStubCount * kStubSize> buildStubs() {
  std::array<std::uint8_t, kStubCount * kStubSize> code;
  code.fill(kBreak);
  for (std::size_t i = 0; i < kStubCount; ++i) {
    std::uint8_t* stub = code.data() + i * kStubSize;
    if (kStubSlots[i] < 0) {
      stub[0] = 0xC3;  // ret
      continue;
    }
    // jmp qword ptr [rip + d], reading data page + slot: the instruction ends 6
    // bytes into the stub, and the data page starts one page after the code page.
    const std::int32_t displacement =
        kStubSlots[i] - static_cast<std::int32_t>(i * kStubSize) + static_cast<std::int32_t>(kPageSize) - 6;
    stub[0] = 0xFF;
    stub[1] = 0x25;
    std::memcpy(stub + 2, &displacement, sizeof displacement);
  }
  return code;
}

void initialiseDataPage(unsigned char* data, std::uint64_t stubReturn) {
  DataPage page{};
  std::memcpy(page.magic, kMagic, sizeof kMagic);
  page.version = kLayoutVersion;
  page.texture = kNoHandle;
  page.frameBuffer = kNoHandle;
  page.handlerTarget = stubReturn;
  page.frameTarget = stubReturn;
  std::memcpy(data, &page, sizeof page);
}

bool dataPageMatches(const unsigned char* data) {
  std::uint32_t version = 0;
  std::memcpy(&version, data + offsetof(DataPage, version), sizeof version);
  return std::memcmp(data, kMagic, sizeof kMagic) == 0 && version == kLayoutVersion;
}

std::uint64_t rootFromHead(std::uint64_t head) {
  if (head == 0 || (head & 1) != 0 || head < kHeadIntoRoot) return 0;
  return head - kHeadIntoRoot;
}

std::uint32_t findMarkerElement(std::uint64_t root, std::uint64_t stub0) {
  std::uint64_t link = 0;
  std::int32_t linkOffset = 0;
  if (root == 0 || !read(root + kRootFirstLink, link) || !read(root + kRootLinkOffset, linkOffset)) return 0;
  for (int walked = 0; walked < kMaxLinks && link != 0 && (link & 1) == 0; ++walked) {
    if (isMarker(link, stub0)) {
      std::uint32_t id = 0;
      return read(link - kElementToLink + kElementId, id) ? id : 0;
    }
    std::uint64_t next = 0;
    if (!read(link + static_cast<std::uint64_t>(static_cast<std::int64_t>(linkOffset)) + 8, next)) return 0;
    link = next;
  }
  return 0;
}

}  // namespace tsn::windows_marker
