#pragma once
// The training golem in a fake game: the player and a golem of the arena as
// synthetic characters, an attack kind of the test's own, the combat log over a
// process whose arcdps the test reads back, and the log's lines and notices.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "drawing/camera.h"
#include "drawing/palette.h"
#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/golem_json.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_arcdps.h"
#include "fixtures/recording_pipelines.h"
#include "framework/arcdps.h"
#include "game/game_records.h"

namespace tsn::testing {

// MumbleLink's camera 1500 inches west of the arena's centre and 300 up,
// looking east (metres, MumbleLink's axes): the whole arena in view.
inline graphics::MumbleLink arenaCamera() {
  graphics::MumbleLink link{};
  link.tick = 1;
  link.cameraFront[0] = 1.0f;
  link.cameraTop[1] = 1.0f;
  link.cameraPosition[0] = (kitty_golem::kArenaCentre.x - 1500.0f) * 0.0254f;
  link.cameraPosition[1] = 300.0f * 0.0254f;
  link.cameraPosition[2] = kitty_golem::kArenaCentre.y * 0.0254f;
  return link;
}

// The warnings the host received since the last look, their "WARN  " left out.
inline std::vector<std::string> warningsSince() {
  std::vector<std::string> lines;
  for (const HostLine& line : fakeHost().lines) {
    if (line.text.rfind("WARN  ", 0) == 0) lines.push_back(line.text.substr(6));
  }
  fakeHost().lines.clear();
  return lines;
}

// A kind whose items are circles placed where the test says (by default on the
// player), judged, drawn and logged by the base's default bodies.
class FakeAttack final : public kitty_golem::Attack {
 public:
  struct Settings : Attack::Settings {
    float radius = 100.0f;
  };
  using Place = std::function<std::vector<Area>(const kitty_golem::Wave& wave, std::int32_t index,
                                                const kitty_golem::Placing& placing)>;

  explicit FakeAttack(int kind = Harmful, std::string type = "reds", std::string shownName = "Red circles")
      : kind_(kind), type_(std::move(type)), name_(std::move(shownName)) {
    values.timing.telegraph_ms = 1000;
    values.timing.cooldown_ms = 0;
    values.timing.aftercast_ms = 0;
  }

  Settings values;
  std::int32_t count = 1;
  bool clearance = true;
  Place place;

  const char* name() const override { return name_.c_str(); }
  const char* typeKey() const override { return type_.c_str(); }
  void drawIcon() const override {}
  int kind() const override { return kind_; }
  bool checksClearance() const override { return clearance; }
  const Attack::Settings& settings() const override { return values; }
  Attack::Settings& settings() override { return values; }
  nlohmann::json settingsToJson() const override { return write(values); }
  void settingsFromJson(const nlohmann::json& value) override {
    kitty_golem::readKindSettings(value, values, &write, &read, [](Settings& s) { kitty_golem::clampTiming(s.timing); });
  }
  void drawEditor() override {}
  // Counted, the telegraphs then drawn by the base.
  void drawExtra(const glm::vec3&, float highlight) const override { extrasDrawn.push_back(highlight); }
  void drawTelegraphs(const kitty_golem::Wave& wave, const glm::vec3& centre) const override {
    ++telegraphsDrawn;
    Attack::drawTelegraphs(wave, centre);
  }
  // Judged by the base, the player's flags kept.
  std::optional<std::string> judge(kitty_golem::Wave& wave, float dtMs, const game::Character* own, bool offGround,
                                   bool avoided, const glm::vec3& centre) override {
    judgedWith.push_back({offGround, avoided});
    return Attack::judge(wave, dtMs, own, offGround, avoided, centre);
  }
  struct Judged {
    bool offGround, avoided;
    bool operator==(const Judged&) const = default;
  };
  std::vector<Judged> judgedWith;
  mutable std::vector<float> extrasDrawn;
  mutable int telegraphsDrawn = 0;
  void startWave(kitty_golem::Wave& wave, const kitty_golem::Placing&, std::mt19937&) override { wave.count = count; }
  void placeItem(kitty_golem::Wave& wave, std::int32_t index, const kitty_golem::Placing& placing, std::mt19937&,
                 std::vector<Area>& areas) override {
    if (!place) {
      areas.push_back(Area::circle(placing.player, values.radius));
      return;
    }
    const std::vector<Area> placed = place(wave, index, placing);
    areas.insert(areas.end(), placed.begin(), placed.end());
  }

