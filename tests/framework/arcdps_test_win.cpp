// The combat-log extension on Windows' own module calls, against fake_arcdps.dll
// loaded into this process, unloaded and loaded again. Only the timer is the test's.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "fixtures/fake_arcdps/fake_arcdps.h"
#include "fixtures/fake_host.h"
#include "framework/arcdps.h"

namespace {

namespace arcdps = tsn::arcdps;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using tsn::testing::ArcdpsCall;

constexpr std::uint32_t kSignature = 0x54534E30;
// Stands in for the system timer and moves only when the test adds to it.
std::uint32_t testMs = 100000;

// Reads back the calls the fake has recorded, through a function it exports, so the module must
// still be loaded. If the export is missing the list is empty, which fails the expectations on it.
std::vector<ArcdpsCall> callsOf(HMODULE module) {
  const auto call = reinterpret_cast<tsn::testing::FakeArcdpsCall>(
      reinterpret_cast<void*>(GetProcAddress(module, tsn::testing::kFakeArcdpsCallExport)));
  if (call == nullptr) return {};
  return tsn::testing::callsThrough(call);
}

// Each call as "header", "chunk i|n" or "kind mechanic", the signature checked.
std::vector<std::string> described(const std::vector<ArcdpsCall>& calls) {
  std::vector<std::string> out;
  for (const ArcdpsCall& c : calls) {
    std::uint64_t kind = 0;
    std::uint32_t word = 0;
    std::memcpy(&kind, c.record + 0x08, sizeof kind);
    std::memcpy(&word, c.record + 0x24, sizeof word);
    // Compares the low 32 bits only, because the header's upper four bytes at 0x08 hold other
    // data.
    if (c.signature == 0 && static_cast<std::uint32_t>(kind) == kSignature) {
      out.push_back("header");
    } else if (c.signature != kSignature) {
      out.push_back("unsigned");
    } else if (kind == 1000) {
      out.push_back("chunk " + std::to_string(word & 0xFFFF) + "|" + std::to_string(word >> 16));
    } else {
      out.push_back(std::to_string(kind) + " " + std::to_string(word));
    }
  }
  return out;
}

// Calls the extension's callback directly with a zeroed record that carries only the state change;
// the payload's first word points at it.
void arcdpsSays(std::uint8_t stateChange) {
  unsigned char record[64] = {};
  record[arcdps::kStateChangeOffset] = stateChange;
  void* payload[1] = {record};
  arcdps::onCombatEvent(payload);
}

std::vector<std::string> debugLines() {
  std::vector<std::string> lines;
  for (const auto& line : tsn::testing::fakeHost().lines) {
    if (line.level == 4) lines.push_back(line.text);
  }
  tsn::testing::fakeHost().lines.clear();
  return lines;
}

TEST(ArcdpsOnWindows, TheFakeGetsTheWritesUntilUnloadedAndAHeaderWhenLoadedAgain) {
  tsn::testing::resetFakeHost();
  tsn::log::begin();
  // Module search, export lookup and path stay the system's own; only the clock is replaced.
  arcdps::Platform platform = arcdps::systemPlatform();
  platform.milliseconds = [] { return testMs; };
  arcdps::usePlatform(platform);
  const std::wstring path = std::filesystem::path(TSN_FAKE_ARCDPS).wstring();

  HMODULE fake = LoadLibraryW(path.c_str());
  ASSERT_NE(fake, nullptr);
  arcdps::beginFight({{"difficulty", "tsn"}, {"addon", "0.30"}, {"values", {{"x", 1}}}});
  arcdps::writeEvent(1, 0, 0, 0.0f, 0);
  arcdps::writeValue(2, 0, 0, 7, 0.0f);
  arcdpsSays(arcdps::kLogStart);
  arcdps::flush();
  arcdps::writeEvent(3, 0, 0, 0.0f, 0);
  std::vector<ArcdpsCall> calls = callsOf(fake);
  EXPECT_THAT(described(calls), ElementsAre("header", "chunk 0|3", "chunk 1|3", "chunk 2|3", "0 1", "69 2", "0 3"));
  ASSERT_FALSE(calls.empty());
  // described() looks at a few fields, so the header is also compared over its full 64 bytes.
  EXPECT_EQ(std::memcmp(calls[0].record, arcdps::versionRecord().bytes, 64), 0);
  const std::vector<std::string> found = debugLines();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_THAT(found[0], ::testing::StartsWith("arcdps found, writing our mechanics into its log: "));
  EXPECT_THAT(found[0], EndsWith("fake_arcdps.dll"));

  ASSERT_TRUE(FreeLibrary(fake));
  // Holds only if the extension took no lasting reference to the module, since one FreeLibrary
  // must be enough to unload it.
  ASSERT_EQ(GetModuleHandleW(L"fake_arcdps.dll"), nullptr) << "the fake is still loaded";
  // The function address found earlier is now stale, so the extension has to notice the unloading
  // before it would call it.
  arcdps::writeEvent(4, 0, 0, 0.0f, 0);
  arcdps::flush();
  EXPECT_THAT(debugLines(), ElementsAre("arcdps unloaded, writing nothing into its log"));

  fake = LoadLibraryW(path.c_str());
  ASSERT_NE(fake, nullptr);
  // The modules are searched at most once a second. Without this step record 5 would come too soon
  // after the search made for record 4 and be dropped.
  testMs += 1000;
  arcdps::writeEvent(5, 0, 0, 0.0f, 0);
  arcdps::flush();
  // The fight's description outlives the unloading and is written again in three chunks, while
  // record 4 is gone for good.
  EXPECT_THAT(described(callsOf(fake)), ElementsAre("header", "chunk 0|3", "chunk 1|3", "chunk 2|3", "0 5"));
  const std::vector<std::string> again = debugLines();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_THAT(again[0], EndsWith("fake_arcdps.dll"));

  FreeLibrary(fake);
  arcdps::usePlatform(arcdps::systemPlatform());
  tsn::log::end();
}

}  // namespace
