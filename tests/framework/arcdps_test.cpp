// The combat-log extension: its records byte for byte, and the order in which
// they reach arcdps, over a process of the test's own whose modules and timer it
// sets.
#include "framework/arcdps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "framework/area.h"
#include "fixtures/fake_host.h"

namespace {

namespace arcdps = tsn::arcdps;
using arcdps::CombatEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// takeWrites expects this beside the records it sees, except the header, which is passed signature
// 0 and carries the value in its own bytes at 0x08.
constexpr std::uint32_t kSignature = 0x54534E30;

// A space after each 16 bytes splits the 64-byte record into four groups of 32 digits, the layout
// of the golden strings, so a mismatch can be traced to its offset.
std::string hex(const CombatEvent& record) {
  std::string out;
  for (std::size_t i = 0; i < sizeof record.bytes; ++i) {
    if (i > 0 && i % 16 == 0) out += ' ';
    out += fmt::format("{:02X}", record.bytes[i]);
  }
  return out;
}

// Copies the bytes out because the record is a plain byte array with no promise of alignment for
// T. The offset plus the size of T must stay within the record.
template <typename T>
T at(const CombatEvent& record, std::size_t offset) {
  T value{};
  std::memcpy(&value, record.bytes + offset, sizeof value);
  return value;
}

// ---------------------------------------------------------------------------
// A process whose modules the test loads and unloads: arcdps exports both
// functions, another module only an "e9" of its own.
// ---------------------------------------------------------------------------
struct Write {
  // A copy, since the pointer handed to arcdpsWrite need not outlive the call.
  CombatEvent record;
  std::uint32_t signature;
};

// The state behind kFakePlatform. A test changes it to unload arcdps or to move time, and SetUp
// puts a fresh one in place.
struct FakeProcess {
  bool arcdpsLoaded = true;
  int searches = 0;
  std::uint32_t ms = 100000;
  std::vector<Write> writes;
} process;

// Only their addresses matter: they serve as the two module handles, and the values are not read.
int arcdpsModule, otherModule;

void arcdpsWrite(const CombatEvent* record, std::uint32_t signature) {
  process.writes.push_back({*record, signature});
}
void otherWrite(const CombatEvent*, std::uint32_t) { ADD_FAILURE() << "wrote into the wrong module"; }
void addExtension() { ADD_FAILURE() << "the extension never registers itself"; }

const arcdps::Platform kFakePlatform{
    [](void** out, std::size_t max) -> std::size_t {
      // Counted so that a test can tell how often the modules are looked through.
      ++process.searches;
      std::size_t count = 0;
      // The other module comes first, so a search that took the first "e9" it met would end in
      // otherWrite and fail the test.
      if (max > count) out[count++] = &otherModule;
      if (process.arcdpsLoaded && max > count) out[count++] = &arcdpsModule;
      return count;
    },
    [](void* module, const char* name) -> void* {
      const std::string export_ = name;
      if (module == &otherModule && export_ == "e9") return reinterpret_cast<void*>(&otherWrite);
      // Once arcdps is unloaded its handle finds nothing, even if the caller still holds it.
      if (module != &arcdpsModule || !process.arcdpsLoaded) return nullptr;
      if (export_ == "e9") return reinterpret_cast<void*>(&arcdpsWrite);
      if (export_ == "addextension2") return reinterpret_cast<void*>(&addExtension);
      return nullptr;
    },
    [](const void* address) -> void* {
      // Tells which module an address belongs to. After an unload the address of arcdpsWrite
      // belongs to none, which is how a kept function pointer can be recognised as stale.
      if (address == reinterpret_cast<void*>(&arcdpsWrite) && process.arcdpsLoaded) return &arcdpsModule;
      if (address == reinterpret_cast<void*>(&otherWrite)) return &otherModule;
      return nullptr;
    },
    [](void*) -> std::string { return "C:\\Games\\Guild Wars 2\\d3d11.dll"; },
    [] { return process.ms; }};

// arcdps's own event, as its callback hands it over: the payload's first word
// points at the record.
void arcdpsSays(std::uint8_t stateChange) {
  unsigned char record[64] = {};
  record[arcdps::kStateChangeOffset] = stateChange;
  void* payload[1] = {record};
  arcdps::onCombatEvent(payload);
}

class ArcdpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    process = FakeProcess{};
    arcdps::usePlatform(kFakePlatform);
  }
  // Gives the extension the real platform back, so that tests after this fixture do not run on the
  // fake process.
  void TearDown() override {
    arcdps::usePlatform(arcdps::systemPlatform());
    tsn::log::end();
  }

  // Every write since the last look, as "kind/signature", the header as "header".
  static std::vector<std::string> takeWrites() {
    std::vector<std::string> seen;
    for (const Write& w : process.writes) {
      const auto kind = at<std::uint64_t>(w.record, 0x08);
      // Tested before the kind, and on 32 bits only: the header has its signature in the low half
      // of the eight bytes at 0x08 and other data in the high half, so as a kind it would be a
      // meaningless large number.
      if (w.signature == 0 && at<std::uint32_t>(w.record, 0x08) == kSignature) {
        seen.push_back("header");
      } else if (kind == 1000) {
        // The word at 0x24 packs the chunk's index in its low half and the number of chunks in its
        // high half: bytes 02 00 03 00 read as "chunk 2|3". In the other kinds it holds the
        // record's own number, the first argument of writeEvent and writeValue.
        const auto place = at<std::uint32_t>(w.record, 0x24);
        seen.push_back(fmt::format("chunk {}|{}{}", place & 0xFFFF, place >> 16,
                                   w.signature == kSignature ? "" : " (unsigned)"));
      } else {
        seen.push_back(fmt::format("{} {}{}", kind, at<std::uint32_t>(w.record, 0x24),
                                   w.signature == kSignature ? "" : " (unsigned)"));
      }
    }
    // Emptied so that the next look shows only what was written after this one.
    process.writes.clear();
    return seen;
  }

  static std::vector<std::string> debugLines() {
    std::vector<std::string> lines;
    for (const auto& line : tsn::testing::fakeHost().lines) {
      if (line.level == 4) lines.push_back(line.text);
    }
    // This drops the lines of other levels too, so a test that wants a warning has to read the
    // host's lines before calling debugLines.
    tsn::testing::fakeHost().lines.clear();
    return lines;
  }
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
TEST_F(ArcdpsTest, EachRecordMatchesItsGoldenRow) {
  tsn::Area area;
  area.shape = tsn::Area::Rectangle;
  area.position = {100.0f, 200.0f, -300.0f};
  area.direction = {0.0f, 1.0f};
  area.a = 7000.0f;
  area.b = 25.25f;
  area.extra = 0.5f;
  // A chunk carries 20 bytes of text, so 41 bytes need three chunks and the last holds only the
  // closing brace, 7D in the golden row.
  const std::string description = R"({"addon":"0.30","difficulty":"tsn","x":1})";
  ASSERT_EQ(description.size(), 41u);

  struct Case {
    const char* name;
    CombatEvent record;
    const char* golden;
  };
  // The timer stands at 100000 and the first eight bytes hold the event's time, low byte first:
  // 250.5 ms ago is rounded to 251 and gives 99749 (A5 85 01), 100 ms ahead gives 100100 (04 87
  // 01). Coordinates are stored in tens, halves away from zero: 15 becomes 2, 25 becomes 3 and -35
  // becomes -4. An area's b is stored in tenths, so 25.25 becomes 253 (FD).
  const Case cases[] = {
      {"judged event, 250.5 ms ago", arcdps::eventRecord(1619900, 0x1234, 0x5678, 250.5f, 3),
       "A5850100000000000000000000000000 00000000000000000000000000000000 "
       "00000000BCB718003412785600000000 00000300000000000000000000000000"},
      {"segment", arcdps::segmentRecord(1619905, 7, {1234.4f, -55.5f, 100.0f}, {15.0f, 25.0f, -35.0f},
                                        40000.0f, 120.5f, 9, 0.0f),
       "A0860100000000003A00000000000000 000000000000000002000300FCFF7B00 "
       "FAFF0A00C1B718000700000009000000 00007900000000000001FF7F00000000"},
      {"point, 100 ms ahead", arcdps::pointRecord(1619901, 0x0102, {-15.0f, 0.0f, 99999.0f}, 0x10003, 5, -100.0f),
       "04870100000000003B00000000000000 000000000000000000000000FEFF0000 "
       "10270000BDB718000300000002010000 00000000000000000005000000000000"},
      {"area", arcdps::areaRecord(1619902, 11, area, 1500, 0xDEADBEEF, 12, 1000.4f),
       "B8820100000000003C00000000000000 0A001400E2FF000000002306EFBEADDE "
       "0100F401BEB718000B0000000C000000 DC0500000000FD000000FFFF00000000"},
      {"value", arcdps::valueRecord(1619903, 1, 2, -5, 0.0f),
       "A0860100000000004500000000000000 0000000000000000FBFFFFFF00000000 "
       "00000000BFB718000100020000000000 00000000000000000000000000000000"},
      {"header", arcdps::versionRecord(),
       "A086010000000000304E535402000006 302E33302E3000000000000000000000 "
       "00000000000000000000000000000000 00000000000000000000000000000000"},
      {"last chunk of 41 bytes", arcdps::chunkRecord(description, 2),
       "A086010000000000E803000000000000 7D000000000000000000000000000000 "
       "00000000020003000000000000000000 00000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(c.record), c.golden);
  }
}

TEST_F(ArcdpsTest, FloatsBecomeIntegersClampedAndRoundedAwayFromZero) {
  // Stored in tenths in an unsigned 16-bit field: 7000 would be 70000 and is held at 65535, while
  // a negative or NaN size becomes 0.
  const auto areaA = [](float a) {
    tsn::Area area;
    area.a = a;
    return at<std::uint16_t>(arcdps::areaRecord(1, 0, area, 0, 0, 0, 0.0f), 0x3A);
  };
  // The angle is stored in thousandths of a radian: a quarter turn is 1570.8, kept as 1571, and a
  // half turn 3141.6, kept as 3142.
  const auto angle = [](glm::vec2 direction) {
    tsn::Area area;
    area.direction = direction;
    return at<std::int16_t>(arcdps::areaRecord(1, 0, area, 0, 0, 0, 0.0f), 0x1A);
  };
  const auto firstMagnitude = [](float magnitude) {
    return at<std::uint16_t>(arcdps::segmentRecord(1, 0, {}, {}, magnitude, 0.0f, 0, 0.0f), 0x3A);
  };
  // The coordinate is divided by ten, and the low 16 bits are read back as signed: 400000 gives
  // 40000, which reads as -25536. For 1e30 the integer is saturated before it is cut, and the low
  // half of the largest 32-bit integer is all ones, read as -1.
  const auto x = [](float coordinate) {
    return at<std::int16_t>(arcdps::pointRecord(1, 0, {coordinate, 0.0f, 0.0f}, 0, 0, 0.0f), 0x1C);
  };
  struct Case {
    const char* name;
    int stored;
    int expected;
  };
  const Case cases[] = {
      {"area a 7000", areaA(7000.0f), 65535},
      {"area a -3", areaA(-3.0f), 0},
      {"area a NaN", areaA(kNaN), 0},
      {"area a 1e30", areaA(1e30f), 65535},
      {"segment magnitude 40000", firstMagnitude(40000.0f), 32767},
      {"segment magnitude NaN", firstMagnitude(kNaN), 0},
      {"direction +y", angle({0.0f, 1.0f}), 1571},
      {"direction -x", angle({-1.0f, 0.0f}), 3142},
      {"direction NaN", angle({kNaN, 0.0f}), 0},
      {"coordinate -15", x(-15.0f), -2},
      {"coordinate 15", x(15.0f), 2},
      {"coordinate 400000, its low 16 bits", x(400000.0f), 40000 - 65536},
      {"coordinate 1e30, saturated first", x(1e30f), -1},
      {"coordinate NaN", x(kNaN), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.stored, c.expected);
  }
  // A delay far beyond the timer puts the event at the timer's start.
  EXPECT_EQ(at<std::uint64_t>(arcdps::eventRecord(1, 0, 0, 1e30f, 0), 0x00), 0u);
  // A NaN delay counts as none, so the event gets the timer's present value.
  EXPECT_EQ(at<std::uint64_t>(arcdps::eventRecord(1, 0, 0, kNaN, 0), 0x00), 100000u);
}

TEST_F(ArcdpsTest, ADescriptionTooLongForItsChunksKeepsOnlyItsDifficultyAndVersion) {
  // The lone byte FF is not valid UTF-8. It must come out as the replacement character, EF BF BD,
  // where the JSON library's default dump would throw. The library sorts keys, hence "addon"
  // before "difficulty".
  const json small = {{"difficulty", "tsn"}, {"addon", "0.30"}, {"values", {{"name", "Zo\xC3\xAB \xFF"}}}};
  EXPECT_EQ(arcdps::descriptionText(small),
            "{\"addon\":\"0.30\",\"difficulty\":\"tsn\",\"values\":{\"name\":\"Zo\xC3\xAB \xEF\xBF\xBD\"}}");
  EXPECT_THAT(debugLines(), IsEmpty());

  json large = small;
  // At 20 bytes a chunk this would take over 70000 chunks, while the 16-bit count in a chunk
  // record ends at 65535, or 1310700 bytes.
  large["values"]["padding"] = std::string(1400000, 'x');
  EXPECT_EQ(arcdps::descriptionText(large), R"({"addon":"0.30","difficulty":"tsn"})");
  const std::vector<std::string> lines = debugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("only its difficulty and addon version are written"));
}