  static nlohmann::json write(const Settings& s) {
    return {{"timing", kitty_golem::writeTiming(s.timing)}, {"radius", s.radius}};
  }
  static bool read(const nlohmann::json& object, Settings& s) {
    return object.is_object() && object.contains("timing") &&
           kitty_golem::readTiming(object["timing"], s.timing) &&
           kitty_golem::strict::readFloat(object, "radius", s.radius);
  }

 private:
  int kind_;
  std::string type_;
  std::string name_;
};

// A wave of the attack holding these items, every one placed, seen elapsedMs
// into it.
inline kitty_golem::Wave waveHolding(std::shared_ptr<kitty_golem::Attack> attack, std::vector<kitty_golem::Item> items,
                                     float elapsedMs) {
  kitty_golem::Wave wave;
  wave.attack = attack;
  wave.telegraph_ms = attack->timing().telegraph_ms;
  wave.count = static_cast<std::int32_t>(items.size());
  wave.placed = wave.count;
  wave.items = std::move(items);
  wave.elapsedMs = elapsedMs;
  return wave;
}

// The recording pipelines with the palette at its defaults around each test,
// whatever the one before it changed.
class PaletteDrawingTest : public RecordingDrawingTest {
 protected:
  void SetUp() override {
    RecordingDrawingTest::SetUp();
    palette::resetToDefaults();
  }
  void TearDown() override {
    palette::resetToDefaults();
    RecordingDrawingTest::TearDown();
  }
};

// What the golem sent into arcdps, as "event MECHANIC CODE" or "area MECHANIC",
// after the fight's header ("header").
struct ArcdpsWrites {
  std::vector<std::string> seen;
  std::vector<arcdps::CombatEvent> records;  // every one but the headers, whole
};
inline ArcdpsWrites& arcdpsWrites() {
  static ArcdpsWrites writes;
  return writes;
}

inline void arcdpsE9(const arcdps::CombatEvent* record, std::uint32_t signature) {
  const auto kind = recordField<std::uint64_t>(record, 0x08);
  const auto mechanic = recordField<std::uint32_t>(record, 0x24);
  if (signature != 0) arcdpsWrites().records.push_back(*record);
  if (signature == 0) {
    arcdpsWrites().seen.push_back("header");
  } else if (kind == 0) {
    arcdpsWrites().seen.push_back(fmt::format("event {} {}", mechanic, record->bytes[0x32]));
  } else if (kind == 60) {
    arcdpsWrites().seen.push_back(fmt::format("area {}", mechanic));
  } else if (kind != 1000) {
    arcdpsWrites().seen.push_back(fmt::format("kind {} {}", kind, mechanic));
  }
}
inline const arcdps::Platform& golemArcdps() { return recordingArcdps<&arcdpsE9>(); }

inline std::vector<std::string>& noticesSeen() {
  static std::vector<std::string> seen;
  return seen;
}

class GolemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFakeHost();
    noticesSeen().clear();
    log::setNoticeSink({[](notices::Kind kind, float, std::string_view text) {
                          const char* kinds[] = {"note", "warning", "miss"};
                          noticesSeen().push_back(fmt::format("{} {}", kinds[static_cast<int>(kind)], text));
                        },
                        [] {}});
    log::begin();
    arcdps::usePlatform(golemArcdps());
    arcdpsWrites().seen.clear();
    arcdpsWrites().records.clear();
    // arcdps's log is open from the start: whatever a fight queues is written at the next look.
    beginArcdpsLog();

