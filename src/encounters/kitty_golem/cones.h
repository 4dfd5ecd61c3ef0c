#pragma once
// The golem's cones: pie slices at the arena centre, fanned out by the fan
// rules and copied evenly round the golem; a cone of 360 degrees is a disc.

#include <cstdint>
#include <random>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/golem_json.h"

namespace tsn::kitty_golem {

class Cones final : public Attack {
 public:
  struct Settings : Attack::Settings {
    Settings();
    Fan fan;
    float radius = 600.0f;        // how far each cone reaches
    float angle_degrees = 25.0f;  // how wide it opens
  };

  static constexpr std::int32_t kMostPerWave = 20;

  const char* name() const override { return "Cones"; }
  const char* typeKey() const override { return "cones"; }
  void drawIcon() const override;
  const Attack::Settings& settings() const override { return values; }
  Attack::Settings& settings() override { return values; }
  Json settingsToJson() const override;
  void settingsFromJson(const Json& value) override;
  void drawEditor() override;
  void startWave(Wave& wave, const Placing& placing, std::mt19937& engine) override;
  void placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
                 std::vector<Area>& areas) override;

  // The cone along the unit ground direction, its tip on the centre.
  Area coneArea(const glm::vec3& centre, const glm::vec2& direction) const;

  Settings values;
};

Json writeConesSettings(const Cones::Settings& settings);
bool readConesSettings(const Json& object, Cones::Settings& settings);
void clampConesSettings(Cones::Settings& settings);

}  // namespace tsn::kitty_golem