// ---------------------------------------------------------------------------
// The extension
// ---------------------------------------------------------------------------
TEST_F(ArcdpsTest, AFightReachesTheLogInOrderWhateverTheLogDoes) {
  const json fight = {{"difficulty", "tsn"}, {"addon", "0.30"}, {"values", {{"x", 1}}}};
  // {"addon":"0.30","difficulty":"tsn","values":{"x":1}}: 52 bytes, three chunks.
  ASSERT_EQ(arcdps::descriptionText(fight).size(), 52u);
  {
    SCOPED_TRACE("records before the log opens, then log start");
    arcdps::beginFight(fight);
    arcdps::writeEvent(1, 0, 0, 0.0f, 0);
    arcdps::writeValue(2, 0, 0, 0, 0.0f);
    arcdps::flush();
    EXPECT_THAT(takeWrites(), IsEmpty());
    EXPECT_THAT(debugLines(), ElementsAre("arcdps found, writing our mechanics into its log: "
                                          "C:\\Games\\Guild Wars 2\\d3d11.dll"));
    arcdpsSays(arcdps::kLogStart);
    arcdps::flush();
    // The header and the description must come before the records that waited, and those keep the
    // order in which they were written: event 1 (kind 0), then value 2 (kind 69).
    EXPECT_THAT(takeWrites(), ElementsAre("header", "chunk 0|3", "chunk 1|3", "chunk 2|3", "0 1", "69 2"));
    arcdps::writeValue(3, 0, 0, 0, 0.0f);
    arcdps::flush();
    EXPECT_THAT(takeWrites(), ElementsAre("69 3"));
  }
  {
    SCOPED_TRACE("log start again mid-fight");
    // A second start brings the header and description again, but not the records already written.
    arcdpsSays(arcdps::kLogStart);
    arcdps::flush();
    // No flush follows: with the log open and the queue already written out, a record goes
    // straight to arcdps.
    arcdps::writeValue(4, 0, 0, 0, 0.0f);
    EXPECT_THAT(takeWrites(), ElementsAre("header", "chunk 0|3", "chunk 1|3", "chunk 2|3", "69 4"));
  }
  {
    SCOPED_TRACE("null payloads");
    arcdps::onCombatEvent(nullptr);
    void* nullRecord[1] = {nullptr};
    arcdps::onCombatEvent(nullRecord);
    arcdps::flush();
    EXPECT_THAT(takeWrites(), IsEmpty());
  }
  {
    SCOPED_TRACE("a fight whose log never opened");
    // Closes the log, so the next fight's two events wait in the queue. The following beginFight
    // drops them and reports how many there were.
    arcdpsSays(arcdps::kLogEnd);
    arcdps::beginFight(fight);
    arcdps::writeEvent(5, 0, 0, 0.0f, 0);
    arcdps::writeEvent(6, 0, 0, 0.0f, 0);
    arcdps::flush();
    arcdps::beginFight(fight);
    EXPECT_THAT(debugLines(), ElementsAre("arcdps never said its log opened, so the last fight's 2 "
                                          "events were not written"));
    EXPECT_THAT(takeWrites(), IsEmpty());
  }
}

