// The encounter base over the fake game: hits and failures with their log
// lines, notices and "/gg"; the fight clock and the boss's death; the squad's
// lives before, during and after a fight; what the fight is written down as;
// the boss's health; and the shared overlay as the quad renderer receives it.
#include "framework/encounter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "drawing/palette.h"
#include "fixtures/fake_encounter.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "framework/arcdps.h"
#include "game/chat.h"
#include "game/game_context.h"
#include "game/game_records.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::LivesSettings;
using tsn::testing::FakeCharacter;
using tsn::testing::FakeEncounter;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// boss_ carries this species, and an encounter finds its boss by it; tests that want no match use
// 0 or the next number.
constexpr std::uint32_t kBossSpecies = 17154;

// ---------------------------------------------------------------------------
// Where the notices and the chat's texts land
// ---------------------------------------------------------------------------

std::vector<std::string> noticesSeen;  // "miss 5 text"

// The names are picked by the kind's numeric value, so their order has to follow the enum's. A
// miss shown for five seconds becomes "miss 5 Hit.".
void pushNotice(tsn::notices::Kind kind, float seconds, std::string_view text) {
  const char* kinds[] = {"note", "warning", "miss"};
  noticesSeen.push_back(fmt::format("{} {} {}", kinds[static_cast<int>(kind)], seconds, text));
}
// Does nothing, so a clearing of the notices cannot wipe the record that the tests compare.
void clearNotices() {}

// A game context whose chat object keeps what the chat module hands it on the
// game's tick.
struct ChatGame {
  // The chat module goes from the context to the object stored in it, from there to the table its
  // first word points at, and calls an entry of that table. The byte arrays are aligned to 8
  // because pointers are written into them.
  alignas(8) std::array<std::uint8_t, 0x300> context{};
  alignas(8) std::array<std::uint8_t, 0x100> dispatch{};
  std::array<void*, 16> vtable{};
  void* object[1] = {nullptr};
  std::vector<std::string> sent;  // "38 /gg"
};
// Global because the game calls below are plain function pointers and can carry no state of their
// own.
ChatGame chatGame;

// Dropping the upper byte of a character is enough for the plain ASCII sent here: u"/gg" on
// channel 38 is kept as "38 /gg".
void chatSend(void*, std::uint32_t channel, const char16_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
  chatGame.sent.push_back(fmt::format("{} {}", channel, narrow));
}
tsn::game::Context* chatContext() {
  return reinterpret_cast<tsn::game::Context*>(chatGame.context.data());
}
void registerHandler(void*, std::uint32_t, tsn::game::EventCallback, std::uint64_t) {}
void unregisterHandler(void*, std::uint32_t, tsn::game::EventCallback) {}
const tsn::game::Source kChatSource{&chatContext, &registerHandler, &unregisterHandler};
void dropLine(std::string_view) {}

// Copies the pointer's bytes, since the context is a plain byte array and not a typed record.
void putPointer(std::size_t offset, void* value) {
  std::memcpy(chatGame.context.data() + offset, &value, sizeof value);
}

class EncounterTest : public ::testing::Test {
 protected:
  // The order matters: the notice sink is in place before the log begins, and the context is
  // filled before the chat module is started on it. The host's lines are cleared last, so that
  // whatever the set-up logs does not count as a test's output.
  void SetUp() override {
    tsn::testing::resetFakeHost();
    noticesSeen.clear();
    tsn::log::setNoticeSink({&pushNotice, &clearNotices});
    tsn::log::begin();

    game_.characterList = list_.address();
    list_.own = &own_;
    list_.characters.push_back(boss_.address());
    boss_.setSpecies(kBossSpecies);
    list_.publish();

    // The assignment wipes the previous test's table and texts, so the pointers into chatGame have
    // to be set after it.
    chatGame = ChatGame{};
    chatGame.vtable[11] = reinterpret_cast<void*>(&chatSend);
    chatGame.object[0] = chatGame.vtable.data();
    putPointer(tsn::game::context_offset::kEventDispatch, chatGame.dispatch.data());
    putPointer(tsn::game::context_offset::kChatObject, chatGame.object);
    tsn::game::setSource(&kChatSource);
    tsn::chat::start(&dropLine, &tsn::log::error);
    tsn::testing::fakeHost().lines.clear();
  }
  void TearDown() override {
    // Undone in reverse: the chat stops while its source is still set, and the log ends before it
    // loses its sink.
    tsn::chat::stop();
    tsn::game::setSource(nullptr);
    tsn::log::end();
    tsn::log::setNoticeSink({});
  }

