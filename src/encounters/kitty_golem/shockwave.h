#pragma once
// The golem's shockwave: rings spreading out from the arena centre, harmless
// warning rings first, evenly spaced in time, then the damaging ring, which
// starts as the telegraph ends and hurts whoever it passes on its way out. Rings
// and a low wave are jumped; a wall is too high and must be dodged through. It
// places no items: it draws, judges and logs from its plan and the time alone.

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/golem_json.h"

namespace tsn::kitty_golem {

class Shockwave final : public Attack {
 public:
  // "Rings", "Wall" and "Wave" in the editor.
  enum Type : std::int32_t { Rings = 0, Wall = 1, LowWave = 2 };

  struct Settings : Attack::Settings {
    Settings();
    std::int32_t type = LowWave;
    std::int32_t theme = 0;  // Training, Storm, Fire, Water, Corruption, Steam
    float speed = 800.0f;         // the warning rings', inches per second
    float attack_speed = 600.0f;  // the damaging ring's
    std::int32_t warning_rings = 3;
    float range = 1200.0f;  // how far the rings spread; the damaging one hurts up to there
  };

  const char* name() const override { return "Shockwave"; }
  const char* typeKey() const override { return "shockwave"; }
  void drawIcon() const override;
  const Attack::Settings& settings() const override { return values; }
  Attack::Settings& settings() override { return values; }
  Json settingsToJson() const override;
  void settingsFromJson(const Json& value) override;
  void drawEditor() override;
  void startWave(Wave& wave, const Placing& placing, std::mt19937& engine) override;
  void placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
                 std::vector<Area>& areas) override;
  void drawTelegraphs(const Wave& wave, const glm::vec3& centre) const override;
  std::optional<std::string> judge(Wave& wave, float dtMs, const game::Character* own, bool offGround,
                                   bool avoided, const glm::vec3& centre) override;
  bool isWaveOver(const Wave& wave) const override;
  // One area event as the damaging ring starts, backdated to its start.
  void writeToLog(const Wave& wave, std::span<const Item> placedNow, float dtMs,
                  std::uint32_t mechanicId, std::uint32_t golemId, const glm::vec3& centre) const override;

  Settings values;
};

// A shockwave wave's plan, fixed when it starts. The seed goes to the fronts'
// particles.
struct ShockwavePlan {
  std::int32_t type = Shockwave::LowWave;
  std::int32_t theme = 0;
  float range = 0.0f;
  float speed = 0.0f;
  float attack_speed = 0.0f;
  std::int32_t warning_rings = 0;
  std::uint32_t seed = 0;
};

// Ring i of 0 .. warning_rings; the last is the damaging ring, which starts at
// the telegraph's end, the warning rings as far apart as the last is from it.
float ringStart(const ShockwavePlan& plan, std::int32_t telegraphMs, int ring);
float ringSpeed(const ShockwavePlan& plan, int ring);
float ringRadius(const ShockwavePlan& plan, int ring, float ageMs);
float ringTimeToRange(const ShockwavePlan& plan, int ring);

Json writeShockwaveSettings(const Shockwave::Settings& settings);
bool readShockwaveSettings(const Json& object, Shockwave::Settings& settings);
// A shockwave has no stagger; a type or theme of no such choice is the first.
void clampShockwaveSettings(Shockwave::Settings& settings);

}  // namespace tsn::kitty_golem