// A log that never opens must not grow the queue for the rest of the session.
TEST_F(ArcdpsTest, WhileTheLogStaysClosedOnlyTheFightsLastRecordsWaitWithOneWarning) {
  arcdps::beginFight({{"difficulty", "tsn"}});
  for (int i = 0; i < 10'000; ++i) arcdps::writeValue(static_cast<std::uint32_t>(i), 0, 0, 0, 0.0f);
  arcdps::flush();
  EXPECT_THAT(takeWrites(), IsEmpty());
  std::vector<std::string> warnings;
  for (const auto& line : tsn::testing::fakeHost().lines) {
    if (line.text.rfind("WARN  ", 0) == 0) warnings.push_back(line.text);
  }
  EXPECT_THAT(warnings, ElementsAre(::testing::HasSubstr("only this fight's last 4096 events")));

  arcdpsSays(arcdps::kLogStart);
  arcdps::flush();
  const std::vector<std::string> writes = takeWrites();
  ASSERT_EQ(writes.size(), 2 + arcdps::kMaxQueued);  // the header, one chunk, the records
  // Index 2 is the first record after the header and the single chunk. Of the numbers 0 to 9999
  // the oldest were dropped, so the 4096 kept run from 5904 to 9999.
  EXPECT_EQ(writes[2], fmt::format("69 {}", 10'000 - arcdps::kMaxQueued));
  EXPECT_EQ(writes.back(), "69 9999");
}

TEST_F(ArcdpsTest, WithoutArcdpsRecordsAreDroppedAndTheModulesSearchedOnceASecond) {
  arcdps::writeEvent(1, 0, 0, 0.0f, 0);  // found: this fight's header comes first
  arcdpsSays(arcdps::kLogStart);
  arcdps::flush();
  EXPECT_THAT(takeWrites(), ElementsAre("header", "chunk 0|1", "0 1"));
  // Discards the line about finding arcdps, so the next look shows only the unloading.
  debugLines();

  process.arcdpsLoaded = false;
  process.searches = 0;
  // The clock stands still, so the first of these writes notices the unloading and searches once,
  // and the other 49 are dropped without a search.
  for (int i = 0; i < 50; ++i) arcdps::writeEvent(2, 0, 0, 0.0f, 0);
  EXPECT_EQ(process.searches, 1);
  EXPECT_THAT(debugLines(), ElementsAre("arcdps unloaded, writing nothing into its log"));
  // 999 ms after the last search is still too soon; the one millisecond added below completes the
  // second and allows the next search.
  process.ms += 999;
  arcdps::writeEvent(3, 0, 0, 0.0f, 0);
  EXPECT_EQ(process.searches, 1);
  process.ms += 1;
  arcdps::writeEvent(4, 0, 0, 0.0f, 0);
  EXPECT_EQ(process.searches, 2);
  arcdps::flush();
  EXPECT_THAT(takeWrites(), IsEmpty());

  // Loaded again: found at the next search, with a header before its records.
  process.arcdpsLoaded = true;
  process.ms += 1000;
  // No new log start is sent: the log still counts as open after the reload. Records 2 to 4 were
  // dropped, not queued, so only 5 follows the header.
  arcdps::writeEvent(5, 0, 0, 0.0f, 0);
  arcdps::flush();
  EXPECT_THAT(takeWrites(), ElementsAre("header", "chunk 0|1", "0 5"));
  EXPECT_EQ(process.searches, 3);
  // With arcdps in hand again, writing needs no further search.
  arcdps::writeEvent(6, 0, 0, 0.0f, 0);
  EXPECT_EQ(process.searches, 3);
  EXPECT_THAT(takeWrites(), ElementsAre("0 6"));
}

}  // namespace