  // What reached the host's log since the set-up.
  static std::vector<std::string> logged() { return tsn::testing::fakeHost().texts(); }
  // What the next game tick hands the chat object.
  static std::vector<std::string> chatted() {
    // Texts wait in the chat module until a tick hands them over, so a test has to go through here
    // before it looks at them. The result is what has gathered since sent was last cleared.
    tsn::chat::tick();
    return chatGame.sent;
  }

  tsn::testing::FakeGame game_;
  tsn::testing::FakeCharacterList list_;
  FakeCharacter own_{1};
  FakeCharacter boss_{2};
};

// ---------------------------------------------------------------------------
// Hits and failures
// ---------------------------------------------------------------------------

TEST_F(EncounterTest, HitsTakeLivesUntilTheRunFails) {
  // atMs counts from the start of the case, and taken is the answer expected from loseLife.
  struct Hit {
    float atMs;
    bool taken;
  };
  struct Case {
    const char* name;
    int maxLives;
    bool won;
    std::vector<Hit> hits;
    std::vector<std::string> lines;
    std::vector<std::string> notices;
    float livesLeft;
    int failures;
    std::vector<std::string> chat;
  };
  // A hit protects for 2000 ms, with the end exclusive: one at 1999 is refused, one at 2000 taken.
  // The notice adds "You have no lives left." when the last of several lives goes, but not when
  // there was a single life from the start. A failure sends "/gg" once, and later hits leave no
  // trace.
  const Case cases[] = {
      {"a hit is a miss", 3, false, {{0, true}},
       {"Fake: Hit. 2.00 lives left", "MISS  Hit."}, {"miss 5 Hit."}, 2, 0, {}},
      {"a second hit inside the protection is refused silently", 3, false, {{0, true}, {1999, false}},
       {"Fake: Hit. 2.00 lives left", "MISS  Hit."}, {"miss 5 Hit."}, 2, 0, {}},
      {"a hit after the protection takes another", 3, false, {{0, true}, {2000, true}},
       {"Fake: Hit. 2.00 lives left", "MISS  Hit.", "Fake: Hit. 1.00 lives left", "MISS  Hit."},
       {"miss 5 Hit.", "miss 5 Hit."}, 1, 0, {}},
      {"the last of three lives fails the run", 3, false, {{0, true}, {2000, true}, {4000, true}},
       {"Fake: Hit. 2.00 lives left", "MISS  Hit.", "Fake: Hit. 1.00 lives left", "MISS  Hit.",
        "Fake: Hit. 0.00 lives left", "MISS  Hit. You have no lives left."},
       {"miss 5 Hit.", "miss 5 Hit.", "miss 5 Hit. You have no lives left."}, 0, 1, {"38 /gg"}},
      {"the only life fails the run without the count", 1, false, {{0, true}},
       {"Fake: Hit. 0.00 lives left", "MISS  Hit."}, {"miss 5 Hit."}, 0, 1, {"38 /gg"}},
      {"after failing nothing more is taken or sent", 1, false, {{0, true}, {2500, false}, {9000, false}},
       {"Fake: Hit. 0.00 lives left", "MISS  Hit."}, {"miss 5 Hit."}, 0, 1, {"38 /gg"}},
      {"after a win no hit counts", 3, true, {{0, false}, {2500, false}}, {}, {}, 3, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::testing::fakeHost().lines.clear();
    noticesSeen.clear();
    chatGame.sent.clear();
    FakeEncounter encounter{LivesSettings{c.maxLives, 0}};
    encounter.clock.start = Clock::now();
    encounter.clock.won = c.won;
    float now = 0.0f;
    for (const Hit& hit : c.hits) {
      // tick wants the time passed since the last one, so hits at 0, 2000 and 4000 become steps of
      // 0, 2000 and 2000 ms. With 0 lives a minute these steps run down the protection without
      // giving lives back.
      encounter.tick(hit.atMs - now);
      now = hit.atMs;
      EXPECT_EQ(encounter.loseLife("Hit."), hit.taken) << "at " << hit.atMs << " ms";
    }
    EXPECT_EQ(logged(), c.lines);
    EXPECT_EQ(noticesSeen, c.notices);
    EXPECT_FLOAT_EQ(encounter.lives.current, c.livesLeft);
    EXPECT_EQ(encounter.failures, c.failures);
    EXPECT_EQ(encounter.failed, c.failures > 0);
    EXPECT_EQ(chatted(), c.chat);
  }
}

TEST_F(EncounterTest, AResetAfterAFailureStartsAFreshRunThatCanFailAgain) {
  FakeEncounter encounter{LivesSettings{1, 0}};
  encounter.clock.start = Clock::now();
  ASSERT_TRUE(encounter.loseLife("Hit."));
  encounter.reset();
  EXPECT_FALSE(encounter.failed);
  EXPECT_FLOAT_EQ(encounter.lives.current, 1.0f);
  encounter.clock.start = Clock::now();
  // No tick has passed since the first hit, so this one is taken because the reset also ended the
  // protection.
  EXPECT_TRUE(encounter.loseLife("Hit again."));
  EXPECT_EQ(encounter.failures, 2);
  EXPECT_EQ(chatted(), (std::vector<std::string>{"38 /gg", "38 /gg"}));
}

// ---------------------------------------------------------------------------
// The clock and the boss
// ---------------------------------------------------------------------------

TEST_F(EncounterTest, OnlyABossDeadDuringTheFightWinsIt) {
  struct Case {
    const char* name;
    std::uint32_t species;
    bool clockStarted;
  };
  // The boss is dead throughout; what differs is whether the clock runs and whether the
  // encounter's species finds that boss. No win may follow from either.
  const Case cases[] = {
      {"the boss dead before the clock starts", kBossSpecies, false},
      {"an encounter without a boss", 0, true},
      {"a boss of another species", kBossSpecies + 1, true},
  };
  boss_.setState(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEncounter encounter;
    encounter.species = c.species;
    encounter.fall = "Deimos falls";
    if (c.clockStarted) encounter.clock.start = Clock::now();
    encounter.tick(16.0f);
    encounter.tick(16.0f);
    EXPECT_EQ(encounter.wins, 0);
    EXPECT_FALSE(encounter.clock.won);
    // A missing win must not hold up the encounter: its own update still runs on both ticks.
    EXPECT_EQ(encounter.updates, 2);
  }
  EXPECT_THAT(noticesSeen, IsEmpty());
}

TEST_F(EncounterTest, TheBossDyingMidFightWinsOnceAndFreezesTheClock) {
  struct Case {
    const char* name;
    const char* fall;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {"with its fall note", "Deimos falls", {"note 5 Deimos falls"}},
      {"without one", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    noticesSeen.clear();
    tsn::testing::fakeHost().lines.clear();
    // The previous case left the boss dead, so it has to stand again before the new fight is
    // ticked.
    boss_.setState(0);
    FakeEncounter encounter;
    encounter.species = kBossSpecies;
    encounter.fall = c.fall;
    // The start is put two seconds back, so the real clock gives a duration of at least 2000 ms
    // without waiting. The upper bound of a minute is loose enough for a slow machine.
    encounter.clock.start = Clock::now() - std::chrono::seconds(2);
    encounter.tick(16.0f);
    EXPECT_EQ(encounter.wins, 0) << "the boss still stands";

    boss_.setState(1);
    encounter.tick(16.0f);
    EXPECT_EQ(encounter.wins, 1);
    EXPECT_TRUE(encounter.clock.won);
    EXPECT_FALSE(encounter.clock.isRunning());
    const float duration = encounter.clock.durationMs;
    EXPECT_GE(duration, 2000.0f);
    EXPECT_LT(duration, 60000.0f);

    // The boss is still dead on this tick; the win must not be counted again, and the duration has
    // to stay exactly the same although real time has moved on.
    encounter.tick(16.0f);
    EXPECT_EQ(encounter.wins, 1);
    EXPECT_EQ(encounter.clock.durationMs, duration);
    EXPECT_EQ(noticesSeen, c.notices);
    // The log names the win in both cases, while the notice depends on a fall text that is not
    // empty.
    EXPECT_THAT(logged(), ::testing::Contains("Fake: the fight is won"));
  }
}

TEST_F(EncounterTest, LivesComeBackOnlyWhileTheFightRunsAndWeStand) {
  struct Case {
    const char* name;
    bool started, won, failed;
    std::uint32_t ownState;  // 1 dead
    bool ownPresent;
    float lives;
  };
  // At 60 lives a minute, a tick of 500 ms is worth half a life, so 1.0 becomes 1.5 in the one
  // case that allows it. The other rows each break one condition and must stay at 1.0.
  const Case cases[] = {
      {"a running fight", true, false, false, 0, true, 1.5f},
      {"before the fight", false, false, false, 0, true, 1.0f},
      {"a won fight", true, true, false, 0, true, 1.0f},
      {"a failed run", true, false, true, 0, true, 1.0f},
      {"our character dead", true, false, false, 1, true, 1.0f},
      {"no character of ours", true, false, false, 0, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    own_.setState(c.ownState);
    list_.own = c.ownPresent ? &own_ : nullptr;
    FakeEncounter encounter{LivesSettings{3, 60}};  // one a second
    // Starting below the maximum of 3 leaves room for a gain to show.
    encounter.lives.current = 1.0f;
    if (c.started) encounter.clock.start = Clock::now();
    encounter.clock.won = c.won;
    encounter.failed = c.failed;
    encounter.tick(500.0f);
    EXPECT_FLOAT_EQ(encounter.lives.current, c.lives);
  }
}

// ---------------------------------------------------------------------------
// The squad's lives and the fight's description
// ---------------------------------------------------------------------------

TEST_F(EncounterTest, TheSquadsLivesTakeHoldOutsideAFightAndAtTheNextReset) {
  // Three sets of lives are told apart here: those in force, those in the editor and those in
  // play. Outside a fight applyLives changes them together; during one, the lives in play keep
  // their values until the reset.
  FakeEncounter encounter{LivesSettings{3, 0}};
  encounter.applyLives(Json{{"lives", 5}, {"lives_per_minute", 6}});
  for (const LivesSettings& copy : {encounter.livesInForce, encounter.livesEdited}) {
    EXPECT_EQ(copy.lives, 5);
    EXPECT_FLOAT_EQ(copy.perMinute, 6.0f);
  }
  EXPECT_EQ(encounter.lives.maxLives, 5);
  EXPECT_FLOAT_EQ(encounter.lives.perMinute, 6.0f);
  EXPECT_FLOAT_EQ(encounter.lives.current, 5.0f);

  encounter.clock.start = Clock::now();
  ASSERT_TRUE(encounter.loseLife("Hit."));
  // "fast" is no number, so the rate falls back to the encounter's own 0 and not to the 6 applied
  // before; the valid count of 2 beside it is still taken.
  encounter.applyLives(Json{{"lives", 2}, {"lives_per_minute", "fast"}});
  EXPECT_EQ(encounter.livesInForce.lives, 2);
  EXPECT_FLOAT_EQ(encounter.livesInForce.perMinute, 0.0f) << "a value of another kind is the built-in";
  EXPECT_EQ(encounter.livesEdited.lives, 2);
  EXPECT_EQ(encounter.lives.maxLives, 5) << "the fight keeps the lives it started with";
  // One of five lives was lost before the change, and neither the loss nor the old maximum is
  // touched.
  EXPECT_FLOAT_EQ(encounter.lives.current, 4.0f);

  encounter.reset();
  // The reset brings the waiting values into play, refills the lives, and clears the protection
  // and events left by the hit.
  EXPECT_EQ(encounter.lives.maxLives, 2);
  EXPECT_FLOAT_EQ(encounter.lives.perMinute, 0.0f);
  EXPECT_FLOAT_EQ(encounter.lives.current, 2.0f);
  EXPECT_FLOAT_EQ(encounter.lives.protectionLeft, 0.0f);
  EXPECT_THAT(encounter.lives.events, IsEmpty());

  // The reset has ended the fight, so this change reaches the lives in play at once.
  encounter.applyLives(Json::object());
  EXPECT_EQ(encounter.livesInForce.lives, 3) << "no values: the encounter's own";
  EXPECT_EQ(encounter.lives.maxLives, 3);
}

// arcdps as the combat-log extension finds it: one module with both exports,
// whose log the test opens, keeping every record written into it.
std::vector<tsn::arcdps::CombatEvent> arcdpsRecords;
// Its address stands for the module's handle; the value is not used.
int arcdpsModule;
// Copies the record, because the pointer need not outlive the call.
void arcdpsWrite(const tsn::arcdps::CombatEvent* record, std::uint32_t) {
  arcdpsRecords.push_back(*record);
}
void arcdpsAddExtension() {}
const tsn::arcdps::Platform kArcdps{
    [](void** out, std::size_t max) -> std::size_t {
      // Respects the room the caller offers: with a max of 0 nothing is written and 0 modules are
      // reported.
      if (max > 0) out[0] = &arcdpsModule;
      return max > 0 ? 1 : 0;
    },
    [](void*, const char* name) -> void* {
      const std::string wanted = name;
      // A name other than these two gets null, as an export that does not exist would.
      if (wanted == "e9") return reinterpret_cast<void*>(&arcdpsWrite);
      return wanted == "addextension2" ? reinterpret_cast<void*>(&arcdpsAddExtension) : nullptr;
    },
    [](const void*) -> void* { return &arcdpsModule; },
    [](void*) -> std::string { return "arcdps.dll"; },
    [] { return std::uint32_t{0}; }};

// The fight's description as the log received it, from its chunk records.
std::string describedInTheLog() {
  // A zeroed event marked as a log start makes the extension treat a log as open; the flush after
  // it then writes the waiting description. Clearing the records in between keeps just what that
  // flush wrote.
  unsigned char logStart[64] = {};
  logStart[tsn::arcdps::kStateChangeOffset] = tsn::arcdps::kLogStart;
  void* payload[1] = {logStart};
  tsn::arcdps::onCombatEvent(payload);
  arcdpsRecords.clear();
  tsn::arcdps::flush();
  std::string text;
  for (const tsn::arcdps::CombatEvent& record : arcdpsRecords) {
    std::uint64_t kind = 0;
    std::memcpy(&kind, record.bytes + 0x08, sizeof kind);
    // Records of kind 1000 hold 20 bytes of text from 0x10 on. The second description below is 79
    // bytes long, so it needs four of them.
    if (kind == 1000) text.append(reinterpret_cast<const char*>(record.bytes + 0x10), 20);
  }
  // Cuts the padding after the text. Without a zero byte, find gives npos and the whole text is
  // returned.
  return text.substr(0, text.find('\0'));
}

TEST_F(EncounterTest, TheFightIsWrittenDownWithSortedKeysAndTheLivesInPlay) {
  tsn::arcdps::usePlatform(kArcdps);
  FakeEncounter encounter{LivesSettings{3, 0}};
  // The keys are given out of order on purpose of the check, since the written text has them
  // sorted. The two bytes C3 AB are one UTF-8 letter and must come out unescaped.
  encounter.activeSettings = Json{{"zeta", true}, {"alpha", 2}, {"name", "Zo\xC3\xAB"}};
  encounter.applyLives(Json{{"lives", 4}, {"lives_per_minute", 1.5}});
  encounter.logDifficulty();
  EXPECT_EQ(describedInTheLog(),
            "{\"addon\":\"0.30\",\"difficulty\":\"tsn\",\"values\":{\"alpha\":2,\"lives\":4,"
            "\"lives_per_minute\":1.5,\"name\":\"Zo\xC3\xAB\",\"zeta\":true}}");

  // An array has no named values to add, so the lives stand alone in the description.
  encounter.activeSettings = Json::array();
  encounter.logDifficulty();
  EXPECT_EQ(describedInTheLog(),
            R"({"addon":"0.30","difficulty":"tsn","values":{"lives":4,"lives_per_minute":1.5}})");
  // The platform outlives the test, so the real one is put back for whatever runs next.
  tsn::arcdps::usePlatform(tsn::arcdps::systemPlatform());
}

// ---------------------------------------------------------------------------
// The boss's health
// ---------------------------------------------------------------------------

TEST_F(EncounterTest, HealthIsAFractionOrNothing) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float current, maximum;
    float fraction;
  };
  // A quotient above 1 is held at 1, as with 150 over 100, but 1e30 over 1e-30 would be 1e60, past
  // the range of a float; that infinity counts as no health and not as full.
  const Case cases[] = {
      {"half", 50, 100, 0.5f},
      {"a maximum of 0", 10, 0, 0.0f},
      {"a negative maximum", 10, -5, 0.0f},
      {"1e30 over 1e-30", 1e30f, 1e-30f, 0.0f},
      {"150 over 100", 150, 100, 1.0f},
      {"below 0", -5, 100, 0.0f},
      {"not a number", kNaN, 100, 0.0f},
  };
  tsn::testing::Bytes<0x20> health;
  // The character holds a pointer to its health record at 0x3E8; in that record the current value
  // is at 0x0C and the maximum at 0x10.
  boss_.put<void*>(0x3E8, health.address());
  const auto* boss = static_cast<const tsn::game::Character*>(boss_.address());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    health.put<float>(0x0C, c.current);
    health.put<float>(0x10, c.maximum);
    EXPECT_FLOAT_EQ(tsn::healthFraction(boss), c.fraction);
  }
  // A record the game has freed: the read fails rather than faults.
  boss_.put<void*>(0x3E8, reinterpret_cast<void*>(std::uintptr_t{0x10}));
  EXPECT_EQ(tsn::healthFraction(boss), 0.0f);
  boss_.put<void*>(0x3E8, nullptr);
  EXPECT_EQ(tsn::healthFraction(boss), 0.0f);
  EXPECT_EQ(tsn::healthFraction(nullptr), 0.0f);
}

