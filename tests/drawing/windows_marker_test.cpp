// The windows marker's stubs and data page, and its walk over the game's
// interface elements, on an interface laid out in memory as the game lays it out.
#include "drawing/windows_marker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace tsn::windows_marker;

// The displacements count from the end of each six-byte jump: 6 + 0x100A = 0x1010 and 16 + 6 +
// 0x1002 = 0x1018. Those are the slots at 16 and 24 in the page that follows the code.
TEST(WindowsMarkerStubsTest, JumpThroughTheDataPageSlotsAndReturn) {
  const auto code = buildStubs();
  const std::uint8_t jumpToHandler[6] = {0xFF, 0x25, 0x0A, 0x10, 0x00, 0x00};
  const std::uint8_t jumpToFrame[6] = {0xFF, 0x25, 0x02, 0x10, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(code.data(), jumpToHandler, 6), 0);
  EXPECT_EQ(std::memcmp(code.data() + 16, jumpToFrame, 6), 0);
  EXPECT_EQ(code[32], 0xC3);
  for (std::size_t i = 0; i < code.size(); ++i) {
    const std::size_t inStub = i % 16;
    // The two jump stubs use bytes 0 to 5 of their 16; from byte 32 on only the first byte of each
    // 16 is exempt. The rest must be 0xCC, which traps if execution ever strays into it.
    const bool instruction = i < 32 ? inStub < 6 : inStub == 0;
    if (!instruction) {
      EXPECT_EQ(code[i], 0xCC) << i;
    }
  }
}

TEST(WindowsMarkerStubsTest, ANewDataPageHasNoHandlesAndJumpsToTheReturnStub) {
  // Filled with 0xAB rather than zero, so a field that initialiseDataPage leaves unwritten shows
  // up.
  std::vector<unsigned char> data(kPageSize, 0xAB);
  initialiseDataPage(data.data(), 0x1234560020);
  EXPECT_TRUE(dataPageMatches(data.data()));
  DataPage page;
  std::memcpy(&page, data.data(), sizeof page);
  EXPECT_EQ(std::memcmp(page.magic, "TSMARKER", 8), 0);
  EXPECT_EQ(page.texture, kNoHandle);
  EXPECT_EQ(page.frameBuffer, kNoHandle);
  EXPECT_EQ(page.handlerTarget, 0x1234560020u);
  EXPECT_EQ(page.frameTarget, 0x1234560020u);

  // Byte 8 comes right after the eight bytes of magic and belongs to the version.
  data[8] = 3;  // another layout version
  EXPECT_FALSE(dataPageMatches(data.data()));
}

// One element of the game's interface: the link sits 0x60 bytes in.
struct Element {
  // The bytes are on the heap, so a link address stays good even if the Element object itself is
  // moved.
  std::vector<unsigned char> bytes = std::vector<unsigned char>(0x400, 0);
  unsigned char* link() { return bytes.data() + 0x60; }
  std::uint64_t linkAddress() { return reinterpret_cast<std::uint64_t>(link()); }
  template <typename T>
  void put(std::size_t offsetFromLink, T value) {
    std::memcpy(link() + offsetFromLink, &value, sizeof value);
  }
};

// Written into the root at 0x90. The address of the next link is stored this far, plus 8, from an
// element's own link.
constexpr std::int32_t kLinkOffset = 0x300;
// Only compared with what the elements hold, never called.
constexpr std::uint64_t kStub0 = 0x7FF612340000;

// A singly linked list: the root holds the first link at 0xA0, each element holds the next, and a
// value with bit 0 set ends it. The vector gets its full size at once, so the addresses stored
// here stay valid.
struct Interface {
  std::vector<unsigned char> root = std::vector<unsigned char>(0x100, 0);
  std::vector<Element> elements;

