// The game may free a character's action records while the render thread reads
// them: the readers must answer nothing instead of faulting, with the fault
// guard in place (an in-process copy) and without it (a read through the system).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/fault_guard.h"
#include "game/agents.h"
#include "game/game_records.h"

namespace {

using tsn::testing::Bytes;
using tsn::testing::FakeCharacter;
using tsn::testing::FakeGame;

// A page that held an action record (state at 0x10, skill definition at 0x78,
// times at 0x98 and 0xF0), released back to the system.
void* releasedRecord(std::uint32_t state, const void* definition) {
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (page == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(page);
  const std::uint32_t t0 = 100;
  std::memcpy(bytes + 0x10, &state, sizeof state);
  std::memcpy(bytes + 0x78, &definition, sizeof definition);
  std::memcpy(bytes + 0x98, &t0, sizeof t0);
  std::memcpy(bytes + 0xF0, &t0, sizeof t0);
  VirtualFree(page, 0, MEM_RELEASE);
  return page;
}

class FreedActionTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      ASSERT_TRUE(tsn::fault_guard::start());
    }
    clock_.put<std::uint32_t>(0x204, 1000);
    game_.clock = clock_.address();
    caster_.actionObject = actions_.address();
    skill_.put<std::uint32_t>(0x28, 77);
  }
  void TearDown() override {
    if (GetParam()) tsn::fault_guard::stop();
  }
  const tsn::game::Character* caster() { return static_cast<const tsn::game::Character*>(caster_.address()); }

  FakeGame game_;
  Bytes<0x208> clock_;
  Bytes<0x40> actions_;
  Bytes<0x30> skill_;
  FakeCharacter caster_{5};
};

TEST_P(FreedActionTest, AFreedDodgeRecordIsNoDodge) {
  void* record = releasedRecord(108, nullptr);
  ASSERT_NE(record, nullptr);
  actions_.put<void*>(0x28, record);
  EXPECT_FALSE(tsn::agents::isDodging(caster()));
}

TEST_P(FreedActionTest, AFreedSkillRecordIsNoSkill) {
  void* record = releasedRecord(120, skill_.address());
  ASSERT_NE(record, nullptr);
  actions_.put<void*>(0x28, record);
  EXPECT_FALSE(tsn::agents::currentSkill(caster()));

  // The second record is still read when the first is gone.
  Bytes<0x100> live;
  live.put<std::uint32_t>(0x10, 120);
  live.put<void*>(0x78, skill_.address());
  live.put<std::uint32_t>(0xF0, 400);
  live.put<std::uint32_t>(0x98, 500);
  actions_.put<void*>(0x30, live.address());
  const auto skill = tsn::agents::currentSkill(caster());
  ASSERT_TRUE(skill);
  EXPECT_EQ(skill->skillId, 77u);
  EXPECT_EQ(skill->msInUse, 1100);
}

TEST_P(FreedActionTest, AFreedSkillDefinitionIsNoSkill) {
  void* definition = releasedRecord(0, nullptr);
  ASSERT_NE(definition, nullptr);
  Bytes<0x100> live;
  live.put<std::uint32_t>(0x10, 120);
  live.put<void*>(0x78, definition);
  live.put<std::uint32_t>(0xF0, 400);
  actions_.put<void*>(0x28, live.address());
  EXPECT_FALSE(tsn::agents::currentSkill(caster()));
}

TEST_P(FreedActionTest, AFreedActionObjectIsNothing) {
  void* object = releasedRecord(0, nullptr);
  ASSERT_NE(object, nullptr);
  caster_.actionObject = object;
  EXPECT_FALSE(tsn::agents::isDodging(caster()));
  EXPECT_FALSE(tsn::agents::currentSkill(caster()));
}

INSTANTIATE_TEST_SUITE_P(Guard, FreedActionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InPlace" : "NotInPlace";
                         });

}  // namespace