TEST_F(EncounterTest, ProgressIsTheBossesHealthWhileItIsSeen) {
  tsn::testing::Bytes<0x20> health;
  boss_.put<void*>(0x3E8, health.address());
  health.put<float>(0x10, 1000.0f);
  FakeEncounter encounter;
  encounter.species = kBossSpecies;

  // 123.4 of 1000 is 0.1234, shown with one decimal as 12.3%.
  health.put<float>(0x0C, 123.4f);
  std::optional<tsn::Reading> progress = encounter.progress();
  ASSERT_TRUE(progress.has_value());
  EXPECT_EQ(progress->phase, 0);
  EXPECT_NEAR(progress->remaining, 0.1234f, 1e-6f);
  EXPECT_EQ(progress->text, "12.3%");

  health.put<float>(0x0C, 0.0f);
  EXPECT_FALSE(encounter.progress().has_value()) << "no health and not dead: not seen yet";
  // The same zero health now counts, because a dead boss is known to be at 0%.
  boss_.setState(1);
  progress = encounter.progress();
  ASSERT_TRUE(progress.has_value());
  EXPECT_EQ(progress->text, "0.0%");

  encounter.species = kBossSpecies + 1;
  EXPECT_FALSE(encounter.progress().has_value());
}

// ---------------------------------------------------------------------------
// The shared overlay
// ---------------------------------------------------------------------------