    game_.characterList = list_.address();
    freshWorld();
  }
  // The player beside the golem at the arena's centre, out of combat, and the
  // golem's encounter as loaded, with no attacks; for each case of a table too.
  void freshWorld() {
    list_.own = &player_;
    list_.characters = {player_.address(), golemCharacter_.address()};
    list_.players = {playerRecord_.address()};
    list_.publish();
    player_.agent.position = {kitty_golem::kArenaCentre.x + 200.0f, kitty_golem::kArenaCentre.y, 0.0f};
    player_.agentAnswers = true;
    player_.setInCombat(false);
    player_.setState(0);
    player_.actionObject = nullptr;
    player_.setEffects(nullptr);
    player_.agent.setMovementByte(0);
    golemCharacter_.setSpecies(16199);
    golemCharacter_.setHealth(1000.0f, 1000.0f);
    golemCharacter_.setState(0);
    golemCharacter_.agent.position = {kitty_golem::kArenaCentre.x, kitty_golem::kArenaCentre.y, 0.0f};

    golem_.engine.seed(29);
    golem_.attacks.clear();
    golem_.header = {};
    golem_.lastFightText.reset();
    golem_.editorOpen = false;
    golem_.load();
    arcdps::flush();
    arcdpsWrites().seen.clear();
    arcdpsWrites().records.clear();
    fakeHost().lines.clear();
    noticesSeen().clear();
  }
  void TearDown() override {
    arcdps::usePlatform(arcdps::systemPlatform());
    log::end();
    log::setNoticeSink({});
  }

  std::shared_ptr<FakeAttack> addAttack(int kind = kitty_golem::Attack::Harmful, std::string type = "reds",
                                        std::string name = "Red circles") {
    auto attack = std::make_shared<FakeAttack>(kind, std::move(type), std::move(name));
    golem_.attacks.push_back(golem_.makeEntry(attack, ""));
    return attack;
  }

  // One frame of the core: the lives, then the update.
  void frame(float dtMs) { golem_.tick(dtMs); }
  void frames(int count, float dtMs) {
    for (int i = 0; i < count; ++i) frame(dtMs);
  }
  void setInCombat(bool inCombat) { player_.setInCombat(inCombat); }
  // The fight's clock moved back, as if it had started that long ago.
  void fightStartedAgo(float ms) {
    movedAt_ = std::chrono::steady_clock::now();
    golem_.clock.start = movedAt_ - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<float, std::milli>(ms));
  }
  // The fight's clock is the real one: the time this test took since
  // fightStartedAgo runs on it too, longer on a loaded machine. A text of that
  // clock reading `ms` then, or as much later as has passed since.
  ::testing::AssertionResult isFightTimeFrom(const std::string& text, float ms) const {
    const float since = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - movedAt_).count();
    const std::string least = kitty_golem::formatFightTime(ms);
    const std::string most = kitty_golem::formatFightTime(ms + since);
    // "m:ss.t" of the same length orders as the times do.
    if (text.size() == least.size() && text.size() == most.size() && text >= least && text <= most) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "\"" << text << "\" is not from " << least << " to " << most;
  }

  // What reached arcdps since the last look.
  static std::vector<std::string> arcdpsSince() {
    arcdps::flush();
    arcdpsWrites().records.clear();
    return std::exchange(arcdpsWrites().seen, {});
  }
  // The records themselves since the last look, headers left out.
  static std::vector<arcdps::CombatEvent> arcdpsRecordsSince() {
    arcdps::flush();
    arcdpsWrites().seen.clear();
    return std::exchange(arcdpsWrites().records, {});
  }
  // The debug lines the host received since the last look.
  static std::vector<std::string> debugLines() {
    std::vector<std::string> lines;
    for (const HostLine& line : fakeHost().lines) {
      if (line.level == 4) lines.push_back(line.text);
    }
    fakeHost().lines.clear();
    return lines;
  }

  FakeGame game_;
  FakeCharacterList list_;
  FakeCharacter player_{7};
  FakePlayer playerRecord_{&player_};
  FakeCharacter golemCharacter_{12};
  kitty_golem::KittyGolem golem_;

 private:
  std::chrono::steady_clock::time_point movedAt_;
};

}  // namespace tsn::testing
