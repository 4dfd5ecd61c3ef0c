#pragma once
// The golem's beams: long straight strips from the arena centre, fanned out by
// the fan rules (facing the player, at random or in a turning sequence) and
// copied evenly round the golem. A beam reaches far past the arena, so it is
// drawn only as far as anyone can stand from the golem, but judged whole.

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/golem_json.h"

namespace tsn::kitty_golem {

class Beams final : public Attack {
 public:
  struct Settings : Attack::Settings {
    Settings();
    Fan fan;
    float width = 180.0f;  // of each beam, inches
  };

  // A beam is this long, starting at the arena centre; drawn this long.
  static constexpr float kLength = 100000.0f;
  static constexpr float kDrawnLength = 1500.0f;
  static constexpr std::int32_t kMostPerWave = 20;

  const char* name() const override { return "Beams"; }
  const char* typeKey() const override { return "beams"; }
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
  // The log's area sizes end at 6553.5 inches, so the beam is logged as the
  // longest that fits, from the same start in the same direction.
  void writeToLog(const Wave& wave, std::span<const Item> placedNow, float dtMs, std::uint32_t mechanicId,
                  std::uint32_t golemId, const glm::vec3& centre) const override;

  // The beam along the unit ground direction: a rectangle from the centre out.
  Area beamArea(const glm::vec3& centre, const glm::vec2& direction) const;

  Settings values;
};

Json writeBeamsSettings(const Beams::Settings& settings);
bool readBeamsSettings(const Json& object, Beams::Settings& settings);
void clampBeamsSettings(Beams::Settings& settings);

// The beam a combat-log area event can hold: as wide and turned as the beam,
// from the same start, as long as the event's sizes allow.
Area loggedBeam(const Area& beam);

}  // namespace tsn::kitty_golem