std::vector<glm::vec2> iconCentres;
// Keeps the centres alone, as the test is about where the row stands and when it is drawn.
void recordIcon(glm::vec2 centre, float, const tsn::graphics::ScreenStyle&, float) {
  iconCentres.push_back(centre);
}

class OverlayTest : public tsn::testing::RecordingDrawingTest {
 protected:
  void SetUp() override {
    RecordingDrawingTest::SetUp();
    // The flash is compared by its exact colour, so a palette changed by another test must not
    // carry over; it is reset again afterwards for the same reason.
    tsn::palette::resetToDefaults();
    iconCentres.clear();
    useScreen(1280, 720);
  }
  void TearDown() override {
    tsn::palette::resetToDefaults();
    RecordingDrawingTest::TearDown();
  }
};

TEST_F(OverlayTest, TheFlashComesAtMomentThreeAndTheRowAtMomentFour) {
  FakeEncounter encounter{LivesSettings{3, 0}};
  encounter.lives.drawIcon = &recordIcon;
  encounter.clock.start = Clock::now();
  // The hit gives both parts something to show: the flash and the row of lives.
  ASSERT_TRUE(encounter.loseLife("Hit."));

  encounter.drawOverlay(tsn::world_drawing::UiStarted);
  encounter.drawOverlay(tsn::world_drawing::BeforeWindows);
  EXPECT_THAT(screenColours(), IsEmpty()) << "the base's own overlay draws nothing";
  EXPECT_THAT(iconCentres, IsEmpty());

  // Goes through six moments to prove that the flash and the row appear at their own moment and at
  // no other. Moments 4 and 5 follow the flash, so the batches read in a pass have to be those of
  // that pass alone.
  for (int moment = 0; moment < 6; ++moment) {
    SCOPED_TRACE(moment);
    iconCentres.clear();
    encounter.drawLivesOverlay(moment);
    const std::vector<std::string> batches = screenColours();
    if (moment == tsn::world_drawing::UiStarted) {
      EXPECT_THAT(batches, ElementsAre("592323EB"));
    } else {
      EXPECT_THAT(batches, IsEmpty());
    }
    if (moment == tsn::world_drawing::BeforeWindows) {
      // The row's default place on a screen of 1280 x 720 units; at the
      // moment of the loss the shake has not moved it yet.
      ASSERT_FALSE(iconCentres.empty());
      // 52 times 1.27 is 66.04, so the first icon is centred at 573.96, left of the screen's
      // middle at 640. The height of 540 is three quarters of 720.
      EXPECT_NEAR(iconCentres.front().x, 640.0f - 52.0f * 1.27f, 0.01f);
      EXPECT_FLOAT_EQ(iconCentres.front().y, 540.0f);
    } else {
      EXPECT_THAT(iconCentres, IsEmpty());
    }
  }

  // An encounter that is leaving shows neither part, even at the two moments that drew them just
  // before.
  encounter.leaving = true;
  encounter.drawLivesOverlay(tsn::world_drawing::UiStarted);
  encounter.drawLivesOverlay(tsn::world_drawing::BeforeWindows);
  EXPECT_THAT(screenColours(), IsEmpty());
  EXPECT_THAT(iconCentres, IsEmpty());
}

}  // namespace
