// The MumbleLink block's interface state as the frame and the keys read it.
#include "game/mumble_link.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

TEST(MumbleLinkState, TheInterfaceStateSaysWhetherTheyTypeAndWhetherTheyFight) {
  struct Case {
    const char* name;
    // The two flags are separate bits: 0x20 stands for a focused text box and 0x40 for combat.
    // 0x61 is 0x40 + 0x20 + 0x01, so both answers are true and the extra low bit changes neither.
    std::uint32_t state;
    bool typing, fighting;
  };
  const Case cases[] = {
      {"a text box focused", 0x20, true, false},
      {"in combat alone", 0x40, false, true},
      {"both, with the map open", 0x61, true, true},
      {"nothing", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(8) std::array<unsigned char, 5460> link{};
    std::memcpy(link.data() + tsn::mumble_link::kInterfaceState, &c.state, sizeof c.state);
    EXPECT_EQ(tsn::mumble_link::textBoxFocused(link.data()), c.typing);
    EXPECT_EQ(tsn::mumble_link::inCombat(link.data()), c.fighting);
  }
  // Without a block to read, both answers are false rather than a crash.
  EXPECT_FALSE(tsn::mumble_link::textBoxFocused(nullptr));
  EXPECT_FALSE(tsn::mumble_link::inCombat(nullptr));
}

}  // namespace