  explicit Interface(std::size_t count) : elements(count) {
    std::memcpy(root.data() + 0x90, &kLinkOffset, sizeof kLinkOffset);
    for (std::size_t i = 0; i < count; ++i) {
      Element& e = elements[i];
      e.put<std::uint64_t>(0, 1);  // live
      e.put<std::uint32_t>(8, 0x1111);
      e.put<std::uint32_t>(0x208, 1);
      // 0x270 counts from the element's start and put counts from the link, hence the subtraction.
      // Ids run from 100, so the third element is 102.
      e.put<std::uint32_t>(0x270 - 0x60, static_cast<std::uint32_t>(100 + i));
      const std::uint64_t next = i + 1 < count ? elements[i + 1].linkAddress() : 1;  // bit 0: the end
      e.put<std::uint64_t>(kLinkOffset + 8, next);
    }
    const std::uint64_t first = count ? elements[0].linkAddress() : 1;
    std::memcpy(root.data() + 0xA0, &first, sizeof first);
  }
  std::uint64_t rootAddress() { return reinterpret_cast<std::uint64_t>(root.data()); }
  // Handler entries are 24 bytes apart: entry 1 is at 0x1C0 + 24 = 0x1D8. Three of them fit before
  // the count at 0x208. The index is not held to the count, so a case can place the stub beyond
  // it.
  void makeMarker(std::size_t i, std::uint32_t handlers, std::uint32_t at) {
    elements[i].put<std::uint32_t>(8, kMarkerTag);
    elements[i].put<std::uint32_t>(0x208, handlers);
    elements[i].put<std::uint64_t>(0x1C0 + 24 * at, kStub0);
  }
};

struct LookupCase {
  const char* name;
  bool live;
  std::uint32_t tag;
  std::uint32_t handlers;
  std::uint32_t stubAt;
  // 0 means that no element may be found.
  std::uint32_t expectedId;
};

class MarkerLookupTest : public ::testing::TestWithParam<LookupCase> {};

// The marker is last of three, so the walk has to pass two foreign elements first. Tag and live
// word are set after makeMarker, which writes the right tag itself.
TEST_P(MarkerLookupTest, FindsOnlyALiveElementOfOursWithOurHandler) {
  const LookupCase& c = GetParam();
  Interface ui(3);
  ui.makeMarker(2, c.handlers, c.stubAt);
  ui.elements[2].put<std::uint32_t>(8, c.tag);
  ui.elements[2].put<std::uint64_t>(0, c.live ? 1 : 0);
  EXPECT_EQ(findMarkerElement(ui.rootAddress(), kStub0), c.expectedId);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerLookupTest,
    ::testing::Values(LookupCase{"OursThirdInTheList", true, kMarkerTag, 1, 0, 102},
                      LookupCase{"OurHandlerSecondOfTwo", true, kMarkerTag, 2, 1, 102},
                      LookupCase{"OurHandlerThirdOfFive", true, kMarkerTag, 5, 2, 102},
                      LookupCase{"OurHandlerFourthIsNotLookedAt", true, kMarkerTag, 5, 3, 0},
                      LookupCase{"OurHandlerBeyondTheCount", true, kMarkerTag, 1, 1, 0},
                      LookupCase{"AnotherTag", true, 0x54534F, 1, 0, 0},
                      LookupCase{"NotLive", false, kMarkerTag, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The head value points 0x60 bytes into the root, so 0x10060 gives 0x10000. Zero or a set bit 0
// means there is no root, and a lookup with root 0 finds nothing.
TEST(MarkerLookupEdgesTest, TheRootComesFromTheHeadAndTheWalkIsBounded) {
  EXPECT_EQ(rootFromHead(0), 0u);
  EXPECT_EQ(rootFromHead(0x10061), 0u);  // bit 0: none
  EXPECT_EQ(rootFromHead(0x10060), 0x10000u);

  EXPECT_EQ(findMarkerElement(0, kStub0), 0u);
  Interface empty(0);
  EXPECT_EQ(findMarkerElement(empty.rootAddress(), kStub0), 0u);

  // A list that loops on itself ends after the walk's bound.
  Interface looped(2);
  looped.elements[1].put<std::uint64_t>(kLinkOffset + 8, looped.elements[0].linkAddress());
  EXPECT_EQ(findMarkerElement(looped.rootAddress(), kStub0), 0u);

  // A link into memory that cannot be read ends the walk, without a fault.
  Interface broken(2);
  broken.elements[0].put<std::uint64_t>(kLinkOffset + 8, 0x10);
  EXPECT_EQ(findMarkerElement(broken.rootAddress(), kStub0), 0u);
}

}  // namespace
